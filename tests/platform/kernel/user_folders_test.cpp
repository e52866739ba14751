// Folders of the user's own: the temporary folder and the lock folders of
// named objects, where another user can neither write nor plant links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kernel/files.h"
#include "kernel/sync.h"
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
