# What the system needs around vekd besides the bus files: the unit's folder,
# the log folder (tmpfiles, its group, logrotate), the polkit actions with
# their translations, and the manual pages. Included from service/.

# Debian 12's debhelper enables only units under /lib/systemd/system, which is
# what systemd itself answers there; other prefixes keep the unit below them.
if(NOT DEFINED VEK_SYSTEMD_UNIT_DIR)
  set(unitdir lib/systemd/system)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    pkg_get_variable(systemd_unitdir systemd systemdsystemunitdir)
    if(systemd_unitdir)
      set(unitdir ${systemd_unitdir})
    endif()
  endif()
  set(VEK_SYSTEMD_UNIT_DIR ${unitdir} CACHE STRING "Where the systemd unit of vekd is installed")
endif()

set(VEKD_DATA ${PROJECT_SOURCE_DIR}/data/service)
install(FILES ${VEKD_DATA}/vekd.tmpfiles DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/tmpfiles.d RENAME vekd.conf)
install(FILES ${VEKD_DATA}/vekd.sysusers DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/sysusers.d RENAME vekd.conf)
install(FILES ${VEKD_DATA}/vekd.logrotate DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d RENAME vekd)

# The actions carry every language of po/LINGUAS; the English file in the tree
# is the template.
find_program(VEK_MSGFMT msgfmt REQUIRED)
set(VEKD_POLICY ${CMAKE_CURRENT_BINARY_DIR}/org.vek.student.policy)
file(STRINGS ${PROJECT_SOURCE_DIR}/po/LINGUAS VEKD_POLICY_LANGUAGES REGEX "^[^#]")
set(VEKD_POLICY_PO)
foreach(lang ${VEKD_POLICY_LANGUAGES})
  list(APPEND VEKD_POLICY_PO ${PROJECT_SOURCE_DIR}/po/${lang}.po)
endforeach()
add_custom_command(
  OUTPUT ${VEKD_POLICY}
  COMMAND ${CMAKE_COMMAND} -E env GETTEXTDATADIRS=${PROJECT_SOURCE_DIR}/po
          ${VEK_MSGFMT} --xml --template=${VEKD_DATA}/org.vek.student.policy -d ${PROJECT_SOURCE_DIR}/po
          -o ${VEKD_POLICY}
  DEPENDS ${VEKD_DATA}/org.vek.student.policy ${PROJECT_SOURCE_DIR}/po/LINGUAS ${VEKD_POLICY_PO}
          ${PROJECT_SOURCE_DIR}/po/its/polkit.its ${PROJECT_SOURCE_DIR}/po/its/polkit.loc
  COMMENT "Translating the polkit actions")
add_custom_target(vekd_policy ALL DEPENDS ${VEKD_POLICY})
install(FILES ${VEKD_POLICY} DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)

# Manual pages, kept as roff in man/.
foreach(page vekd.8 vekd-classroom.8 make-classroom-certs.1)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${PROJECT_SOURCE_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
