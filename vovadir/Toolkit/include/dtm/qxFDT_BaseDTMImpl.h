// CqxFDT_BaseDTMImpl<T, pclsid, TThread>: the DTM object's core, the layer
// every FDT DTM of the toolkit is built on. It serves the DTM's primary
// interface IqxFdtBaseDTM and its message entry IqxFdtDtmEvents, keeps the
// DTM state with its side effects, and carries the parameter handler, the
// XML handler and the DTM thread. The final class T adds the translation,
// the function container, the channel container and the audit trail, and
// lists the interfaces QueryInterface answers.
//
// Threads: the frame calls on its apartment thread; the DTM thread, the
// channels' workers and the short worker threads reach the same object
// through marshalled pointers, which here are the object itself. So every
// member shared between them is atomic or has a lock: the state changes are
// serialised by one lock, the frame's pointers and texts by another, the
// collected error texts by a third.
//
// The bodies live in one header per area: qxFDT_DtmStates.h (the state
// machine), qxFDT_DtmMessages.h (DtmMessage and the notifications).
#pragma once

#include <atomic>
#include <cstdarg>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "kernel/resources.h"
#include "kernel/sync.h"
#include "qxFDT_PersistXXXImpl.h"
#include "qxFDT_DtmThreadImpl.h"
#include "qxFDT_DtmWorkers.h"
#include "qxFDT_ExtDocument.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_OwnerParameters.h"
#include "qxFDT_ParameterHandlerImpl.h"
#include "qxFDT_RefreshLists.h"
#include "qxFDT_Trace.h"
#include "qxfdt_xmlhandlerimpl.h"

// State-reached ids of DtmMessage, and the thread events that carry them.
#define DTMEVENT_STATEREACHED_RUNNING 64u
#define DTMEVENT_STATEREACHED_CONFIGURED 65u
#define DTMEVENT_STATEREACHED_COMMUNICATIONSET 66u
#define DTMEVENT_STATEREACHED_ONLINE 67u
#define DTMEVENT_STATEREACHED_DESTROYED 68u
#define DTMEVENT_THREAD_OFFSET 36u

// Thread events the DTM core sends.
#define QXFDT_THREAD_EVENT_DEVICE_ANSWER 9u
#define QXFDT_THREAD_EVENT_ERROR 17u
#define QXFDT_THREAD_EVENT_RELAY_18 18u
#define QXFDT_THREAD_EVENT_ONLINE_STATE 21u
#define QXFDT_THREAD_EVENT_CONTROL_CLOSED 22u
#define QXFDT_THREAD_EVENT_STATE_DOCUMENT 33u

// Channel and ActiveX message ids of the DTM core.
#define QXFDT_MSG_LANGUAGE 9984u
#define QXFDT_AXMSG_USER_LEVEL 9988u
#define QXFDT_AXMSG_DATASET_STATE 9999u

#define QXFDT_DEFAULT_LANGUAGE 0x400
#define QXFDT_TRANSITION_WAIT 60000u
#define QXFDT_CONTROL_CLOSE_WAIT 500u
// How long a progress report that the frame may not skip waits for the last one.
#define QXFDT_PROGRESS_WAIT 200u
// The frame user's levels; writing needs more than an observer.
#define FUR_OBSERVER 1u
#define FUR_OPERATOR 2u
#define FUR_MAINTENANCE 4u
#define FUR_PLANNING_ENGINEER 8u
// Bit of a parameter's status: the user may write it.
#define PS_USER_WRITABLE 0x0001u
// Longest error text, in bytes.
#define QXFDT_ERROR_TEXT_MAX 4095u

// The parameters as items for the frame (needs the user levels above).
#include "qxFDT_DtmItemAccess.h"

template <class T, const CLSID* pclsid, class TThread>
class ATL_NO_VTABLE CqxFDT_BaseDTMImpl : public ATL::IDispatchImpl<IqxFdtBaseDTM>,
                                        public ATL::IDispatchImpl<IqxFdtDtmEvents>,
                                        public ATL::IDispatchImpl<IDtm>,
                                        public ATL::IDispatchImpl<IDtm2>,
                                        public ATL::IDispatchImpl<IDtmInformation>,
                                        public ATL::IDispatchImpl<IDtmInformation2>,
                                        public ATL::IDispatchImpl<IDtmParameter>,
                                        public ATL::IDispatchImpl<IDtmOnlineParameter>,
                                        public ATL::IDispatchImpl<IDtmDiagnosis>,
                                        public ATL::IDispatchImpl<IDtmImportExport>,
                                        public ATL::IDispatchImpl<IDtmOnlineDiagnosis>,
                                        public CqxFDT_DtmItemAccessImpl<T>,
                                        public CqxFDTXMLHandlerImpl<T>,
                                        public ATL::IDispatchImpl<IFdtEvents>,
                                        public CqxFDT_ParameterHandlerImpl<T>,
                                        public CqxFDT_PersistXXXImpl<T>,
                                        public CqxFDT_ExtDocumentMgr<T>,
                                        public CqxFDT_ThreadManagerImpl<T, TThread> {
 public:
  using Handler = CqxFDT_ParameterHandlerImpl<T>;
  using ThreadManager = CqxFDT_ThreadManagerImpl<T, TThread>;

  CqxFDT_BaseDTMImpl();
  ~CqxFDT_BaseDTMImpl() override;

  // ---- IqxFdtBaseDTM ----
  STDMETHOD(SetDTMState)(EqxFdtDtmState eState) override;
  STDMETHOD(GetDTMState)(EqxFdtDtmState* peState) override;
  STDMETHOD(Broadcast)(VARIANT vId, VARIANT vData) override;
  STDMETHOD(GetCurLanguageId)(LONG* plLanguageId) override;
  STDMETHOD(GetSystemTag)(BSTR* pbsSystemTag) override;
  STDMETHOD(OnDevParResponse)(VARIANT_BOOL vbSuccess, DWORD dwParID, VARIANT vValue, BSTR bsErrorText) override;
  STDMETHOD(EnvPart1)(BSTR bsSystemTag, IUnknown* pContainer) override;
  STDMETHOD(EnvPart2)(IUnknown* pContainer) override;
  STDMETHOD(GetResourceText)(LPCWSTR pszTextOrId, BSTR* pbsText) override;
  STDMETHOD(DtmStateTransitionEvent)(EqxFdtDtmState eNewState, EqxFdtDtmState ePreviousState) override;
  STDMETHOD(EnableAuditTransaction)(VARIANT vEnable) override;
  STDMETHOD(UploadAllFromDevice)(VARIANT vData) override;
  STDMETHOD(LockDataSet)(BOOL bCount) override;
  STDMETHOD(UnlockDataSet)() override;
  STDMETHOD(DoPendingUnlock)() override;
  STDMETHOD(UpdateDTMState)() override;
  STDMETHOD(CompareAllParameters)(BSTR* pbsErrorDocument, VARIANT_BOOL* pvbEqual) override;
  STDMETHOD(Config)(BSTR bsUserInfo) override;
  STDMETHOD(InitAlternativeParamLists)(VARIANT, VARIANT, VARIANT) override { return E_POINTER; }
  STDMETHOD(InitializeDeviceType)(BOOL bExisting) override;
  STDMETHOD(UnInitializeDeviceType)() override;
  STDMETHOD_(BOOL, CheckDeviceType)(IXMLDOMDocument* pInitDoc) override;
  STDMETHOD(DecodeDeviceTypeString)(BSTR) override { return S_OK; }
  STDMETHOD_(BSTR, EncodeDeviceTypeString)() override;
  STDMETHOD(InitializeChannels)() override { return CallChannelContainer(true); }
  STDMETHOD(UnInitializeChannels)() override { return CallChannelContainer(false); }
  STDMETHOD(OnChannelsInitialized)() override { return S_OK; }
  STDMETHOD(OnChannelsReleased)() override { return S_OK; }
  STDMETHOD(ImportExportedVariables)(IXMLDOMDocument* pDocument) override;
  STDMETHOD(CheckDataSetId)(IStream*) override { return E_NOTIMPL; }
  STDMETHOD(FinalConstruct)() override;
  STDMETHOD(OnConstructed)() override { return S_OK; }

  // ---- IDtm, IDtm2 (qxFDT_DtmLifeCycle.h) ----
  STDMETHOD(Environment)(BSTR bsSystemTag, IFdtContainer* pContainer, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(Environment2)(BSTR bsSystemTag, BSTR bsFrameInfo, IFdtContainer* pContainer,
                          VARIANT_BOOL* pvbResult) override;
  STDMETHOD(InitNew)(BSTR bsDeviceType, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(Config)(BSTR bsUserInfo, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(SetCommunication)(IFdtCommunication* pCommunication, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(ReleaseCommunication)(VARIANT_BOOL* pvbResult) override;
  STDMETHOD(PrepareToReleaseCommunication)(VARIANT_BOOL* pvbResult) override;
  STDMETHOD(PrepareToRelease)(VARIANT_BOOL* pvbResult) override;
  STDMETHOD(PrepareToDelete)(VARIANT_BOOL* pvbResult) override;
  STDMETHOD(SetLanguage)(LONG lLanguageId, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(SetSystemGuiLabel)(BSTR bsSystemGuiLabel, VARIANT_BOOL* pbResult) override;

  // ---- IDtm: functions and private dialogs (qxFDT_DtmFunctions.h) ----
  STDMETHOD(GetFunctions)(BSTR bsOperationState, BSTR* pbsResult) override;
  STDMETHOD(InvokeFunctionRequest)(BSTR bsInvokeId, BSTR bsFunctionCall, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(PrivateDialogEnabled)(VARIANT_BOOL vbEnable, VARIANT_BOOL* pvbResult) override;
  // A device DTM was added below the DTM's channel: the DTM-address page
  // opens for it.
  HRESULT OnDeviceDtmAdded(BSTR bsSystemTag);
  // Whether another client holds the data set (the frame's lock notices);
  // the final class may hide it.
  bool IsDataSetLockedByOtherClient() { return m_bDataSetLockedByOther; }
  // TRUE only after PrivateDialogEnabled with VARIANT_TRUE.
  std::atomic<BOOL> m_bPrivateDialogEnabled{FALSE};

  // Hooks the final class may hide: its channels' connections released
  // before the communication goes, and its open user interfaces closed.
  BOOL ReleaseChannels() { return TRUE; }
  HRESULT CloseOpenUserInterfaces(VARIANT_BOOL* pvbAllClosed) {
    if (pvbAllClosed) *pvbAllClosed = VARIANT_FALSE;
    return E_NOTIMPL;
  }

  // ---- IqxFdtDtmEvents ----
  STDMETHOD(DtmMessage)(VARIANT vId, VARIANT vData) override;

  // ---- IDtmParameter, IDtmImportExport (qxFDT_DtmParameters.h) ----
  STDMETHOD(GetParameters)(BSTR bsParameterPath, BSTR* pbsXmlDocument) override;
  STDMETHOD(SetParameters)(BSTR bsParameterPath, BSTR bsXmlDocument, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(Export)(IStream* pStream, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(Import)(IStream* pStream, VARIANT_BOOL* pvbResult) override;
  // No parameter-list service: only a comparison already decided passes.
  virtual HRESULT CompareParListParameters(VARIANT vParList, BSTR* pbsErrorDocument, VARIANT_BOOL* pvbEqual);

  // IParameterHandler4 and the DTM both have OnDevParResponse.
  using Handler::OnDevParResponse;

  // ---- IDtmOnlineParameter (qxFDT_DtmOnlineParameter.h) ----
  STDMETHOD(CancelAction)(BSTR bsInvokeId, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(DownloadRequest)(BSTR bsInvokeId, BSTR bsParameterPath, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(UploadRequest)(BSTR bsInvokeId, BSTR bsParameterPath, VARIANT_BOOL* pvbResult) override;
  // The upload (3) or download (4) job for the DTM thread.
  HRESULT SendOnlineParamInfo(DWORD dwEvent, BSTR bsInvokeId, BSTR bsParameterPath);
  // Any packed record as a thread event.
  HRESULT SendPackedThreadEvent(DWORD dwEvent, CqxVAPacker& record);

  // ---- going online on demand (qxFDT_DtmGoOnline.h) ----
  HRESULT RunGoOnlineJob();
  HRESULT GoOnlineAndSettle(EqxFdtDtmState* peState);

  // ---- IDtmDiagnosis, IDtmOnlineDiagnosis (qxFDT_DtmDiagnosis.h) ----
  STDMETHOD(Verify)(VARIANT_BOOL* pvbResult) override;
  STDMETHOD(InitCompare)(BSTR bsSystemTag, VARIANT_BOOL* pvbResult) override;
  STDMETHOD(Compare)(VARIANT_BOOL* pvbResult) override;
  STDMETHOD(ReleaseCompare)(VARIANT_BOOL* pvbResult) override;
  STDMETHOD(Compare)(BSTR* pbsResult) override;
  STDMETHOD(GetDeviceStatus)(BSTR* pbsResult) override;
  HRESULT DtmDiagnosisVerify(VARIANT_BOOL* pvbResult);
  HRESULT InternalGetDeviceStatus(LONG* peStatusFlag);
  // The offline comparison, used on the frame's thread.
  std::atomic<bool> m_bCompareActive{false};
  std::atomic<bool> m_bCompareBusy{false};
  CComBSTR m_bsCompareSystemTag;
  CComPtr<IqxFdtParameterInfo> m_spCompareDtmParamInfo;
  // The parameters the online comparison is limited to (empty: all).
  CComVariant m_vCompareParList;

  // ---- notifications ----
  // Formats an error text (printf rules, cut at 4095 bytes) for the frame:
  // kept until the DTM first runs, then sent through the DTM thread.
  void OnError(LPCSTR lpszFormat, ...);
  // A whole text, never used as a format.
  void ReportErrorText(const std::string& text);
  HRESULT SendProgress(BSTR bsText, short nPercent, VARIANT_BOOL vbShow);
  HRESULT OnStateReachedMessage(DWORD dwEvent);
  // Runs the worker on a thread of its own; the worker is the thread's on
  // success and stays the caller's on failure.
  HRESULT ExecuteWorkerThread(CWorker* pWorker);
  // An entry of the audit trail for a function: the event text ("Function
  // started", "Function finished", or null) and the function's name.
  // Always S_OK (qxFDT_DtmAuditEvents.h).
  HRESULT SendFunctionEvent(LPCSTR lpszFunctionName, LPCSTR lpszEventText);

  // ---- hooks of the parameter handler ----
  // An entry of the audit trail for a changed value; the extra text is a
  // narrow descriptor or null (qxFDT_DtmAuditEvents.h).
  HRESULT SendVariableEvent(LPCSTR lpszVariableName, VARIANT vFrom, VARIANT vTo, void* pExtraText = nullptr);

  // ---- the data set (qxFDT_DtmDataSet.h) ----
  HRESULT InitNewDtm(VARIANT_BOOL* pvbSuccess);
  HRESULT LoadDtm(IStream* pStm, VARIANT_BOOL* pvbSuccess);
  HRESULT SaveDtm(IStream* pStm, VARIANT_BOOL* pvbSuccess);
  // The whole data set into *pLoaded, the DTM untouched; then taken at once.
  HRESULT ReadDataSet(IStream* pStm, SqxFDT_LoadedDataSet* pLoaded);
  void CommitDataSet(SqxFDT_LoadedDataSet& loaded);
  HRESULT CheckDataSetFormat(IStream* pStm);
  HRESULT GetFormatVersionString(BSTR* pbsFormatVersion);
  HRESULT AnalyzeFormatVersionString(BSTR bsFormatVersion);
  HRESULT GetDtmFormatInfo(DWORD* pdwInfo) {
    QXFDT_CHECK(pdwInfo, E_POINTER);
    return S_OK;
  }
  HRESULT AnalyzeDtmFormatInfo(DWORD) { return S_OK; }
  EqxFdtFrameVersion GetFrameVersion() { return m_vsFdtFrameVersion; }

  // ---- the data-set lock and the frame's notices (qxFDT_DtmDataSetLock.h) ----
  HRESULT LockDataSetForFunction();
  HRESULT UnlockDataSetForFunction();
  void ReleaseDataSetLock();
  HRESULT SendEditable(bool bEditable);
  STDMETHOD(OnChildParameterChanged)(BSTR bsSystemTag) override;
  STDMETHOD(OnParameterChanged)(BSTR bsSystemTag, BSTR bsDocument) override;
  STDMETHOD(OnLockDataSet)(BSTR bsSystemTag, BSTR bsUserName) override;
  STDMETHOD(OnUnlockDataSet)(BSTR bsSystemTag, BSTR bsUserName, VARIANT_BOOL* result) override;
  std::atomic<DWORD> m_dwDatasetLockCount{0};
  std::atomic<DWORD> m_dwFunctionLockCount{0};
  std::atomic<bool> m_bDataSetLockedByOther{false};
  std::atomic<bool> m_bUnlockPending{false};

  void JoinWorkerThreads() { m_WorkerThreads.JoinAll(); }

  // ---- toolkit messages, user level, operation phase (qxFDT_DtmUserLevel.h) ----
  // The message in the current language, else the built-in English text;
  // an unknown id gives a null text and S_OK.
  HRESULT TranslateBaseDtmMessage(DWORD dwMessageId, BSTR* pbsMessage);
  // Takes the frame's user-level word (VT_BSTR) and sets every parameter's
  // write bit from its definition and the level; tells channels and controls.
  HRESULT CheckUserLevel(VARIANT vUserLevel);
  HRESULT CheckOperationPhase(VARIANT vOpPhase);
  // The current UTC time as "YYYY-MM-DDThh:mm:ss".
  static CComBSTR GetFormattedTimeStamp();
  static CComBSTR FormatTimeStamp(const std::tm& utc);
  std::atomic<DWORD> m_dwUserLevel{FUR_OBSERVER};
  std::atomic<DWORD> m_dwOperationPhase{0};

  // ---- members of outside use ----
  // The frame's container, with a reference added; false when there is none.
  bool GetContainer(IUnknown** ppContainer);
  IUnknown* GetControllingUnknownNoAddRef() { return static_cast<T*>(this)->GetControllingUnknown(); }
  // The frame's container (null before the environment) and the system tag.
  CComPtr<IFdtContainer> FrameContainer(CComBSTR& bsSystemTag);

  std::atomic<EqxFdtDtmState> m_eDtmState{dsNOTHING};
  std::atomic<EqxFdtFrameVersion> m_vsFdtFrameVersion{vsFDT_1_2};
  std::atomic<bool> m_bReleasing{false};
  std::atomic<bool> m_bStoredData{false};
  std::atomic<bool> m_bDataSetLocked{false};
  // Signalled in dsCOMMUNICATIONSET and dsONLINE, reset while going online
  // or offline; what operations that need the device wait for.
  HANDLE m_hTransitionEvent = nullptr;
  DWORD m_dwTransitionWait = QXFDT_TRANSITION_WAIT;
  DWORD m_dwTransitionReserve = 1000;
  // How long SetCommunication waits for the go-online job, and each round of
  // PrepareToRelease's wait for open controls to close (ms).
  DWORD m_dwOnlineWait = QXFDT_TRANSITION_WAIT;
  DWORD m_dwControlCloseWait = QXFDT_CONTROL_CLOSE_WAIT;
  DWORD m_dwDeviceTypeCode = 0;

  // The frame's pointers and texts, under m_lockFrame.
  std::mutex m_lockFrame;
  CComBSTR m_bsSystemTag;
  CComPtr<IFdtContainer> m_spContainer;
  CComPtr<IDtmEvents> m_spEventSink;
  CComPtr<IDtmEvents2> m_spEvent2Sink;
  CComBSTR m_bsDeviceType;
  CComBSTR m_bsUserInfo;

 protected:
  T* Final() { return static_cast<T*>(this); }
  // An address in the module the DTM is built into, whose string table
  // GetResourceText reads.
  static void ResourceAnchor() {}
  // Copies of the frame's pointers, taken under the lock.
  CComPtr<IDtmEvents> EventSink();
  CComPtr<IDtmEvents2> Event2Sink();
  template <class I>
  CComPtr<I> QueryOwn() {
    CComPtr<I> sp;
    IUnknown* pUnk = GetControllingUnknownNoAddRef();
    if (pUnk) pUnk->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&sp));
    return sp;
  }

  HRESULT CallChannelContainer(bool bInitialize);
  HRESULT CheckAllParameters();
  // Hands the communication to the controlling object's communication
  // owner, when it has one; S_OK without.
  HRESULT TellCommunicationOwner(IFdtCommunication* pCommunication);

  // ---- the state machine's steps ----
  void NotifyOnlineChange(bool bEntering);
  void SendStateEvents(EqxFdtDtmState eNew, EqxFdtDtmState eOld);
  void DeliverCollectedErrors();

  // ---- DtmMessage's rows ----
  HRESULT OnControlRegistered(VARIANT vData);
  HRESULT OnControlParamsChanged(VARIANT vData, bool bWithList);
  HRESULT OnDynamicParamChanged(BSTR bsInvokeId, const std::vector<SParamUpdateInfo>& vecNew);
  HRESULT OnErrorMessage(VARIANT vData, bool bStrict);
  HRESULT OnProgressRecord(VARIANT vData);
  HRESULT OnProgressArray(VARIANT vData);
  HRESULT OnCancelFlag(VARIANT vData);
  HRESULT OnOwnTransferRequest(VARIANT vData, bool bUpload);
  HRESULT QueueThreadEvent(DWORD dwEvent, VARIANT vData);

  // ---- online parameters and diagnosis ----
  HRESULT OnlineParamRequest(bool bUpload, BSTR bsInvokeId, BSTR bsParameterPath, VARIANT_BOOL* pvbResult);
  HRESULT CheckDiagnosisEntry(bool bUserLevel);
  HRESULT EnterOnlineDiagnosis(EqxFdtDtmState* peSettled);
  HRESULT CompareWithOtherDtm(VARIANT_BOOL* pvbEqual);
  CComPtr<IFdtTopology> FrameTopology();

  std::atomic<LONG> m_lLanguageId{0};

  // The parameter document's parts (qxFDT_DtmParameters.h).
  HRESULT FormatParameterDocument(BSTR* pbsText);
  HRESULT AddExportedVariables(IXMLDOMDocument2* pDoc, LONG* plAdded);
  HRESULT CheckImportExport(IStream* pStream, VARIANT_BOOL* pvbResult);
  // The open controls' refresh lists, used on the controls' thread.
  CqxFDT_RefreshLists m_RefreshLists;

  // Whether each parameter's definition lets the user write it, as first seen.
  std::mutex m_lockWritable;
  std::map<DWORD, bool> m_mapDefinedWritable;

  std::mutex m_lockErrors;
  bool m_bCollectInitError = true;
  std::vector<CComBSTR> m_vecInitErrors;

  // Serialises state changes with their side effects.
  std::recursive_mutex m_lockState;

  std::shared_ptr<CqxFDT_ProgressGate> m_spProgressGate;
  std::shared_ptr<CqxFDT_StateRelay> m_spStateRelay;
  // Last member: its threads are joined first.
  CqxFDT_WorkerThreads m_WorkerThreads;
};

// ---- construction and the simple getters ----------------------------------------

template <class T, const CLSID* pclsid, class TThread>
CqxFDT_BaseDTMImpl<T, pclsid, TThread>::CqxFDT_BaseDTMImpl()
    : m_hTransitionEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_spProgressGate(std::make_shared<CqxFDT_ProgressGate>()),
      m_spStateRelay(std::make_shared<CqxFDT_StateRelay>()) {
  m_spProgressGate->Open();
}

template <class T, const CLSID* pclsid, class TThread>
CqxFDT_BaseDTMImpl<T, pclsid, TThread>::~CqxFDT_BaseDTMImpl() {
  m_WorkerThreads.JoinAll();
  if (m_hTransitionEvent) CloseHandle(m_hTransitionEvent);
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::FinalConstruct() {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::FinalConstruct()");
  m_lLanguageId = QXFDT_DEFAULT_LANGUAGE;
  HRESULT hRes = Broadcast(CComVariant(QXFDT_MSG_LANGUAGE, VT_UI4), CComVariant(QXFDT_DEFAULT_LANGUAGE, VT_I4));
  QXFDT_CHECK_HR(hRes);
  hRes = qxFDT_DefineDtmParameters(static_cast<Handler*>(this), &this->m_ParCollection, nullptr);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  this->SetDataSetState(0);
  hRes = SetDTMState(dsUP);
  QXFDT_CHECK_HR(hRes);
  // The common controls need no initialisation here: the user interface
  // sets itself up when the first control opens.
  CComPtr<IqxFdtDtmTranslation> spTranslation = QueryOwn<IqxFdtDtmTranslation>();
  if (QXFDT_ASSERT(spTranslation)) {
    VARIANT_BOOL vbInitialized = VARIANT_FALSE;
    hRes = spTranslation->InitializeTranslation(&vbInitialized);
    QXFDT_ASSERT(SUCCEEDED(hRes) && vbInitialized);
  }
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::GetDTMState(EqxFdtDtmState* peState) {
  QXFDT_CHECK(peState != 0, E_INVALIDARG);
  *peState = m_eDtmState;
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::GetCurLanguageId(LONG* plLanguageId) {
  QXFDT_CHECK(plLanguageId != 0, E_INVALIDARG);
  *plLanguageId = m_lLanguageId;
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::GetSystemTag(BSTR* pbsSystemTag) {
  QXFDT_CHECK(pbsSystemTag != 0, E_INVALIDARG);
  std::lock_guard<std::mutex> g(m_lockFrame);
  return m_bsSystemTag.CopyTo(pbsSystemTag);
}

template <class T, const CLSID* pclsid, class TThread>
BSTR CqxFDT_BaseDTMImpl<T, pclsid, TThread>::EncodeDeviceTypeString() {
  std::lock_guard<std::mutex> g(m_lockFrame);
  return m_bsDeviceType.Copy();
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::OnDevParResponse(VARIANT_BOOL vbSuccess, DWORD dwParID,
                                                                       VARIANT vValue, BSTR bsErrorText) {
  return Handler::OnDevParResponse(vbSuccess, CComVariant(dwParID, VT_UI4), vValue, bsErrorText);
}

template <class T, const CLSID* pclsid, class TThread>
bool CqxFDT_BaseDTMImpl<T, pclsid, TThread>::GetContainer(IUnknown** ppContainer) {
  std::lock_guard<std::mutex> g(m_lockFrame);
  if (!QXFDT_ASSERT(m_spContainer)) return false;
  return SUCCEEDED(m_spContainer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppContainer)));
}

template <class T, const CLSID* pclsid, class TThread>
CComPtr<IDtmEvents> CqxFDT_BaseDTMImpl<T, pclsid, TThread>::EventSink() {
  std::lock_guard<std::mutex> g(m_lockFrame);
  return m_spEventSink;
}

template <class T, const CLSID* pclsid, class TThread>
CComPtr<IDtmEvents2> CqxFDT_BaseDTMImpl<T, pclsid, TThread>::Event2Sink() {
  std::lock_guard<std::mutex> g(m_lockFrame);
  return m_spEvent2Sink;
}

// A text, or a string resource of the module this code is built into.
template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::GetResourceText(LPCWSTR pszTextOrId, BSTR* pbsText) {
  QXFDT_CHECK(pszTextOrId != 0 && pbsText != 0, E_INVALIDARG);
  *pbsText = nullptr;
  if (reinterpret_cast<UINT_PTR>(pszTextOrId) > 0xFFFF) {
    *pbsText = SysAllocString(pszTextOrId);
    return *pbsText ? S_OK : E_OUTOFMEMORY;
  }
  HMODULE hModule = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&CqxFDT_BaseDTMImpl::ResourceAnchor), &hModule);
  const UINT nId = static_cast<UINT>(reinterpret_cast<UINT_PTR>(pszTextOrId));
  LPCWSTR pszResource = nullptr;
  int cch = LoadStringW(hModule, nId, reinterpret_cast<LPWSTR>(&pszResource), 0);
  if (cch <= 0 || !pszResource) return E_FAIL;
  *pbsText = SysAllocStringLen(pszResource, static_cast<UINT>(cch));
  return *pbsText ? S_OK : E_OUTOFMEMORY;
}

// ---- the frame's environment --------------------------------------------------------

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::EnvPart1(BSTR bsSystemTag, IUnknown* pContainer) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::EnvPart1()");
  EqxFdtDtmState eState = m_eDtmState;
  QXFDT_CHECK((dsNEWCREATED == eState) || (dsEXISTINGCREATED == eState), E_FAIL);
  CComBSTR bsTag(bsSystemTag);
  QXFDT_CHECK(bsTag == static_cast<LPCOLESTR>(bsSystemTag), E_OUTOFMEMORY);
  CComQIPtr<IFdtContainer> spFdtContainer(pContainer);
  QXFDT_CHECK(spFdtContainer, E_NOINTERFACE);
  CComQIPtr<IDtmEvents> spDtmEvents(pContainer);
  QXFDT_CHECK(spDtmEvents, E_NOINTERFACE);
  {
    std::lock_guard<std::mutex> g(m_lockFrame);
    m_bsSystemTag.Attach(bsTag.Detach());
    m_spContainer = spFdtContainer;
    m_spEventSink = spDtmEvents;
  }
  CComBSTR bsSchemaPath;
  HRESULT hRes = spFdtContainer->GetXmlSchemaPath(&bsSchemaPath);
  if (SUCCEEDED(hRes)) hRes = this->InitializeSchemaCache(bsSchemaPath);
  if (FAILED(hRes)) {
    OnError("InitializeSchemaCache returned 0x%X, maybe there is a problem with MSXML.", static_cast<unsigned>(hRes));
    return hRes;
  }
  return S_OK;
}

template <class T, const CLSID* pclsid, class TThread>
STDMETHODIMP CqxFDT_BaseDTMImpl<T, pclsid, TThread>::EnvPart2(IUnknown* pContainer) {
  QXFDT_TRACE_METHOD(L"CqxFDT_BaseDTMImpl::EnvPart2()");
  const bool bExisting = dsEXISTINGCREATED == m_eDtmState;
  if (bExisting) {
    HRESULT hRes = InitializeDeviceType(TRUE);
    if (FAILED(hRes)) {
      OnError("Could not initialize according to device type: 0x%08X!", static_cast<unsigned>(hRes));
      std::lock_guard<std::mutex> g(m_lockFrame);
      m_spContainer.Release();
      m_spEventSink.Release();
      return hRes;
    }
  }
  this->ThreadMgr_StartThread();
  this->SetInterfacePointer(2, pContainer);
  SetDTMState(bExisting ? dsRUNNING : dsNEWENABLED);
  return S_OK;
}

// ---- the frame's container ----------------------------------------------------

template <class T, const CLSID* pclsid, class TThread>
CComPtr<IFdtContainer> CqxFDT_BaseDTMImpl<T, pclsid, TThread>::FrameContainer(CComBSTR& bsSystemTag) {
  std::lock_guard<std::mutex> g(m_lockFrame);
  bsSystemTag = m_bsSystemTag;
  return m_spContainer;
}

#include "qxFDT_DtmStates.h"
#include "qxFDT_DtmMessages.h"
#include "qxFDT_DtmUserLevel.h"
#include "qxFDT_DtmLifeCycle.h"
#include "qxFDT_DtmAuditEvents.h"
#include "qxFDT_DtmDataSet.h"
#include "qxFDT_DtmDataSetLock.h"
#include "qxFDT_DtmParameters.h"
#include "qxFDT_DtmFunctions.h"
#include "qxFDT_DtmGoOnline.h"
#include "qxFDT_DtmOnlineParameter.h"
#include "qxFDT_DtmDiagnosis.h"
