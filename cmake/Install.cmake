# Installation: both libraries with their headers, pkg-config files, a CMake
# package, and (from po/ and data/) the catalogue and the default data.

include(CMakePackageConfigHelpers)

set(VEK_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/LibVEKGUI)
set(VEK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS vek VEKGUI EXPORT LibVEKGUITargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/LibVEKGUI ${PROJECT_SOURCE_DIR}/include/vekdata
  ${PROJECT_SOURCE_DIR}/include/ipcapi
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT LibVEKGUITargets NAMESPACE LibVEKGUI:: DESTINATION ${VEK_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LibVEKGUIConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/LibVEKGUIConfig.cmake
  INSTALL_DESTINATION ${VEK_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/LibVEKGUIConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/LibVEKGUIConfig.cmake ${PROJECT_BINARY_DIR}/cmake/LibVEKGUIConfigVersion.cmake
  DESTINATION ${VEK_CMAKE_PACKAGE_DIR})

# The .pc files find their prefix from their own place, so a staged tree
# (DESTDIR, a package root) works as well as the final one.
file(RELATIVE_PATH VEK_PC_TO_PREFIX /${VEK_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" VEK_PC_TO_PREFIX "${VEK_PC_TO_PREFIX}")
foreach(pc vek libVEKGUI)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/cmake/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/cmake/${pc}.pc DESTINATION ${VEK_PKGCONFIG_DIR})
endforeach()

# Installs a /usr/local-style prefix into a staging root and builds a tiny host
# against it, once with pkg-config and once with find_package. DESTDIR keeps
# VEK_CONFIG_DIR and VEK_LOCALE_DIR as configured while nothing reaches the
# machine's own folders.
if(VEK_BUILD_TESTS)
  set(VEK_HOST_FLAGS "")
  if(VEK_ASAN)
    set(VEK_HOST_FLAGS "-fsanitize=address,undefined")
  elseif(VEK_TSAN)
    set(VEK_HOST_FLAGS "-fsanitize=thread")
  endif()
  add_test(NAME install_host
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DHOST_SOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/install
      -DWORK_DIR=${PROJECT_BINARY_DIR}/install-test
      -DCXX=${CMAKE_CXX_COMPILER}
      -DHOST_FLAGS=${VEK_HOST_FLAGS}
      -DCONFIG_DIR=${VEK_CONFIG_DIR}
      -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      -DLOCALE_DIR=${VEK_LOCALE_DIR}
      -DPO_FILE=${PROJECT_SOURCE_DIR}/po/de.po
      -DGENERATOR=${CMAKE_GENERATOR}
      -P ${PROJECT_SOURCE_DIR}/tests/install/RunInstallTest.cmake)
  set_tests_properties(install_host PROPERTIES TIMEOUT 600)
endif()
