// A folder of the caller's own under the system's temporary folder, whole-file
// reads and writes, and a registry that lives in such a folder. Free of the
// test framework, so that fuzz targets and benchmarks use it too.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kernel/utf.h"

namespace qxtest {

// A fresh folder, removed with all it holds when the object ends. A process
// that cannot make one cannot run its tests: it stops with a message.
class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "qxtest") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
      std::fprintf(stderr, "no temporary folder from %s\n", pattern.c_str());
      std::abort();
    }
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // A test may have taken the owner's rights away to see a refusal.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Native path of the folder, or of an entry inside it.
  std::string Path(const std::string& name = "") const { return name.empty() ? path_ : path_ + "/" + name; }
  std::wstring WidePath(const std::string& name = "") const { return qx::Utf8ToWide(Path(name)); }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// While it lives, the process's registry is an empty one in a folder of its
// own (QXFF_REGISTRY_DIR), never the user's.
class TempRegistry {
 public:
  explicit TempRegistry(const char* prefix = "qxtest-registry") : folder_(prefix) {
    setenv("QXFF_REGISTRY_DIR", folder_.Path().c_str(), 1);
  }
  ~TempRegistry() { unsetenv("QXFF_REGISTRY_DIR"); }
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  std::string Path(const std::string& name = "") const { return folder_.Path(name); }

 private:
  TempFolder folder_;
};

}  // namespace qxtest
