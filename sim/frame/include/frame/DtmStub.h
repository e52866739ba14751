// IDtm answering E_NOTIMPL throughout, for peers that play a DTM only as far
// as a channel asks (its other interfaces are theirs to serve).
#pragma once

#include "atl/atlcom.h"
#include "qxFDT_FdtInterfaces.h"

namespace qxframe {

class ATL_NO_VTABLE CDtmStub : public ATL::IDispatchImpl<IDtm> {
 public:
  STDMETHOD(Environment)(BSTR, IFdtContainer*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(InitNew)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(Config)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SetCommunication)(IFdtCommunication*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(PrepareToRelease)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(PrepareToReleaseCommunication)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(ReleaseCommunication)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(PrepareToDelete)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SetLanguage)(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(GetFunctions)(BSTR, BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(InvokeFunctionRequest)(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(PrivateDialogEnabled)(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

}  // namespace qxframe
