// In-process servers named by the registry (InprocServer32): loaded on first
// use, kept while they have objects. Once the process exits no server is
// called any more: classes are refused with CO_E_SERVER_STOPPING and no
// server is asked whether it can go. Private to the platform library.
#pragma once

#include "com/unknwn.h"

namespace qx {

// Asks the server registered for the class for its class object.
// REGDB_E_CLASSNOTREG when the registry names no server for it.
HRESULT GetInprocClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// Unloads every loaded server whose DllCanUnloadNow answers S_OK.
void FreeUnusedInprocServers();

}  // namespace qx
