#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/build_paths.h"
#include "support/test_bin.h"

namespace {

// Runs a command and returns what it printed.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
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
