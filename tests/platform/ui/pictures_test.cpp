// Pictures of windows: written into a regular file only, and never waiting
// on a named pipe or writing into a device; the reason a picture was not
// written names the path and what it is.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/named_pipe.h"
#include "support/temp_folder.h"
#include "ui_support.h"

namespace {

mode_t KindOfPath(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindowExW(0, uitest::TestClass(), L"Picture", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 240, 160,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window_);
    uitest::Pump();
    pipe_ = dir_.Path("pipe.png");
    ASSERT_TRUE(qxtest::MakeNamedPipe(pipe_));
  }
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
    uitest::Pump();
  }
  // QxUiSaveScreenshot in a bounded time: TRUE or FALSE, and the reason.
  std::pair<BOOL, std::string> Save(const std::string& path) {
    BOOL saved = FALSE;
    char why[1024] = "unset";
    EXPECT_TRUE(qxtest::EndsWithoutWaitingHere(
        pipe_, [&] { saved = QxUiSaveScreenshot(window_, qx::Utf8ToWide(path).c_str(), why, sizeof why); }));
    return {saved, why};
  }
  int Colours(const std::string& path) {
    int colours = -2;
    EXPECT_TRUE(qxtest::EndsWithoutWaiting(
        pipe_, [&] { colours = QxUiPictureColours(qx::Utf8ToWide(path).c_str(), 16, nullptr, nullptr); }));
    return colours;
  }
  qxtest::TempFolder dir_{"qxtest-pictures"};
  std::string pipe_;
  HWND window_ = nullptr;
};

TEST_F(Pictures, OnlyARegularFileIsWrittenAndTheReasonNamesThePathAndItsKind) {
  ASSERT_EQ(0, symlink("/dev/null", dir_.Path("null.png").c_str()));
  ASSERT_EQ(0, mkdir(dir_.Path("folder.png").c_str(), 0700));
  qxtest::WriteBytes(dir_.Path("old.png"), std::string(1 << 20, 'x'));
  struct Case {
    std::string path;
    bool saved;
    std::string why;  // the reason it was not
    mode_t kindAfter;
  } cases[] = {
      {pipe_, false, pipe_ + " is a named pipe, not a file", S_IFIFO},
      {dir_.Path("null.png"), false, dir_.Path("null.png") + " is a device, not a file", S_IFCHR},
      {"/dev/null", false, "/dev/null is a device, not a file", S_IFCHR},
      {dir_.Path("folder.png"), false, dir_.Path("folder.png") + " cannot be written: Is a directory", S_IFDIR},
      {dir_.Path("none/new.png"), false, dir_.Path("none/new.png") + " cannot be written: No such file or directory",
       0},
      {dir_.Path("new.png"), true, "", S_IFREG},
      {dir_.Path("old.png"), true, "", S_IFREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto [saved, why] = Save(c.path);
    EXPECT_EQ(c.saved, saved != FALSE);
    EXPECT_EQ(c.why, why);
    EXPECT_EQ(c.kindAfter, KindOfPath(c.path)) << "left as it was";
    // A saved picture reads back whole (an older, longer file was emptied
    // first); anything else is no picture, and says so at once.
    const int colours = Colours(c.path);
    if (c.saved)
      EXPECT_GE(colours, 1);
    else
      EXPECT_EQ(-1, colours);
  }
}

// As a running program tells it: the line scripts wait for when saved, else
// one line with the reason; a window that is gone is said so.
TEST_F(Pictures, TheOutcomeIsToldOnOneLine) {
  const std::string file = dir_.Path("told.png");
  struct Case {
    std::string path;
    bool gone;  // the window is destroyed first
    BOOL saved;
    std::string out, err;
  } cases[] = {
      {file, false, TRUE, "screenshot " + file + "\n", ""},
      {pipe_, false, FALSE, "",
       "screenshot " + pipe_ + " could not be written: " + pipe_ + " is a named pipe, not a file\n"},
      {file, true, FALSE, "", "screenshot " + file + " could not be written: the window is gone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    if (c.gone) DestroyWindow(window_);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    BOOL saved = -1;
    const bool inTime =
        qxtest::EndsWithoutWaitingHere(pipe_, [&] { saved = QxUiSaveScreenshotAndTell(window_, c.path.c_str()); });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(inTime);
    EXPECT_EQ(c.saved, saved);
    EXPECT_EQ(c.out, out);
    EXPECT_EQ(c.err, err);
  }
}

}  // namespace
