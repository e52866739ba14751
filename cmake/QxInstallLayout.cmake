# The installed tree (GNUInstallDirs), relative to the prefix:
#
#   bin/                     the programs (Nimbrel a link to its folder below)
#   <libdir>/                libqxplatform, libqxplatform_ui, libqxFFdrv
#   <libdir>/qxff/           the modules loaded by name or by path (the DTM
#                            module, the channel collection, the header and
#                            status-bar controls, winusb), a link to
#                            libqxFFdrv for the loader, Nimbrel with its
#                            DevManID.ini, and the script that writes the
#                            machine-wide registry folder
#   <libdir>/qxff/sim/       the simulated USB interface; profibus/ below it
#                            the simulated PROFIBUS master driver qxMBdrv
#   <datadir>/qxff/          DevManID.ini; vovadir/ the DTM's folder (its
#                            translation, FF_XML_Schemas/); segments/ examples
#   <includedir>/, <libdir>/pkgconfig/
#                            the driver's header and pkg-config file
#   <localstatedir>/lib/qxff/registry/
#                            the machine-wide registry folder, written by the
#                            installation, not installed; GNUInstallDirs
#                            places the local state folder: /var for the
#                            prefix /usr, <prefix>/var for most others
#
# Every path here is relative, so the tree can be moved: programs and
# libraries find one another by a relative RPATH, programs their data from
# their own folder, the platform the registry folder from the prefix above
# its own (platform/registry/store.cpp, MachineRegistryDirectoryOf).
include(GNUInstallDirs)
include(QxMachineRegistry)

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)
set(QX_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/qxff)
set(QX_INSTALL_SIMDIR ${QX_INSTALL_MODULEDIR}/sim)
set(QX_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/qxff)
set(QX_INSTALL_DTMDIR ${QX_INSTALL_DATADIR}/vovadir)

# qx_install_relative(<out> <from> <to>): the path from one folder of the
# installed tree to another, both relative to the prefix.
function(qx_install_relative out from to)
  file(RELATIVE_PATH rel "/prefix/${from}" "/prefix/${to}")
  string(REGEX REPLACE "/+$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(rel ".")
  endif()
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

qx_install_relative(QX_BIN_TO_MODULEDIR ${CMAKE_INSTALL_BINDIR} ${QX_INSTALL_MODULEDIR})
qx_install_relative(QX_BIN_TO_DATADIR ${CMAKE_INSTALL_BINDIR} ${QX_INSTALL_DATADIR})
qx_install_relative(QX_LIBDIR_TO_PREFIX ${CMAKE_INSTALL_LIBDIR} .)

# qx_install_rpath(<folder> <target>...): the targets, installed into
# <folder>, find the libraries of <libdir> relative to themselves.
function(qx_install_rpath folder)
  qx_install_relative(rel ${folder} ${CMAKE_INSTALL_LIBDIR})
  if(rel STREQUAL ".")
    set(rpath "$ORIGIN")
  else()
    set(rpath "$ORIGIN/${rel}")
  endif()
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()
