#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sim/SegmentFile.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/named_pipe.h"
#include "support/temp_folder.h"
#include "support/test_bin.h"

namespace {

// Runs a shell command and returns what it printed; one that has not ended
// within 15 s (it takes a fraction of one) is killed, so a program that waits
// fails the test.
std::string Output(const std::string& command) {
  return qxtest::RunProgram({"/bin/sh", "-c", command}, {}, {}, std::chrono::seconds(15)).out;
}

// The lines of `text` that hold `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.find(part) != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

}  // namespace

TEST(SimulatedUsbInterface, PlugsInTheSegmentItsVariableNames) {
  const std::string bin = qxtest::TestBin();
  ASSERT_FALSE(bin.empty());
  const std::string segment = qxtest::SourceDir() + "/sim/segments/minimal.seg";
  const std::string env = std::string("QXFF_USB_BACKEND=") + bin + "/libqxsimusb.so QXFF_SIMUSB_SEGMENT=" + segment;
  // minimal.seg gives no serial of its own: the interface keeps the default one.
  EXPECT_EQ("qxFF USB: 1000001\n", Output(env + " " + bin + "/qxff-driver-demo --list"));
  EXPECT_EQ("", Output(std::string("QXFF_USB_BACKEND=") + bin + "/libqxsimusb.so QXFF_SIMUSB_SEGMENT=none " + bin +
                       "/qxff-driver-demo --list"));
}

// A segment or a stack module that cannot be used lists no interface, and
// the program's standard error says which file and why, once however often
// the driver library enumerates.
TEST(SimulatedUsbInterface, ASegmentOrModuleThatCannotBeUsedSaysWhyOnce) {
  const std::string bin = qxtest::TestBin();
  ASSERT_FALSE(bin.empty());
  const std::string simusb = bin + "/libqxsimusb.so";
  qxtest::TempFolder folder("qxtest-simusb");
  std::string noise(4096, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  qxtest::WriteBytes(folder.Path("noise.seg"), noise);
  qxtest::WriteBytes(folder.Path("noise.so"), noise);
  qxtest::WriteBytes(folder.Path("hello.seg"), "hello world\n");
  ASSERT_TRUE(qxtest::MakeNamedPipe(folder.Path("pipe.seg")));

  struct Case {
    std::string backend, segment;
    std::string says;  // a part of the line that tells why
  } cases[] = {
      {simusb, folder.Path("absent.seg"),
       "cannot open segment file \"" + folder.Path("absent.seg") + "\": No such file or directory"},
      {simusb, bin, "cannot open segment file \"" + bin + "\": Is a directory"},
      {simusb, folder.Path("pipe.seg"),
       "cannot open segment file \"" + folder.Path("pipe.seg") + "\": is a named pipe, not a file"},
      {simusb, folder.Path("noise.seg"), folder.Path("noise.seg") + ": line 1: "},
      {simusb, folder.Path("hello.seg"), folder.Path("hello.seg") + ": line 1: unknown keyword \"hello\""},
      {folder.Path("absent.so"), "", folder.Path("absent.so") + ": no such file"},
      {folder.Path("noise.so"), "", folder.Path("noise.so") + ": "},
      {bin + "/libwinusb.so", "", bin + "/libwinusb.so: exports no QxUsbGetStack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend + " " + c.segment);
    const bool module = c.backend != simusb;
    const std::string marker = module ? "QXFF_USB_BACKEND" : "simulated USB interface: ";
    const std::string env = "QXFF_USB_BACKEND='" + c.backend + "' QXFF_SIMUSB_SEGMENT='" + c.segment + "' ";
    const std::string errors = folder.Path("errors");
    // The listing enumerates once; each name looked for is a new enumeration.
    for (const std::string args : {"--list", "'qxFF USB: 1000001' 'qxFF USB: 1000002'"}) {
      const std::string out = Output(env + bin + "/qxff-driver-demo " + args + " 2>'" + errors + "'");
      EXPECT_EQ(std::string::npos, out.find("qxFF USB: 1")) << out;
      const std::string said = qxtest::ReadBytes(errors);
      const auto lines = LinesWith(said, marker);
      EXPECT_EQ(1u, lines.size()) << said;
      if (lines.empty()) continue;
      EXPECT_NE(std::string::npos, lines[0].find(c.says)) << said;
      // The segment parser's own words, as trelbox-sim prints them.
      if (!module) {
        std::string message;
        ASSERT_TRUE(qxtest::EndsWithoutWaiting(folder.Path("pipe.seg"),
                                               [&] { message = qxsim::LoadSegmentFile(c.segment).Message(); }));
        EXPECT_EQ(marker + message, lines[0]);
      }
    }
  }
}
