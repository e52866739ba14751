// What the PROFIBUS fuzz targets set up alike: the browser's program object
// without a window, a master driver of stubs (each target gives its own
// Write and GetReport), no message boxes or pauses, and a board whose one
// DP channel is initialised.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "DPChannelNode.h"
#include "DeviceNode.h"
#include "Drivers.h"

namespace qxdpfuzz {

[[noreturn]] inline void Fail(const char* file, int line) {
  std::fprintf(stderr, "%s: the check at line %d failed\n", file, line);
  __builtin_trap();
}
#define QX_DP_CHECK(holds) \
  if (!(holds)) qxdpfuzz::Fail(__FILE__, __LINE__)

inline BYTE Online(BYTE, BYTE, BYTE* online) {
  *online = 1;
  return 0;
}
inline BYTE Init(BYTE, BYTE*, WORD*) { return 0; }
inline BYTE Reset(BYTE, BYTE) { return 0; }
inline void Quiet(LPCWSTR) {}

// The program object (the start-up wait shows the wait cursor) and the driver, for each input.
inline void Prepare(BYTE (*write)(BYTE, BYTE, BYTE*), BYTE (*report)(BYTE, BYTE, BYTE*)) {
  static CWinApp* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new CWinApp(L"Nimbrel");
  }();
  (void)app;
  g_ProfibusDriver = ProfibusDriverBinding{nullptr, Init, nullptr, Reset, write, report, Online};
  CDPChannelNode::s_pfnMessage = Quiet;
  CDPChannelNode::s_bNoPauses = true;
}

// An initialised board with one channel; its nodes go with it.
struct Board {
  Board() {
    device.BuildChildren();
    device.m_bInitialised = 1;
    channel = static_cast<CDPChannelNode*>(device.m_pFirstChild);
  }
  ~Board() { Close(); }
  // Without the reset a closed initialised board starts (and its 100 ms wait).
  void Close() {
    device.m_bInitialised = 0;
    device.Close();
  }
  CDeviceNode device{L"Device 3 (ISA)", 130, 3, 0, 1};
  CDPChannelNode* channel = nullptr;
};

}  // namespace qxdpfuzz
