/*
 * Loads the two driver libraries by name and looks up their entry points. Each loader first
 * empties its global binding, then fills a local one and copies it over only when the required
 * functions were all found, so a failed load leaves no pointers from an earlier one.
 */
#include "Drivers.h"

FFDriverBinding g_FFDriver;
ProfibusDriverBinding g_ProfibusDriver;

namespace {

// The cast is unchecked: T has to match the export's real signature and calling convention.
template <typename T>
T Bind(HMODULE module, const char* name) {
  return reinterpret_cast<T>(GetProcAddress(module, name));
}

}  // namespace

void LoadFFDriver() {
  g_FFDriver = FFDriverBinding{};
  HMODULE module = LoadLibraryW(L"qxFFdrv");
  if (!module) return;
  FFDriverBinding b;
  b.hModule = module;
  b.EnumerateDevices = Bind<PFN_qxFF_EnumerateDevices>(module, "qxFF_EnumerateDevices");
  b.OpenDevice = Bind<PFN_qxFF_OpenDevice>(module, "qxFF_OpenDevice");
  b.WriteCommand = Bind<PFN_qxFF_WriteCommand>(module, "qxFF_WriteCommand");
  b.ReadReport = Bind<PFN_qxFF_ReadReport>(module, "qxFF_ReadReport");
  b.CloseDevice = Bind<PFN_qxFF_CloseDevice>(module, "qxFF_CloseDevice");
  if (b.EnumerateDevices && b.OpenDevice && b.WriteCommand && b.ReadReport && b.CloseDevice) g_FFDriver = b;
}

void LoadProfibusDriver() {
  g_ProfibusDriver = ProfibusDriverBinding{};
  HMODULE module = LoadLibraryW(L"qxMBdrv");
  if (!module) return;
  ProfibusDriverBinding b;
  b.hModule = module;
  b.InitDevice = Bind<PFN_qxPRO_InitDevice>(module, "qxPRO_InitDevice");
  b.InitDynamic = Bind<PFN_qxPRO_InitDynamic>(module, "qxPRO_InitDynamic");
  b.ResetDevice = Bind<PFN_ResetDevice>(module, "ResetDevice");
  b.WriteCommand = Bind<PFN_DPEM_WriteCommand>(module, "DPEM_WriteCommand");
  b.GetReport = Bind<PFN_DPEM_GetReport>(module, "DPEM_GetReport");
  b.StationOnline = Bind<PFN_DPEM_StationOnline>(module, "DPEM_StationOnline");
  // InitDynamic is left out of this test, so it can be null in a published binding and needs its
  // own check before a call.
  if (b.InitDevice && b.ResetDevice && b.WriteCommand && b.GetReport && b.StationOnline) g_ProfibusDriver = b;
}
