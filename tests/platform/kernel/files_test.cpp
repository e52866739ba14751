#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "kernel/files.h"
#include "kernel/handles.h"
#include "support/named_pipe.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using qxtest::ReadBytes;
using qxtest::TempFolder;
using qxtest::WriteBytes;

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;

HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(Files, DispositionsCreateOpenAndTruncateAsWindowsDoes) {
  struct Case {
    const char* name;
    bool exists;
    DWORD disposition;
    bool opens;
    DWORD error;
    const char* contentAfter;  // what the file holds after open and close
  } cases[] = {
      {"create new, missing", false, CREATE_NEW, true, ERROR_SUCCESS, ""},
      {"create new, existing", true, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
      {"create always, missing", false, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
      {"create always, existing", true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {"open existing, missing", false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"open existing, existing", true, OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
      {"open always, missing", false, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
      {"open always, existing", true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
      {"truncate existing, missing", false, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"truncate existing, existing", true, TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    if (c.exists) WriteBytes(dir.Path("f.txt"), "old");
    SetLastError(12345);
    HANDLE h = Open(dir.WidePath("f.txt"), RW, 0, c.disposition);
    EXPECT_EQ(c.error, GetLastError());
    EXPECT_EQ(c.opens, h != INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    if (c.contentAfter)
      EXPECT_EQ(c.contentAfter, ReadBytes(dir.Path("f.txt")));
    else
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(dir.WidePath("f.txt").c_str()));
  }
}

TEST(Files, OpenFailuresGiveWindowsErrors) {
  TempFolder dir;
  ASSERT_TRUE(CreateDirectoryW(dir.WidePath("sub").c_str(), nullptr));
  WriteBytes(dir.Path("ro.txt"), "x");
  chmod(dir.Path("ro.txt").c_str(), 0444);
  // A plain path names a file or a folder; anything else is refused, and a
  // named pipe without a writer is not waited on.
  const std::string pipe = dir.Path("pipe");
  ASSERT_TRUE(qxtest::MakeNamedPipe(pipe));
  struct Case {
    const char* name;
    std::wstring path;
    DWORD access;
    DWORD disposition;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {"missing folder", dir.WidePath("nodir/f.txt"), R, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
      {"create in missing folder", dir.WidePath("nodir/f.txt"), RW, CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
      {"folder as a file", dir.WidePath("sub"), R, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
      {"folder for writing", dir.WidePath("sub"), RW, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, ERROR_ACCESS_DENIED},
      {"read-only file for writing", dir.WidePath("ro.txt"), W, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
      {"empty path", L"", R, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
      {"unknown disposition", dir.WidePath("ro.txt"), R, 9, 0, ERROR_INVALID_PARAMETER},
      {"a named pipe to read", dir.WidePath("pipe"), R, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
      {"a named pipe to write over", dir.WidePath("pipe"), RW, CREATE_ALWAYS, 0, ERROR_ACCESS_DENIED},
      {"a device", L"/dev/null", R, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (geteuid() == 0 && c.error == ERROR_ACCESS_DENIED && c.flags == 0 && c.access == W) continue;  // root writes anyway
    HANDLE h = nullptr;
    DWORD error = 0;
    ASSERT_TRUE(qxtest::EndsWithoutWaiting(pipe, [&] {
      h = CreateFileW(c.path.c_str(), c.access, 0, nullptr, c.disposition, c.flags, nullptr);
      error = GetLastError();
    }));
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(c.error, error);
  }
  struct stat st;
  EXPECT_EQ(0, stat(pipe.c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was written over";
  HANDLE folder = CreateFileW(dir.WidePath("sub").c_str(), R, SR, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, folder);
  CloseHandle(folder);
}

TEST(Files, BackslashesSeparateAndNarrowNamesAreUtf8) {
  TempFolder dir;
  ASSERT_TRUE(CreateDirectoryW(dir.WidePath("sub").c_str(), nullptr));
  std::wstring backslashed = dir.WidePath() + L"\\sub\\Gr\u00fc\u00dfe.txt";
  HANDLE h = Open(backslashed, W, 0, CREATE_NEW);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  EXPECT_EQ("", ReadBytes(dir.Path("sub/Gr\xC3\xBC\xC3\x9F" "e.txt")));
  const std::string narrow = dir.Path() + "\\sub\\Gr\xC3\xBC\xC3\x9F" "e.txt";
  h = CreateFileA(narrow.c_str(), R, SR, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
}

// The second open of a file while the first is held: Windows' rule is that
// each side's access must be shared by the other side.
struct ShareCase {
  const char* name;
  DWORD access1, share1, access2, share2;
  bool secondOpens;
};

const ShareCase kShareCases[] = {
    {"readers sharing read", R, SR, R, SR, true},
    {"writer against a reader that denies writing", R, SR, W, SR | SW, false},
    {"writer beside a reader that shares writing", R, SR | SW, W, SR | SW, true},
    {"reader that denies writing against a writer", W, SR, R, SR, false},
    {"reader sharing writing beside a writer", W, SR, R, SR | SW, true},
    {"reader against an exclusive reader", R, 0, R, SR | SW, false},
    {"exclusive reader against a reader", R, SR | SW, R, 0, false},
    {"two read-writers sharing both", RW, SR | SW, RW, SR | SW, true},
    {"open without data access beside anything", 0, 0, RW, 0, true},
    {"delete access against a reader not sharing delete", R, SR, DELETE, SR | SW | SD, false},
    {"delete access beside a reader sharing delete", R, SR | SD, DELETE, SR | SW | SD, true},
};

TEST(Files, ShareModesDecideASecondOpenInTheSameProcess) {
  for (const auto& c : kShareCases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    WriteBytes(dir.Path("f"), "x");
    HANDLE first = Open(dir.WidePath("f"), c.access1, c.share1);
    ASSERT_NE(INVALID_HANDLE_VALUE, first);
    HANDLE second = Open(dir.WidePath("f"), c.access2, c.share2);
    EXPECT_EQ(c.secondOpens, second != INVALID_HANDLE_VALUE);
    if (second == INVALID_HANDLE_VALUE)
      EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    else
      CloseHandle(second);
    CloseHandle(first);
    // Closing the first handle ends its claim.
    second = Open(dir.WidePath("f"), c.access2, c.share2);
    EXPECT_NE(INVALID_HANDLE_VALUE, second);
    CloseHandle(second);
  }
}

// A child process that holds one open of `path` until it is killed.
class Holder {
 public:
  Holder(const std::wstring& path, DWORD access, DWORD share) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      HANDLE h = Open(path, access, share);
      const char answer = h == INVALID_HANDLE_VALUE ? 'n' : 'y';
      if (write(ready[1], &answer, 1) != 1) _exit(2);
      pause();  // holds the file until killed
      _exit(0);
    }
    close(ready[1]);
    char answer = 0;
    opened_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  ~Holder() { Kill(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool opened() const { return opened_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool opened_ = false;
};

TEST(Files, ShareModesHoldAcrossProcessesUntilTheHolderDies) {
  for (const auto& c : kShareCases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    WriteBytes(dir.Path("f"), "x");
    Holder holder(dir.WidePath("f"), c.access1, c.share1);
    ASSERT_TRUE(holder.opened());
    HANDLE second = Open(dir.WidePath("f"), c.access2, c.share2);
    EXPECT_EQ(c.secondOpens, second != INVALID_HANDLE_VALUE);
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    holder.Kill();
    second = Open(dir.WidePath("f"), c.access2, c.share2);
    EXPECT_NE(INVALID_HANDLE_VALUE, second);
    CloseHandle(second);
  }
}

TEST(Files, ADuplicatedHandleKeepsTheShareClaimUntilBothAreClosed) {
  TempFolder dir;
  WriteBytes(dir.Path("f"), "x");
  HANDLE first = Open(dir.WidePath("f"), RW, 0);
  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(nullptr, first, nullptr, &dup, 0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(first);
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(dir.WidePath("f"), R, SR | SW));
  CloseHandle(dup);
  HANDLE again = Open(dir.WidePath("f"), R, SR | SW);
  EXPECT_NE(INVALID_HANDLE_VALUE, again);
  CloseHandle(again);
}

TEST(Files, ASharingViolationNeverTruncates) {
  TempFolder dir;
  WriteBytes(dir.Path("f"), "keep");
  HANDLE holder = Open(dir.WidePath("f"), R, SR);
  for (DWORD disposition : {static_cast<DWORD>(CREATE_ALWAYS), static_cast<DWORD>(TRUNCATE_EXISTING)}) {
    SCOPED_TRACE(disposition);
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(dir.WidePath("f"), RW, SR | SW, disposition));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    EXPECT_EQ("keep", ReadBytes(dir.Path("f")));
  }
  CloseHandle(holder);
}

TEST(Files, DeleteFailsWhileAHandleDoesNotShareDelete) {
  TempFolder dir;
  WriteBytes(dir.Path("f"), "x");
  HANDLE h = Open(dir.WidePath("f"), R, SR);
  EXPECT_FALSE(DeleteFileW(dir.WidePath("f").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  CloseHandle(h);
  h = Open(dir.WidePath("f"), R, SR | SD);
  EXPECT_TRUE(DeleteFileW(dir.WidePath("f").c_str()));
  CloseHandle(h);
  EXPECT_FALSE(DeleteFileW(dir.WidePath("f").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(Files, ReadWriteAndSeek) {
  TempFolder dir;
  HANDLE h = Open(dir.WidePath("f"), RW, 0, CREATE_NEW);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(11u, n);
  EXPECT_EQ(0u, SetFilePointer(h, 0, nullptr, FILE_BEGIN));
  char buffer[32] = {};
  ASSERT_TRUE(ReadFile(h, buffer, 5, &n, nullptr));
  EXPECT_EQ(std::string("hello"), std::string(buffer, n));
  LARGE_INTEGER move, position;
  move.QuadPart = -5;
  ASSERT_TRUE(SetFilePointerEx(h, move, &position, FILE_END));
  EXPECT_EQ(6, position.QuadPart);
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));  // a short read at the end is success
  EXPECT_EQ(std::string("world"), std::string(buffer, n));
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(11u, GetFileSize(h, nullptr));

  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, -20, nullptr, FILE_CURRENT));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NEGATIVE_SEEK), GetLastError());
  EXPECT_EQ(11u, SetFilePointer(h, 0, nullptr, FILE_CURRENT));  // a failed move leaves the position

  LONG high = 1;  // 4 GB: told through the high part
  EXPECT_EQ(0u, SetFilePointer(h, 0, &high, FILE_BEGIN));
  EXPECT_EQ(static_cast<DWORD>(NO_ERROR), GetLastError());
  EXPECT_EQ(1, high);

  EXPECT_EQ(5u, SetFilePointer(h, 5, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(5, size.QuadPart);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  EXPECT_EQ("hello", ReadBytes(dir.Path("f")));
}

TEST(Files, AccessIsCheckedPerHandle) {
  TempFolder dir;
  WriteBytes(dir.Path("f"), "data");
  HANDLE reader = Open(dir.WidePath("f"), R, SR | SW);
  HANDLE writer = Open(dir.WidePath("f"), W, SR | SW);
  char buffer[4];
  DWORD n = 7;
  EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_EQ(0u, n);
  EXPECT_FALSE(ReadFile(writer, buffer, 1, &n, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_FALSE(SetEndOfFile(reader));
  CloseHandle(reader);
  CloseHandle(writer);

  const HANDLE bogus = reinterpret_cast<HANDLE>(0x7654320);
  EXPECT_FALSE(ReadFile(bogus, buffer, 1, &n, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(INVALID_FILE_SIZE, GetFileSize(bogus, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST(Files, DevicePathsGoToTheOpenerOfTheLongestPrefix) {
  std::vector<std::wstring> seen;
  TempFolder dir;
  WriteBytes(dir.Path("device"), "");
  const std::wstring backing = dir.WidePath("device");
  qx::RegisterDevicePathOpener(L"\\\\?\\qxtest#", [&](LPCWSTR path, DWORD access, DWORD share, DWORD, DWORD) {
    seen.push_back(L"short " + std::wstring(path));
    return Open(backing, access, share);
  });
  qx::RegisterDevicePathOpener(L"\\\\?\\qxtest#long", [&](LPCWSTR path, DWORD, DWORD, DWORD, DWORD) {
    seen.push_back(L"long " + std::wstring(path));
    SetLastError(ERROR_BUSY);
    return INVALID_HANDLE_VALUE;
  });

  HANDLE h = Open(L"\\\\?\\QXTEST#abc#{guid}", RW, 0);
  EXPECT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(L"\\\\?\\qxtest#LONGER", RW, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BUSY), GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(L"\\\\.\\nothing", RW, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  const std::vector<std::wstring> expected = {L"short \\\\?\\QXTEST#abc#{guid}", L"long \\\\?\\qxtest#LONGER"};
  EXPECT_EQ(expected, seen);

  qx::RegisterDevicePathOpener(L"\\\\?\\qxtest#", nullptr);
  qx::RegisterDevicePathOpener(L"\\\\?\\qxtest#long", nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(L"\\\\?\\qxtest#abc", RW, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(Files, FoldersAndAttributes) {
  TempFolder dir;
  const std::wstring sub = dir.WidePath("sub");
  EXPECT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  EXPECT_FALSE(CreateDirectoryW(dir.WidePath("no/sub").c_str(), nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());

  WriteBytes(dir.Path("sub/f"), "x");
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesW(sub.c_str()));
  EXPECT_FALSE(GetFileAttributesA(dir.Path("sub/f").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(dir.WidePath("missing").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(dir.WidePath("missing/f").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());

  EXPECT_FALSE(RemoveDirectoryW(sub.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), GetLastError());
  EXPECT_FALSE(RemoveDirectoryW(dir.WidePath("sub/f").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DIRECTORY), GetLastError());
  EXPECT_FALSE(DeleteFileW(sub.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_TRUE(DeleteFileA(dir.Path("sub/f").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(sub.c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(sub.c_str()));
}

TEST(Files, TempPathEndsWithASeparatorAndTellsTheSizeItNeeds) {
  TempFolder dir;
  {
    qxtest::ScopedEnv tmpdir("TMPDIR", dir.Path().c_str());
    const std::wstring expected = dir.WidePath() + L"/";
    wchar_t small[4];
    EXPECT_EQ(expected.size() + 1, GetTempPathW(4, small));
    std::vector<wchar_t> buffer(expected.size() + 1);
    EXPECT_EQ(expected.size(), GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data()));
    EXPECT_EQ(expected, std::wstring(buffer.data()));
    char narrow[MAX_PATH];
    EXPECT_EQ(expected.size(), GetTempPathA(MAX_PATH, narrow));
    setenv("TMPDIR", (dir.Path() + "/").c_str(), 1);  // a separator already there is not doubled
    EXPECT_EQ(expected.size(), GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data()));
  }

  wchar_t cwd[4096];
  const DWORD n = GetCurrentDirectoryW(4096, cwd);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(n + 1, GetCurrentDirectoryW(n, cwd));
}

}  // namespace
