# ctest script: stage an install of the build tree under a /usr/local-style
# prefix, then build and start a tiny host against it with pkg-config and with
# find_package, and check that the catalogue lies where the library reads it.
# Inputs: BUILD_DIR HOST_SOURCE_DIR WORK_DIR CXX HOST_FLAGS CONFIG_DIR LIBDIR LOCALE_DIR PO_FILE GENERATOR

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
# The prefix is absolute inside the staging root; VEK_CONFIG_DIR and
# VEK_LOCALE_DIR stay as configured, whatever the prefix.
set(prefix /usr/local)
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
# the classroom client, loaded from beside libvek.so
expect_file(${lib}/vek-1/classroom.so)
expect_file(${root}/include/LibVEKGUI/LibVEKGUI.h)
expect_file(${root}/include/vekdata/VEKData.h)
expect_file(${root}/include/ipcapi/IPCAPI.h)
expect_file(${lib}/pkgconfig/vek.pc)
expect_file(${lib}/pkgconfig/libVEKGUI.pc)
expect_file(${lib}/cmake/LibVEKGUI/LibVEKGUIConfig.cmake)
expect_file(${lib}/cmake/LibVEKGUI/LibVEKGUIConfigVersion.cmake)
expect_file(${root}/share/doc/LibVEKGUI/LICENSE)
# One German catalogue, in the folder the library binds its domain to.
set(catalogue ${stage}${LOCALE_DIR}de/LC_MESSAGES/libVEKGUI.mo)
expect_file(${catalogue})
file(GLOB_RECURSE catalogues ${stage}/*libVEKGUI.mo)
if(NOT catalogues STREQUAL catalogue)
  message(FATAL_ERROR "catalogues installed: ${catalogues}; expected only ${catalogue}")
endif()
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
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${lib}/pkgconfig pkg-config --variable=localedir libVEKGUI)
string(STRIP "${RUN_OUTPUT}" pclocaledir)
if(NOT pclocaledir STREQUAL LOCALE_DIR)
  message(FATAL_ERROR "libVEKGUI.pc names ${pclocaledir} as the catalogue folder, not ${LOCALE_DIR}")
endif()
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
# CMake gives the host a run path to the installed libraries: no LD_LIBRARY_PATH.
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH VEK_LOG_FILE=${WORK_DIR}/host.log
    ${WORK_DIR}/host-cmake/vek-install-host --version)
if(NOT RUN_OUTPUT MATCHES "vek-install-host constructed ok")
  message(FATAL_ERROR "find_package host said: ${RUN_OUTPUT}")
endif()
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH VEK_LOG_FILE=${WORK_DIR}/host.log
    ${WORK_DIR}/host-cmake/vek-install-host --api)
if(NOT RUN_OUTPUT MATCHES "api ok")
  message(FATAL_ERROR "the host of the public API said: ${RUN_OUTPUT}")
endif()
# Plumbing stays out of the installed headers.
foreach(private ipcapi/IPCClassroom.h ipcapi/IPCProgramSearch.h)
  if(EXISTS ${root}/include/${private})
    message(FATAL_ERROR "${private} is installed, but no host may use it")
  endif()
endforeach()

# 3. The library binds its text domain to the folder the catalogue went to.
run(${runenv} ${WORK_DIR}/host-pkgconfig --locale)
if(NOT RUN_OUTPUT MATCHES "bound=([^\n]*)\n")
  message(FATAL_ERROR "locale host said: ${RUN_OUTPUT}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL LOCALE_DIR)
  message(FATAL_ERROR "the library reads its catalogue from ${CMAKE_MATCH_1}, installed into ${LOCALE_DIR}")
endif()

# 4. And finds the installed German there: the staged folder stands in for
# the real one in a private mount namespace, so the machine's stays untouched.
file(READ ${PO_FILE} po)
if(NOT po MATCHES "msgid \"Default Icon\"\nmsgstr \"([^\"]+)\"")
  message(FATAL_ERROR "${PO_FILE} has no German for \"Default Icon\"")
endif()
set(german "${CMAKE_MATCH_1}")
if(NOT IS_DIRECTORY ${LOCALE_DIR})
  message(STATUS "no ${LOCALE_DIR} on this machine to stand in for; German not tried")
else()
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    set(ns unshare --mount --propagation private)
  else()
    set(ns unshare --user --map-root-user --mount --propagation private)
  endif()
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib} VEK_LOG_FILE=${WORK_DIR}/host.log LC_ALL=C.UTF-8 LANGUAGE=de
      ${ns} sh -c "mount --bind \"$0\" \"$1\" && exec \"$2\" --locale"
      ${stage}${LOCALE_DIR} ${LOCALE_DIR} ${WORK_DIR}/host-pkgconfig)
  if(NOT RUN_OUTPUT MATCHES "text=${german}\n")
    message(FATAL_ERROR "with LANGUAGE=de the installed library said: ${RUN_OUTPUT} (expected ${german})")
  endif()
endif()
message(STATUS "installed tree, catalogue and both hosts work")
