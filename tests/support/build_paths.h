// Where the checkout and the modules the tests load are, asked at run time.
// The paths live in one generated unit of qxtest_paths (build_paths.cpp.in),
// so that no other unit's command line names the clone's folder and a
// compiler cache shared between clones serves them all.
#pragma once

#include <string>

namespace qxtest {

// The checkout's root, without a trailing '/'.
std::string SourceDir();

// The folder of the test driver module (sim/testdrv), see sim_driver.h.
const char* TestDriverDir();

// The folders of the simulated PROFIBUS master driver and its two variants
// lacking an entry point, see mb_sim.h.
const char* MbSimDir();
const char* MbSimDirWithoutInitDynamic();
const char* MbSimDirWithoutGetReport();

// The kernel tests' module (tests/platform/kernel/testmodule).
const char* TestModuleFile();

// The wall clock set ahead that a kernel test preloads into its child
// (tests/platform/kernel/wallclock).
const char* WallClockAheadFile();

}  // namespace qxtest
