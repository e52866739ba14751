// The driver libraries the browser loads by name: qxFFdrv for FOUNDATION
// Fieldbus and the outside PROFIBUS master driver qxMBdrv. Each binding is
// one per process; either all its entry points are set or none is.
#pragma once

#include "kernel/modules.h"
#include "qxFFdrv.h"

struct FFDriverBinding {
  HMODULE hModule = nullptr;
  PFN_qxFF_EnumerateDevices EnumerateDevices = nullptr;
  PFN_qxFF_OpenDevice OpenDevice = nullptr;
  PFN_qxFF_WriteCommand WriteCommand = nullptr;
  PFN_qxFF_ReadReport ReadReport = nullptr;
  PFN_qxFF_CloseDevice CloseDevice = nullptr;
};
extern FFDriverBinding g_FFDriver;
// Binds "qxFFdrv" (never unloaded); all five pointers null when it or one of them is missing.
void LoadFFDriver();

// The PROFIBUS master driver's entry points; every call answers a byte.
typedef BYTE (*PFN_qxPRO_InitDevice)(BYTE device, BYTE* channelBytes, WORD* channelWords);
typedef BYTE (*PFN_qxPRO_InitDynamic)(const char* name, BYTE* device, BYTE* channelBytes, WORD* channelWords);
typedef BYTE (*PFN_ResetDevice)(BYTE device, BYTE zero);
typedef BYTE (*PFN_DPEM_WriteCommand)(BYTE device, BYTE channel, BYTE* frame);
typedef BYTE (*PFN_DPEM_GetReport)(BYTE device, BYTE channel, BYTE* frame);
typedef BYTE (*PFN_DPEM_StationOnline)(BYTE device, BYTE channel, BYTE* online);

struct ProfibusDriverBinding {
  HMODULE hModule = nullptr;
  PFN_qxPRO_InitDevice InitDevice = nullptr;
  PFN_qxPRO_InitDynamic InitDynamic = nullptr;  // optional
  PFN_ResetDevice ResetDevice = nullptr;
  PFN_DPEM_WriteCommand WriteCommand = nullptr;
  PFN_DPEM_GetReport GetReport = nullptr;
  PFN_DPEM_StationOnline StationOnline = nullptr;
};
extern ProfibusDriverBinding g_ProfibusDriver;
// Binds "qxMBdrv" (never unloaded); without it or any entry point but
// qxPRO_InitDynamic, all six are null.
void LoadProfibusDriver();
