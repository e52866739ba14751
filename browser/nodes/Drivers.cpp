#include "Drivers.h"

#include "qxFFdrvBinding.h"

FFDriverBinding g_FFDriver;
ProfibusDriverBinding g_ProfibusDriver;

namespace {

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
  const auto lookup = [module](const char* name) { return GetProcAddress(module, name); };
  if (qxff::BindDriverExports(lookup, b.OpenDevice, b.CloseDevice, b.WriteCommand, b.ReadReport, b.EnumerateDevices))
    g_FFDriver = b;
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
  if (b.InitDevice && b.ResetDevice && b.WriteCommand && b.GetReport && b.StationOnline) g_ProfibusDriver = b;
}
