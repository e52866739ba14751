// Folder operations, attributes, folder search, the temporary and the
// current folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/files.h"
#include "kernel/utf.h"
#include "object.h"
#include "paths.h"
#include "sharemode.h"

namespace qx {
namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL FailErrno(const std::string& path) { return Fail(ErrorFromErrno(errno, path)); }

DWORD AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// 100-ns intervals since 1601-01-01, the Windows file time.
FILETIME FileTimeOf(const struct timespec& t) {
  constexpr ULONGLONG kEpochDifference = 116444736000000000ULL;
  const ULONGLONG ticks = kEpochDifference + static_cast<ULONGLONG>(t.tv_sec) * 10000000ULL + t.tv_nsec / 100;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// One entry found by a search.
struct FoundEntry {
  std::wstring name;
  struct stat st;
};

// A search handle: the matching entries, read once when the search starts.
// The entries never change, so a returned entry stays valid; threads that
// share the handle each get a different one.
class FindObject : public KernelObject {
 public:
  explicit FindObject(std::vector<FoundEntry> entries) : entries_(std::move(entries)) {}
  const FoundEntry* Next() {
    const size_t i = next_.fetch_add(1);
    if (i < entries_.size()) return &entries_[i];
    next_.store(entries_.size());  // stays at the end, however often it is asked
    return nullptr;
  }

 private:
  const std::vector<FoundEntry> entries_;
  std::atomic<size_t> next_{0};
};

bool StatEntry(const std::string& path, struct stat* st) {
  return stat(path.c_str(), st) == 0 || lstat(path.c_str(), st) == 0;  // a dangling link is still listed
}

// Reads the folder's entries that match, "." and ".." first, the rest in
// case-insensitive name order. False with the last error set when the folder
// cannot be read.
bool ListFolder(const std::string& dir, std::wstring_view pattern, bool caseSensitive,
                std::vector<FoundEntry>* found) {
  DIR* d = opendir(dir.c_str());
  if (!d) {
    const DWORD error = ErrorFromErrno(errno, dir);
    SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    return false;
  }
  while (const dirent* e = readdir(d)) {
    std::wstring name = Utf8ToWide(e->d_name);
    if (!MatchesWildcard(pattern, name, caseSensitive)) continue;
    FoundEntry entry{std::move(name), {}};
    if (!StatEntry(dir + "/" + e->d_name, &entry.st)) continue;
    found->push_back(std::move(entry));
  }
  closedir(d);
  auto rank = [](const std::wstring& n) { return n == L"." ? 0 : n == L".." ? 1 : 2; };
  std::sort(found->begin(), found->end(), [&](const FoundEntry& a, const FoundEntry& b) {
    if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
    return LessNoCase(a.name, b.name);
  });
  return true;
}

// The entries a search pattern names. A name without wildcards that exists
// as written is taken directly; otherwise the folder is read and compared
// without regard to case.
bool FindEntries(const std::string& nativePattern, bool caseSensitive, bool foldersOnly,
                 std::vector<FoundEntry>* found) {
  const std::string dir = DirectoryOf(nativePattern);
  const std::wstring pattern = Utf8ToWide(FileNameOf(nativePattern));
  if (pattern.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  FoundEntry exact{pattern, {}};
  if (!HasWildcard(pattern) && StatEntry(nativePattern, &exact.st)) {
    found->push_back(std::move(exact));
  } else if (!ListFolder(dir, pattern, caseSensitive, found)) {
    return false;
  }
  if (foldersOnly)
    found->erase(std::remove_if(found->begin(), found->end(), [](const FoundEntry& e) { return !S_ISDIR(e.st.st_mode); }),
                 found->end());
  if (found->empty()) return Fail(ERROR_FILE_NOT_FOUND);
  return true;
}

template <typename FindData>
void FillCommon(const FoundEntry& e, FindData* data) {
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = AttributesOf(e.st);
  data->ftCreationTime = FileTimeOf(e.st.st_mtim);
  data->ftLastAccessTime = FileTimeOf(e.st.st_atim);
  data->ftLastWriteTime = FileTimeOf(e.st.st_mtim);
  if (!S_ISDIR(e.st.st_mode)) {
    data->nFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(e.st.st_size) >> 32);
    data->nFileSizeLow = static_cast<DWORD>(e.st.st_size);
  }
}

void Fill(const FoundEntry& e, WIN32_FIND_DATAW* data) {
  FillCommon(e, data);
  const size_t n = std::min(e.name.size(), static_cast<size_t>(MAX_PATH - 1));
  e.name.copy(data->cFileName, n);
}

void Fill(const FoundEntry& e, WIN32_FIND_DATAA* data) {
  FillCommon(e, data);
  const std::string name = WideToUtf8(e.name);
  const size_t n = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
  name.copy(data->cFileName, n);
}

HANDLE StartSearch(LPCWSTR pattern, bool caseSensitive, bool foldersOnly, const FoundEntry** first) {
  std::vector<FoundEntry> found;
  if (!pattern) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!FindEntries(NativePath(std::wstring_view(pattern)), caseSensitive, foldersOnly, &found))
    return INVALID_HANDLE_VALUE;
  auto search = std::make_shared<FindObject>(std::move(found));
  *first = search->Next();
  return AddHandle(search);
}

template <typename FindData>
BOOL NextEntry(HANDLE hFindFile, FindData* data) {
  auto search = LookupHandleAs<FindObject>(hFindFile);
  if (!search) return Fail(ERROR_INVALID_HANDLE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  const FoundEntry* e = search->Next();
  if (!e) return Fail(ERROR_NO_MORE_FILES);
  Fill(*e, data);
  return TRUE;
}

std::string CurrentFolder() {
  std::vector<char> buffer(256);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace
}  // namespace qx

extern "C" {

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  if (!lpFileName) return qx::Fail(ERROR_INVALID_PARAMETER);
  const std::string path = qx::NativePath(std::wstring_view(lpFileName));
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return qx::FailErrno(path);
  if (S_ISDIR(st.st_mode)) return qx::Fail(ERROR_ACCESS_DENIED);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  const bool denied = fd >= 0 && qx::IsDeleteDenied(fd);
  if (fd >= 0) close(fd);
  if (denied) return qx::Fail(ERROR_SHARING_VIOLATION);
  if (unlink(path.c_str()) != 0) return qx::FailErrno(path);
  return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  if (!lpFileName) return qx::Fail(ERROR_INVALID_PARAMETER);
  return DeleteFileW(qx::Utf8ToWide(lpFileName).c_str());
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  if (!lpPathName) return qx::Fail(ERROR_INVALID_PARAMETER);
  const std::string path = qx::NativePath(std::wstring_view(lpPathName));
  if (mkdir(path.c_str(), 0777) == 0) return TRUE;
  if (errno == EEXIST) return qx::Fail(ERROR_ALREADY_EXISTS);
  if (errno == ENOENT) return qx::Fail(ERROR_PATH_NOT_FOUND);
  return qx::FailErrno(path);
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  if (!lpPathName) return qx::Fail(ERROR_INVALID_PARAMETER);
  return CreateDirectoryW(qx::Utf8ToWide(lpPathName).c_str(), lpSecurityAttributes);
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName) return qx::Fail(ERROR_INVALID_PARAMETER);
  const std::string path = qx::NativePath(std::wstring_view(lpPathName));
  if (rmdir(path.c_str()) == 0) return TRUE;
  if (errno == ENOTDIR) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return qx::Fail(ERROR_DIRECTORY);  // a file, not a folder
  }
  return qx::FailErrno(path);
}

BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  if (!lpPathName) return qx::Fail(ERROR_INVALID_PARAMETER);
  return RemoveDirectoryW(qx::Utf8ToWide(lpPathName).c_str());
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string path = qx::NativePath(std::wstring_view(lpFileName));
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    qx::FailErrno(path);
    return INVALID_FILE_ATTRIBUTES;
  }
  return qx::AttributesOf(st);
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesW(qx::Utf8ToWide(lpFileName).c_str());
}

HANDLE WINAPI FindFirstFileExW(LPCWSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                               FINDEX_SEARCH_OPS fSearchOp, LPVOID, DWORD dwAdditionalFlags) {
  if (!lpFindFileData || (fInfoLevelId != FindExInfoStandard && fInfoLevelId != FindExInfoBasic) ||
      (fSearchOp != FindExSearchNameMatch && fSearchOp != FindExSearchLimitToDirectories)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const qx::FoundEntry* first = nullptr;
  HANDLE h = qx::StartSearch(lpFileName, dwAdditionalFlags & FIND_FIRST_EX_CASE_SENSITIVE,
                             fSearchOp == FindExSearchLimitToDirectories, &first);
  if (h != INVALID_HANDLE_VALUE) qx::Fill(*first, static_cast<WIN32_FIND_DATAW*>(lpFindFileData));
  return h;
}

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  return FindFirstFileExW(lpFileName, FindExInfoStandard, lpFindFileData, FindExSearchNameMatch, nullptr, 0);
}

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::wstring pattern = qx::Utf8ToWide(lpFileName);
  const qx::FoundEntry* first = nullptr;
  HANDLE h = qx::StartSearch(pattern.c_str(), false, false, &first);
  if (h != INVALID_HANDLE_VALUE) qx::Fill(*first, lpFindFileData);
  return h;
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  return qx::NextEntry(hFindFile, lpFindFileData);
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  return qx::NextEntry(hFindFile, lpFindFileData);
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (!qx::LookupHandleAs<qx::FindObject>(hFindFile) || !qx::RemoveHandle(hFindFile))
    return qx::Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  int error = 0;
  const std::string folder = qx::TempFolder(&error);
  if (folder.empty()) return qx::Fail(qx::ErrorFromErrno(error, "/tmp/"));
  return qx::CopyOutOrNeeded(qx::Utf8ToWide(folder), lpBuffer, nBufferLength);
}

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  int error = 0;
  const std::string folder = qx::TempFolder(&error);
  if (folder.empty()) return qx::Fail(qx::ErrorFromErrno(error, "/tmp/"));
  return qx::CopyOutOrNeeded(folder, lpBuffer, nBufferLength);
}

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const std::string dir = qx::CurrentFolder();
  if (dir.empty()) return qx::Fail(ERROR_PATH_NOT_FOUND);
  return qx::CopyOutOrNeeded(qx::Utf8ToWide(dir), lpBuffer, nBufferLength);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  const std::string dir = qx::CurrentFolder();
  if (dir.empty()) return qx::Fail(ERROR_PATH_NOT_FOUND);
  return qx::CopyOutOrNeeded(dir, lpBuffer, nBufferLength);
}

}  // extern "C"
