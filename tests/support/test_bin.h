// Where a test finds the programs and modules the build made: the folder
// QXFF_TEST_BIN names (CTest sets it), else the folder of the running
// program, since everything is built into one folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qxtest {

// The running program's own path.
inline std::string ProgramPath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return std::string(self, n > 0 ? static_cast<size_t>(n) : 0);
}

inline std::string ProgramFolder() {
  const std::string path = ProgramPath();
  return path.substr(0, path.rfind('/'));
}

inline std::string TestBin() {
  if (const char* bin = std::getenv("QXFF_TEST_BIN")) return bin;
  return ProgramFolder();
}

}  // namespace qxtest
