// The calling thread's next due timer, for a loop that wakes the thread for
// it (the window layer's toolkit loop). A periodic timer keeps its phase
// from one period to the next, so such a wake-up can stay periodic too.
#pragma once

#include <chrono>

namespace qx {

// When the calling thread's next timer is due and its period; false when
// the thread has no timer.
bool NextThreadTimer(std::chrono::steady_clock::time_point* due, std::chrono::milliseconds* period);

}  // namespace qx
