// The registry's files, for the platform's own use (tools, tests, the fuzz
// target, the registrar): where they live, how their text is checked, and
// writing many changes in one go.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "registry/registry.h"

namespace qx {

// The registry directory as a call made now would use it: $QXFF_REGISTRY_DIR
// when set and not empty, else $XDG_CONFIG_HOME/qxff/registry, else
// $HOME/.config/qxff/registry (the home folder from the user database when
// HOME is unset or empty). It is looked up anew by every call on a
// predefined root key; an opened key stays in the directory it was opened in.
// `source`, when given, is set to what named it: "QXFF_REGISTRY_DIR",
// "XDG_CONFIG_HOME", "HOME", "the user database", or "nothing" ("" then).
std::string RegistryDirectory(const char** source = nullptr);

// Why the registry cannot be used in the folder `dir` ("" when it can), in
// one reason that names the path: no folder named at all; the folder, or one
// above it, is no folder ("<path> is a file, not a folder"); the folder is
// missing and the nearest folder above it takes no new files ("the folder
// <dir> cannot be made: <above> takes no new files: Permission denied");
// it, or one above it, may not be searched; a hive file's place holds a
// folder, a named pipe or another thing that is no plain file. A folder that
// is only read-only can be used: reads work in it. Looks only, makes
// nothing. The registry says the same once on standard error when a call
// fails for it.
std::string WhyRegistryUnusable(const std::string& dir);

// The machine-wide registry folder that an installation writes (every
// user's registry reads its HKEY_LOCAL_MACHINE, and so HKEY_CLASSES_ROOT,
// beneath their own): $QXFF_MACHINE_REGISTRY_DIR when set (set and empty:
// none), else that of the installation libqxplatform.so lies in (below).
// Looked up anew by every call on a predefined root key, as the registry
// directory is. When there is none, `whyNone` (if given) says why, for a
// message such as "no machine-wide registry folder: <why>".
std::string MachineRegistryDirectory(std::string* whyNone = nullptr);

// The machine-wide registry folder of the installation whose platform
// library is the file `library`: the prefix is found above the library's
// folder as the build placed <libdir> below it, and must exist. Empty, with
// `whyNone` filled, when it cannot be found.
std::string MachineRegistryDirectoryOfLibrary(const std::string& library, std::string* whyNone);

// The machine-wide registry folder of an installation into `prefix` (a
// canonical path): <local state folder>/lib/qxff/registry, the local state
// folder placed as GNUInstallDirs places CMAKE_INSTALL_LOCALSTATEDIR
// (`localStateDir`, "var" unless configured): /var for the prefixes / and
// /usr, /var/opt/<name> for /opt/<name>, else <prefix>/var.
std::string MachineRegistryDirectoryOf(const std::string& prefix, const std::string& localStateDir);

// Where a registry file is damaged: 1-based line and a reason.
struct RegistryFileError {
  size_t line = 0;
  std::string reason;
};

// Parses the text of a registry file and writes it back in the canonical
// form the registry itself writes. False, with `error` filled, when the
// text is not a well-formed registry file.
bool CanonicalRegistryFile(std::string_view text, std::string* canonical, RegistryFileError* error);

// Gathers the registry changes this thread makes while it is alive and
// writes each changed hive once when it ends (one rewrite, one fsync of the
// file and one of its folder), instead of once per change. A process killed
// at any point still leaves every hive old or new, never a mix. Meanwhile
// the thread holds the registry: other threads' registry calls wait, and
// other processes' writes wait for the directory's lock. Calls made in the
// batch see its changes and report their own errors at once; the write's
// failure comes from Commit (or is lost when the batch is just destroyed).
// Batches nest: only the outermost writes.
class RegistryWriteBatch {
 public:
  RegistryWriteBatch();
  ~RegistryWriteBatch();
  RegistryWriteBatch(const RegistryWriteBatch&) = delete;
  RegistryWriteBatch& operator=(const RegistryWriteBatch&) = delete;

  // Ends the batch; ERROR_SUCCESS, or the first failure to write a hive.
  LONG Commit();

 private:
  bool open_ = true;
};

}  // namespace qx
