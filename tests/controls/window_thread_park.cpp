// The frame's window thread is parked when the cases have run, before the
// program exits: left running, it would handle the last pages' deferred
// deletions while exit destroys the toolkit under it.
#include <gtest/gtest.h>

#include "frame/ControlHost.h"

namespace qxcontrolstest {
namespace {

class ParkWindowThread : public ::testing::Environment {
 public:
  void TearDown() override { qxframe::CControlHost::ParkWindowThread(); }
};

::testing::Environment* const g_parkWindowThread = ::testing::AddGlobalTestEnvironment(new ParkWindowThread);

}  // namespace
}  // namespace qxcontrolstest
