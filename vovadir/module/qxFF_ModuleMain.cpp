#include "qxFF_ModuleMain.h"

BOOL qxFF_AttachModule(ATL::CComModule& module, ATL::_ATL_OBJMAP_ENTRY* pMergedMap, HINSTANCE hInstance,
                       const GUID* plibid) {
  if (!pMergedMap) return FALSE;
  module.Init(pMergedMap, hInstance, plibid);
  return TRUE;
}

void qxFF_DetachModule(ATL::CComModule& module, ATL::_ATL_OBJMAP_ENTRY** ppMergedMap) {
  module.Term();
  ATL::AtlFreeObjectMap(*ppMergedMap);
  *ppMergedMap = nullptr;
}
