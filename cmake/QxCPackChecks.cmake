# Read by cpack itself, once per generator (CPACK_PROJECT_CONFIG_FILE,
# QxPackage.cmake). Without a dpkg-shlibdeps that runs, CPack's DEB
# generator makes the packages all the same, only without their
# dependencies on other packages, and exits 0: apt would install them on a
# machine that lacks Qt or libusb, and their programs would not load. So the
# build stops here, before anything is installed or packed.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  set(qx_install_hint "Install the package dpkg-dev (apt-get install dpkg-dev), then run cpack again.")
  # Only a file that may be executed counts, as for CPack's DEB generator.
  cmake_policy(PUSH)
  cmake_policy(SET CMP0109 NEW)
  find_program(QX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  cmake_policy(POP)
  if(NOT QX_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps was not found, and without it the Debian packages would name none "
      "of their dependencies. ${qx_install_hint}")
  endif()
  # And it must run: one that cannot (not a program, a broken interpreter)
  # would leave the packages without their dependencies just the same.
  execute_process(COMMAND "${QX_DPKG_SHLIBDEPS}" --version
    RESULT_VARIABLE qx_status OUTPUT_VARIABLE qx_version ERROR_VARIABLE qx_error TIMEOUT 60)
  if(NOT qx_status STREQUAL "0" OR NOT qx_version MATCHES "dpkg-shlibdeps")
    if(qx_status STREQUAL "0")
      set(qx_status "it does not say it is dpkg-shlibdeps")
    elseif(qx_status MATCHES "^[0-9]+$")
      string(STRIP "${qx_error}" qx_error)
      set(qx_status "exit ${qx_status}: ${qx_error}")
    endif()
    message(FATAL_ERROR "dpkg-shlibdeps (${QX_DPKG_SHLIBDEPS}) cannot be run (${qx_status}), and without it the "
      "Debian packages would name none of their dependencies. ${qx_install_hint}")
  endif()
endif()
