// Binding the five functions of qxFFdrv after loading it by name: one
// piece of code for every caller (the DTM's driver record, the browser, the
// driver demo), each keeping the pointers where it needs them. The caller
// passes the lookup (GetProcAddress on the module it loaded), so this header
// needs nothing of the platform.
#pragma once

#include "qxFFdrv.h"

namespace qxff {

// Looks up the five exports by name with lookup(name), which answers a
// function pointer or null. True when all five are found; otherwise all
// five pointers are null, so no caller ever runs with a part of the table.
template <class TLookup>
bool BindDriverExports(const TLookup& lookup, PFN_qxFF_OpenDevice& pOpenDevice, PFN_qxFF_CloseDevice& pCloseDevice,
                       PFN_qxFF_WriteCommand& pWriteCommand, PFN_qxFF_ReadReport& pReadReport,
                       PFN_qxFF_EnumerateDevices& pEnumerateDevices) {
  pOpenDevice = reinterpret_cast<PFN_qxFF_OpenDevice>(lookup("qxFF_OpenDevice"));
  pCloseDevice = reinterpret_cast<PFN_qxFF_CloseDevice>(lookup("qxFF_CloseDevice"));
  pWriteCommand = reinterpret_cast<PFN_qxFF_WriteCommand>(lookup("qxFF_WriteCommand"));
  pReadReport = reinterpret_cast<PFN_qxFF_ReadReport>(lookup("qxFF_ReadReport"));
  pEnumerateDevices = reinterpret_cast<PFN_qxFF_EnumerateDevices>(lookup("qxFF_EnumerateDevices"));
  if (pOpenDevice && pCloseDevice && pWriteCommand && pReadReport && pEnumerateDevices) return true;
  pOpenDevice = nullptr;
  pCloseDevice = nullptr;
  pWriteCommand = nullptr;
  pReadReport = nullptr;
  pEnumerateDevices = nullptr;
  return false;
}

}  // namespace qxff
