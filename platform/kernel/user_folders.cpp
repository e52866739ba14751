// Folders of the calling user's own: what Windows' per-user temporary folder
// gives code written for it, a place no other user can write to or plant
// links in.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/files.h"
#include "paths.h"

namespace qx {
namespace {

// Empty when `path` is a folder of the user's own that no one else may write
// to; else why not.
std::string WhyNotOwnFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != geteuid()) return "it belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "other users may write to it";
  return std::string();
}

}  // namespace

std::string UserFolder(std::string_view name, std::string* reason) {
  std::string path;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && WhyNotOwnFolder(runtime).empty())
    path = std::string(runtime) + "/" + std::string(name);
  else
    path = "/tmp/" + std::string(name) + "-" + std::to_string(geteuid());
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (reason) *reason = path + " cannot be made: " + std::strerror(errno);
    return std::string();
  }
  const std::string why = WhyNotOwnFolder(path);
  if (why.empty()) return path;
  if (reason) *reason = path + " is not used: " + why;
  return std::string();
}

namespace {

// The folder of the process's own, taken when someone else holds the
// usual name. A normal exit removes it when the process left nothing in it;
// what it did leave (a trace log the user asked for) outlives the process,
// as files in Windows' temporary folder do. Only the process that made it
// removes it, not a forked child that exits.
struct ProcessFolder {
  std::mutex lock;
  std::string path;
  pid_t maker = 0;
  ~ProcessFolder() {
    if (!path.empty() && getpid() == maker) rmdir(path.c_str());
  }
};

}  // namespace

std::string TempFolder(int* error) {
  const char* chosen = std::getenv("TMPDIR");
  std::string path = chosen && *chosen ? chosen : UserFolder("qxff-tmp", nullptr);
  if (path.empty()) {
    // Someone else holds the usual name: a folder of this process's own,
    // made again should it be cleaned away. None at all is a failure, never
    // the shared /tmp.
    static ProcessFolder own;
    std::lock_guard<std::mutex> guard(own.lock);
    if (own.path.empty() || !WhyNotOwnFolder(own.path).empty()) {
      std::string pattern = "/tmp/qxff-tmp-" + std::to_string(geteuid()) + "-XXXXXX";
      if (!mkdtemp(pattern.data())) {
        if (error) *error = errno;
        own.path.clear();
        return std::string();
      }
      own.path = pattern;
      own.maker = getpid();
    }
    path = own.path;
  }
  if (path.back() != '/') path += '/';
  return path;
}

}  // namespace qx
