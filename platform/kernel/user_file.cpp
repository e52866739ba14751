#include "kernel/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx {
namespace {

UserFile Failed(int error) {
  UserFile file;
  file.error = error;
  file.why = std::strerror(error);
  return file;
}

// Why a file of this mode is not opened.
UserFile NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return Failed(EISDIR);
  UserFile file;
  file.why = std::string("is ") + KindOfNonFile(mode) + ", not a file";
  return file;
}

UserFile Refused(int fd, UserFile refusal) {
  close(fd);
  return refusal;
}

// Opens a regular file and nothing else; the descriptor is left
// non-blocking, for the caller to finish the open first.
UserFile OpenRegular(const std::string& path, int flags) {
  // Told before the open: a device is never opened (opening one may act),
  // and a socket could only say "No such device or address".
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return NotAFile(st.st_mode);
  // A path that became a pipe since is opened without waiting, then refused.
  const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return Failed(errno);
  if (fstat(fd, &st) != 0) return Refused(fd, Failed(errno));
  if (!S_ISREG(st.st_mode)) return Refused(fd, NotAFile(st.st_mode));
  UserFile file;
  file.fd = fd;
  file.size = st.st_size;
  return file;
}

void ClearNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

}  // namespace

const char* KindOfNonFile(unsigned mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

UserFile OpenUserFile(const std::string& path, int flags) {
  UserFile file = OpenRegular(path, flags);
  // Reads of a regular file never wait; the descriptor keeps the caller's flags.
  if (file.fd >= 0 && !(flags & O_NONBLOCK)) ClearNonBlocking(file.fd);
  return file;
}

UserFile CreateUserFile(const std::string& path) {
  // Not O_TRUNC: only what the open descriptor shows to be a regular file
  // is emptied.
  UserFile file = OpenRegular(path, O_WRONLY | O_CREAT);
  if (file.fd < 0) return file;
  if (ftruncate(file.fd, 0) != 0) return Refused(file.fd, Failed(errno));
  file.size = 0;
  ClearNonBlocking(file.fd);
  return file;
}

int WriteWhole(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace qx
