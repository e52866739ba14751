// Arbitrary request documents of a device DTM through the channel's own
// entry points, with its schema cache loaded and its worker running. The
// first byte picks the entry (connect, transaction, disconnect, abort), the
// rest is the document as UTF-8. A request is queued (S_OK, flag TRUE) or
// refused (S_FALSE, flag FALSE); nothing else, and never a crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FFH1Channel.h"
#include "frame/DtmStub.h"
#include "fuzz_harness.h"
#include "support/base_dtm_rest.h"
#include "support/build_paths.h"

namespace {

using qxfuzz::Check;

// The one connection the documents may name, with an FMS association.
const wchar_t kCommRef[] = L"00000000-0000-4000-8000-000000000001";
const wchar_t kInvokeId[] = L"11111111-2222-4333-8444-555555555555";

// The channel's owner and the frame's container, as far as the channel asks.
class CFuzzPeers : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                   public qxframe::CDtmStub,
                   public ATL::IDispatchImpl<IqxFdtBaseDTM>,
                   public ATL::IDispatchImpl<IFdtContainer>,
                   public ATL::IDispatchImpl<IFdtCommunicationEvents> {
 public:
  BEGIN_COM_MAP(CFuzzPeers)
    COM_INTERFACE_ENTRY(IDtm)
    COM_INTERFACE_ENTRY(IqxFdtBaseDTM)
    COM_INTERFACE_ENTRY(IFdtContainer)
    COM_INTERFACE_ENTRY(IFdtCommunicationEvents)
  END_COM_MAP()
  STDMETHOD(SetDTMState)(EqxFdtDtmState) override { return S_OK; }
  STDMETHOD(GetDTMState)(EqxFdtDtmState* peState) override {
    *peState = dsONLINE;
    return S_OK;
  }
  STDMETHOD(Broadcast)(VARIANT, VARIANT) override { return E_NOTIMPL; }
  STDMETHOD(GetCurLanguageId)(LONG*) override { return E_NOTIMPL; }
  STDMETHOD(GetSystemTag)(BSTR* pbsSystemTag) override {
    *pbsSystemTag = SysAllocString(L"DTM");
    return S_OK;
  }
  STDMETHOD(OnDevParResponse)(VARIANT_BOOL, DWORD, VARIANT, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(SaveRequest)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(LockDataSet)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(UnlockDataSet)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(GetXmlSchemaPath)(BSTR* pbsPath) override {
    *pbsPath = SysAllocString(qx::Utf8ToWide(qxtest::SourceDir() + "/tests/schemas").c_str());
    return S_OK;
  }
  STDMETHOD(OnAbort)(BSTR) override { return S_OK; }
  STDMETHOD(OnConnectResponse)(BSTR, BSTR) override { return S_OK; }
  STDMETHOD(OnDisconnectResponse)(BSTR, BSTR) override { return S_OK; }
  STDMETHOD(OnTransactionResponse)(BSTR, BSTR) override { return S_OK; }
  using qxframe::CDtmStub::Config;  // the frame's, beside the DTM core's
  QXTEST_BASE_DTM_REST()
  STDMETHOD(FinalConstruct)() override { return S_OK; }
  STDMETHOD_(IUnknown*, GetControllingUnknown)() override { return static_cast<IqxFdtBaseDTM*>(this); }
};

// The worker's side stands still: the interface opens without a driver and
// queued requests end unanswered; only the entry points are under test.
class CIdleWork : public IFFH1ChannelWork {
 public:
  HRESULT InitializeInterface(CFFH1Channel&) override { return S_OK; }
  HRESULT UninitializeInterface(CFFH1Channel&) override { return S_OK; }
  HRESULT HandleRequest(CFFH1Channel&, UINT, baseRequestInfo*, IFdtCommunicationEvents*) override { return S_OK; }
  HRESULT HandleScanRequest(CFFH1Channel&, UINT, baseRequestInfo*, IDtmEvents*) override { return S_OK; }
};

struct SWorld {
  CComPtr<IUnknown> spPeers;
  CComPtr<IFdtCommunication> spChannel;
  CComPtr<IFdtCommunicationEvents> spCallback;
};

// One channel for the run, bound, enabled and holding one connection.
SWorld& World() {
  static SWorld* s_world = [] {
    qxfuzz::UseEmptyRegistry("/tmp/qxfuzz-channel-XXXXXX");
    auto* world = new SWorld;
    ATL::CComObject<CFuzzPeers>* pPeers = nullptr;
    ATL::CComObject<CFuzzPeers>::CreateInstance(&pPeers);
    world->spPeers = static_cast<IDtm*>(pPeers);
    world->spCallback = static_cast<IFdtCommunicationEvents*>(pPeers);
    ATL::CComObject<CFFH1Channel>* pChannel = nullptr;
    ATL::CComObject<CFFH1Channel>::CreateInstance(&pChannel);
    world->spChannel = static_cast<IFdtCommunication*>(pChannel);
    Check(pChannel->SetDtm(world->spPeers) == S_OK);
    Check(pChannel->SetContainer(world->spPeers) == S_OK);
    pChannel->SetWork(std::make_shared<CIdleWork>());
    Check(pChannel->EnableCommunication() == S_OK);
    auto* pConnection = new CFFH1ChannelConnection;
    pConnection->m_bsCommReference = kCommRef;
    Check(pChannel->InsertConnection(pConnection) == 0);
    pChannel->AddFmsConnection(1, CComBSTR(kCommRef), pConnection);
    pConnection->Release();
    return world;
  }();
  return *s_world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  SWorld& world = World();
  CComBSTR bsDoc(qx::Utf8ToWide(std::string(reinterpret_cast<const char*>(data) + 1, size - 1)).c_str());
  CComBSTR bsInvokeId(kInvokeId);
  VARIANT_BOOL vbQueued = VARIANT_FALSE;
  HRESULT hr = E_UNEXPECTED;
  switch (data[0] % 4) {
    case 0:
      hr = world.spChannel->ConnectRequest(world.spCallback, bsInvokeId, CComBSTR(QXFDT_PROTOCOL_FF_H1_TEXT), bsDoc,
                                           &vbQueued);
      break;
    case 1:
      hr = world.spChannel->TransactionRequest(bsInvokeId, bsDoc, &vbQueued);
      break;
    case 2:
      hr = world.spChannel->DisconnectRequest(bsInvokeId, bsDoc, &vbQueued);
      break;
    case 3:
      hr = world.spChannel->Abort(bsDoc);
      vbQueued = hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
      break;
  }
  Check(hr == S_OK || hr == S_FALSE);
  Check((hr == S_OK) == (vbQueued == VARIANT_TRUE));
  return 0;
}
