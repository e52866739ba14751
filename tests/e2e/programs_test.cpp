// The programs as a user starts them: Nimbrel without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/test_bin.h"

namespace {

// Long enough for a loaded machine.
constexpr std::chrono::seconds kProgramLimit(60);

// Without a display Nimbrel says so in one line and ends with 1, having
// started nothing.
TEST(Programs, NimbrelWithoutADisplaySaysSoOnce) {
  const qxtest::ProgramRun run = qxtest::RunProgram({qxtest::TestBin() + "/Nimbrel"},
                                                    {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, kProgramLimit);
  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ("Nimbrel: no display to show windows on: set DISPLAY, or QT_QPA_PLATFORM=offscreen\n", run.err);
  EXPECT_EQ("", run.out);
}

}  // namespace
