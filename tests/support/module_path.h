// Puts a folder first on QXFF_MODULE_PATH for the object's lifetime, so that
// a module the code loads by name is found there before anywhere else; the
// variable is as it was afterwards.
#pragma once

#include <cstdlib>
#include <string>

namespace qxtest {

class ModulePathFirst {
 public:
  explicit ModulePathFirst(const std::string& folder) {
    const char* old = std::getenv("QXFF_MODULE_PATH");
    hadPath_ = old != nullptr;
    if (old) oldPath_ = old;
    setenv("QXFF_MODULE_PATH", oldPath_.empty() ? folder.c_str() : (folder + ":" + oldPath_).c_str(), 1);
  }
  ~ModulePathFirst() {
    if (hadPath_) setenv("QXFF_MODULE_PATH", oldPath_.c_str(), 1);
    else unsetenv("QXFF_MODULE_PATH");
  }
  ModulePathFirst(const ModulePathFirst&) = delete;
  ModulePathFirst& operator=(const ModulePathFirst&) = delete;

 private:
  std::string oldPath_;
  bool hadPath_ = false;
};

}  // namespace qxtest
