# ctest script: stage an install of the build tree, then build and start a
# tiny host against it with pkg-config and with find_package.
# Inputs: BUILD_DIR HOST_SOURCE_DIR WORK_DIR CXX HOST_FLAGS CONFIG_DIR LIBDIR LOCALEDIR GENERATOR

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${line}\n${out}\n${err}")
  endif()
  set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

function(expect_file path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(stage ${WORK_DIR}/stage)
# The prefix is absolute inside the staging root; VEK_CONFIG_DIR stays as configured.
set(prefix /prefix)
set(root ${stage}${prefix})
run(${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(lib ${root}/${LIBDIR})
foreach(name vek VEKGUI)
  expect_file(${lib}/lib${name}.so)
  expect_file(${lib}/lib${name}.so.1)
  expect_file(${lib}/lib${name}.so.1.0.0)
  if(NOT IS_SYMLINK ${lib}/lib${name}.so OR NOT IS_SYMLINK ${lib}/lib${name}.so.1)
    message(FATAL_ERROR "lib${name}.so and lib${name}.so.1 should be links to the versioned file")
  endif()
endforeach()
expect_file(${root}/include/LibVEKGUI/LibVEKGUI.h)
expect_file(${root}/include/vekdata/VEKData.h)
expect_file(${root}/include/ipcapi/IPCAPI.h)
expect_file(${lib}/pkgconfig/vek.pc)
expect_file(${lib}/pkgconfig/libVEKGUI.pc)
expect_file(${lib}/cmake/LibVEKGUI/LibVEKGUIConfig.cmake)
expect_file(${lib}/cmake/LibVEKGUI/LibVEKGUIConfigVersion.cmake)
expect_file(${root}/${LOCALEDIR}/de/LC_MESSAGES/libVEKGUI.mo)
expect_file(${stage}${CONFIG_DIR}ThemeSetting.xml)
expect_file(${stage}${CONFIG_DIR}image/gui_default_app.png)

set(runenv ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib} VEK_LOG_FILE=${WORK_DIR}/host.log)

# 1. pkg-config
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${lib}/pkgconfig pkg-config --cflags --libs libVEKGUI)
string(STRIP "${RUN_OUTPUT}" pcflags)
if(NOT pcflags MATCHES "-lVEKGUI" OR NOT pcflags MATCHES "-lvek" OR NOT pcflags MATCHES "gtk-x11-2.0")
  message(FATAL_ERROR "pkg-config flags lack a library: ${pcflags}")
endif()
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
separate_arguments(hostflags UNIX_COMMAND "${HOST_FLAGS}")
run(${CXX} -std=c++17 ${hostflags} ${HOST_SOURCE_DIR}/host.cpp -o ${WORK_DIR}/host-pkgconfig ${pcflags})
run(${runenv} ${WORK_DIR}/host-pkgconfig --version)
if(NOT RUN_OUTPUT MATCHES "vek-install-host constructed ok")
  message(FATAL_ERROR "pkg-config host said: ${RUN_OUTPUT}")
endif()

# 2. find_package
run(${CMAKE_COMMAND} -S ${HOST_SOURCE_DIR} -B ${WORK_DIR}/host-cmake -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${root} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host-cmake)
run(${runenv} ${WORK_DIR}/host-cmake/vek-install-host --version)
if(NOT RUN_OUTPUT MATCHES "vek-install-host constructed ok")
  message(FATAL_ERROR "find_package host said: ${RUN_OUTPUT}")
endif()
message(STATUS "installed tree and both hosts work")
