# qx_machine_registry_dir(<out> <prefix> <localstatedir>): the machine-wide
# registry folder of an installation into <prefix> (a canonical path), as
# the platform finds it (MachineRegistryDirectoryOf in
# platform/registry/store.cpp): <local state folder>/lib/qxff/registry, the
# local state folder placed as GNUInstallDirs places it. Used by the install
# step as well, where the prefix is the one given to `cmake --install`.
function(qx_machine_registry_dir out prefix localstatedir)
  if(IS_ABSOLUTE "${localstatedir}")
    set(state "${localstatedir}")
  elseif(prefix STREQUAL "/" OR prefix STREQUAL "/usr")
    set(state "/${localstatedir}")
  elseif(prefix MATCHES "^/opt/" AND NOT prefix MATCHES "^/opt/homebrew/")
    set(state "/${localstatedir}${prefix}")
  else()
    set(state "${prefix}/${localstatedir}")
  endif()
  set(${out} "${state}/lib/qxff/registry" PARENT_SCOPE)
endfunction()
