# Run by cmake --install and by cpack: installs the service and its timer,
# the service naming the program where this install puts it (/usr/bin in
# the package), a prefix known only now. VexmorInstall.cmake sets
# VEXMOR_UNIT_SOURCES and VEXMOR_INSTALL_BINDIR before it.
set(units ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
file(INSTALL ${VEXMOR_UNIT_SOURCES}/vexmor-log.timer DESTINATION ${units})

file(READ ${VEXMOR_UNIT_SOURCES}/vexmor-log.service.in unit)
string(REPLACE @VEXMOR_BINDIR@ ${CMAKE_INSTALL_PREFIX}/${VEXMOR_INSTALL_BINDIR}
  unit "${unit}")
# Written straight into the destination, so that two installs at once
# never share a file; rw-r--r-- whatever the umask, as file(INSTALL) does.
set(service $ENV{DESTDIR}${units}/vexmor-log.service)
message(STATUS "Installing: ${service}")
file(WRITE ${service} "${unit}")
file(CHMOD ${service} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${units}/vexmor-log.service)
