/*
 * Loads the interface driver library at run time and keeps its entry points in a counted record.
 * The first InitPointers loads and binds, later ones only count, and the ReleasePointers that
 * brings the count to zero unloads. EnumerateDriverDevice calls through a record that is already
 * bound and copies the name out.
 */
#include "qxFFdllFunc.h"

#include <mutex>
#include <string>

#include "kernel/resources.h"
#include "qxFDT_Trace.h"
#include "qxFFdrvBinding.h"

void SFFDriverFuncs::Clear() {
  m_pOpenDevice = nullptr;
  m_pCloseDevice = nullptr;
  m_pWriteCommand = nullptr;
  m_pReadReport = nullptr;
  m_pEnumerateDevices = nullptr;
  m_nRefCount = 0;
  m_hModule = nullptr;
}

namespace {
// The module's string resource `nId`; its English text where the module
// has no such string (a program that links the channel without them).
void SetError(BSTR* pbsError, UINT nId, const char* pszText) {
  if (!pbsError) return;
  // The old text is freed first, so *pbsError must be null or a valid BSTR on entry.
  SysFreeString(*pbsError);
  HMODULE hModule = nullptr;
  // Looking up by this function's own address finds the module that holds this code, which need
  // not be the executable. The count stays unchanged, so no FreeLibrary is due.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&SetError), &hModule);
  LPCWSTR pszResource = nullptr;
  // With a buffer size of 0, LoadStringW hands back a pointer into the resource itself. That text
  // need not end in a null, so the copy goes by cch.
  const int cch = LoadStringW(hModule, nId, reinterpret_cast<LPWSTR>(&pszResource), 0);
  *pbsError = cch > 0 && pszResource ? SysAllocStringLen(pszResource, static_cast<UINT>(cch))
                                     : CComBSTR(pszText).Detach();
}
}  // namespace

bool SFFDriverFuncs::InitPointers(BSTR* pbsError) {
  if (m_hModule) {
    ++m_nRefCount;
    return true;
  }
  HMODULE hModule = LoadLibraryA(QXFF_DRIVER_LIBRARY);
  if (!hModule) {
    SetError(pbsError, IDS_ERR_DRIVER_NOT_LOADED, QXFF_TEXT_DRIVER_NOT_LOADED);
    return false;
  }
  const auto lookup = [hModule](const char* pszName) { return GetProcAddress(hModule, pszName); };
  if (!qxff::BindDriverExports(lookup, m_pOpenDevice, m_pCloseDevice, m_pWriteCommand, m_pReadReport,
                               m_pEnumerateDevices)) {
    FreeLibrary(hModule);
    Clear();
    SetError(pbsError, IDS_ERR_DRIVER_INCOMPLETE, QXFF_TEXT_DRIVER_INCOMPLETE);
    return false;
  }
  m_hModule = hModule;
  m_nRefCount = 1;
  return true;
}

void SFFDriverFuncs::ReleasePointers() {
  if (m_nRefCount == 0) {
    LogTraceAssertion(__FILE__, __LINE__, "!\"pointers are already released!\"");
    return;
  }
  if (--m_nRefCount > 0) return;
  // Clear sets m_hModule to null, so the handle is kept aside for FreeLibrary. The pointers are
  // gone before the code behind them is unloaded.
  HMODULE hModule = m_hModule;
  Clear();
  if (hModule) FreeLibrary(hModule);
}

BOOL SFFDriverFuncs::FreeDriverLibrary() {
  if (!m_hModule) return 0;
  HMODULE hModule = m_hModule;
  Clear();
  return FreeLibrary(hModule);
}

bool EnumerateDriverDevice(const SFFDriverFuncs& funcs, int32_t nIndex, std::string* pName) {
  static std::mutex s_lock;
  pName->clear();
  if (!funcs.m_pEnumerateDevices) return false;
  std::lock_guard<std::mutex> g(s_lock);
  int32_t nStatus = 0;
  const char* pszName = funcs.m_pEnumerateDevices(nIndex, &nStatus);
  if (!pszName) return false;
  pName->assign(pszName, strnlen(pszName, 512));
  return true;
}
