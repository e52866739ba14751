// A user's file opened to be written anew: a regular file, made or emptied;
// anything else is refused at once, as a reader refuses it, and left as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kernel/user_file.h"
#include "support/named_pipe.h"
#include "support/temp_folder.h"

namespace {

// The path's kind (S_IFREG, S_IFIFO, ...) as stat sees it; 0 when nothing is there.
mode_t KindAt(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

TEST(UserFile, OnlyARegularFileIsWrittenAnewAndAnythingElseIsLeftAsItWas) {
  qxtest::TempFolder dir;
  qxtest::WriteBytes(dir.Path("old.txt"), "an older and longer text");
  qxtest::WriteBytes(dir.Path("ro.txt"), "kept");
  ASSERT_EQ(0, chmod(dir.Path("ro.txt").c_str(), 0444));
  const std::string pipe = dir.Path("pipe");
  ASSERT_TRUE(qxtest::MakeNamedPipe(pipe));
  ASSERT_TRUE(qxtest::MakeSocketFile(dir.Path("socket")));
  ASSERT_EQ(0, symlink("/dev/null", dir.Path("null").c_str()));
  ASSERT_EQ(0, mkdir(dir.Path("sub").c_str(), 0700));
  struct Case {
    const char* name;
    std::string path;
    int error;            // errno of the refusal; 0 when it opens or is refused by its kind
    std::string why;      // "" when it opens
    mode_t kindAfter;     // what the path is after; 0 for nothing
    const char* content;  // a regular file's content after ("new" where it was written)
  } cases[] = {
      {"an existing file is emptied", dir.Path("old.txt"), 0, "", S_IFREG, "new"},
      {"a missing file is made", dir.Path("made.txt"), 0, "", S_IFREG, "new"},
      {"a named pipe", pipe, 0, "is a named pipe, not a file", S_IFIFO, nullptr},
      {"a socket", dir.Path("socket"), 0, "is a socket, not a file", S_IFSOCK, nullptr},
      {"a device behind a link", dir.Path("null"), 0, "is a device, not a file", S_IFCHR, nullptr},
      {"a device", "/dev/null", 0, "is a device, not a file", S_IFCHR, nullptr},
      {"a folder", dir.Path("sub"), EISDIR, "Is a directory", S_IFDIR, nullptr},
      {"a read-only file", dir.Path("ro.txt"), EACCES, "Permission denied", S_IFREG, "kept"},
      {"a file in a missing folder", dir.Path("none/f.txt"), ENOENT, "No such file or directory", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (geteuid() == 0 && c.error == EACCES) continue;  // root writes anyway
    qx::UserFile file;
    ASSERT_TRUE(qxtest::EndsWithoutWaiting(pipe, [&] { file = qx::CreateUserFile(c.path); }));
    EXPECT_EQ(c.error, file.error);
    EXPECT_EQ(c.why, file.why);
    EXPECT_EQ(c.why.empty(), file.fd >= 0);
    if (file.fd >= 0) {
      if (c.why.empty()) {
        EXPECT_EQ(0, fcntl(file.fd, F_GETFL) & O_NONBLOCK) << "writes of a file wait for room as usual";
        EXPECT_EQ(3, write(file.fd, "new", 3));
      }
      close(file.fd);
    }
    if (c.kindAfter && c.kindAfter != S_IFREG) {
      const qx::UserFile read = qx::OpenUserFile(c.path, O_RDONLY);
      EXPECT_EQ(file.error, read.error) << "refused as a reader refuses it";
      EXPECT_EQ(file.why, read.why);
    }
    EXPECT_EQ(c.kindAfter, KindAt(c.path));
    if (c.content) {
      EXPECT_EQ(c.content, qxtest::ReadBytes(c.path));
    }
  }
  // Made as any new file of the user's: what the umask leaves of 0666.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(0, stat(dir.Path("made.txt").c_str(), &st));
  EXPECT_EQ(0666 & ~mask, st.st_mode & 0777);
}

}  // namespace
