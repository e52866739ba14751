// The folder of the running program, where the build puts every module a
// test or benchmark loads by name.
#pragma once

#include <unistd.h>

#include <string>

namespace qxtest {

inline std::string ProgramFolder() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

}  // namespace qxtest
