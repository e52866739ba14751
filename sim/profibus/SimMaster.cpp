// The simulated master driver module: the six entry points of qxMBdrv with
// their names and signatures, and the test exports of MbSimControl.h, over
// one process-wide MasterDriver. The variants built without one entry point
// stand for an incomplete driver.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "mbsim/MasterDriver.h"
#include "mbsim/MbSimControl.h"

// C linkage keeps the plain names that a lookup by symbol name needs, and the visibility attribute
// exports them even when the module is built with hidden symbols as the default.
#define QXMBSIM_API extern "C" __attribute__((visibility("default")))

namespace {

// Not on the heap: a reset thread the browser never joins finds it until the module goes.
qxmbsim::MasterDriver& Driver() {
  // Constructed on the first call; the language makes that safe when several threads arrive
  // together.
  static qxmbsim::MasterDriver driver;
  static std::once_flag fromEnvironment;
  // Runs once, and concurrent callers wait until the segment is loaded. The lambda must use driver
  // directly: calling Driver() from inside would enter the same call_once again and hang.
  std::call_once(fromEnvironment, [] {
    const char* path = std::getenv("QXMB_SIM_SEGMENT");
    // Unset, empty and "none" all leave the driver without a segment from the environment.
    if (!path || !*path || std::strcmp(path, "none") == 0) return;
    const qxmbsim::DpSegmentResult result = qxmbsim::LoadDpSegmentFile(path);
    // A faulty file only leaves a message on stderr. It is not tried again, but a segment can
    // still be loaded through the test exports.
    if (result.ok()) driver.Load(result.segment);
    else std::fprintf(stderr, "qxMBdrv (simulated): %s\n", result.Message().c_str());
  });
  return driver;
}

// Common end of both load exports. A faulty description never reaches the driver, so the segment
// loaded before stays in force.
int Loaded(const qxmbsim::DpSegmentResult& result, char* error, int32_t size) {
  if (!result.ok()) {
    // snprintf cuts the message to fit and always terminates it: a size of 10 holds nine
    // characters. Callers that want no message may pass null.
    if (error && size > 0) std::snprintf(error, static_cast<std::size_t>(size), "%s", result.Message().c_str());
    return -1;
  }
  Driver().Load(result.segment);
  return 0;
}

}  // namespace

QXMBSIM_API uint8_t qxPRO_InitDevice(uint8_t device, uint8_t* bytes, uint16_t* words) {
  return Driver().InitDevice(device, bytes, words);
}

#ifndef QXMBSIM_WITHOUT_INITDYNAMIC
QXMBSIM_API uint8_t qxPRO_InitDynamic(const char* name, uint8_t* device, uint8_t* bytes, uint16_t* words) {
  return Driver().InitDynamic(name, device, bytes, words);
}
#endif

// The second argument is there for the signature and is ignored.
QXMBSIM_API uint8_t ResetDevice(uint8_t device, uint8_t) { return Driver().ResetDevice(device); }

QXMBSIM_API uint8_t DPEM_WriteCommand(uint8_t device, uint8_t channel, uint8_t* frame) {
  return Driver().WriteCommand(device, channel, frame);
}

#ifndef QXMBSIM_WITHOUT_GETREPORT
QXMBSIM_API uint8_t DPEM_GetReport(uint8_t device, uint8_t channel, uint8_t* frame) {
  return Driver().GetReport(device, channel, frame);
}
#endif

QXMBSIM_API uint8_t DPEM_StationOnline(uint8_t device, uint8_t channel, uint8_t* online) {
  return Driver().StationOnline(device, channel, online);
}

QXMBSIM_API int qxmbsim_Load(const char* text, char* error, int32_t size) {
  Driver();  // the environment's segment, if any, comes first and is replaced
  // Null counts as empty text, because a string_view must not be built from a null pointer.
  return Loaded(qxmbsim::ParseDpSegment(text ? text : ""), error, size);
}

QXMBSIM_API int qxmbsim_LoadFile(const char* path, char* error, int32_t size) {
  Driver();
  // The path becomes a std::string, which must not be built from null either.
  return Loaded(qxmbsim::LoadDpSegmentFile(path ? path : ""), error, size);
}

// Packs the flat C arguments into the driver's fault in the order drop, delay, status, remaining.
// Any nonzero drop counts as true, and -1 means the driver refused the fault.
QXMBSIM_API int qxmbsim_SetFault(uint8_t device, uint8_t channel, uint8_t code, int32_t drop, uint32_t delayMs,
                                 uint8_t status, uint32_t remaining) {
  return Driver().SetFault(device, channel, code, {drop != 0, delayMs, status, remaining}) ? 0 : -1;
}

// No size is passed, so the buffer must have room for a whole frame. Answers -1 and leaves the
// buffer alone if no such frame is recorded.
QXMBSIM_API int qxmbsim_LastFrame(uint8_t device, uint8_t channel, uint8_t code, uint8_t* frame) {
  auto last = Driver().LastFrame(device, channel, code);
  if (!last || !frame) return -1;
  std::memcpy(frame, last->data(), last->size());
  return 0;
}

QXMBSIM_API uint32_t qxmbsim_Count(uint8_t device, uint8_t channel, uint8_t code) {
  return Driver().Count(device, channel, code);
}

QXMBSIM_API uint32_t qxmbsim_OnlineCalls(uint8_t device, uint8_t channel) {
  return Driver().OnlineCalls(device, channel);
}

QXMBSIM_API uint32_t qxmbsim_LogSize(uint8_t device, uint8_t channel) {
  return static_cast<uint32_t>(Driver().Log(device, channel).size());
}

// Valid indexes run from 0 to one below qxmbsim_LogSize. The log is fetched anew on each call, so
// it may have grown since its size was asked for. The buffer must hold a whole frame.
QXMBSIM_API int qxmbsim_LogEntry(uint8_t device, uint8_t channel, uint32_t index, uint8_t* frame) {
  const auto log = Driver().Log(device, channel);
  if (index >= log.size() || !frame) return -1;
  std::memcpy(frame, log[index].data(), log[index].size());
  return 0;
}

QXMBSIM_API uint32_t qxmbsim_Resets() { return Driver().Resets(); }

QXMBSIM_API int qxmbsim_IsInitialised(uint8_t device) { return Driver().IsInitialised(device) ? 1 : 0; }

QXMBSIM_API int qxmbsim_SetStationPresent(uint8_t device, uint8_t channel, uint8_t address, int32_t present) {
  return Driver().SetStationPresent(device, channel, address, present != 0) ? 0 : -1;
}

QXMBSIM_API int qxmbsim_InjectReport(uint8_t device, uint8_t channel, const uint8_t* frame) {
  return Driver().InjectReport(device, channel, frame) ? 0 : -1;
}

// Takes the fault as plain integers so that the caller needs no C++ type. Only drop is converted,
// to a bool; the signed 32-bit arguments can carry values outside the byte range and reach the
// driver unchanged.
QXMBSIM_API int qxmbsim_SetAcyclicFault(uint8_t device, uint8_t channel, uint8_t station, int32_t behind,
                                        uint8_t function, int32_t slot, int32_t index, int32_t drop, uint32_t delayMs,
                                        uint8_t error, int32_t truncate, uint32_t remaining) {
  qxmbsim::AcyclicFault fault;
  fault.station = station;
  fault.behind = behind;
  fault.function = function;
  fault.slot = slot;
  fault.index = index;
  fault.drop = drop != 0;
  fault.delayMs = delayMs;
  fault.error = error;
  fault.truncate = truncate;
  fault.remaining = remaining;
  return Driver().SetAcyclicFault(device, channel, fault) ? 0 : -1;
}

QXMBSIM_API void qxmbsim_ClearAcyclicFaults(uint8_t device, uint8_t channel) {
  Driver().ClearAcyclicFaults(device, channel);
}

QXMBSIM_API uint32_t qxmbsim_OpenConnections(uint8_t device, uint8_t channel) {
  return Driver().OpenConnections(device, channel);
}

// Returns the number of bytes copied, or -1 if nothing is stored, value is null or the buffer is
// too small. It never copies part of a value: four stored bytes with a size of 3 give -1.
QXMBSIM_API int qxmbsim_PaValue(uint8_t device, uint8_t channel, uint8_t station, int32_t behind, uint8_t slot,
                                uint8_t index, uint8_t* value, int32_t size) {
  const auto stored = Driver().PaValue(device, channel, station, behind, slot, index);
  if (stored.empty() || !value || size < static_cast<int32_t>(stored.size())) return -1;
  std::memcpy(value, stored.data(), stored.size());
  return static_cast<int>(stored.size());
}
