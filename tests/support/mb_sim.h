// The simulated PROFIBUS master driver (sim/profibus, built into
// build/<preset>/profibus*/): a test puts one of its folders first on
// QXFF_MODULE_PATH for the fixture's lifetime, so that code loading
// "qxMBdrv" by name gets it, binds the six entry points and the test
// exports, and empties the master's configuration at its end. A test program
// that uses it calls qx_use_mb_sim(<target>) in tests/CMakeLists.txt.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DpFrames.h"
#include "build_paths.h"
#include "kernel/modules.h"
#include "mbsim/MbSimControl.h"
#include "module_path.h"

namespace mbsim {

// The module with every entry point, and the two variants each lacking one.
inline const char* const kFolder = qxtest::MbSimDir();
inline const char* const kFolderWithoutInitDynamic = qxtest::MbSimDirWithoutInitDynamic();
inline const char* const kFolderWithoutGetReport = qxtest::MbSimDirWithoutGetReport();

using Frame = std::vector<uint8_t>;

class TestMaster {
 public:
  explicit TestMaster(const char* folder = kFolder) : path_(folder) {
    module_ = LoadLibraryA("qxMBdrv");
    if (module_) Bind();
  }
  ~TestMaster() {
    if (load_) load_("", nullptr, 0);
    if (module_) FreeLibrary(module_);
  }
  TestMaster(const TestMaster&) = delete;
  TestMaster& operator=(const TestMaster&) = delete;

  bool ok() const {
    return module_ && load_ && setFault_ && lastFrame_ && count_ && logSize_ && logEntry_ && acyclicFault_ &&
           openConnections_ && paValue_;
  }
  HMODULE module() const { return module_; }

  // Empty on success, else why not.
  std::string Load(const std::string& segment) {
    char error[512] = {};
    return load_(segment.c_str(), error, sizeof error) == 0 ? std::string() : error;
  }
  bool SetFault(uint8_t device, uint8_t channel, uint8_t code, bool drop, uint32_t delayMs = 0, uint8_t status = 0,
                uint32_t remaining = 0) {
    return setFault_(device, channel, code, drop, delayMs, status, remaining) == 0;
  }
  bool ClearFault(uint8_t device, uint8_t channel, uint8_t code) { return SetFault(device, channel, code, false); }
  // The last request of that code; empty when none came.
  Frame Last(uint8_t device, uint8_t channel, uint8_t code) {
    Frame frame(dpf::kFrameSize);
    if (lastFrame_(device, channel, code, frame.data()) != 0) frame.clear();
    return frame;
  }
  uint32_t Count(uint8_t device, uint8_t channel, uint8_t code) { return count_(device, channel, code); }
  uint32_t OnlineCalls(uint8_t device, uint8_t channel) { return onlineCalls_(device, channel); }
  std::vector<Frame> Log(uint8_t device, uint8_t channel) {
    std::vector<Frame> log;
    const uint32_t n = logSize_(device, channel);
    for (uint32_t i = 0; i < n; ++i) {
      Frame frame(dpf::kFrameSize);
      if (logEntry_(device, channel, i, frame.data()) == 0) log.push_back(frame);
    }
    return log;
  }
  // The request codes of the channel's log, in order.
  std::vector<int> Codes(uint8_t device, uint8_t channel) {
    std::vector<int> codes;
    for (const Frame& f : Log(device, channel)) codes.push_back(f[0]);
    return codes;
  }
  uint32_t Resets() { return resets_(); }
  bool IsInitialised(uint8_t device) { return isInitialised_(device) == 1; }
  bool SetStationPresent(uint8_t device, uint8_t channel, uint8_t address, bool present) {
    return setPresent_(device, channel, address, present) == 0;
  }
  bool Inject(uint8_t device, uint8_t channel, const Frame& frame) {
    Frame full = frame;
    full.resize(dpf::kFrameSize);
    return inject_(device, channel, full.data()) == 0;
  }

  // A DP-V1 fault (see MbSimControl.h); `behind` -1 for the station itself.
  bool AcyclicFault(uint8_t device, uint8_t channel, uint8_t station, int behind, uint8_t function, int slot,
                    int index, bool drop, uint32_t delayMs = 0, uint8_t error = 0, int truncate = -1,
                    uint32_t remaining = 0) {
    return acyclicFault_(device, channel, station, behind, function, slot, index, drop, delayMs, error, truncate,
                         remaining) == 0;
  }
  void ClearAcyclicFaults(uint8_t device, uint8_t channel) { clearAcyclic_(device, channel); }
  uint32_t OpenConnections(uint8_t device, uint8_t channel) { return openConnections_(device, channel); }
  // A PA device's stored parameter; empty when none.
  Frame PaValue(uint8_t device, uint8_t channel, uint8_t station, int behind, uint8_t slot, uint8_t index) {
    Frame value(256);
    const int n = paValue_(device, channel, station, behind, slot, index, value.data(), 256);
    value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return value;
  }

  // The driver's own entry points, bound by name (null where the variant lacks one).
  uint8_t (*InitDevice)(uint8_t, uint8_t*, uint16_t*) = nullptr;
  uint8_t (*InitDynamic)(const char*, uint8_t*, uint8_t*, uint16_t*) = nullptr;
  uint8_t (*ResetDevice)(uint8_t, uint8_t) = nullptr;
  uint8_t (*WriteCommand)(uint8_t, uint8_t, uint8_t*) = nullptr;
  uint8_t (*GetReport)(uint8_t, uint8_t, uint8_t*) = nullptr;
  uint8_t (*StationOnline)(uint8_t, uint8_t, uint8_t*) = nullptr;

 private:
  template <class T>
  void BindOne(T& out, const char* name) {
    out = reinterpret_cast<T>(GetProcAddress(module_, name));
  }
  void Bind() {
    BindOne(InitDevice, "qxPRO_InitDevice");
    BindOne(InitDynamic, "qxPRO_InitDynamic");
    BindOne(ResetDevice, "ResetDevice");
    BindOne(WriteCommand, "DPEM_WriteCommand");
    BindOne(GetReport, "DPEM_GetReport");
    BindOne(StationOnline, "DPEM_StationOnline");
    BindOne(load_, "qxmbsim_Load");
    BindOne(setFault_, "qxmbsim_SetFault");
    BindOne(lastFrame_, "qxmbsim_LastFrame");
    BindOne(count_, "qxmbsim_Count");
    BindOne(onlineCalls_, "qxmbsim_OnlineCalls");
    BindOne(logSize_, "qxmbsim_LogSize");
    BindOne(logEntry_, "qxmbsim_LogEntry");
    BindOne(resets_, "qxmbsim_Resets");
    BindOne(isInitialised_, "qxmbsim_IsInitialised");
    BindOne(setPresent_, "qxmbsim_SetStationPresent");
    BindOne(inject_, "qxmbsim_InjectReport");
    BindOne(acyclicFault_, "qxmbsim_SetAcyclicFault");
    BindOne(clearAcyclic_, "qxmbsim_ClearAcyclicFaults");
    BindOne(openConnections_, "qxmbsim_OpenConnections");
    BindOne(paValue_, "qxmbsim_PaValue");
  }

  qxtest::ModulePathFirst path_;
  HMODULE module_ = nullptr;
  PFN_qxmbsim_Load load_ = nullptr;
  PFN_qxmbsim_SetFault setFault_ = nullptr;
  PFN_qxmbsim_LastFrame lastFrame_ = nullptr;
  PFN_qxmbsim_Count count_ = nullptr;
  PFN_qxmbsim_OnlineCalls onlineCalls_ = nullptr;
  PFN_qxmbsim_LogSize logSize_ = nullptr;
  PFN_qxmbsim_LogEntry logEntry_ = nullptr;
  PFN_qxmbsim_Resets resets_ = nullptr;
  PFN_qxmbsim_IsInitialised isInitialised_ = nullptr;
  PFN_qxmbsim_SetStationPresent setPresent_ = nullptr;
  PFN_qxmbsim_InjectReport inject_ = nullptr;
  PFN_qxmbsim_SetAcyclicFault acyclicFault_ = nullptr;
  PFN_qxmbsim_ClearAcyclicFaults clearAcyclic_ = nullptr;
  PFN_qxmbsim_OpenConnections openConnections_ = nullptr;
  PFN_qxmbsim_PaValue paValue_ = nullptr;
};

}  // namespace mbsim
