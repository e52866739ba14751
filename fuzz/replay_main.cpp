// Outside the fuzz build, each target is linked with this main and run by
// the tests over its stored corpus: an empty input first, then every file
// of the folders or files it is given. A target that no longer builds, or
// that fails on the inputs it once took, fails the ordinary test run; so
// does a path that is not there or a folder without inputs, since a replay
// of nothing passes whatever the target does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return true;
}

// The regular files a path names: itself, or those of its folder in order.
// False, with the reason on standard error, when it names no input.
bool InputsOf(const std::filesystem::path& path, std::vector<std::filesystem::path>* files) {
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) {
    files->push_back(path);
    return true;
  }
  if (!std::filesystem::is_directory(path, error)) {
    std::fprintf(stderr, "replay: %s: %s\n", path.c_str(),
                 std::filesystem::exists(path, error) ? "neither a file nor a folder" : "no such file or folder");
    return false;
  }
  const size_t before = files->size();
  for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file()) files->push_back(it->path());
  if (error) {
    std::fprintf(stderr, "replay: %s: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  if (files->size() == before) {
    std::fprintf(stderr, "replay: %s: the folder holds no input\n", path.c_str());
    return false;
  }
  std::sort(files->begin() + static_cast<std::ptrdiff_t>(before), files->end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  bool bOk = true;
  for (int i = 1; i < argc; ++i) bOk = InputsOf(argv[i], &files) && bOk;
  if (!bOk) return 1;
  LLVMFuzzerTestOneInput(nullptr, 0);
  size_t nRun = 1;
  for (const auto& file : files) {
    if (!RunFile(file)) {
      std::fprintf(stderr, "replay: %s: cannot be read\n", file.c_str());
      return 1;
    }
    ++nRun;
  }
  std::printf("%zu inputs taken\n", nRun);
  return 0;
}
