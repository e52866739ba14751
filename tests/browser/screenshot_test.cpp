// A picture scripts/screenshot took under Xvfb (the main window, or the
// Analog Input dialog): it is there and shows a window, not a blank screen.
// The script runs this test with each picture's path; in a plain test run
// there is no picture and the test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kernel/utf.h"
#include "ui/uitest.h"

namespace {

TEST(Screenshot, ThePictureShowsTheMainWindow) {
  const char* path = std::getenv("QXFF_SCREENSHOT_PNG");
  if (!path || !*path) GTEST_SKIP() << "scripts/screenshot runs this with the picture it took";
  int width = 0, height = 0;
  const int colours = QxUiPictureColours(qx::Utf8ToWide(path).c_str(), 256, &width, &height);
  ASSERT_GE(colours, 0) << "no picture at " << path;
  // A window at its size (the main window with its bars, tree, icons and text).
  EXPECT_GE(width, 400);
  EXPECT_GE(height, 300);
  EXPECT_GE(colours, 32);
}

}  // namespace
