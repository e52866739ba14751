#include "kernel/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "kernel/user_file.h"
#include "kernel/utf.h"
#include "object.h"
#include "paths.h"
#include "sharemode.h"

namespace qx {
namespace {

// An open file. The descriptor (and with it the share-mode record) lives
// until the last handle to the object is closed.
class FileObject : public KernelObject {
 public:
  FileObject(int fd, bool canRead, bool canWrite) : fd_(fd), canRead_(canRead), canWrite_(canWrite) {}
  ~FileObject() override { close(fd_); }
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  int fd() const { return fd_; }
  bool canRead() const { return canRead_; }
  bool canWrite() const { return canWrite_; }

 private:
  int fd_;
  bool canRead_;
  bool canWrite_;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The file behind a handle, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<FileObject> FileFromHandle(HANDLE handle) {
  auto file = LookupHandleAs<FileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

bool WantsRead(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA); }
bool WantsWrite(DWORD access) {
  return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
}

// ---- device paths ----

struct DeviceOpeners {
  std::mutex lock;
  std::map<std::wstring, DevicePathOpener> byPrefix;  // folded prefix
};

DeviceOpeners& Openers() {
  static auto* openers = new DeviceOpeners;
  return *openers;
}

std::wstring Folded(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

bool IsDevicePath(std::wstring_view path) {
  return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') &&
         path[3] == L'\\';
}

HANDLE OpenDevicePath(LPCWSTR path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  const std::wstring folded = Folded(path);
  DevicePathOpener opener;
  {
    auto& o = Openers();
    std::lock_guard<std::mutex> guard(o.lock);
    size_t best = 0;
    for (const auto& [prefix, candidate] : o.byPrefix) {
      if (prefix.size() > best && folded.compare(0, prefix.size(), prefix) == 0) {
        best = prefix.size();
        opener = candidate;
      }
    }
  }
  if (!opener) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return opener(path, access, share, disposition, flags);
}

// ---- opening files ----

struct OpenResult {
  int fd = -1;
  bool existed = false;
  DWORD error = 0;
};

int OpenFlags(DWORD access) {
  // Reading is asked for wherever allowed: the share-mode locks need it.
  return (WantsWrite(access) ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
}

// Opens or creates the file as the disposition says, without truncating. A
// file that is there is opened only when it is a regular file, or a folder
// when `folder` (backup semantics) allows one: a plain path names nothing
// else on Windows, and a named pipe here would hold the open for ever.
OpenResult OpenForDisposition(const std::string& path, DWORD access, DWORD disposition, mode_t mode, bool folder) {
  OpenResult r;
  int flags = OpenFlags(access);
  const auto openExisting = [&] {
    if (folder) return open(path.c_str(), flags | O_DIRECTORY);
    const UserFile file = OpenUserFile(path, flags);
    if (file.fd < 0) errno = file.error ? file.error : EACCES;  // a pipe, socket or device: denied, as a folder is
    return file.fd;
  };
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (disposition != CREATE_NEW) {
      r.fd = openExisting();
      if (r.fd < 0 && errno == EACCES && WantsWrite(access) && !WantsRead(access)) {
        flags = (flags & ~O_RDWR) | O_WRONLY;  // a write-only file: no share-mode record for it
        r.fd = openExisting();
      }
      if (r.fd >= 0) {
        r.existed = true;
        return r;
      }
      if (errno != ENOENT || disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) break;
    }
    r.fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (r.fd >= 0) return r;
    if (errno != EEXIST || disposition == CREATE_NEW) break;
    // Someone created it between the two opens: open it as existing.
  }
  r.error = ErrorFromErrno(errno, path);
  return r;
}

HANDLE CreateFileNative(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !WantsWrite(access))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  const bool folder = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (folder) {
    // A folder opens only for its handle (backup semantics), never for data.
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || WantsWrite(access)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  OpenResult r = OpenForDisposition(path, access, disposition, mode, folder);
  if (r.fd < 0) {
    SetLastError(r.error == ERROR_FILE_EXISTS && disposition != CREATE_NEW ? ERROR_ACCESS_DENIED : r.error);
    return INVALID_HANDLE_VALUE;
  }
  if (!AcquireShareMode(r.fd, access, share)) {
    close(r.fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  const bool truncate = r.existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  if (truncate && ftruncate(r.fd, 0) != 0) {
    const int error = errno;
    close(r.fd);
    SetLastError(ErrorFromErrno(error, path));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = AddHandle(std::make_shared<FileObject>(r.fd, WantsRead(access), WantsWrite(access)));
  const bool reopened = r.existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reopened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// ---- positions ----

// Moves to origin + distance when the target lies in [0, limit].
bool Seek(int fd, LONGLONG distance, DWORD method, LONGLONG limit, LONGLONG* newPosition) {
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return Fail(ERROR_INVALID_PARAMETER);
  }
  const off_t current = lseek(fd, 0, SEEK_CUR);
  struct stat st;
  if (current < 0 || fstat(fd, &st) != 0) return Fail(ERROR_INVALID_HANDLE);
  const LONGLONG origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : st.st_size;
  LONGLONG target;
  if (__builtin_add_overflow(origin, distance, &target)) return Fail(ERROR_INVALID_PARAMETER);
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
  if (target > limit) return Fail(ERROR_INVALID_PARAMETER);
  if (lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) return Fail(ERROR_INVALID_PARAMETER);
  *newPosition = target;
  return true;
}

}  // namespace

void RegisterDevicePathOpener(std::wstring_view prefix, DevicePathOpener opener) {
  auto& o = Openers();
  std::lock_guard<std::mutex> guard(o.lock);
  if (opener)
    o.byPrefix[Folded(prefix)] = std::move(opener);
  else
    o.byPrefix.erase(Folded(prefix));
}

}  // namespace qx

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(lpFileName ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (qx::IsDevicePath(lpFileName))
    return qx::OpenDevicePath(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
  return qx::CreateFileNative(qx::NativePath(std::wstring_view(lpFileName)), dwDesiredAccess, dwShareMode,
                              dwCreationDisposition, dwFlagsAndAttributes);
}

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::wstring wide = qx::Utf8ToWide(lpFileName);
  return CreateFileW(wide.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                     dwFlagsAndAttributes, hTemplateFile);
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto file = qx::FileFromHandle(hFile);
  if (!file) return FALSE;
  if (!file->canRead()) return qx::Fail(ERROR_ACCESS_DENIED);
  if (!lpBuffer && nNumberOfBytesToRead) return qx::Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    const ssize_t n = read(file->fd(), static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return qx::Fail(errno == EISDIR ? ERROR_INVALID_FUNCTION : ERROR_READ_FAULT);
    if (n == 0) break;  // end of file: success with what was read
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto file = qx::FileFromHandle(hFile);
  if (!file) return FALSE;
  if (!file->canWrite()) return qx::Fail(ERROR_ACCESS_DENIED);
  if (!lpBuffer && nNumberOfBytesToWrite) return qx::Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    const ssize_t n = write(file->fd(), static_cast<const char*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return qx::Fail(n < 0 && (errno == ENOSPC || errno == EDQUOT) ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  auto file = qx::FileFromHandle(hFile);
  if (!file) return INVALID_SET_FILE_POINTER;
  LONGLONG distance = lDistanceToMove;
  if (lpDistanceToMoveHigh)
    distance = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                                     static_cast<DWORD>(lDistanceToMove));
  LONGLONG position = 0;
  // Without the high part the caller could not be told a position past 4 GB.
  const LONGLONG limit = lpDistanceToMoveHigh ? INT64_MAX : 0xFFFFFFFELL;
  if (!qx::Seek(file->fd(), distance, dwMoveMethod, limit, &position)) return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
  // A position whose low part looks like the failure value is told apart by
  // the last error, as on Windows.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod) {
  auto file = qx::FileFromHandle(hFile);
  if (!file) return FALSE;
  LONGLONG position = 0;
  if (!qx::Seek(file->fd(), liDistanceToMove.QuadPart, dwMoveMethod, INT64_MAX, &position)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto file = qx::FileFromHandle(hFile);
  if (!file) return FALSE;
  if (!lpFileSize) return qx::Fail(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (fstat(file->fd(), &st) != 0) return qx::Fail(ERROR_INVALID_HANDLE);
  lpFileSize->QuadPart = st.st_size;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size.QuadPart);
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  auto file = qx::FileFromHandle(hFile);
  if (!file) return FALSE;
  if (!file->canWrite()) return qx::Fail(ERROR_ACCESS_DENIED);
  if (fsync(file->fd()) != 0 && errno != EINVAL) return qx::Fail(ERROR_WRITE_FAULT);
  return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  auto file = qx::FileFromHandle(hFile);
  if (!file) return FALSE;
  if (!file->canWrite()) return qx::Fail(ERROR_ACCESS_DENIED);
  const off_t position = lseek(file->fd(), 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd(), position) != 0)
    return qx::Fail(errno == ENOSPC || errno == EFBIG ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED);
  return TRUE;
}

}  // extern "C"
