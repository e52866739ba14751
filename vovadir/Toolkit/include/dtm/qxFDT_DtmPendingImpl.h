// Layers of the DTM object whose operations come with later work: the FDT
// calls of the frame beyond the state machine, persistence, frame events,
// and external documents. The DTM answers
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
                                            public ATL::IDispatchImpl<IDtmOnlineDiagnosis> {
 public:
  // ---- IDtm ----
  STDMETHOD(GetFunctions)(BSTR, BSTR* r) override { return qxfdt_pending::Text(r); }
  STDMETHOD(InvokeFunctionRequest)(BSTR, BSTR, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  STDMETHOD(PrivateDialogEnabled)(VARIANT_BOOL, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  // ---- IDtmParameter ----
  STDMETHOD(GetParameters)(BSTR, BSTR* r) override { return qxfdt_pending::Text(r); }
  STDMETHOD(SetParameters)(BSTR, BSTR, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  // ---- IDtmImportExport ----
  STDMETHOD(Export)(IStream*, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
  STDMETHOD(Import)(IStream*, VARIANT_BOOL* r) override { return qxfdt_pending::Flag(r); }
};

// The frame's notices to the DTM; the DTM core serves them
// (qxFDT_DtmDataSetLock.h).
template <class T>
class ATL_NO_VTABLE CqxFDT_FdtEventsImpl : public ATL::IDispatchImpl<IFdtEvents> {};

