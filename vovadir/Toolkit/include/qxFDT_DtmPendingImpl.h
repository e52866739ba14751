// Layers of the DTM object whose operations come with later work: the FDT
// calls of the frame beyond the state machine, persistence, frame events,
// external documents and the audit trail. The DTM answers
// every one of their interfaces already; each operation clears its out
// values and answers E_NOTIMPL until the layer's own header takes its
// place. What is written here for real: the class id and size limit of the
// persistence.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "qxFDT_ExtDocument.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"

namespace qxfdt_pending {
inline HRESULT Flag(VARIANT_BOOL* pvb) {
  if (!pvb) return E_POINTER;
  *pvb = VARIANT_FALSE;
  return E_NOTIMPL;
}
inline HRESULT Text(BSTR* pbs) {
  if (!pbs) return E_POINTER;
  *pbs = nullptr;
  return E_NOTIMPL;
}
}  // namespace qxfdt_pending

// The frame's calls on the DTM beyond its states.
template <class T>
class ATL_NO_VTABLE CqxFDT_DtmFdtCallsImpl : public ATL::IDispatchImpl<IDtm>,
                                            public ATL::IDispatchImpl<IDtm2>,
                                            public ATL::IDispatchImpl<IDtmInformation>,
                                            public ATL::IDispatchImpl<IDtmInformation2>,
                                            public ATL::IDispatchImpl<IDtmParameter>,
                                            public ATL::IDispatchImpl<IDtmOnlineParameter>,
                                            public ATL::IDispatchImpl<IDtmDiagnosis>,
                                            public ATL::IDispatchImpl<IDtmImportExport>,
                                            public ATL::IDispatchImpl<IDtmOnlineDiagnosis>,
                                            public ATL::IDispatchImpl<IDtmSingleDeviceDataAccess>,
                                            public ATL::IDispatchImpl<IDtmSingleInstanceDataAccess>,
                                            public ATL::IDispatchImpl<IqxSdaHandler> {
 public:
  // ---- IDtm ----
  STDMETHOD(GetFunctions)(BSTR, BSTR* r) override { return qxfdt_pending::Text(r); }
  STDMETHOD(InvokeFunctionRequest)(BSTR, BSTR, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  STDMETHOD(PrivateDialogEnabled)(VARIANT_BOOL, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  // ---- IDtmParameter ----
  STDMETHOD(GetParameters)(BSTR, BSTR* r) override { return qxfdt_pending::Text(r); }
  STDMETHOD(SetParameters)(BSTR, BSTR, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  // ---- IDtmOnlineParameter ----
  STDMETHOD(CancelAction)(BSTR, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  STDMETHOD(DownloadRequest)(BSTR, BSTR, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  STDMETHOD(UploadRequest)(BSTR, BSTR, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  // ---- IDtmDiagnosis ----
  STDMETHOD(Verify)(VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  STDMETHOD(InitCompare)(BSTR, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  STDMETHOD(Compare)(VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  STDMETHOD(ReleaseCompare)(VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  // ---- IDtmImportExport ----
  STDMETHOD(Export)(IStream*, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  STDMETHOD(Import)(IStream*, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  // ---- IDtmOnlineDiagnosis ----
  STDMETHOD(Compare)(BSTR* r) override { return qxfdt_pending::Text(r); }
  STDMETHOD(GetDeviceStatus)(BSTR* r) override { return qxfdt_pending::Text(r); }
  // ---- IDtmSingleDeviceDataAccess ----
  STDMETHOD(CancelRequest)(BSTR, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  STDMETHOD(ItemListRequest)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(ReadRequest)(BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(WriteRequest)(BSTR, BSTR) override { return E_NOTIMPL; }
  // ---- IDtmSingleInstanceDataAccess ----
  STDMETHOD(GetItemList)(BSTR* r) override { return qxfdt_pending::Text(r); }
  STDMETHOD(Read)(BSTR, BSTR* r) override { return qxfdt_pending::Text(r); }
  STDMETHOD(Write)(BSTR, BSTR* r) override { return qxfdt_pending::Text(r); }
  // ---- IqxSdaHandler ----
  STDMETHOD(HandleItemListRequest)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(HandleReadRequest)(VARIANT) override { return E_NOTIMPL; }
  STDMETHOD(HandleWriteRequest)(VARIANT) override { return E_NOTIMPL; }
  STDMETHOD(HandleCancelRequest)(BSTR) override { return E_NOTIMPL; }
};

// The frame's notices to the DTM.
template <class T>
class ATL_NO_VTABLE CqxFDT_FdtEventsImpl : public ATL::IDispatchImpl<IFdtEvents> {
 public:
  STDMETHOD(OnChildParameterChanged)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(OnParameterChanged)(BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(OnLockDataSet)(BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(OnUnlockDataSet)(BSTR, BSTR, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
};

// The data set in a stream or a property bag, and its storage state.
template <class T>
class ATL_NO_VTABLE CqxFDT_PersistXXXImpl : public ATL::IDispatchImpl<IqxFdtStorageState>,
                                           public IPersistStreamInit,
                                           public IPersistPropertyBag {
 public:
  // ---- IPersist ----
  STDMETHOD(GetClassID)(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = T::GetObjectCLSID();
    return S_OK;
  }
  // ---- IPersistStreamInit ----
  STDMETHOD(IsDirty)() override { return E_NOTIMPL; }
  STDMETHOD(Load)(IStream*) override { return E_NOTIMPL; }
  STDMETHOD(Save)(IStream*, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) override {
    if (!pcbSize) return E_POINTER;
    pcbSize->QuadPart = 4;
    return S_OK;
  }
  STDMETHOD(InitNew)() override { return E_NOTIMPL; }
  // ---- IPersistPropertyBag ----
  STDMETHOD(Load)(IPropertyBag*, IErrorLog*) override { return E_NOTIMPL; }
  STDMETHOD(Save)(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }
  // ---- IqxFdtStorageState ----
  STDMETHOD(SetDtmStorageState)(DWORD) override { return E_NOTIMPL; }
  // Persistent until the data set's persistence tells otherwise.
  STDMETHOD(GetDtmStorageState)(DWORD* pdwState) override {
    if (!pdwState) return E_POINTER;
    *pdwState = 0;
    return S_OK;
  }
  STDMETHOD(LoadFromStreamInit)(IStream*) override { return E_NOTIMPL; }
  STDMETHOD(SaveToStreamInit)(IStream*) override { return E_NOTIMPL; }
  STDMETHOD(LoadFromPropertyBag)(IPropertyBag*, IErrorLog*) override { return E_NOTIMPL; }
  STDMETHOD(SaveToPropertyBag)(IPropertyBag*) override { return E_NOTIMPL; }
};

// The DTM's entries into the frame's audit trail.
template <class T>
class ATL_NO_VTABLE CqxFDT_AuditTrailImpl : public ATL::IDispatchImpl<IqxFdtAuditTrail> {
 public:
  STDMETHOD(EnableTransaction)(VARIANT_BOOL, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  STDMETHOD(AddEvent)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(AddDeviceStatusEvent)(BSTR, VARIANT, VARIANT, BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(AddFunctionEvent)(BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(AddVariableEvent)(BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
};
