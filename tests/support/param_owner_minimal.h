// A DTM-like owner of a parameter handler and nothing more: no outside
// interfaces, no log, hooks that do nothing, documents parsed without
// schemas. The fuzz targets and the benchmarks drive the handler through it;
// the parameter tests use their fake (tests/params/param_owner_fake.h),
// which records every call and can refuse or lack an interface.
#pragma once

#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "qxFDT_ParameterHandlerImpl.h"
#include "qxFDT_Serialization.h"
#include "qxfdt_xmlhandlerimpl.h"

namespace qxminimal {

inline constexpr LPCWSTR kNoSchemas[] = {L"", L""};

// The handler and its hooks; TFinal adds the COM map, and with it any
// interface a user wants the handler to find (a benchmark's container).
template <class TFinal>
class ATL_NO_VTABLE CMinimalOwner : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                    public CqxFDT_ParameterHandlerImpl<TFinal>,
                                    public CqxFDTXMLHandlerImpl<TFinal> {
 public:
  static const LPCWSTR* GetXmlSchemaTable() { return kNoSchemas; }
  void OnError(LPCSTR, ...) {}
  HRESULT SendVariableEvent(LPCSTR, VARIANT, VARIANT, void*) { return S_OK; }
  HRESULT SetStorageState(BOOL) { return S_OK; }
  HRESULT SetDelaySaveRequest(BOOL) { return S_OK; }
  HRESULT SendProgress(BSTR, short, VARIANT_BOOL) { return S_OK; }

  IqxFdtParameterHandler4* Handler4() { return static_cast<IqxFdtParameterHandler4*>(this); }

  EqxFdtDtmState m_eDtmState = dsCONFIGURED;
};

// The handler's own interfaces, the entries of every minimal owner's map.
#define QXMINIMAL_HANDLER_ENTRIES()                \
  COM_INTERFACE_ENTRY(IqxFdtParameterHandler4)     \
  COM_INTERFACE_ENTRY(IqxFdtParameterInfo)         \
  COM_INTERFACE_ENTRY(IqxFdtParameterValidation)   \
  COM_INTERFACE_ENTRY(IqxFdtParametersImportExport)

class ATL_NO_VTABLE CMinimalDtmOwner : public CMinimalOwner<CMinimalDtmOwner> {
 public:
  BEGIN_COM_MAP(CMinimalDtmOwner)
    QXMINIMAL_HANDLER_ENTRIES()
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()
};

using MinimalOwnerPtr = CComPtr<ATL::CComObject<CMinimalDtmOwner>>;

inline MinimalOwnerPtr MakeMinimalDtmOwner() {
  ATL::CComObject<CMinimalDtmOwner>* pOwner = nullptr;
  if (FAILED(ATL::CComObject<CMinimalDtmOwner>::CreateInstance(&pOwner))) return nullptr;
  MinimalOwnerPtr sp(pOwner);
  sp->InitializeSchemaCache(CComBSTR(L""));
  return sp;
}

inline HRESULT AddRecord(CMinimalDtmOwner* pOwner, DWORD dwParID, LPCWSTR pszName, VARTYPE vtType,
                         const VARIANT& vValue, BOOL bPersistent = TRUE) {
  ParInfo sInfo;
  sInfo.m_dwParID = dwParID;
  sInfo.m_bsName = SysAllocString(pszName);
  sInfo.m_vtType = vtType;
  sInfo.m_bPersistent = bPersistent;
  VariantCopy(&sInfo.m_vValue, &vValue);
  sInfo.m_vMinValue.vt = VT_UI4;
  sInfo.m_vMinValue.ulVal = 0;
  VariantCopy(&sInfo.m_vMaxValue, &sInfo.m_vMinValue);
  VariantCopy(&sInfo.m_vDefaultValue, &vValue);
  sInfo.m_vAttr800000.vt = VT_BSTR;
  sInfo.m_vAttr800000.bstrVal = SysAllocString(L"");
  return pOwner->AddParameter(sInfo);
}

// Twenty small numbers, packed as the DTM packs its bus parameters.
struct SPackedRecord : public CqxVAPacker {
  using CqxVAPacker::Serialize;
  BYTE m_by[10] = {18, 0, 10, 40, 16, 180, 0, 0, 0, 0};
  WORD m_w[9] = {84, 700, 4096, 0, 4095, 1500, 8, 0, 0};
  DWORD m_dwPeriod = 5000;
  bool Serialize() override {
    bool bOk = Serialize(m_dwPeriod);
    for (BYTE& by : m_by) bOk = bOk && Serialize(by);
    for (WORD& w : m_w) bOk = bOk && Serialize(w);
    return bOk;
  }
};

inline CComVariant PackedRecord(BYTE byFirst) {
  SPackedRecord record;
  record.m_by[0] = byFirst;
  CComVariant v;
  record.ToVariant(&v);
  return v;
}

// One parameter of each kind the DTM defines: texts, an unsigned, a byte
// and the packed array; a text that is not stored as well.
inline void DefineDtmLikeParameters(CMinimalDtmOwner* pOwner) {
  AddRecord(pOwner, 1, L"Tag", VT_BSTR, CComVariant(L"qxFF VovaDIR"));
  AddRecord(pOwner, 2, L"SystemLabel", VT_BSTR, CComVariant(L"qxFF VovaDIR"), FALSE);
  AddRecord(pOwner, 1001, L"Scan Active", VT_UI4, CComVariant(0u, VT_UI4));
  AddRecord(pOwner, 1003, L"Selected Device Address", VT_UI1, CComVariant(BYTE(0)));
  AddRecord(pOwner, 1004, L"Bus Parameters", VT_ARRAY | VT_VARIANT, PackedRecord(18));
  AddRecord(pOwner, 1005, L"Selected qxFF device", VT_BSTR, CComVariant(L""));
}

// dwCount parameters with ids 1..dwCount, the four kinds in turn.
inline void DefineNumberedParameters(CMinimalDtmOwner* pOwner, DWORD dwCount) {
  for (DWORD dwParID = 1; dwParID <= dwCount; ++dwParID) {
    std::wstring name = L"Parameter " + std::to_wstring(dwParID);
    switch (dwParID % 4) {
      case 0: AddRecord(pOwner, dwParID, name.c_str(), VT_BSTR, CComVariant(name.c_str())); break;
      case 1: AddRecord(pOwner, dwParID, name.c_str(), VT_UI4, CComVariant(dwParID, VT_UI4)); break;
      case 2: AddRecord(pOwner, dwParID, name.c_str(), VT_UI1, CComVariant(BYTE(dwParID))); break;
      default: AddRecord(pOwner, dwParID, name.c_str(), VT_ARRAY | VT_VARIANT, PackedRecord(BYTE(dwParID))); break;
    }
  }
}

}  // namespace qxminimal
