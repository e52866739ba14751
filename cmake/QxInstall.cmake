# What `cmake --install` puts where (the layout: QxInstallLayout.cmake).
# Three components, one Debian package each (QxPackage.cmake): "runtime",
# the system itself; "development", what a program built against qxFFdrv
# needs (the header, the pkg-config file, the libraries' development
# links); and "simulators", the simulated interfaces and gateway with their
# example segments, for a user without hardware. Nothing of the simulators
# is loaded unless asked for: they lie in a folder no module search reaches
# (QXFF_USB_BACKEND names libqxsimusb.so by its path, QXFF_MODULE_PATH the
# folder of qxMBdrv).

set(QX_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QX_INSTALL_GENERATED ${PROJECT_BINARY_DIR}/install)

# Libraries others link carry the version in their file name and a SONAME
# with the major version, as usual. The modules loaded by path (the COM
# servers, whose path the registry holds) or by name ("winusb", which the
# loader looks for as libwinusb.so) keep their one file name and carry the
# SONAME alone.
set_target_properties(qxplatform qxplatform_ui qxFFdrv PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
foreach(module winusb qxFF_VovaDIR qxchannelcollection qxuicontrols)
  set_target_properties(${module} PROPERTIES NO_SONAME ON)
  target_link_options(${module} PRIVATE "-Wl,-soname,lib${module}.so.${PROJECT_VERSION_MAJOR}")
endforeach()

# ---- runtime ----

install(TARGETS qxff-frame qxff-regsvr qxff-driver-demo
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
qx_install_rpath(${CMAKE_INSTALL_BINDIR} qxff-frame qxff-regsvr qxff-driver-demo)

install(TARGETS qxplatform qxplatform_ui qxFFdrv
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
qx_install_rpath(${CMAKE_INSTALL_LIBDIR} qxplatform_ui qxFFdrv)
# A module loaded by name that no folder of the loader's search holds is
# looked for on the library path, which for the platform's own dlopen
# includes the platform library's RUNPATH: so "winusb" is found in the
# modules' folder.
qx_install_relative(QX_LIB_TO_MODULEDIR ${CMAKE_INSTALL_LIBDIR} ${QX_INSTALL_MODULEDIR})
set_target_properties(qxplatform PROPERTIES INSTALL_RPATH "$ORIGIN/${QX_LIB_TO_MODULEDIR}")

install(TARGETS qxFF_VovaDIR qxchannelcollection qxuicontrols winusb
  LIBRARY DESTINATION ${QX_INSTALL_MODULEDIR} COMPONENT runtime)
qx_install_rpath(${QX_INSTALL_MODULEDIR} qxFF_VovaDIR qxchannelcollection qxuicontrols winusb)
# Nimbrel and qxff-frame load the driver library by name (libqxFFdrv.so),
# as a DLL is loaded; the development link in <libdir> is the development
# package's, so the modules' folder, which the loader searches (Nimbrel's
# own folder, the platform library's RUNPATH), holds a link of its own to
# the library by its SONAME.
qx_install_relative(QX_MODULEDIR_TO_LIBDIR ${QX_INSTALL_MODULEDIR} ${CMAKE_INSTALL_LIBDIR})
file(MAKE_DIRECTORY ${QX_INSTALL_GENERATED}/bin ${QX_INSTALL_GENERATED}/modules)
file(CREATE_LINK ${QX_MODULEDIR_TO_LIBDIR}/libqxFFdrv.so.${PROJECT_VERSION_MAJOR}
  ${QX_INSTALL_GENERATED}/modules/libqxFFdrv.so SYMBOLIC)
install(FILES ${QX_INSTALL_GENERATED}/modules/libqxFFdrv.so DESTINATION ${QX_INSTALL_MODULEDIR} COMPONENT runtime)

# Nimbrel reads DevManID.ini from its own folder: the program lies in the
# modules' folder beside a link to the file in the data folder, and bin/
# holds a link to the program.
install(TARGETS Nimbrel RUNTIME DESTINATION ${QX_INSTALL_MODULEDIR} COMPONENT runtime)
qx_install_rpath(${QX_INSTALL_MODULEDIR} Nimbrel)
qx_install_relative(QX_MODULEDIR_TO_DATADIR ${QX_INSTALL_MODULEDIR} ${QX_INSTALL_DATADIR})
file(CREATE_LINK ${QX_BIN_TO_MODULEDIR}/Nimbrel ${QX_INSTALL_GENERATED}/bin/Nimbrel SYMBOLIC)
file(CREATE_LINK ${QX_MODULEDIR_TO_DATADIR}/DevManID.ini ${QX_INSTALL_GENERATED}/modules/DevManID.ini SYMBOLIC)
install(FILES ${QX_INSTALL_GENERATED}/bin/Nimbrel DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${QX_INSTALL_GENERATED}/modules/DevManID.ini DESTINATION ${QX_INSTALL_MODULEDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/browser/profibus/DevManID.ini DESTINATION ${QX_INSTALL_DATADIR} COMPONENT runtime)

# The desktop's menu entry and the program's icon (drawn by tools/browser-art).
install(FILES ${QX_PACKAGING_DIR}/nimbrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT runtime)
foreach(size 16 32 48 64 128 256)
  install(FILES ${QX_PACKAGING_DIR}/icons/nimbrel-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME nimbrel.png COMPONENT runtime)
endforeach()

# The driver library's header and pkg-config file; the file finds the
# prefix from its own folder, so a moved tree still compiles against.
install(FILES ${PROJECT_SOURCE_DIR}/driver/include/qxFFdrv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)
file(RELATIVE_PATH QX_PKGCONFIG_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${QX_PACKAGING_DIR}/qxFFdrv.pc.in ${QX_INSTALL_GENERATED}/qxFFdrv.pc @ONLY)
install(FILES ${QX_INSTALL_GENERATED}/qxFFdrv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The DTM's folder, which its registry value TranslationPath names: the
# translation and the FDT schemas in FF_XML_Schemas/, where the DTM's
# information says they are.
install(FILES ${PROJECT_SOURCE_DIR}/vovadir/module/res/TRANSLATION/qxFF_VovaDirTranslation.xml
  DESTINATION ${QX_INSTALL_DTMDIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tests/schemas/ DESTINATION ${QX_INSTALL_DTMDIR}/FF_XML_Schemas
  COMPONENT runtime FILES_MATCHING PATTERN "*.xml")

# The machine-wide registration: the script writes the registry folder that
# every user's HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT read beneath their
# own (platform/registry/README.md), under the local state folder of the
# prefix the tree is installed into. It runs here when installing straight
# into the prefix; a staged install (DESTDIR) leaves it to the package's
# installation (the .deb's postinst) or to whoever deploys the tree.
qx_install_relative(QX_MODULEDIR_TO_PREFIX ${QX_INSTALL_MODULEDIR} .)
configure_file(${QX_PACKAGING_DIR}/qxff-register-machine.in ${QX_INSTALL_GENERATED}/qxff-register-machine @ONLY)
install(PROGRAMS ${QX_INSTALL_GENERATED}/qxff-register-machine DESTINATION ${QX_INSTALL_MODULEDIR}
  COMPONENT runtime)
install(CODE "
  set(qx_moduledir \"\${CMAKE_INSTALL_PREFIX}/${QX_INSTALL_MODULEDIR}\")
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND \"\${qx_moduledir}/qxff-register-machine\" RESULT_VARIABLE qx_result)
    if(NOT qx_result EQUAL 0)
      message(FATAL_ERROR \"The machine-wide registration failed (\${qx_result})\")
    endif()
    include(\"${PROJECT_SOURCE_DIR}/cmake/QxMachineRegistry.cmake\")
    file(REAL_PATH \"\${CMAKE_INSTALL_PREFIX}\" qx_prefix)
    qx_machine_registry_dir(qx_registry \"\${qx_prefix}\" \"${CMAKE_INSTALL_LOCALSTATEDIR}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${qx_registry}/HKEY_LOCAL_MACHINE.txt\"
                                             \"\${qx_registry}/.lock\")
  else()
    message(STATUS \"Staged install: run \${qx_moduledir}/qxff-register-machine once the tree is in place\")
  endif()" COMPONENT runtime)

# ---- simulators ----

install(TARGETS trelbox-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulators)
install(TARGETS qxsimusb LIBRARY DESTINATION ${QX_INSTALL_SIMDIR} COMPONENT simulators)
qx_install_rpath(${QX_INSTALL_SIMDIR} qxsimusb)
install(TARGETS qxmbsim LIBRARY DESTINATION ${QX_INSTALL_SIMDIR}/profibus COMPONENT simulators)
qx_install_rpath(${QX_INSTALL_SIMDIR}/profibus qxmbsim)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/segments/ DESTINATION ${QX_INSTALL_DATADIR}/segments
  COMPONENT simulators FILES_MATCHING PATTERN "*.seg")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/profibus/segments/ DESTINATION ${QX_INSTALL_DATADIR}/segments/profibus
  COMPONENT simulators FILES_MATCHING PATTERN "*.seg")
