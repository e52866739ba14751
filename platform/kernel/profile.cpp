#include "kernel/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

#include "kernel/files.h"
#include "kernel/user_file.h"
#include "kernel/utf.h"
#include "paths.h"
#include "profile_file.h"

namespace qx {
namespace {

// Larger files are not initialization files; they are refused, not read.
constexpr off_t kMaxProfileBytes = 16 << 20;

// The whole file, or nothing with the Win32 error in `error`. What is no
// regular file (a folder, a named pipe that would wait for a writer, a
// device) is no initialization file.
std::optional<std::string> ReadWhole(const std::string& path, DWORD* error) {
  const UserFile file = OpenUserFile(path, O_RDONLY);
  if (file.fd < 0) {
    *error = file.error && file.error != EISDIR ? ErrorFromErrno(file.error, path) : ERROR_INVALID_DATA;
    return std::nullopt;
  }
  std::optional<std::string> bytes;
  if (file.size > kMaxProfileBytes) {
    *error = ERROR_INVALID_DATA;
  } else {
    std::string data(static_cast<size_t>(file.size), '\0');
    size_t done = 0;
    ssize_t n = 0;
    while (done < data.size() &&
           ((n = read(file.fd, &data[done], data.size() - done)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) done += static_cast<size_t>(n);
    data.resize(done);
    bytes = std::move(data);
  }
  close(file.fd);
  return bytes;
}

// Replaces the file by a new one written beside it, so that a reader sees
// the old text or the new, never a part.
DWORD ReplaceWhole(const std::string& path, const std::string& bytes) {
  static std::atomic<unsigned> counter{0};
  const std::string temp = path + ".~" + std::to_string(getpid()) + "." + std::to_string(counter++);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return ErrorFromErrno(errno, path);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    ok = n > 0 || (n < 0 && errno == EINTR);
  }
  ok = ok && fsync(fd) == 0;
  const int writeError = errno;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    const int error = ok ? errno : writeError;
    unlink(temp.c_str());
    return ErrorFromErrno(error, path);
  }
  return ERROR_SUCCESS;
}

std::mutex& WriteLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// What a read asks for: one value, or a list of names.
struct Answer {
  bool list = false;
  bool found = false;  // the key was there
  std::vector<std::wstring> items;
  std::wstring value;
};

Answer Query(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPCWSTR fileName) {
  Answer answer;
  DWORD error = ERROR_SUCCESS;
  std::optional<std::string> bytes;
  if (fileName)
    bytes = ReadWhole(NativePath(std::wstring_view(fileName)), &error);
  else
    error = ERROR_INVALID_PARAMETER;
  const ProfileFile file = ProfileFile::Decode(bytes ? *bytes : std::string());
  answer.list = !section || !key;
  if (!section) {
    answer.items = file.SectionNames();
  } else if (!key) {
    answer.items = file.KeyNames(section);
  } else if (auto value = file.Value(section, key)) {
    answer.value = std::move(*value);
    answer.found = true;
  } else {
    answer.value = defaultValue ? defaultValue : L"";
    while (!answer.value.empty() && answer.value.back() == L' ') answer.value.pop_back();
  }
  SetLastError(bytes ? ERROR_SUCCESS : (error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error));
  return answer;
}

template <typename Char>
DWORD PutValue(std::basic_string_view<Char> value, Char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  const size_t n = std::min<size_t>(value.size(), size - 1);
  value.copy(buffer, n);
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

// Strings each ended by a null, the list by a second one; when it does not
// fit, the last string that fits is cut and followed by two nulls.
template <typename Char>
DWORD PutList(const std::vector<std::basic_string<Char>>& items, Char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::basic_string<Char> joined;
  for (const auto& item : items) {
    joined += item;
    joined += Char(0);
  }
  if (joined.size() + 1 <= size) {
    joined.copy(buffer, joined.size());
    buffer[joined.size()] = 0;
    if (joined.empty() && size >= 2) buffer[1] = 0;
    return static_cast<DWORD>(joined.size());
  }
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  joined.copy(buffer, size - 2);
  buffer[size - 2] = buffer[size - 1] = 0;
  return size - 2;
}

std::optional<std::wstring> Widen(LPCSTR text) {
  if (!text) return std::nullopt;
  return Utf8ToWide(text);
}

LPCWSTR Ptr(const std::optional<std::wstring>& s) { return s ? s->c_str() : nullptr; }

UINT ParseLeadingInt(std::wstring_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  ULONGLONG value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
    value = std::min<ULONGLONG>(value * 10 + static_cast<ULONGLONG>(text[i] - L'0'), 0xFFFFFFFFULL);
  const auto low = static_cast<UINT>(value);
  return negative ? 0u - low : low;
}

}  // namespace
}  // namespace qx

extern "C" {

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                      LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  const qx::Answer a = qx::Query(lpAppName, lpKeyName, lpDefault, lpFileName);
  const DWORD error = GetLastError();
  const DWORD n = a.list ? qx::PutList(a.items, lpReturnedString, nSize)
                         : qx::PutValue(std::wstring_view(a.value), lpReturnedString, nSize);
  SetLastError(error);
  return n;
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName) {
  const auto app = qx::Widen(lpAppName), key = qx::Widen(lpKeyName), def = qx::Widen(lpDefault),
             file = qx::Widen(lpFileName);
  const qx::Answer a = qx::Query(qx::Ptr(app), qx::Ptr(key), qx::Ptr(def), qx::Ptr(file));
  const DWORD error = GetLastError();
  DWORD n;
  if (a.list) {
    std::vector<std::string> items;
    for (const auto& item : a.items) items.push_back(qx::WideToUtf8(item));
    n = qx::PutList(items, lpReturnedString, nSize);
  } else {
    n = qx::PutValue(std::string_view(qx::WideToUtf8(a.value)), lpReturnedString, nSize);
  }
  SetLastError(error);
  return n;
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
  const qx::Answer a = qx::Query(lpAppName, lpKeyName, nullptr, lpFileName);
  return a.found ? qx::ParseLeadingInt(a.value) : static_cast<UINT>(nDefault);
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  const auto app = qx::Widen(lpAppName), key = qx::Widen(lpKeyName), file = qx::Widen(lpFileName);
  return GetPrivateProfileIntW(qx::Ptr(app), qx::Ptr(key), nDefault, qx::Ptr(file));
}

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName && !lpKeyName && !lpString) return TRUE;  // nothing is cached: nothing to flush
  if (!lpAppName || !lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = qx::NativePath(std::wstring_view(lpFileName));
  std::lock_guard<std::mutex> guard(qx::WriteLock());
  DWORD error = ERROR_SUCCESS;
  const std::optional<std::string> bytes = qx::ReadWhole(path, &error);
  const bool deleting = !lpKeyName || !lpString;
  if (!bytes && (deleting || error != ERROR_FILE_NOT_FOUND)) {
    if (deleting && error == ERROR_FILE_NOT_FOUND) return TRUE;  // nothing to delete
    SetLastError(error);
    return FALSE;
  }
  qx::ProfileFile file = qx::ProfileFile::Decode(bytes ? *bytes : std::string());
  if (!lpKeyName)
    file.DeleteSection(lpAppName);
  else if (!lpString)
    file.DeleteKey(lpAppName, lpKeyName);
  else
    file.SetValue(lpAppName, lpKeyName, lpString);
  error = qx::ReplaceWhole(path, file.Encode());
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
  const auto app = qx::Widen(lpAppName), key = qx::Widen(lpKeyName), value = qx::Widen(lpString),
             file = qx::Widen(lpFileName);
  return WritePrivateProfileStringW(qx::Ptr(app), qx::Ptr(key), qx::Ptr(value), qx::Ptr(file));
}

}  // extern "C"
