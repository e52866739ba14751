// Opening a file that a user names, to read it or to write it anew: without
// waiting, and only when it is a regular file. A named pipe without a
// writer (or a reader) would hold the open, or the first read, for ever; a
// socket or a device is no file to read or write either. Every reader of a
// user's file opens it here: the platform's (ini files, MSXML documents,
// XDR schemas, CreateFile's existing files, images from files) and the
// simulators' segment files, which take no more of the platform than this
// (static library qxuserfile); the window layer writes its pictures here.
#pragma once

#include <cstddef>
#include <string>

namespace qx {

struct UserFile {
  int fd = -1;          // the open file, the caller's to close; -1 when refused
  int error = 0;        // errno of the failed open; EISDIR for a folder; 0 for a pipe, socket or device
  long long size = 0;   // bytes in the file when it was opened
  std::string why;      // why it was refused, as a message ends: "No such file or directory",
                        // "Is a directory", "is a named pipe, not a file"
};

// What a path of the mode (st_mode) is when it is no regular file, as a
// message names it: "a folder", "a named pipe", "a socket", "a device";
// "" for a regular file.
const char* KindOfNonFile(unsigned mode);

// Opens `path` with the open(2) flags `flags` (O_CREAT not among them);
// O_CLOEXEC and O_NOCTTY are added, and O_NONBLOCK while it opens. What is
// not a regular file is refused before it is opened where it can be told.
UserFile OpenUserFile(const std::string& path, int flags);

// Opens `path` to write it anew (write only): made with mode 0666 less the
// umask when missing, else emptied. It is refused as OpenUserFile refuses,
// and emptied only once it is known to be a regular file.
UserFile CreateUserFile(const std::string& path);

// Writes all `size` bytes at `data` to `fd`, going on after a short write
// or a signal: 0, else the errno of the write that failed (EIO for one that
// wrote nothing).
int WriteWhole(int fd, const void* data, size_t size);

}  // namespace qx
