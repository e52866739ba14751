// Folders of the user's own: the temporary folder and the lock folders of
// named objects, where another user can neither write nor plant links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kernel/files.h"
#include "kernel/sync.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

std::string TempPath() {
  char path[MAX_PATH];
  const DWORD n = GetTempPathA(MAX_PATH, path);
  return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

// Empty when `path` is a folder of the user's own that no one else may
// write to; else what is wrong.
std::string NotOwnFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  if (!S_ISDIR(st.st_mode)) return "no folder";
  if (st.st_uid != geteuid()) return "another user's";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by others";
  return "";
}

}  // namespace

// Without TMPDIR the temporary folder is the user's own: under
// XDG_RUNTIME_DIR when that is the user's, else under /tmp by the user's id.
TEST(UserFolders, TheTemporaryFolderIsTheUsersOwnUnlessTmpdirSaysOtherwise) {
  qxtest::TempFolder runtime("qxtest-runtime");
  chmod(runtime.Path().c_str(), 0700);
  qxtest::TempFolder shared("qxtest-shared");
  chmod(shared.Path().c_str(), 0777);
  const std::string inTmp = "/tmp/qxff-tmp-" + std::to_string(geteuid()) + "/";
  struct Case {
    const char* what;
    std::string tmpdir;   // "" unset
    std::string runtime;  // "" unset
    std::string expected;
  } cases[] = {
      {"the runtime folder", "", runtime.Path(), runtime.Path() + "/qxff-tmp/"},
      {"no runtime folder", "", "", inTmp},
      {"a runtime folder others may write to", "", shared.Path(), inTmp},
      {"a relative runtime folder", "", "relative/run", inTmp},
      {"TMPDIR, the user's choice", shared.Path(), runtime.Path(), shared.Path() + "/"},
  };
  for (const Case& c : cases) {
    qxtest::ScopedEnv tmpdir("TMPDIR", c.tmpdir.empty() ? nullptr : c.tmpdir.c_str());
    qxtest::ScopedEnv xdg("XDG_RUNTIME_DIR", c.runtime.empty() ? nullptr : c.runtime.c_str());
    EXPECT_EQ(c.expected, TempPath()) << c.what;
    if (c.tmpdir.empty()) {
      EXPECT_EQ("", NotOwnFolder(TempPath())) << c.what;
    }
  }
}

// A folder of that name that is not the user's own is never used, and the
// reason says why; the temporary folder then is a fresh one of the process.
TEST(UserFolders, AFolderThatIsNotTheUsersOwnIsRefusedWithTheReason) {
  qxtest::TempFolder runtime("qxtest-runtime");
  chmod(runtime.Path().c_str(), 0700);
  qxtest::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().c_str());
  qxtest::ScopedEnv tmpdir("TMPDIR", nullptr);
  qxtest::TempFolder elsewhere("qxtest-elsewhere");
  struct Case {
    const char* name;
    bool (*plant)(const std::string& path, const std::string& elsewhere);
    const char* reason;
    bool needsRoot;
  } cases[] = {
      {"link", [](const std::string& p, const std::string& e) { return symlink(e.c_str(), p.c_str()) == 0; },
       "is not used: it is a symbolic link", false},
      {"file", [](const std::string& p, const std::string&) { return close(creat(p.c_str(), 0600)) == 0; },
       "is not used: it is not a folder", false},
      {"open", [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0777) == 0 && chmod(p.c_str(), 0777) == 0; },
       "is not used: other users may write to it", false},
      {"foreign",
       [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0; },
       "is not used: it belongs to another user", true},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;
    const std::string path = runtime.Path() + "/qxtest-" + c.name;
    ASSERT_TRUE(c.plant(path, elsewhere.Path())) << c.name;
    std::string reason;
    EXPECT_EQ("", qx::UserFolder(std::string("qxtest-") + c.name, &reason)) << c.name;
    EXPECT_EQ(path + " " + c.reason, reason);
  }
  ASSERT_EQ(0, symlink(elsewhere.Path().c_str(), (runtime.Path() + "/qxff-tmp").c_str()));
  const std::string temp = TempPath();
  EXPECT_EQ(0u, temp.rfind("/tmp/qxff-tmp-" + std::to_string(geteuid()) + "-", 0)) << temp;
  EXPECT_EQ("", NotOwnFolder(temp));
  EXPECT_EQ(temp, TempPath()) << "the process keeps its one folder";
  rmdir(temp.c_str());
}

// Named events lock files in the user's own folder; one that another user
// made first (or that others may write to) is not used, and the event is
// refused rather than shared with whoever holds that folder.
TEST(UserFolders, ALockFolderThatIsNotTheUsersOwnIsNotUsed) {
  qxtest::TempFolder runtime("qxtest-runtime");
  chmod(runtime.Path().c_str(), 0700);
  qxtest::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().c_str());
  const std::string folder = runtime.Path() + "/qxff-objects";
  HANDLE own = CreateEventW(nullptr, FALSE, TRUE, L"qxtest-user-folders");
  ASSERT_NE(nullptr, own);
  EXPECT_EQ("", NotOwnFolder(folder));
  CloseHandle(own);
  if (geteuid() == 0)
    ASSERT_EQ(0, chown(folder.c_str(), 65534, 65534));
  else
    ASSERT_EQ(0, chmod(folder.c_str(), 0777));
  EXPECT_EQ(nullptr, CreateEventW(nullptr, FALSE, TRUE, L"qxtest-user-folders"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

// The second process of the case below: takes the temporary folder as
// QXTEST_TEMP_HOW says, writes what GetTempPath gave ("failed <error>" when
// it failed) into the pipe QXTEST_TEMP_FD and ends normally. Exit code 77:
// /tmp could not be made read-only for it.
TEST(UserFoldersChild, TakesTheTemporaryFolder) {
  const char* fd = std::getenv("QXTEST_TEMP_FD");
  const char* how = std::getenv("QXTEST_TEMP_HOW");
  if (!fd || !how) GTEST_SKIP() << "runs only as the second process of UserFolders.TheProcesssOwnFolder...";
  const std::string mode = how;
  if (mode == "no folder") {
    // /tmp an empty read-only one, in a mount namespace of this process's own.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("qxtest", "/tmp", "tmpfs", MS_RDONLY, nullptr) != 0)
      std::_Exit(77);
  }
  char path[MAX_PATH] = "untouched";
  const DWORD n = GetTempPathA(MAX_PATH, path);
  const std::string got = n == 0 ? "failed " + std::to_string(GetLastError()) + " " + path : std::string(path, n);
  ASSERT_EQ(static_cast<ssize_t>(got.size()), write(std::atoi(fd), got.data(), got.size()));
  if (mode == "file") qxtest::WriteBytes(got + "left.txt", "the process's");
}

// When someone else holds the usual name, the process's own folder is
// removed at its exit if it left it empty, and kept with what it left;
// when no folder of the user's own can be made at all, GetTempPath fails
// rather than give the shared /tmp.
TEST(UserFolders, TheProcesssOwnFolderGoesAtExitUnlessItHoldsSomethingAndNoneFailsTheCall) {
  const std::string prefix = "/tmp/qxff-tmp-" + std::to_string(geteuid()) + "-";
  struct Case {
    const char* how;     // what the child does: "empty", "file", "no folder"
    const char* held;    // what holds the usual name: "a link" or "another user's folder"
                         // (with no folder, the child's own /tmp hides it)
    bool needsRoot;
    bool kept;           // the folder is there after the child's exit
    std::string failed;  // GetTempPath's failure, "" when it gives a folder
  } cases[] = {
      {"empty", "a link", false, false, ""},
      {"empty", "another user's folder", true, false, ""},
      {"file", "a link", false, true, ""},
      {"no folder", "a link", true, false, "failed " + std::to_string(ERROR_ACCESS_DENIED) + " untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + ", the usual name held by " + c.held);
    if (c.needsRoot && geteuid() != 0) continue;
    qxtest::TempFolder runtime("qxtest-runtime");
    chmod(runtime.Path().c_str(), 0700);
    qxtest::TempFolder elsewhere("qxtest-elsewhere");
    const std::string usual = runtime.Path("qxff-tmp");
    if (std::string(c.held) == "a link")
      ASSERT_EQ(0, symlink(elsewhere.Path().c_str(), usual.c_str()));
    else
      ASSERT_TRUE(mkdir(usual.c_str(), 0700) == 0 && chown(usual.c_str(), 65534, 65534) == 0);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const pid_t pid = qxtest::SpawnCase(
        qxtest::ProgramPath(), "UserFoldersChild.TakesTheTemporaryFolder",
        {"XDG_RUNTIME_DIR=" + runtime.Path(), "QXTEST_TEMP_FD=" + std::to_string(fds[1]),
         std::string("QXTEST_TEMP_HOW=") + c.how},
        {"TMPDIR", "XDG_RUNTIME_DIR"});
    close(fds[1]);
    int status = 0;
    const bool ended = pid > 0 && qxtest::WaitForChild(pid, &status, std::chrono::seconds(60));
    std::string got(MAX_PATH + 32, '\0');
    const ssize_t n = read(fds[0], got.data(), got.size());
    close(fds[0]);
    got.resize(n > 0 ? n : 0);
    ASSERT_TRUE(ended);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
      std::printf("(skipped \"%s\": no mount namespace for the child)\n", c.how);
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (!c.failed.empty()) {
      EXPECT_EQ(c.failed, got);
      continue;
    }
    ASSERT_EQ(0u, got.rfind(prefix, 0)) << got;
    EXPECT_EQ(c.kept, std::filesystem::exists(got));
    if (c.kept) {
      EXPECT_EQ("the process's", qxtest::ReadBytes(got + "left.txt"));
    }
    std::error_code ignored;
    std::filesystem::remove_all(got, ignored);
  }
}
