// The test driver module (sim/testdrv, built into build/<preset>/testdrv/):
// a libqxFFdrv.so of the tests' own over the in-process simulator. The
// fixture puts its folder first on QXFF_MODULE_PATH for its lifetime, so
// that code loading "qxFFdrv" by name gets it, loads it the same way, binds
// the five driver functions and the control functions, and leaves the
// module as a fresh load finds it at its end (no interface, no handle). A test folder that uses it calls
// qx_use_test_driver(<target>) in tests/CMakeLists.txt.
#pragma once

#include <cstdlib>
#include <string>
#include <type_traits>

#include "build_paths.h"
#include "kernel/modules.h"
#include "module_path.h"
#include "qxFFdrv.h"
#include "sim/InterfaceCore.h"
#include "simdrv/SimDrvControl.h"

namespace simdrv {

inline const char* const kModuleFolder = qxtest::TestDriverDir();

class TestDriver {
 public:
  TestDriver() : path_(kModuleFolder) {
    module_ = LoadLibraryA("qxFFdrv");
    if (module_) Bind();
  }
  ~TestDriver() {
    if (reset_) reset_();
    if (module_) FreeLibrary(module_);
  }
  TestDriver(const TestDriver&) = delete;
  TestDriver& operator=(const TestDriver&) = delete;

  // The module found by name is the test driver, with every function bound.
  bool ok() const {
    return OpenDevice && CloseDevice && WriteCommand && ReadReport && EnumerateDevices && plug_ && plugFile_ &&
           unplug_ && unplugAll_ && reset_ && withCore_;
  }
  HMODULE module() const { return module_; }

  // Empty on success, else why not. An empty serial takes the segment's.
  std::string Plug(const std::string& serial, const std::string& segmentText) {
    char error[512] = {};
    return plug_(serial.c_str(), segmentText.c_str(), error, sizeof error) == 0 ? std::string() : error;
  }
  std::string PlugFile(const std::string& serial, const std::string& path) {
    char error[512] = {};
    return plugFile_(serial.c_str(), path.c_str(), error, sizeof error) == 0 ? std::string() : error;
  }
  bool Unplug(const std::string& serial) { return unplug_(serial.c_str()) == 0; }
  void UnplugAll() { unplugAll_(); }

  // Runs f(qxsim::InterfaceCore&, qxsim::SimTime now) on the interface's
  // core under its lock; false when no interface has that serial.
  template <class F>
  bool WithCore(const std::string& serial, F&& f) {
    using Fn = std::remove_reference_t<F>;
    QxSimDrvCoreFn thunk = [](void* context, void* core, int64_t nowUs) {
      (*static_cast<Fn*>(context))(*static_cast<qxsim::InterfaceCore*>(core), qxsim::SimTime(nowUs));
    };
    return withCore_(serial.c_str(), thunk, &f) == 0;
  }

  // The driver library's five functions, bound by name.
  PFN_qxFF_OpenDevice OpenDevice = nullptr;
  PFN_qxFF_CloseDevice CloseDevice = nullptr;
  PFN_qxFF_WriteCommand WriteCommand = nullptr;
  PFN_qxFF_ReadReport ReadReport = nullptr;
  PFN_qxFF_EnumerateDevices EnumerateDevices = nullptr;

 private:
  template <class T>
  void BindOne(T& out, const char* name) {
    out = reinterpret_cast<T>(GetProcAddress(module_, name));
  }
  void Bind() {
    BindOne(OpenDevice, "qxFF_OpenDevice");
    BindOne(CloseDevice, "qxFF_CloseDevice");
    BindOne(WriteCommand, "qxFF_WriteCommand");
    BindOne(ReadReport, "qxFF_ReadReport");
    BindOne(EnumerateDevices, "qxFF_EnumerateDevices");
    BindOne(plug_, "qxsimdrv_Plug");
    BindOne(plugFile_, "qxsimdrv_PlugFile");
    BindOne(unplug_, "qxsimdrv_Unplug");
    BindOne(unplugAll_, "qxsimdrv_UnplugAll");
    BindOne(reset_, "qxsimdrv_Reset");
    BindOne(withCore_, "qxsimdrv_WithCore");
  }

  qxtest::ModulePathFirst path_;
  HMODULE module_ = nullptr;
  PFN_qxsimdrv_Plug plug_ = nullptr;
  PFN_qxsimdrv_PlugFile plugFile_ = nullptr;
  PFN_qxsimdrv_Unplug unplug_ = nullptr;
  PFN_qxsimdrv_UnplugAll unplugAll_ = nullptr;
  PFN_qxsimdrv_Reset reset_ = nullptr;
  PFN_qxsimdrv_WithCore withCore_ = nullptr;
};

}  // namespace simdrv
