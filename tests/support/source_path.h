// The path of a source file from its __FILE__, for tests, benchmarks and
// fuzz targets that read files kept beside their sources.
#pragma once

#include <filesystem>

namespace qxtest {

// A compiler cache shared between checkouts (ccache with base_dir) hands
// the compiler sources by paths relative to the build folder, so __FILE__
// may be relative; it is then taken from the build folder, the one above
// the programs' bin folder, whatever the current folder is.
inline std::filesystem::path SourcePath(const char* file) {
  std::filesystem::path path(file);
  if (path.is_absolute()) return path;
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (program.parent_path().parent_path() / path).lexically_normal();
}

}  // namespace qxtest
