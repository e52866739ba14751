// The programs and scripts as a user starts them: --help, a wrong option,
// Nimbrel without a display.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/named_pipe.h"
#include "support/temp_folder.h"
#include "support/test_bin.h"
#include "support/wait_until.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Long enough for a loaded machine; a script that went on to install or
// build would outlive it.
constexpr std::chrono::seconds kProgramLimit(60);

// --help, wherever it stands, prints the usage on standard output and
// nothing else, exit 0; a wrong option is named on standard error with the
// usage, exit 2. A script reads its options before it installs or builds
// anything.
TEST(Programs, HelpGoesToStandardOutputAndAWrongOptionToStandardError) {
  const std::string bin = qxtest::TestBin() + "/";
  const std::string scripts = qxtest::SourceDir() + "/scripts/";
  struct Case {
    std::vector<std::string> command;
    std::string usage;  // how the usage begins
  } cases[] = {
      {{bin + "Nimbrel"}, "usage: Nimbrel"},
      {{bin + "qxff-driver-demo"}, "usage: qxff-driver-demo"},
      {{bin + "qxff-frame"}, "usage: qxff-frame"},
      {{bin + "qxff-regsvr"}, "usage: qxff-regsvr"},
      {{bin + "trelbox-sim"}, "usage: trelbox-sim"},
      // Made executable when installed only.
      {{"/bin/sh", bin + "../install/qxff-register-machine"}, "usage: qxff-register-machine"},
      {{scripts + "demo"}, "usage: scripts/demo"},
      {{scripts + "test"}, "usage: scripts/test"},
      {{scripts + "screenshot"}, "usage: scripts/screenshot"},
      {{scripts + "install-check"}, "usage: scripts/install-check"},
      {{scripts + "bench"}, "usage: scripts/bench"},
      {{scripts + "fuzz"}, "usage: scripts/fuzz"},
      {{scripts + "soak"}, "usage: scripts/soak"},
      {{scripts + "draw-browser-art"}, "usage: scripts/draw-browser-art"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.back());
    std::vector<std::string> command = c.command;
    command.push_back("--help");
    const qxtest::ProgramRun help = qxtest::RunProgram(command, {}, {}, kProgramLimit);
    EXPECT_EQ(0, help.exitCode);
    EXPECT_THAT(help.out, StartsWith(c.usage));
    EXPECT_EQ("", help.err);
    command.back() = "--no-such-option";
    const qxtest::ProgramRun wrong = qxtest::RunProgram(command, {}, {}, kProgramLimit);
    EXPECT_EQ(2, wrong.exitCode);
    EXPECT_THAT(wrong.err, HasSubstr("--no-such-option"));
    EXPECT_THAT(wrong.err, HasSubstr(c.usage));
    EXPECT_EQ("", wrong.out);
    command.push_back("--help");
    const qxtest::ProgramRun late = qxtest::RunProgram(command, {}, {}, kProgramLimit);
    EXPECT_EQ(0, late.exitCode);
    EXPECT_THAT(late.out, StartsWith(c.usage));
    EXPECT_EQ("", late.err);
  }
}

// An argument a program does not take is refused and named, never ignored.
TEST(Programs, AnArgumentAProgramDoesNotTakeIsRefusedByName) {
  const std::string bin = qxtest::TestBin() + "/";
  const std::string scripts = qxtest::SourceDir() + "/scripts/";
  struct Case {
    std::vector<std::string> command;
    std::string says;
  } cases[] = {
      {{bin + "Nimbrel", "segment.seg"}, "Nimbrel: takes no argument: segment.seg"},
      {{bin + "qxff-driver-demo", "--list", "qxFF USB: 1"}, "qxff-driver-demo: --list takes no interface names"},
      {{bin + "qxff-regsvr"}, "qxff-regsvr: no module path and no --set value given"},
      {{bin + "qxff-regsvr", "--set", "HKXX\\Key", "Name", "Text"}, "qxff-regsvr: --set: \"HKXX\\Key\" is no key"},
      {{bin + "qxff-regsvr", "--set", "HKCU\\Key"}, "qxff-regsvr: --set needs KEY, NAME and TEXT"},
      {{"/bin/sh", bin + "../install/qxff-register-machine", "-u", "now"},
       "qxff-register-machine: takes no argument: now"},
      // Refused before anything is installed or built.
      {{scripts + "bench", "no-such-benchmark"},
       "scripts/bench: no benchmark program's name holds \"no-such-benchmark\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const qxtest::ProgramRun run = qxtest::RunProgram(c.command, {}, {}, kProgramLimit);
    EXPECT_EQ(2, run.exitCode);
    EXPECT_THAT(run.err, StartsWith(c.says));
    EXPECT_THAT(run.err, HasSubstr("usage: "));
    EXPECT_EQ("", run.out);
  }
}

// A picture's path that holds something other than a file is refused by
// name before anything is installed or built, and left as it was: the
// script would otherwise remove it, and Nimbrel would wait on a pipe.
TEST(Programs, TheScreenshotScriptRefusesAPictureThatIsNoFile) {
  qxtest::TempFolder dir("qxtest-pictures");
  const std::string here = std::filesystem::canonical(dir.Path()).string() + "/";
  ASSERT_TRUE(qxtest::MakeNamedPipe(here + "pipe.png"));
  ASSERT_TRUE(qxtest::MakeSocketFile(here + "socket.png"));
  ASSERT_EQ(0, mkdir((here + "folder.png").c_str(), 0700));
  struct Case {
    size_t picture;  // which of the four pictures
    std::string path;
    std::string kind;
    mode_t kindAfter;
  } cases[] = {
      {0, here + "pipe.png", "a named pipe", S_IFIFO},
      {1, here + "socket.png", "a socket", S_IFSOCK},
      {2, here + "folder.png", "a folder", S_IFDIR},
      {3, "/dev/null", "a device", S_IFCHR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> command = {qxtest::SourceDir() + "/scripts/screenshot",
                                        qxtest::SourceDir() + "/sim/segments/default.seg"};
    for (size_t i = 0; i < 4; ++i) command.push_back(i == c.picture ? c.path : here + std::to_string(i) + ".png");
    const qxtest::ProgramRun run = qxtest::RunProgram(command, {}, {}, kProgramLimit);
    EXPECT_EQ(2, run.exitCode);
    EXPECT_EQ("screenshot: the picture " + c.path + " is " + c.kind + ", not a file\n", run.err);
    EXPECT_EQ("", run.out);
    struct stat st {};
    ASSERT_EQ(0, stat(c.path.c_str(), &st));
    EXPECT_EQ(c.kindAfter, st.st_mode & S_IFMT);
  }
}

// Nimbrel told to take its window's picture into a named pipe says in one
// line why it cannot, at once, and runs on; the pipe stays a pipe.
TEST(Programs, NimbrelSaysItsPictureCannotGoIntoAPipeAndRunsOn) {
  qxtest::TempFolder dir("qxtest-nimbrel");
  const std::string pipe = dir.Path("picture.png");
  ASSERT_TRUE(qxtest::MakeNamedPipe(pipe));
  ASSERT_EQ(0, mkdir(dir.Path("run").c_str(), 0700));  // its simulated interface held by none other
  ASSERT_EQ(0, mkdir(dir.Path("registry").c_str(), 0700));
  const std::string bin = qxtest::TestBin() + "/";
  const pid_t nimbrel = qxtest::StartProgram(
      {bin + "Nimbrel"},
      {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir.Path("run"), "QXFF_REGISTRY_DIR=" + dir.Path("registry"),
       "QXFF_USB_BACKEND=" + bin + "libqxsimusb.so",
       "QXFF_SIMUSB_SEGMENT=" + qxtest::SourceDir() + "/sim/segments/default.seg", "QXFF_UI_SCREENSHOT=" + pipe,
       "QXFF_UI_SCREENSHOT_DELAY_MS=10"},
      {"DISPLAY", "WAYLAND_DISPLAY"}, dir.Path("out"), dir.Path("err"));
  ASSERT_GT(nimbrel, 0);
  const std::string line = "screenshot " + pipe + " could not be written: " + pipe + " is a named pipe, not a file\n";
  int status = 0;
  // The picture is taken after the splash's five seconds.
  const auto saidOrEnded = [&] {
    return qxtest::ReadBytes(dir.Path("err")).find(line) != std::string::npos ||
           waitpid(nimbrel, &status, WNOHANG) != 0;
  };
  const bool inTime = qxtest::WaitUntil(saidOrEnded, static_cast<int>(std::chrono::milliseconds(kProgramLimit).count()));
  // Still there a moment later; then it is stopped.
  const bool ended = qxtest::WaitForChild(nimbrel, &status, std::chrono::milliseconds(500), true);
  EXPECT_TRUE(inTime) << "neither the line nor an end within the limit";
  EXPECT_FALSE(ended) << "Nimbrel ended: " << status;
  EXPECT_EQ(line, qxtest::ReadBytes(dir.Path("err")));
  EXPECT_EQ("", qxtest::ReadBytes(dir.Path("out")));
  struct stat st {};
  ASSERT_EQ(0, stat(pipe.c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Without a display Nimbrel says so in one line and ends with 1, having
// started nothing.
TEST(Programs, NimbrelWithoutADisplaySaysSoOnce) {
  const qxtest::ProgramRun run = qxtest::RunProgram({qxtest::TestBin() + "/Nimbrel"}, {},
                                                    {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, kProgramLimit);
  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ("Nimbrel: no display to show windows on: set DISPLAY, or QT_QPA_PLATFORM=offscreen\n", run.err);
  EXPECT_EQ("", run.out);
}

}  // namespace
