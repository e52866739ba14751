// The owner fake of the parameter handler tests: a COM object that embeds a
// CqxFDT_ParameterHandlerImpl as the DTM or a channel does, serves each
// outside interface the handler looks for only while it is switched on, and
// records every owner hook and every outside call in one ordered log.
//
// CDtmOwnerFake has the DTM's hooks (delayed save, progress to the frame, the
// DTM state the handler reads directly); CChannelOwnerFake the channel's.
// Create them with MakeDtmOwner() / MakeChannelOwner().
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "kernel/utf.h"
#include "qxFDT_ParameterHandlerImpl.h"
#include "qxfdt_xmlhandlerimpl.h"
#include "support/base_dtm_rest.h"
#include "support/translation_rest.h"
#include "support/bstr_text.h"
#include "support/build_paths.h"

namespace qxtest {

// The outside interfaces an owner fake can serve.
enum EFakeInterface : DWORD {
  fiActiveXContainer = 0x001,
  fiDtmEvents = 0x002,
  fiBaseDTM = 0x004,
  fiCommClient = 0x008,
  fiSyncCommClient = 0x010,
  fiParameterLists = 0x020,
  fiParamTransfer = 0x040,
  fiContainedParameters = 0x080,
  fiTranslation = 0x100,
};

// A short text of a value for the log: "EMPTY", "UI4:7", "BSTR:abc",
// "ARRAY[UI4:1,BSTR:x]" and so on.
std::string Describe(const VARIANT& v);

// What the synchronous client does for one parameter id.
struct SDeviceAnswer {
  HRESULT hrCall = S_OK;                   // the blocking call's result
  VARIANT_BOOL vbCallSuccess = VARIANT_TRUE;  // the flag it writes
  bool bRespond = true;                    // answers through OnDevParResponse before it returns
  VARIANT_BOOL vbAnswerSuccess = VARIANT_TRUE;
  CComVariant vValue;                      // the value a read answers with
  std::wstring errorText;                  // the error text of a failed answer (empty: none)
};

// The two communication clients name their methods as the handler names its
// own; a fake that implemented them directly would override the handler's.
// These shims pass the calls on under names of their own.
struct ATL_NO_VTABLE CCommClientShim : public ATL::IDispatchImpl<IqxFdtCommClient> {
  STDMETHOD(ReadDeviceParameter)(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override {
    return CommRead(vParID, pvbSuccess);
  }
  STDMETHOD(WriteDeviceParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override {
    return CommWrite(vParID, vValue, pvbSuccess);
  }
  virtual HRESULT CommRead(VARIANT vParID, VARIANT_BOOL* pvbSuccess) = 0;
  virtual HRESULT CommWrite(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) = 0;
};
struct ATL_NO_VTABLE CSyncCommClientShim : public ATL::IDispatchImpl<IqxFdtSyncCommClient> {
  STDMETHOD(BlockingReadDeviceParameter)(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override {
    return SyncRead(vParID, pvbSuccess);
  }
  STDMETHOD(BlockingWriteDeviceParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override {
    return SyncWrite(vParID, vValue, pvbSuccess);
  }
  virtual HRESULT SyncRead(VARIANT vParID, VARIANT_BOOL* pvbSuccess) = 0;
  virtual HRESULT SyncWrite(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) = 0;
};

template <class TFinal>
class ATL_NO_VTABLE COwnerFake : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                 public CqxFDT_ParameterHandlerImpl<TFinal>,
                                 public CqxFDTXMLHandlerImpl<TFinal>,
                                 public ATL::IDispatchImpl<IqxFdtActiveXContainer>,
                                 public ATL::IDispatchImpl<IqxFdtDtmEvents>,
                                 public ATL::IDispatchImpl<IqxFdtBaseDTM>,
                                 public CCommClientShim,
                                 public CSyncCommClientShim,
                                 public ATL::IDispatchImpl<IqxFdtParameterLists>,
                                 public ATL::IDispatchImpl<IqxFdtParamTransfer>,
                                 public ATL::IDispatchImpl<IqxFdtContainedParameters>,
                                 public ATL::IDispatchImpl<IqxFdtTranslation> {
 public:
  using Handler = CqxFDT_ParameterHandlerImpl<TFinal>;

  BEGIN_COM_MAP(COwnerFake)
    COM_INTERFACE_ENTRY(IqxFdtParameterHandler4)
    COM_INTERFACE_ENTRY(IqxFdtParameterInfo)
    COM_INTERFACE_ENTRY(IqxFdtParameterValidation)
    COM_INTERFACE_ENTRY(IqxFdtParametersImportExport)
    COM_INTERFACE_ENTRY_FUNC_BLIND(0, &COwnerFake::QueryOutside)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  static const LPCWSTR* GetXmlSchemaTable() { return g_qxFDT_DtmSchemaTable; }

  // ---- the log ----
  void Record(const std::string& entry) {
    {
      std::lock_guard<std::mutex> lock(m_logLock);
      m_log.push_back(entry);
    }
    if (m_fnOnRecord) m_fnOnRecord(entry);
  }
  // The entries so far that begin with one of the prefixes (all without).
  std::vector<std::string> Log(const std::vector<std::string>& prefixes = {}) {
    std::lock_guard<std::mutex> lock(m_logLock);
    std::vector<std::string> out;
    for (const std::string& e : m_log) {
      bool take = prefixes.empty();
      for (const std::string& p : prefixes) take = take || e.rfind(p, 0) == 0;
      if (take) out.push_back(e);
    }
    return out;
  }
  void ClearLog() {
    std::lock_guard<std::mutex> lock(m_logLock);
    m_log.clear();
  }

  // ---- the hooks both owners have ----
  void OnError(LPCSTR lpszFormat, ...) {
    char szText[4096];
    va_list args;
    va_start(args, lpszFormat);
    vsnprintf(szText, sizeof(szText), lpszFormat, args);
    va_end(args);
    Record(std::string("OnError: ") + szText);
  }
  HRESULT SendVariableEvent(LPCSTR pszName, VARIANT vOld, VARIANT vNew, void* pExtra) {
    Record(std::string("VariableEvent ") + (pszName ? pszName : "(null)") + " " + Describe(vOld) + " -> " +
           Describe(vNew) + (pExtra ? " extra" : ""));
    return S_OK;
  }
  HRESULT SetStorageState(BOOL bChanged) {
    Record(std::string("StorageState ") + (bChanged ? "TRUE" : "FALSE"));
    return S_OK;
  }

  // ---- switches and scripted answers ----
  DWORD m_dwInterfaces = 0;
  HRESULT m_hrFireActiveXMessage = S_OK;
  HRESULT m_hrDtmMessage = S_OK;
  int m_nUserAnswer = 7;
  EqxFdtDtmState m_eReportedState = dsONLINE;  // what GetDTMState answers
  HRESULT m_hrComm = S_OK;
  VARIANT_BOOL m_vbCommSuccess = VARIANT_TRUE;
  std::map<DWORD, SDeviceAnswer> m_mapDevice;  // the synchronous client's answers by id
  std::map<std::wstring, std::vector<DWORD>> m_mapLists;  // parameter lists by name
  VARIANT_BOOL m_vbCreateListResult = VARIANT_TRUE;
  VARIANT_BOOL m_vbAddToListResult = VARIANT_TRUE;
  std::vector<CComVariant> m_vecListKeys;  // what GetParamListKeys answers
  HRESULT m_hrTransfer = S_OK;
  VARIANT_BOOL m_vbTransferResult = VARIANT_TRUE;
  std::map<DWORD, std::vector<DWORD>> m_mapContained;  // contained ids; a missing id answers none
  bool m_bContainedWrongType = false;
  std::map<std::wstring, std::wstring> m_mapTranslations;  // XPath to text
  // Runs after each log entry, outside the log's lock: a test acts in the
  // middle of an operation (cancels a running transfer, changes the state).
  std::function<void(const std::string&)> m_fnOnRecord;
  int m_nItemCalls = 0;  // records fetched by index

  HRESULT Item(LONG lIndex, ParInfo* psParInfo) override {
    ++m_nItemCalls;
    return Handler::Item(lIndex, psParInfo);
  }

  // ---- IqxFdtActiveXContainer ----
  STDMETHOD(GetActiveXFunctionList)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveX)(BSTR, IUnknown*) override { return E_NOTIMPL; }
  STDMETHOD(FireSetDTMState)(EqxFdtDtmState) override { return E_NOTIMPL; }
  STDMETHOD(FireErrorDevParResponse)(VARIANT vParID, VARIANT vValue, BSTR bsErrorText) override {
    Record("ErrorDevParResponse " + Describe(vParID) + " " + Describe(vValue) + " " + Narrow(bsErrorText));
    return S_OK;
  }
  STDMETHOD(FireActiveXMessage)(VARIANT vId, VARIANT vData) override {
    Record("AxMessage " + Describe(vId) + " " + Describe(vData));
    return m_hrFireActiveXMessage;
  }
  STDMETHOD(SendCloseActiveX)(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SendOpenActiveX)(DWORD, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveXEnable)(DWORD, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(UserMessage)(BSTR bsText, BSTR bsTitle, VARIANT vStyle, int* pnResult) override {
    Record("UserMessage " + Narrow(bsText) + "|" + Narrow(bsTitle) + "|" + Describe(vStyle));
    if (pnResult) *pnResult = m_nUserAnswer;
    return S_OK;
  }
  STDMETHOD(GetFunctionString)(LPCWSTR, LONG, LPCWSTR, BSTR*) override { return E_NOTIMPL; }

  // ---- IqxFdtDtmEvents ----
  STDMETHOD(DtmMessage)(VARIANT vId, VARIANT vData) override {
    Record("DtmMessage " + Describe(vId) + " " + Describe(vData));
    return m_hrDtmMessage;
  }

  // ---- IqxFdtBaseDTM ----
  STDMETHOD(SetDTMState)(EqxFdtDtmState) override { return E_NOTIMPL; }
  STDMETHOD(GetDTMState)(EqxFdtDtmState* peState) override {
    if (!peState) return E_INVALIDARG;
    *peState = m_eReportedState;
    return S_OK;
  }
  STDMETHOD(Broadcast)(VARIANT, VARIANT) override { return E_NOTIMPL; }
  STDMETHOD(GetCurLanguageId)(LONG*) override { return E_NOTIMPL; }
  STDMETHOD(GetSystemTag)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(OnDevParResponse)(VARIANT_BOOL vbSuccess, DWORD dwParID, VARIANT vValue, BSTR bsErrorText) override {
    return Handler::OnDevParResponse(vbSuccess, CComVariant(dwParID, VT_UI4), vValue, bsErrorText);
  }
  QXTEST_BASE_DTM_REST()
  STDMETHOD(FinalConstruct)() override { return S_OK; }

  // ---- IqxFdtCommClient ----
  STDMETHOD(SetCommunication)(IUnknown*) override { return E_NOTIMPL; }
  HRESULT CommRead(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override {
    Record("CommRead " + Describe(vParID));
    if (pvbSuccess) *pvbSuccess = m_vbCommSuccess;
    return m_hrComm;
  }
  HRESULT CommWrite(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override {
    Record("CommWrite " + Describe(vParID) + " " + Describe(vValue));
    if (pvbSuccess) *pvbSuccess = m_vbCommSuccess;
    return m_hrComm;
  }

  // ---- IqxFdtSyncCommClient ----
  HRESULT SyncRead(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override {
    Record("SyncRead " + Describe(vParID));
    return Answer(vParID, nullptr, pvbSuccess);
  }
  HRESULT SyncWrite(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override {
    Record("SyncWrite " + Describe(vParID) + " " + Describe(vValue));
    return Answer(vParID, &vValue, pvbSuccess);
  }

  // ---- IqxFdtParameterLists ----
  STDMETHOD(CreateParamList)(VARIANT vListName, VARIANT, VARIANT, VARIANT, VARIANT_BOOL* pvbResult) override {
    Record("CreateParamList " + Describe(vListName));
    if (m_vbCreateListResult && vListName.vt == VT_BSTR) m_mapLists[Wide(vListName.bstrVal)];
    if (pvbResult) *pvbResult = m_vbCreateListResult;
    return S_OK;
  }
  STDMETHOD(GetParamList)(VARIANT vListName, VARIANT_BOOL* pvbKnown, VARIANT_BOOL* pvbFilled) override {
    Record("GetParamList " + Describe(vListName));
    bool bKnown = vListName.vt == VT_BSTR && m_mapLists.count(Wide(vListName.bstrVal)) != 0;
    if (pvbKnown) *pvbKnown = bKnown ? VARIANT_TRUE : VARIANT_FALSE;
    if (pvbFilled) *pvbFilled = bKnown ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHOD(GetParamListKeys)(VARIANT vSelector, VARIANT* pvKeys, VARIANT*) override {
    Record("GetParamListKeys " + Describe(vSelector));
    return MakeArray(m_vecListKeys, pvKeys);
  }
  STDMETHOD(AddParamToList)(VARIANT vListName, VARIANT vParID, VARIANT_BOOL* pvbResult) override {
    Record("AddParamToList " + Describe(vListName) + " " + Describe(vParID));
    if (m_vbAddToListResult && vListName.vt == VT_BSTR) {
      DWORD dwCount = 0;
      LONG lLower = 0;
      CComVariant vFirst;
      if (SUCCEEDED(GetVariantArrayInfo(&dwCount, &lLower, vParID)) && dwCount > 0 &&
          SUCCEEDED(GetVariantArrayElement(&vFirst, lLower, vParID)) &&
          SUCCEEDED(vFirst.ChangeType(VT_UI4)))
        m_mapLists[Wide(vListName.bstrVal)].push_back(vFirst.ulVal);
    }
    if (pvbResult) *pvbResult = m_vbAddToListResult;
    return S_OK;
  }
  STDMETHOD(GetParamListEntries)(VARIANT vListKey, VARIANT* pvParIds, VARIANT*) override {
    Record("GetParamListEntries " + Describe(vListKey));
    std::vector<CComVariant> ids;
    if (vListKey.vt == VT_BSTR) {
      auto it = m_mapLists.find(Wide(vListKey.bstrVal));
      if (it != m_mapLists.end())
        for (DWORD id : it->second) ids.emplace_back(id, VT_UI4);
    }
    return MakeArray(ids, pvParIds);
  }

  // ---- IqxFdtParamTransfer ----
  STDMETHOD(UploadParamList)(VARIANT vList, VARIANT_BOOL, VARIANT_BOOL* pvbResult) override {
    Record("UploadParamList " + Describe(vList));
    if (pvbResult) *pvbResult = m_vbTransferResult;
    return m_hrTransfer;
  }
  STDMETHOD(DownloadParamList)(VARIANT vList, VARIANT_BOOL, VARIANT_BOOL* pvbResult) override {
    Record("DownloadParamList " + Describe(vList));
    if (pvbResult) *pvbResult = m_vbTransferResult;
    return m_hrTransfer;
  }

  // ---- IqxFdtContainedParameters ----
  STDMETHOD(GetContainedParameters)(VARIANT vAccess, VARIANT vParID, VARIANT* pvParIds) override {
    Record("GetContainedParameters " + Describe(vAccess) + " " + Describe(vParID));
    if (!pvParIds) return E_POINTER;
    if (m_bContainedWrongType) {
      *pvParIds = CComVariant(1u, VT_UI4);
      return S_OK;
    }
    std::vector<DWORD> ids;
    auto it = m_mapContained.find(vParID.vt == VT_UI4 ? vParID.ulVal : QXFDT_NO_PARAMETER);
    if (it != m_mapContained.end()) ids = it->second;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI4, 0, static_cast<ULONG>(ids.size()));
    if (!psa) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(ids.size()); ++i) SafeArrayPutElement(psa, &i, &ids[i]);
    VariantInit(pvParIds);
    pvParIds->vt = VT_ARRAY | VT_UI4;
    pvParIds->parray = psa;
    return S_OK;
  }

  // ---- IqxFdtTranslation ----
  STDMETHOD(Translate)(BSTR bsXPath, BSTR* pbsText, VARIANT_BOOL* pvbTranslated) override {
    Record("Translate " + Narrow(bsXPath));
    if (!pbsText || !pvbTranslated) return E_INVALIDARG;
    *pvbTranslated = VARIANT_FALSE;
    auto it = m_mapTranslations.find(Wide(bsXPath));
    if (it == m_mapTranslations.end()) return S_OK;
    *pbsText = SysAllocString(it->second.c_str());
    *pvbTranslated = VARIANT_TRUE;
    return S_OK;
  }
  QXTEST_TRANSLATION_REST()

  // The handler's interface of this object, as outside callers hold it.
  IqxFdtParameterHandler4* Handler4() { return static_cast<IqxFdtParameterHandler4*>(this); }
  IqxFdtParameterInfo* Info() { return static_cast<IqxFdtParameterInfo*>(this); }
  IqxFdtParameterValidation* Validation() { return static_cast<IqxFdtParameterValidation*>(this); }
  IqxFdtParametersImportExport* ImportExport() { return static_cast<IqxFdtParametersImportExport*>(this); }
  Handler* Impl() { return static_cast<Handler*>(this); }
  // What the handler asks the list provider for the keys of its action lists.
  void SetParamListSelector(const VARIANT& vSelector) { this->m_vParamListSelector = vSelector; }

  // The handler's own table, for definitions made straight into it.
  CParamCollection* Table() { return &this->m_ParCollection; }

  // Logs each run of a parameter's relations ("Relations <id> <set>") while
  // switched on, then runs them.
  bool m_bLogRelationRuns = false;
  using Handler::PerformRelationActions;
  HRESULT PerformRelationActions(DWORD dwParID, DWORD dwRelationSet) override {
    if (m_bLogRelationRuns) Record("Relations " + std::to_string(dwParID) + " " + std::to_string(dwRelationSet));
    return Handler::PerformRelationActions(dwParID, dwRelationSet);
  }

  // Called by the recording access actions after they logged (access kind, id).
  std::function<void(DWORD, DWORD)> m_fnOnAction;

  static std::string Narrow(BSTR bs) { return NarrowText(bs); }
  static std::wstring Wide(BSTR bs) { return Text(bs); }

 private:
  static HRESULT WINAPI QueryOutside(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) {
    auto* self = static_cast<COwnerFake*>(pv);
    auto serve = [&](DWORD dwBit, IUnknown* pItf) -> HRESULT {
      if (!(self->m_dwInterfaces & dwBit)) return E_NOINTERFACE;
      pItf->AddRef();
      *ppv = pItf;
      return S_OK;
    };
    *ppv = nullptr;
    if (riid == __uuidof(IqxFdtActiveXContainer))
      return serve(fiActiveXContainer, static_cast<IqxFdtActiveXContainer*>(self));
    if (riid == __uuidof(IqxFdtDtmEvents)) return serve(fiDtmEvents, static_cast<IqxFdtDtmEvents*>(self));
    if (riid == __uuidof(IqxFdtBaseDTM)) return serve(fiBaseDTM, static_cast<IqxFdtBaseDTM*>(self));
    if (riid == __uuidof(IqxFdtCommClient)) return serve(fiCommClient, static_cast<IqxFdtCommClient*>(self));
    if (riid == __uuidof(IqxFdtSyncCommClient))
      return serve(fiSyncCommClient, static_cast<IqxFdtSyncCommClient*>(self));
    if (riid == __uuidof(IqxFdtParameterLists))
      return serve(fiParameterLists, static_cast<IqxFdtParameterLists*>(self));
    if (riid == __uuidof(IqxFdtParamTransfer)) return serve(fiParamTransfer, static_cast<IqxFdtParamTransfer*>(self));
    if (riid == __uuidof(IqxFdtContainedParameters))
      return serve(fiContainedParameters, static_cast<IqxFdtContainedParameters*>(self));
    if (riid == __uuidof(IqxFdtTranslation)) return serve(fiTranslation, static_cast<IqxFdtTranslation*>(self));
    return E_NOINTERFACE;
  }

  HRESULT Answer(VARIANT vParID, const VARIANT* pvWritten, VARIANT_BOOL* pvbSuccess) {
    CComVariant vId;
    vId.Copy(&vParID);
    DWORD dwParID = SUCCEEDED(vId.ChangeType(VT_UI4)) ? vId.ulVal : QXFDT_NO_PARAMETER;
    SDeviceAnswer answer = m_mapDevice[dwParID];
    if (answer.bRespond) {
      CComVariant vValue = pvWritten ? CComVariant(*pvWritten) : answer.vValue;
      CComBSTR bsError(answer.errorText.empty() ? nullptr : answer.errorText.c_str());
      Handler::OnDevParResponse(answer.vbAnswerSuccess, CComVariant(dwParID, VT_UI4), vValue, bsError);
    }
    if (pvbSuccess) *pvbSuccess = answer.vbCallSuccess;
    return answer.hrCall;
  }

  static HRESULT MakeArray(const std::vector<CComVariant>& values, VARIANT* pvArray) {
    if (!pvArray) return E_POINTER;
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size()));
    if (!psa) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i)
      SafeArrayPutElement(psa, &i, const_cast<CComVariant*>(&values[static_cast<size_t>(i)]));
    VariantInit(pvArray);
    pvArray->vt = VT_ARRAY | VT_VARIANT;
    pvArray->parray = psa;
    return S_OK;
  }

  std::mutex m_logLock;
  std::vector<std::string> m_log;
};

// The DTM: delays its saves, sends progress to the frame, and is reached as
// IqxFdtActiveXContainer, IqxFdtDtmEvents, IqxFdtBaseDTM and IqxFdtTranslation.
class ATL_NO_VTABLE CDtmOwnerFake : public COwnerFake<CDtmOwnerFake> {
 public:
  HRESULT SetDelaySaveRequest(BOOL bDelay) {
    if (bDelay) {
      ++m_nDelayCount;
    } else if (m_nDelayCount == 0) {
      m_bDelayUnbalanced = true;  // a FALSE with no TRUE before it
    } else {
      --m_nDelayCount;
    }
    Record(std::string("DelaySave ") + (bDelay ? "TRUE" : "FALSE"));
    return S_OK;
  }
  HRESULT SendProgress(BSTR bsText, short nPercent, VARIANT_BOOL vbShow) {
    Record("Progress " + Narrow(bsText) + " " + std::to_string(nPercent) + " " + (vbShow ? "show" : "off"));
    return S_OK;
  }

  EqxFdtDtmState m_eDtmState = dsONLINE;
  int m_nDelayCount = 0;
  bool m_bDelayUnbalanced = false;
};

// A channel: no delayed save, progress to its DTM, no outside interfaces.
class ATL_NO_VTABLE CChannelOwnerFake : public COwnerFake<CChannelOwnerFake> {
 public:
  HRESULT SendProgressEvent(BSTR bsText, short nPercent, VARIANT_BOOL vbRunning) {
    Record("Progress " + Narrow(bsText) + " " + std::to_string(nPercent) + " " + (vbRunning ? "show" : "off"));
    return S_OK;
  }
};

// A live owner with its reference; the fake's XML handler knows our schemas.
template <class TFake>
CComPtr<ATL::CComObject<TFake>> MakeOwner(DWORD dwInterfaces) {
  ATL::CComObject<TFake>* p = nullptr;
  EXPECT_EQ(S_OK, ATL::CComObject<TFake>::CreateInstance(&p));
  CComPtr<ATL::CComObject<TFake>> sp(p);
  sp->m_dwInterfaces = dwInterfaces;
  sp->InitializeSchemaCache(CComBSTR((qxtest::SourceDir() + "/tests/schemas").c_str()));
  sp->ClearLog();
  return sp;
}

inline constexpr DWORD kDtmInterfaces = fiActiveXContainer | fiDtmEvents | fiBaseDTM | fiTranslation;

inline CComPtr<ATL::CComObject<CDtmOwnerFake>> MakeDtmOwner(DWORD dwInterfaces = kDtmInterfaces) {
  return MakeOwner<CDtmOwnerFake>(dwInterfaces);
}
inline CComPtr<ATL::CComObject<CChannelOwnerFake>> MakeChannelOwner(DWORD dwInterfaces = 0) {
  return MakeOwner<CChannelOwnerFake>(dwInterfaces);
}

// Logs one access action: "Action <kind> <id> <value> <status>" with the
// value and status as the table holds them at that moment, then calls the
// owner's m_fnOnAction.
template <class TFake>
HRESULT RecordAction(DWORD dwKind, IqxFdtParameterHandler4* pHandler, DWORD dwParID) {
  TFake* pOwner = static_cast<TFake*>(pHandler);
  ParInfo sInfo;
  pOwner->GetParamAttributes(dwParID, PARATTR_VALUE | PARATTR_STATUS, &sInfo);
  char szStatus[16];
  snprintf(szStatus, sizeof szStatus, "0x%X", sInfo.m_dwStatus);
  pOwner->Record("Action " + std::to_string(dwKind) + " " + std::to_string(dwParID) + " " + Describe(sInfo.m_vValue) +
                 " " + szStatus);
  if (pOwner->m_fnOnAction) pOwner->m_fnOnAction(dwKind, dwParID);
  return S_OK;
}

// Six recording access actions for ParInfo::m_adwActionInfo, in its slot
// order; each logs the access kind (1-6) that InvokeParamAction gives it.
template <class TFake>
const PFN_QXFDT_PARAM_ACTION* RecordingActions() {
  static const PFN_QXFDT_PARAM_ACTION actions[QXFDT_PARAM_ACTION_COUNT] = {
      [](IqxFdtParameterHandler4* p, DWORD id) { return RecordAction<TFake>(5, p, id); },
      [](IqxFdtParameterHandler4* p, DWORD id) { return RecordAction<TFake>(1, p, id); },
      [](IqxFdtParameterHandler4* p, DWORD id) { return RecordAction<TFake>(3, p, id); },
      [](IqxFdtParameterHandler4* p, DWORD id) { return RecordAction<TFake>(6, p, id); },
      [](IqxFdtParameterHandler4* p, DWORD id) { return RecordAction<TFake>(2, p, id); },
      [](IqxFdtParameterHandler4* p, DWORD id) { return RecordAction<TFake>(4, p, id); },
  };
  return actions;
}

// COM for the test's thread.
class ParamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

}  // namespace qxtest

// The two fakes' templates are compiled once, in param_owner_fake.cpp, not
// again in every test file.
#define QXTEST_OWNER_FAKE_TEMPLATES(X)                     \
  X(CqxFDT_ParameterHandlerImpl<qxtest::CDtmOwnerFake>)    \
  X(CqxFDTXMLHandlerImpl<qxtest::CDtmOwnerFake>)           \
  X(qxtest::COwnerFake<qxtest::CDtmOwnerFake>)             \
  X(ATL::CComObject<qxtest::CDtmOwnerFake>)                \
  X(CqxFDT_ParameterHandlerImpl<qxtest::CChannelOwnerFake>) \
  X(CqxFDTXMLHandlerImpl<qxtest::CChannelOwnerFake>)       \
  X(qxtest::COwnerFake<qxtest::CChannelOwnerFake>)         \
  X(ATL::CComObject<qxtest::CChannelOwnerFake>)
#define QXTEST_EXTERN_TEMPLATE(...) extern template class __VA_ARGS__;
QXTEST_OWNER_FAKE_TEMPLATES(QXTEST_EXTERN_TEMPLATE)
#undef QXTEST_EXTERN_TEMPLATE
