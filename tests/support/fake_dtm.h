// A fake DTM built on the DTM services: the thread manager with its thread
// object and the channel container are its real bases; what the DTM core
// would add (state, system tag, language, the frame's container, storage
// state, DtmMessage, the parameter handler's transfers and reads, the
// translation of toolkit messages, single-device data access) is played
// here, logged into a call log as "dtm", and switchable by the test.
//
// It serves the services exactly the operations the real DTM offers them,
// so the tests that drive it can later drive the real DTM as well.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "support/base_dtm_rest.h"
#include "support/translation_rest.h"
#include "frame/CallLog.h"
#include "kernel/sync.h"
#include "qxFDT_ChannelContainerImpl.h"
#include "qxFDT_DtmThreadImpl.h"
#include "qxfdt_xmlhandlerimpl.h"

namespace qxtest {

QX_DEFINE_GUID(CLSID_FakeDtm, "6D3E1C52-0B7A-4F4E-9C21-5A8E3D7F1B01");

class ATL_NO_VTABLE CFakeDtm : public CComObjectRootEx<CComMultiThreadModel>,
                               public ATL::IDispatchImpl<IqxFdtBaseDTM>,
                               public ATL::IDispatchImpl<IqxFdtDtmEvents>,
                               public ATL::IDispatchImpl<IqxFdtParameterHandler4>,
                               public ATL::IDispatchImpl<IqxFdtTranslation>,
                               public ATL::IDispatchImpl<IqxSdaHandler>,
                               public CqxFDT_ThreadManagerImpl<CFakeDtm>,
                               public CqxFDT_ChannelContainerImpl<CFakeDtm, &CLSID_FakeDtm>,
                               public CqxFDTXMLHandlerImpl<CFakeDtm> {
 public:
  typedef CqxFDT_DtmThreadImpl Thread;

  DECLARE_GET_CONTROLLING_UNKNOWN()
  BEGIN_COM_MAP(CFakeDtm)
    COM_INTERFACE_ENTRY(IqxFdtBaseDTM)
    COM_INTERFACE_ENTRY2(IDispatch, IqxFdtBaseDTM)
    COM_INTERFACE_ENTRY_FUNC(__uuidof(IqxFdtDtmEvents), offsetofclass(IqxFdtDtmEvents, _ComMapClass), &Lackable)
    COM_INTERFACE_ENTRY_FUNC(__uuidof(IqxFdtParameterHandler4), offsetofclass(IqxFdtParameterHandler4, _ComMapClass),
                             &Lackable)
    COM_INTERFACE_ENTRY_FUNC(__uuidof(IqxFdtTranslation), offsetofclass(IqxFdtTranslation, _ComMapClass), &Lackable)
    COM_INTERFACE_ENTRY_FUNC(__uuidof(IqxSdaHandler), offsetofclass(IqxSdaHandler, _ComMapClass), &Lackable)
    COM_INTERFACE_ENTRY(IDtmChannel)
    COM_INTERFACE_ENTRY_FUNC(__uuidof(IqxFdtChannelContainer4), offsetofclass(IqxFdtChannelContainer4, _ComMapClass),
                             &Lackable)
    COM_INTERFACE_ENTRY(IqxFdtChannelManagement)
    COM_INTERFACE_ENTRY(IqxFdtChannelPersist)
  END_COM_MAP()

  // A new fake DTM, its reference held by the caller.
  static CComPtr<IUnknown> Create(std::shared_ptr<qxframe::CCallLog> log, CFakeDtm** ppDtm) {
    CComObject<CFakeDtm>* pDtm = nullptr;
    CComPtr<IUnknown> spUnk;
    if (FAILED(CComObject<CFakeDtm>::CreateInstance(&pDtm))) return spUnk;
    pDtm->m_log = std::move(log);
    spUnk = pDtm->GetUnknown();
    *ppDtm = pDtm;
    return spUnk;
  }

  CFakeDtm() {
    m_hTransferGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hCancelled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hTransferEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~CFakeDtm() override {
    CloseHandle(m_hTransferGate);
    CloseHandle(m_hCancelled);
    CloseHandle(m_hTransferEntered);
  }

  // ---- what the container needs of the DTM ----
  static LPCWSTR GetInitialChannelName() { return s_pszInitialChannelName; }
  static const CLSID& GetInitialChannelClsid() { return *s_pInitialChannelClsid; }
  bool GetContainer(IUnknown** ppContainer) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_spFrameContainer) return false;
    *ppContainer = m_spFrameContainer;
    (*ppContainer)->AddRef();
    return true;
  }
  HRESULT SetStorageState(BOOL bDirty) {
    Log("SetStorageState", bDirty ? "TRUE" : "FALSE");
    return S_OK;
  }
  void OnError(LPCSTR, ...) {}
  EqxFdtFrameVersion GetFrameVersion() { return m_eFrameVersion; }
  std::atomic<EqxFdtFrameVersion> m_eFrameVersion{vsFDT_1_2};
  static const LPCWSTR* GetXmlSchemaTable() { return g_qxFDT_DtmSchemaTable; }

  // The channel a new data set starts with (tests choose it).
  static inline LPCWSTR s_pszInitialChannelName = L"FFH1Channel";
  static inline const CLSID* s_pInitialChannelClsid = &GUID_NULL;

  // ---- IqxFdtBaseDTM ----
  STDMETHOD(SetDTMState)(EqxFdtDtmState eState) override {
    EqxFdtDtmState eOld = m_eState.exchange(eState);
    Log("IqxFdtBaseDTM::SetDTMState", std::to_string(eState));
    if (eOld == eState) return S_OK;
    // What the DTM core does on a change of state.
    if (eState == dsONLINE) StartParameterUpdate();
    if (eOld == dsONLINE) StopParameterUpdate();
    if (!m_bStateEvents) return S_OK;
    if (eState == dsONLINE || eOld == dsONLINE) SendThreadEvent(teONLINE_STATE, CComVariant(eState == dsONLINE ? 1 : 0));
    static const std::map<EqxFdtDtmState, DWORD> kReached = {
        {dsRUNNING, 28}, {dsCONFIGURED, 29}, {dsCOMMUNICATIONSET, 30}, {dsONLINE, 31}, {dsDESTROYED, 32}};
    auto it = kReached.find(eState);
    if (it != kReached.end()) SendThreadEvent(it->second, CComVariant(static_cast<int>(eState)));
    return S_OK;
  }
  STDMETHOD(GetDTMState)(EqxFdtDtmState* peState) override {
    if (!peState) return E_POINTER;
    *peState = m_eState.load();
    return S_OK;
  }
  STDMETHOD(Broadcast)(VARIANT vId, VARIANT vData) override {
    return CqxFDT_ChannelContainerImpl::Broadcast(vId, vData);
  }
  STDMETHOD(GetCurLanguageId)(LONG* plLanguageId) override {
    if (!plLanguageId) return E_POINTER;
    *plLanguageId = m_lLanguageId.load();
    return S_OK;
  }
  STDMETHOD(GetSystemTag)(BSTR* pbsSystemTag) override {
    if (!pbsSystemTag) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    *pbsSystemTag = SysAllocString(m_systemTag.c_str());
    return S_OK;
  }
  STDMETHOD(OnDevParResponse)(VARIANT_BOOL, DWORD, VARIANT, BSTR) override { return E_NOTIMPL; }
  QXTEST_BASE_DTM_REST()
  STDMETHOD(FinalConstruct)() override { return S_OK; }

  // ---- IqxFdtDtmEvents ----
  STDMETHOD(DtmMessage)(VARIANT vId, VARIANT vData) override {
    Log("IqxFdtDtmEvents::DtmMessage", qxframe::Describe(vId) + "|" + qxframe::Describe(vData));
    std::function<void(const VARIANT&)> onMessage;
    {
      std::lock_guard<std::mutex> g(m_lock);
      onMessage = m_onDtmMessage;
    }
    if (onMessage) onMessage(vData);
    CComVariant vMessage;
    if (SUCCEEDED(VariantChangeType(&vMessage, &vId, 0, VT_UI4)) && vMessage.ulVal == 9)
      return SendThreadEvent(tePARAM_UPDATE_ANSWER, vData);
    return S_OK;
  }

  // ---- IqxFdtParameterHandler4: transfers, cancel, online reads ----
  STDMETHOD(UploadDeviceParameter)(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess) override {
    Log("IqxFdtParameterHandler4::UploadDeviceParameter", qxframe::Narrow(bsInvokeId));
    return Transfer(pvbSuccess);
  }
  STDMETHOD(DownloadDeviceParameter)(LONG, VARIANT_BOOL* pvbSuccess) override {
    Log("IqxFdtParameterHandler4::DownloadDeviceParameter", "");
    return Transfer(pvbSuccess);
  }
  STDMETHOD(CancelRequestDeviceParameter)(VARIANT_BOOL* pvbSuccess) override {
    if (!pvbSuccess) return E_POINTER;
    *pvbSuccess = m_bCancelAnswer ? VARIANT_TRUE : VARIANT_FALSE;
    Log("IqxFdtParameterHandler4::CancelRequestDeviceParameter", m_bCancelAnswer ? "TRUE" : "FALSE");
    if (m_bCancelAnswer) SetEvent(m_hCancelled);
    return S_OK;
  }
  STDMETHOD(ReadDeviceParameter)(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override {
    if (!pvbSuccess) return E_POINTER;
    Log("IqxFdtParameterHandler4::ReadDeviceParameter", qxframe::Describe(vParID));
    std::function<void(DWORD)> onRead;
    {
      std::lock_guard<std::mutex> g(m_lock);
      onRead = m_onRead;
    }
    if (onRead && vParID.vt == VT_UI4) onRead(vParID.ulVal);
    *pvbSuccess = m_bAcceptReads ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHOD(WriteDeviceParameter)(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(GetParameterInfo)(VARIANT, VARIANT*, BSTR*, VARTYPE*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(OnDevParResponse)(VARIANT_BOOL, VARIANT, VARIANT, BSTR) override { return E_NOTIMPL; }
  STDMETHOD(GetParamAddress)(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(PutParameterInfo)(VARIANT, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(GetParameterValue)(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(SetParameterValue)(VARIANT, VARIANT) override { return E_NOTIMPL; }
  STDMETHOD(PutParameterAddress)(VARIANT, VARIANT) override { return E_NOTIMPL; }
  STDMETHOD(GetParameterMode)(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(InitNewParameterHandler)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(LoadParameterHandler)(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SaveParameterHandler)(IUnknown*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(BlockingReadDeviceParameter)(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(BlockingWriteDeviceParameter)(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }

  // ---- IqxFdtTranslation ----
  STDMETHOD(Translate)(BSTR bsXPath, BSTR* pbsText, VARIANT_BOOL* pvbTranslated) override {
    if (!pbsText || !pvbTranslated) return E_POINTER;
    *pvbTranslated = VARIANT_FALSE;
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_texts.find(bsXPath ? bsXPath : L"");
    if (it == m_texts.end()) return S_OK;
    *pbsText = SysAllocString(it->second.c_str());
    *pvbTranslated = VARIANT_TRUE;
    return S_OK;
  }
  QXTEST_TRANSLATION_REST()

  // ---- IqxSdaHandler ----
  STDMETHOD(HandleItemListRequest)(BSTR bsInvokeId) override {
    Log("IqxSdaHandler::HandleItemListRequest", qxframe::Narrow(bsInvokeId));
    return S_OK;
  }
  STDMETHOD(HandleReadRequest)(VARIANT vRequest) override {
    Log("IqxSdaHandler::HandleReadRequest", qxframe::Describe(vRequest));
    return S_OK;
  }
  STDMETHOD(HandleWriteRequest)(VARIANT vRequest) override {
    Log("IqxSdaHandler::HandleWriteRequest", qxframe::Describe(vRequest));
    return S_OK;
  }
  STDMETHOD(HandleCancelRequest)(BSTR bsInvokeId) override {
    Log("IqxSdaHandler::HandleCancelRequest", qxframe::Narrow(bsInvokeId));
    return S_OK;
  }

  // ---- switches and views for the test ----
  Thread& DtmThread() { return m_DtmThread; }
  void SetState(EqxFdtDtmState eState) { m_eState = eState; }
  EqxFdtDtmState State() const { return m_eState.load(); }
  void SetSystemTag(const std::wstring& tag) {
    std::lock_guard<std::mutex> g(m_lock);
    m_systemTag = tag;
  }
  void SetLanguageId(LONG lLanguageId) { m_lLanguageId = lLanguageId; }
  void SetFrameContainer(IUnknown* pContainer) {
    std::lock_guard<std::mutex> g(m_lock);
    m_spFrameContainer = pContainer;
  }
  // The text Translate finds at the XPath; an empty one removes it.
  void SetText(const std::wstring& xpath, const std::wstring& text) {
    std::lock_guard<std::mutex> g(m_lock);
    if (text.empty())
      m_texts.erase(xpath);
    else
      m_texts[xpath] = text;
  }
  void Lack(REFIID iid, bool bLack = true) {
    std::lock_guard<std::mutex> g(m_lock);
    if (bLack)
      m_lacking.insert(iid);
    else
      m_lacking.erase(iid);
  }
  // Runs inside every DtmMessage with its data, on the calling thread.
  void OnDtmMessage(std::function<void(const VARIANT&)> onMessage) {
    std::lock_guard<std::mutex> g(m_lock);
    m_onDtmMessage = std::move(onMessage);
  }
  void OnRead(std::function<void(DWORD)> onRead) {
    std::lock_guard<std::mutex> g(m_lock);
    m_onRead = std::move(onRead);
  }
  // A held transfer waits for ReleaseTransfer, or (unless cancels are
  // ignored) for an accepted cancel, at most dwHoldMs.
  void HoldTransfers(bool bHold, DWORD dwHoldMs = 10000) {
    m_bHoldTransfer = bHold;
    m_dwHoldMs = dwHoldMs;
  }
  void ReleaseTransfer() { SetEvent(m_hTransferGate); }
  bool WaitTransferEntered(DWORD dwTimeoutMs) { return WaitForSingleObject(m_hTransferEntered, dwTimeoutMs) == WAIT_OBJECT_0; }
  void ResetTransferEntered() { ResetEvent(m_hTransferEntered); }

  std::atomic<HRESULT> m_hrTransfer{S_OK};
  std::atomic<bool> m_bTransferSuccess{true};
  std::atomic<bool> m_bCancelAnswer{true};
  std::atomic<bool> m_bIgnoreCancel{false};
  std::atomic<bool> m_bAcceptReads{true};
  std::atomic<bool> m_bStateEvents{true};

 private:
  static HRESULT WINAPI Lackable(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR dw) {
    auto* self = static_cast<CFakeDtm*>(pv);
    {
      std::lock_guard<std::mutex> g(self->m_lock);
      if (self->m_lacking.count(riid)) return E_NOINTERFACE;
    }
    auto* pUnk = reinterpret_cast<IUnknown*>(reinterpret_cast<DWORD_PTR>(pv) + dw);
    pUnk->AddRef();
    *ppv = pUnk;
    return S_OK;
  }

  HRESULT Transfer(VARIANT_BOOL* pvbSuccess) {
    if (!pvbSuccess) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    // A new transfer drops an old cancel, as the parameter handler does.
    ResetEvent(m_hCancelled);
    SetEvent(m_hTransferEntered);
    if (m_bHoldTransfer) {
      HANDLE ahWait[2] = {m_hTransferGate, m_hCancelled};
      DWORD dwWait = WaitForMultipleObjects(m_bIgnoreCancel ? 1 : 2, ahWait, FALSE, m_dwHoldMs);
      if (dwWait == WAIT_OBJECT_0 + 1) {
        Log("TransferEnded", "ABORT");
        return E_ABORT;
      }
    }
    *pvbSuccess = m_bTransferSuccess ? VARIANT_TRUE : VARIANT_FALSE;
    Log("TransferEnded", *pvbSuccess ? "TRUE" : "FALSE");
    return m_hrTransfer.load();
  }

  void Log(const std::string& what, const std::string& args) {
    if (!m_log) return;
    qxframe::SCallEntry entry;
    entry.who = "dtm";
    entry.what = what;
    entry.args = args;
    entry.dwCallerThread = entry.dwRunThread = GetCurrentThreadId();
    unsigned nSeq = m_log->Begin(entry);
    m_log->Finish(nSeq, S_OK, "");
  }

  std::shared_ptr<qxframe::CCallLog> m_log;
  mutable std::mutex m_lock;
  std::atomic<EqxFdtDtmState> m_eState{dsNOTHING};
  std::atomic<LONG> m_lLanguageId{1033};
  std::wstring m_systemTag = L"DTM-1";
  CComPtr<IUnknown> m_spFrameContainer;
  std::map<std::wstring, std::wstring> m_texts;
  std::set<GUID, GuidLess> m_lacking;
  std::function<void(DWORD)> m_onRead;
  std::function<void(const VARIANT&)> m_onDtmMessage;
  std::atomic<bool> m_bHoldTransfer{false};
  std::atomic<DWORD> m_dwHoldMs{10000};
  HANDLE m_hTransferGate = nullptr;
  HANDLE m_hCancelled = nullptr;
  HANDLE m_hTransferEntered = nullptr;
};

}  // namespace qxtest
