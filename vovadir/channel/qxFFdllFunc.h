// The binding of the interface driver library: its five functions, loaded
// by name at run time, all or none. A record is bound and released from one
// thread at a time (the channel's worker, or the configuration page with a
// record of its own); each bind counts, and the last release unloads.
#pragma once

#include "atl/atlbase.h"
#include "kernel/modules.h"
#include "qxFFdrv.h"

// The library's name as the loader finds it (libqxFFdrv.so here).
#define QXFF_DRIVER_LIBRARY "qxFFdrv.dll"
// String resources 130 and 131 of the module, and their English texts.
#define IDS_ERR_DRIVER_NOT_LOADED 130
#define IDS_ERR_DRIVER_INCOMPLETE 131
#define QXFF_TEXT_DRIVER_NOT_LOADED "qxFFdrv.dll could not be loaded."
#define QXFF_TEXT_DRIVER_INCOMPLETE \
  "Error while loading the qxFFdrv.dll. Not all function pointers could be loaded."

struct SFFDriverFuncs {
  PFN_qxFF_OpenDevice m_pOpenDevice = nullptr;
  PFN_qxFF_CloseDevice m_pCloseDevice = nullptr;
  PFN_qxFF_WriteCommand m_pWriteCommand = nullptr;
  PFN_qxFF_ReadReport m_pReadReport = nullptr;
  PFN_qxFF_EnumerateDevices m_pEnumerateDevices = nullptr;
  LONG m_nRefCount = 0;
  HMODULE m_hModule = nullptr;

  // Binds the library (or counts one more bind); false with the reason in
  // *pbsError when it cannot be loaded or lacks an export.
  bool InitPointers(BSTR* pbsError);
  // Lets go of one bind; the last one unloads the library.
  void ReleasePointers();
  // Unloads whatever the count says and clears the record; 0 when nothing
  // was loaded.
  BOOL FreeDriverLibrary();
  bool IsBound() const { return m_hModule != nullptr; }

 private:
  void Clear();
};

// The enumeration serialised process-wide: the library's name buffer is
// shared, so the name is copied under the same lock. Empty past the last
// interface.
bool EnumerateDriverDevice(const SFFDriverFuncs& funcs, int32_t nIndex, std::string* pName);
