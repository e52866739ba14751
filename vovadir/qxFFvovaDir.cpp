#include "qxFFvovaDir.h"

CqxFFvovaDir::CqxFFvovaDir() { OpenTraceLog(this); }

CqxFFvovaDir::~CqxFFvovaDir() { CloseTraceLog(this); }

// Added device DTMs are taken in with the functions of the DTM.
STDMETHODIMP CqxFFvovaDir::DeviceDtmAdded(BSTR) { return E_NOTIMPL; }

HRESULT qxFF_UpdateClassRegistry(UINT nResId, REFCLSID clsid, const ATL::_ATL_CATMAP_ENTRY* pCatMap,
                                 BOOL bRegister) {
  if (!bRegister) {
    HRESULT hRes = ATL::AtlRegisterClassCategoriesHelper(clsid, pCatMap, FALSE);
    if (FAILED(hRes)) return hRes;
  }
  if (!ATL::_pAtlModule) return E_UNEXPECTED;
  return ATL::_pAtlModule->UpdateRegistryFromResource(nResId, bRegister);
}
