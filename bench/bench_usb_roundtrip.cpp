// Command and report round trips per second through the simulated USB
// interface (driver, WinUSB, USB stack module, firmware model) beside the
// same round trips through the simulator's in-process face.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qxFFdrv.h"
#include "sim/DirectFace.h"
#include "simusb/SimUsbControl.h"
#include "support/ff_frames.h"
#include "support/test_bin.h"

namespace {

void RoundTripsThroughUsb(benchmark::State& state) {
  setenv("QXFF_USB_BACKEND", (qxtest::ProgramFolder() + "/libqxsimusb.so").c_str(), 1);
  setenv("QXFF_SIMUSB_SEGMENT", "none", 1);
  const std::string serial = std::to_string(getpid()) + "7";
  if (QxSimUsb_Plug(serial.c_str(), QXFF_USB_DEFAULT_VID, QXFF_USB_DEFAULT_PID, nullptr) != 0) {
    state.SkipWithError("cannot plug the simulated interface");
    return;
  }
  int32_t error = -1;
  const int32_t handle = qxFF_OpenDevice(("qxFF USB: " + serial).c_str(), &error);
  if (!handle) {
    state.SkipWithError(("open failed with " + std::to_string(error)).c_str());
    return;
  }
  const qxframes::Frame command = qxframes::Command(qxframes::kGetLiveList);  // one report
  uint8_t report[QXFF_FRAME_SIZE];
  for (auto _ : state) {
    if (qxFF_WriteCommand(handle, command.data()) != QXFF_OK || qxFF_ReadReport(handle, report) != QXFF_OK) {
      state.SkipWithError("a round trip failed");
      break;
    }
    benchmark::DoNotOptimize(report);
  }
  state.counters["round_trips"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  qxFF_CloseDevice(handle);
  QxSimUsb_Unplug(serial.c_str());
}
BENCHMARK(RoundTripsThroughUsb)->Unit(benchmark::kMicrosecond);

void RoundTripsThroughDirectFace(benchmark::State& state) {
  std::string error;
  auto face = qxsim::DirectFace::FromText("", &error);
  if (!face) {
    state.SkipWithError(error.c_str());
    return;
  }
  const qxframes::Frame command = qxframes::Command(qxframes::kGetLiveList);
  uint8_t report[QXFF_FRAME_SIZE];
  for (auto _ : state) {
    if (face->WriteCommand(command.data()) != qxsim::kDriverOk || face->ReadReport(report) != qxsim::kDriverOk) {
      state.SkipWithError("a round trip failed");
      break;
    }
    benchmark::DoNotOptimize(report);
  }
  state.counters["round_trips"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RoundTripsThroughDirectFace)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
