// The module layer of qxFF_VovaDIR: what its DllMain does at attach and
// detach, apart from the exports so that it can be tested in process.
#pragma once

#include "atl/atlbase.h"

// Initialises the module with the merged object map; FALSE, and nothing
// initialised, when there is no map (the merge failed): the load fails.
BOOL qxFF_AttachModule(ATL::CComModule& module, ATL::_ATL_OBJMAP_ENTRY* pMergedMap, HINSTANCE hInstance,
                       const GUID* plibid);
void qxFF_DetachModule(ATL::CComModule& module, ATL::_ATL_OBJMAP_ENTRY** ppMergedMap);
