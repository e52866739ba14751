# Read by cpack itself, once per generator (CPACK_PROJECT_CONFIG_FILE,
# QxPackage.cmake). Without dpkg-shlibdeps CPack's DEB generator makes the
# packages all the same, only without their dependencies on other
# packages, and exits 0: apt would install them on a machine that lacks
# Qt or libusb, and their programs would not load. So the build stops here,
# before anything is installed or packed.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  # Found as CPack's DEB generator finds it.
  find_program(QX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT QX_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps was not found, and without it the Debian packages would name none "
      "of their dependencies. Install the package dpkg-dev (apt-get install dpkg-dev), then run cpack again.")
  endif()
endif()
