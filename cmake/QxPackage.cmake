# The Debian packages (`cpack -G DEB` in the build folder, or
# `cpack --config build/default/CPackConfig.cmake -G DEB`), one per install
# component (QxInstall.cmake): qxff, the system under /usr; qxff-dev, the
# driver library's header, pkg-config file and development links; and
# qxff-simulators, the simulated interfaces and gateway with their example
# segments. dpkg-shlibdeps (dpkg-dev) finds their dependencies; lintian
# checks them (scripts/install-check, docs/decisions/project.md).
set(CPACK_PACKAGE_NAME qxff)
set(CPACK_PACKAGE_VENDOR "Velkor Technologies")
# The project's team, at an address that reaches no one (the reserved
# domain .invalid): the project keeps no mailbox, and a made-up domain
# could be someone's. A distributor names their own with
# `cpack -D CPACK_DEBIAN_PACKAGE_MAINTAINER="Name <address>"`.
set(CPACK_PACKAGE_CONTACT "qxFF developers <noreply@qxff.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install step sees the final prefix and the staging folder apart, so it
# leaves the machine-wide registration to the postinst.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

# The packaging's revision of the release: the version is 1.0.0-1, and the
# packaging's changelog (packaging/debian/changelog) must name it.
set(QX_DEB_RELEASE 1)
set(QX_DEB_VERSION ${PROJECT_VERSION}-${QX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE qxff)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# cpack fails, naming dpkg-dev, where dpkg-shlibdeps is missing, instead of
# making packages without dependencies.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/QxCPackChecks.cmake)

# Each package is a group of its install component and the component of its
# Debian documents, which a plain `cmake --install` leaves out.
set(CPACK_COMPONENTS_ALL runtime runtime-debian development development-debian simulators simulators-debian)
set(QX_DEB_COMPONENTS runtime development simulators)
set(QX_DEB_PACKAGES qxff qxff-dev qxff-simulators)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME qxff)
# A description's first line is the package's synopsis.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "FOUNDATION Fieldbus H1 access: driver library, communication DTM, browser
The interface driver library qxFFdrv (USB interfaces and Trelbox gateways),
the FF H1 communication DTM qxFF_VovaDIR for FDT frames, registered for
every user, the fieldbus browser Nimbrel and the command-line frame
qxff-frame.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME qxff-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "qxff (= ${QX_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "FOUNDATION Fieldbus H1 access: development files of the driver library
The header qxFFdrv.h of the interface driver library qxFFdrv, its
pkg-config file and the libraries' development links, for building
programs against the driver library.")

set(CPACK_DEBIAN_SIMULATORS_PACKAGE_NAME qxff-simulators)
# The simulators reach into qxff's platform library, whose inside changes
# with every release: they go with the very version of qxff they were built
# with. dpkg-shlibdeps adds the rest of their dependencies; it finds qxff's
# libraries, which the simulators' package does not hold, in the build
# folder, knows no package of them there and leaves them to this one.
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_DEPENDS "qxff (= ${QX_DEB_VERSION})")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_SIMULATORS_DESCRIPTION
  "Simulated interfaces and gateway for qxFF
A simulated USB FF H1 interface, the simulated Trelbox gateway trelbox-sim
and a simulated PROFIBUS master driver, with example segments, for trying
the system without hardware. Nothing of them is loaded unless asked for.")

# ---- the packages' Debian documents ----

set(QX_DEB_CHANGELOG ${QX_PACKAGING_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QX_DEB_CHANGELOG})
file(STRINGS ${QX_DEB_CHANGELOG} qx_changelog_top LIMIT_COUNT 1)
string(FIND "${qx_changelog_top}" "qxff (${QX_DEB_VERSION}) " qx_changelog_at)
if(NOT qx_changelog_at EQUAL 0)
  message(FATAL_ERROR "packaging/debian/changelog begins with '${qx_changelog_top}': "
    "add an entry for the packages' version ${QX_DEB_VERSION} at its top")
endif()
# gzip -9n: the most compression, and no name or time stamp, so the same
# changelog gives the same bytes.
find_program(QX_GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${QX_INSTALL_GENERATED}/debian)
execute_process(COMMAND ${QX_GZIP} -9n -c ${QX_DEB_CHANGELOG}
  OUTPUT_FILE ${QX_INSTALL_GENERATED}/debian/changelog.Debian.gz RESULT_VARIABLE qx_gzip_result)
if(NOT qx_gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip of packaging/debian/changelog failed (${qx_gzip_result})")
endif()

# ---- the control files ----

# The registry folder of the packages' prefix /usr, which the postinst makes
# and a purge removes.
set(QX_DEB_MODULEDIR /usr/${QX_INSTALL_MODULEDIR})
qx_machine_registry_dir(QX_DEB_REGISTRYDIR /usr "${CMAKE_INSTALL_LOCALSTATEDIR}")
get_filename_component(QX_DEB_STATEDIR ${QX_DEB_REGISTRYDIR} DIRECTORY)
foreach(script postinst prerm postrm)
  configure_file(${QX_PACKAGING_DIR}/debian/${script}.in ${QX_INSTALL_GENERATED}/debian/${script}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
# The public libraries (libqxFFdrv, libqxplatform, libqxplatform_ui, in
# <libdir>) are qxff's: the shlibs file names them for the packages that
# link them, and the ldconfig trigger brings the linker's cache up to date.
configure_file(${QX_PACKAGING_DIR}/debian/shlibs.in ${QX_INSTALL_GENERATED}/debian/shlibs @ONLY)
configure_file(${QX_PACKAGING_DIR}/debian/triggers ${QX_INSTALL_GENERATED}/debian/triggers COPYONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${QX_INSTALL_GENERATED}/debian/postinst
  ${QX_INSTALL_GENERATED}/debian/prerm ${QX_INSTALL_GENERATED}/debian/postrm
  ${QX_INSTALL_GENERATED}/debian/shlibs ${QX_INSTALL_GENERATED}/debian/triggers)

include(CPack)
include(CPackComponent)
foreach(component package IN ZIP_LISTS QX_DEB_COMPONENTS QX_DEB_PACKAGES)
  install(FILES ${QX_PACKAGING_DIR}/debian/copyright ${QX_INSTALL_GENERATED}/debian/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}-debian EXCLUDE_FROM_ALL)
  cpack_add_component_group(${component})
  cpack_add_component(${component} GROUP ${component})
  cpack_add_component(${component}-debian GROUP ${component})
endforeach()
