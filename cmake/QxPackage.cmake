# The Debian packages (`cpack -G DEB` in the build folder, or
# `cpack --config build/default/CPackConfig.cmake -G DEB`): qxff, the system
# under /usr, and qxff-simulators, the simulated interfaces and gateway with
# their example segments. dpkg-shlibdeps (dpkg-dev) finds their dependencies.
set(CPACK_PACKAGE_NAME qxff)
set(CPACK_PACKAGE_VENDOR "Velkor Technologies")
set(CPACK_PACKAGE_CONTACT "qxFF developers <qxff@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install step sees the final prefix and the staging folder apart, so it
# leaves the machine-wide registration to the postinst.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL runtime simulators)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME qxff)
# A description's first line is the package's synopsis.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "FOUNDATION Fieldbus H1 access: driver library, communication DTM, browser
The interface driver library qxFFdrv (USB interfaces and Trelbox gateways),
the FF H1 communication DTM qxFF_VovaDIR for FDT frames, registered for
every user, the fieldbus browser Nimbrel and the command-line frame
qxff-frame.")
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_NAME qxff-simulators)
# What the simulators link beyond the C++ runtime is qxff's, whose own
# dependencies cover that runtime: dpkg-shlibdeps, which knows no package
# of qxff's libraries before qxff is installed, is not asked.
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_DEPENDS "qxff (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SIMULATORS_DESCRIPTION
  "Simulated interfaces and gateway for qxFF
A simulated USB FF H1 interface, the simulated Trelbox gateway trelbox-sim
and a simulated PROFIBUS master driver, with example segments, for trying
the system without hardware. Nothing of them is loaded unless asked for.")

# The registry folder of the packages' prefix /usr, which the postinst makes
# and a purge removes.
set(QX_DEB_MODULEDIR /usr/${QX_INSTALL_MODULEDIR})
qx_machine_registry_dir(QX_DEB_REGISTRYDIR /usr "${CMAKE_INSTALL_LOCALSTATEDIR}")
get_filename_component(QX_DEB_STATEDIR ${QX_DEB_REGISTRYDIR} DIRECTORY)
foreach(script postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}.in ${PROJECT_BINARY_DIR}/install/debian/${script}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/install/debian/postinst
  ${PROJECT_BINARY_DIR}/install/debian/prerm ${PROJECT_BINARY_DIR}/install/debian/postrm)

include(CPack)
