// Time as the simulator sees it: microseconds on a clock that the caller
// supplies, so that a test decides when a late report becomes available.
// Fine enough for the wire time of an H1 frame (256 us an octet).
#pragma once

#include <chrono>

namespace qxsim {

using SimTime = std::chrono::microseconds;

}  // namespace qxsim
