// Path and name helpers shared by the file, module and profile functions:
// the one place where Windows-style path text becomes a native path, where
// errno becomes a Win32 error, and where names are compared as Windows
// compares them (case-insensitively, with * and ? wildcards).
// Private to the platform library.
#pragma once

#include <string>
#include <string_view>

#include "kernel/types.h"

namespace qx {

// Native (UTF-8, '/'-separated) form of a path given in Windows form: '\'
// and '/' both separate. A drive prefix is left as it stands.
std::string NativePath(std::wstring_view path);
std::string NativePath(std::string_view utf8Path);

// The Win32 error for an errno left by an operation on `nativePath`: a
// missing file is ERROR_FILE_NOT_FOUND when its folder exists and
// ERROR_PATH_NOT_FOUND otherwise.
DWORD ErrorFromErrno(int error, const std::string& nativePath);

// Folder part of a native path ("." when it has none; "/" for the root).
std::string DirectoryOf(const std::string& nativePath);
// Last component of a native path.
std::string FileNameOf(const std::string& nativePath);

// Upper-case form used for case-insensitive comparison of names.
wchar_t FoldCase(wchar_t c);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
// Orders names as Windows lists a folder: case-insensitively, then by
// exact text so that the order is total.
bool LessNoCase(std::wstring_view a, std::wstring_view b);

// Matches `name` against `pattern` with '*' (any run) and '?' (one
// character). "*.*" matches every name, as on Windows.
bool MatchesWildcard(std::wstring_view pattern, std::wstring_view name, bool caseSensitive = false);
bool HasWildcard(std::wstring_view pattern);

// Copies `text` and a terminator into `buffer` of `size` characters when it
// fits: returns the length without terminator. Otherwise returns the size
// needed including the terminator and leaves the buffer alone (the
// convention of GetTempPath and GetCurrentDirectory).
DWORD CopyOutOrNeeded(std::wstring_view text, LPWSTR buffer, DWORD size);
DWORD CopyOutOrNeeded(std::string_view text, LPSTR buffer, DWORD size);

// The temporary folder GetTempPath gives, with a trailing separator: TMPDIR
// when set, else the user's own (UserFolder "qxff-tmp"; a fresh folder of
// the process's own when someone else holds that name, removed at exit when
// left empty). "" with the errno in `error` when no such folder can be made.
std::string TempFolder(int* error = nullptr);

}  // namespace qx
