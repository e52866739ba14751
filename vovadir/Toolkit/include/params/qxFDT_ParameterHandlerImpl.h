// CqxFDT_ParameterHandlerImpl<T>: the parameter store that the DTM and every
// channel embed. It serves the four parameter interfaces over one
// CParamCollection, and reaches its owner's other interfaces only by asking
// the owner's controlling IUnknown.
//
// The owner class T derives from it and supplies
//   IUnknown* GetControllingUnknown();                         no added reference
//   void OnError(LPCSTR lpszFormat, ...);                      error report
//   HRESULT SendVariableEvent(LPCSTR pszName, VARIANT vOld, VARIANT vNew, void* pExtra);
//   HRESULT SetStorageState(BOOL bChanged);                    persistent data changed
//   HRESULT LoadXMLDocument(BSTR, IXMLDOMDocument2**, VARIANT_BOOL*);   its XML handler
// and either the DTM's
//   HRESULT SetDelaySaveRequest(BOOL bDelay);                  paired TRUE/FALSE
//   HRESULT SendProgress(BSTR bsText, short nPercent, VARIANT_BOOL vbShow);
//   EqxFdtDtmState m_eDtmState;
// or the channel's
//   HRESULT SendProgressEvent(BSTR bsText, short nPercent, VARIANT_BOOL vbRunning);
// Which of the two an owner has decides the steps that only the DTM takes.
//
// Locking: each operation on the table is atomic under the table's lock; the
// cancel flag is atomic and the last device answer has a lock of its own.
// Nothing holds a lock while it calls the owner or an outside interface.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "ParamCollection.h"
#include "qxFDT_EnumDef.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Trace.h"
#include "qxFDT_Utilities.h"
#include "qxFDT_VariantArrays.h"
#include "qxFDT_VariantConvert.h"
#include "xml/msxml.h"

// An action bound to a parameter list: gets the owner's handler and
// communication client and the parameter id.
typedef HRESULT (*PFN_QXFDT_LIST_ACTION)(IqxFdtParameterHandler4* pHandler, IqxFdtCommClient* pCommClient,
                                         VARIANT vParID);

// Action codes of the list actions.
#define CAA_READ 0x01u
#define CAA_WRITE 0x02u
#define CAA_READWRITE 0x04u
#define CAA_PHASE8 0x08u
#define CAA_BEFORE 0x10u
#define CAA_AFTER_SUCCESS 0x20u
#define CAA_AFTER_FAILURE 0x40u

// One conditional-access action record of the handler's list.
struct SqxFDT_CondAccActionInfo {
  CComVariant m_vAccess;   // 1 read, 2 write, 4 read and write
  CComVariant m_vListKey;  // the parameter list this record serves
  CComVariant m_vReserved;
  CComVariant m_vPhase;    // 8, 0x10, 0x20 or 0x40
  PFN_QXFDT_LIST_ACTION m_pfnAction = nullptr;
};

// ActiveX messages the handler sends to the owner's open controls.
#define PH_AXMSG_VALUE_CHANGED 9985u
#define PH_AXMSG_STATUS_CHANGED 9994u
#define PH_AXMSG_CACHE_CHANGED 9997u
#define PH_AXMSG_DATASET_STATE 9999u
#define PH_AXMSG_ENUM_CHANGED 10002u

// DTM messages the handler sends.
#define PH_DTMMSG_DEVICE_ANSWER 9u
#define PH_DTMMSG_UPLOAD 49u

template <class T>
class ATL_NO_VTABLE CqxFDT_ParameterHandlerImpl : public ATL::IDispatchImpl<IqxFdtParameterHandler4>,
                                                 public ATL::IDispatchImpl<IqxFdtParameterInfo>,
                                                 public ATL::IDispatchImpl<IqxFdtParameterValidation>,
                                                 public ATL::IDispatchImpl<IqxFdtParametersImportExport> {
 public:
  CqxFDT_ParameterHandlerImpl() = default;
  CqxFDT_ParameterHandlerImpl(const CqxFDT_ParameterHandlerImpl&) = delete;
  CqxFDT_ParameterHandlerImpl& operator=(const CqxFDT_ParameterHandlerImpl&) = delete;

  // ---- IqxFdtParameterHandler4 ----
  STDMETHOD(ReadDeviceParameter)(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(WriteDeviceParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(GetParameterInfo)(VARIANT vParID, VARIANT* pvValue, BSTR* pbsName, VARTYPE* pvtType, VARIANT* pvMinValue,
                              VARIANT* pvMaxValue, VARIANT* pvDefaultValue, VARIANT* pvStatus) override;
  STDMETHOD(OnDevParResponse)(VARIANT_BOOL vbSuccess, VARIANT vParID, VARIANT vValue, BSTR bsErrorText) override;
  STDMETHOD(GetParamAddress)(VARIANT vParID, VARIANT* pvAddress) override;
  STDMETHOD(PutParameterInfo)(VARIANT vParID, VARIANT* pvValue, VARIANT* pvStatus) override;
  STDMETHOD(GetParameterValue)(VARIANT vParID, VARIANT* pvValue) override;
  STDMETHOD(SetParameterValue)(VARIANT vParID, VARIANT vValue) override;
  STDMETHOD(PutParameterAddress)(VARIANT vParID, VARIANT vAddress) override;
  STDMETHOD(GetParameterMode)(VARIANT vParID, VARIANT* pvMode) override;
  STDMETHOD(InitNewParameterHandler)(VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(LoadParameterHandler)(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(SaveParameterHandler)(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(UploadDeviceParameter)(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(DownloadDeviceParameter)(LONG lReserved, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(CancelRequestDeviceParameter)(VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(BlockingReadDeviceParameter)(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(BlockingWriteDeviceParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override;

  // ---- in-process methods behind the first interface ----
  virtual ~CqxFDT_ParameterHandlerImpl();
  virtual HRESULT GetParameterInfo(DWORD dwParID, VARIANT* pvValue, BSTR* pbsName, VARTYPE* pvtType,
                                   VARIANT* pvMinValue, VARIANT* pvMaxValue, VARIANT* pvDefaultValue,
                                   DWORD* pdwStatus);
  virtual HRESULT PutParameterInfo(DWORD dwParID, VARIANT* pvValue, DWORD* pdwStatus);
  virtual HRESULT GetParameterCount(DWORD* pdwCount);
  virtual HRESULT GetParameterIdByIndex(LONG lIndex, DWORD* pdwParID);
  virtual HRESULT InitParameterValue(VARIANT vParID, VARIANT vValue);
  virtual HRESULT PerformRelationActions(DWORD dwParID, DWORD dwRelationSet);
  virtual HRESULT PerformUpdateRelationActions(DWORD dwParID, BSTR bsRelation);
  virtual HRESULT SetParamValue(DWORD dwParID, VARIANT vValue) { return m_ParCollection.SetParamValue(dwParID, vValue); }
  virtual HRESULT GetParamValue(DWORD dwParID, VARIANT* pvValue) {
    return m_ParCollection.GetParamValue(dwParID, pvValue);
  }
  virtual HRESULT SetParamAttributes(DWORD dwParID, DWORD dwMask, ParInfo sParInfo) {
    return m_ParCollection.SetParamAttributes(dwParID, dwMask, sParInfo);
  }
  virtual HRESULT GetParamAttributes(DWORD dwParID, DWORD dwMask, ParInfo* psParInfo) {
    return m_ParCollection.GetParamAttributes(dwParID, dwMask, psParInfo);
  }
  virtual HRESULT AddParameter(ParInfo sParInfo) { return m_ParCollection.AddParameter(sParInfo); }
  virtual HRESULT DeleteParameter(DWORD dwParID) { return m_ParCollection.DeleteParameter(dwParID); }
  virtual HRESULT Clear() { return m_ParCollection.Clear(); }
  virtual HRESULT Count(LONG* plCount) { return m_ParCollection.Count(plCount); }
  virtual HRESULT GetItemById(DWORD dwParID, ParInfo* psParInfo) {
    return m_ParCollection.GetItemById(dwParID, psParInfo);
  }
  virtual HRESULT Item(LONG lIndex, ParInfo* psParInfo) { return m_ParCollection.Item(lIndex, psParInfo); }
  virtual HRESULT InvokeParamAction(DWORD dwParID, DWORD dwAccessType, IqxFdtParameterHandler4* pHandler) {
    return m_ParCollection.InvokeParamAction(dwParID, dwAccessType, pHandler);
  }
  virtual DWORD GetIndexById(DWORD dwParID) { return m_ParCollection.GetIndexById(dwParID); }
  virtual bool HasParameter(DWORD dwParID) { return m_ParCollection.HasParameter(dwParID); }

  // ---- IqxFdtParameterInfo ----
  STDMETHOD(GetParameterCount)(VARIANT* pvCount) override;
  STDMETHOD(GetParameterIdByIndex)(VARIANT vIndex, VARIANT* pvParID) override;
  STDMETHOD(GetParameterAttribute)(VARIANT vParID, VARIANT vAttribute, VARIANT* pvAttrValue) override;
  STDMETHOD(PutParameterAttribute)(VARIANT vParID, VARIANT vAttribute, VARIANT vAttrValue) override;

  // ---- IqxFdtParameterValidation ----
  STDMETHOD(ValidateValue)(VARIANT vParID, VARIANT vValue, LONG* plResult) override;
  STDMETHOD(SetValidateParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbResult) override;

  // ---- IqxFdtParametersImportExport ----
  STDMETHOD(PutTransientParametersToXml)(BSTR* pbsXml) override;
  STDMETHOD(GetTransientParametersFromXml)(BSTR bsXml) override;

  // ---- definitions ----
  void AddEntry(CParamCollection* pCollection, DWORD dwMode, DWORD dwParID, LONG lAddress, LPCSTR pszName,
                DWORD dwNameID, VARTYPE vtType, LPCSTR pszMin, LPCSTR pszMax, LPCSTR pszDefault, LPCSTR pszValue,
                BOOL bPersistent, DWORD dwStatus, DWORD dwAttr0400, DWORD dwAttr0800 = 0,
                LPCSTR pszAttr1000 = nullptr, DWORD dwAttr2000 = 0, LPCSTR pszText8000 = nullptr,
                WORD wValueType = VALTYPE_DEFAULT, const LPCSTR* ppszEnumEntries = nullptr, DWORD dwUnit = 0,
                LPCSTR pszRelation = nullptr, const PFN_QXFDT_PARAM_ACTION* ppfnActions = nullptr,
                LPCSTR pszDisplayName = nullptr, DWORD dwExtra = 0, LPCSTR pszAttr400000 = nullptr,
                LPCSTR pszAttr800000 = nullptr);
  void AddEntry(CParamCollection* pCollection, DWORD dwMode, DWORD dwParID, LONG lAddress, LPCSTR pszName,
                DWORD dwNameID, VARTYPE vtType, double dMin, double dMax, double dDefault, double dValue,
                BOOL bPersistent, DWORD dwStatus, DWORD dwAttr0400, DWORD dwAttr0800 = 0,
                LPCSTR pszAttr1000 = nullptr, DWORD dwAttr2000 = 0, LPCSTR pszText8000 = nullptr,
                WORD wValueType = VALTYPE_DEFAULT, const LPCSTR* ppszEnumEntries = nullptr, DWORD dwUnit = 0,
                LPCSTR pszRelation = nullptr, const PFN_QXFDT_PARAM_ACTION* ppfnActions = nullptr,
                LPCSTR pszDisplayName = nullptr, DWORD dwExtra = 0, LPCSTR pszAttr400000 = nullptr,
                LPCSTR pszAttr800000 = nullptr);
  void InitStringValues(LPCSTR pszMin, LPCSTR pszMax, LPCSTR pszDefault, LPCSTR pszValue, LPCSTR pszName,
                        VARTYPE vtType, VARIANT* pvMin, VARIANT* pvMax, VARIANT* pvDefault, VARIANT* pvValue,
                        DWORD* pdwStatus);
  void InitDoubleValues(double dMin, double dMax, double dDefault, double dValue, VARTYPE vtType, VARIANT* pvMin,
                        VARIANT* pvMax, VARIANT* pvDefault, VARIANT* pvValue, DWORD* pdwStatus);

  // ---- values ----
  HRESULT SetParameterValueBase(DWORD dwParID, VARIANT vValue, bool bMarkChanged);
  HRESULT SetParameterValueCache(DWORD dwParID, VARIANT vValue);
  HRESULT SetParameterStatus(DWORD dwParID, DWORD dwStatus);

  // ---- relations ----
  HRESULT PerformRelationActions(DWORD dwParID, LPCWSTR pszRelation);
  HRESULT RelationCheckForAllParams();
  HRESULT CallValidityRelCheck(DWORD dwSourceID, DWORD dwTargetID);
  HRESULT CallHandlingRelCheck(DWORD dwSourceID, DWORD dwTargetID);
  HRESULT CallEnumerationRelCheck(DWORD dwSourceID, DWORD dwTargetID);
  HRESULT CallValueRelCheck(DWORD dwSourceID, DWORD dwTargetID);
  HRESULT CallDefaultValueRelCheck(DWORD dwSourceID, DWORD dwTargetID);
  HRESULT CallMaxValueRelCheck(DWORD dwSourceID, DWORD dwTargetID);
  HRESULT CallMinValueRelCheck(DWORD dwSourceID, DWORD dwTargetID);
  HRESULT CallUnitRelCheck(DWORD dwSourceID, DWORD dwTargetID);
  BOOL RelCheckValidity_Wrapper(IqxFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                BOOL* pbHandled);
  DWORD RelCheckHandling_Wrapper(IqxFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                 BOOL* pbHandled);
  HRESULT RelCheckEnumeration_Wrapper(IqxFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                      VARIANT* pvEnumRange);
  HRESULT RelCheckValue_Wrapper(IqxFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                VARIANT* pvValue);
  HRESULT RelCheckDefaultValue_Wrapper(IqxFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                       VARIANT* pvValue);
  HRESULT RelCheckMaxValue_Wrapper(IqxFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                   VARIANT* pvValue);
  HRESULT RelCheckMinValue_Wrapper(IqxFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                   VARIANT* pvValue);
  HRESULT RelCheckUnitString_Wrapper(IqxFdtParameterHandler4* pHandler, DWORD dwSourceID, DWORD dwTargetID,
                                     BSTR* pbsUnit);

  // ---- conditional access actions and contained parameters ----
  HRESULT NotifyParameterAccess(DWORD dwParID, DWORD dwAccessType);
  HRESULT InvokeCondAccActionMethod(VARIANT vParID, DWORD dwActionCode);
  HRESULT InvokeCondAccActionMethodForParamList(VARIANT vListKey, DWORD dwActionCode);
  HRESULT GetParActionInfo(VARIANT vParID, DWORD dwActionCode, SqxFDT_CondAccActionInfo* psActionInfo);
  HRESULT IsInActionList(IqxFdtParameterLists* pParamList, const VARIANT& vListKey, DWORD dwParID);
  HRESULT GetContainedParameters(DWORD dwParID, BYTE byRead, BSTR* pbsParameters);
  // Takes a copy of the record into the handler's list.
  void AddCondAccAction(const SqxFDT_CondAccActionInfo& sActionInfo);

  // ---- persistence and the parameter document ----
  HRESULT PutParamValuesToXML(BSTR bsProgressText, BOOL bOnlyPersistent, BOOL bOnlyTransient, BSTR* pbsXmlResult);
  HRESULT GetParamValuesFromXML(BSTR bsXmlInput, BSTR bsProgressText);
  HRESULT GetTransientParamsFromXML(BSTR bsXmlInput);
  HRESULT ExportParamValuesAsXML(BSTR* pbsXmlResult);
  HRESULT ImportParamValuesAsXML(BSTR bsXmlInput);
  HRESULT LoadParamCollection(CParamCollection* pcParCollection);
  // Reads the record stream into *pLoaded (records of parameters this table
  // defines) without touching the table; the record layout is the one the
  // two flags select. LoadParameterHandler is this, then LoadParamCollection.
  HRESULT ReadParameterBlock(IStream* pStream, bool bRanges, bool bPrivateProps, CParamCollection* pLoaded);
  HRESULT ExtendParamCollection(CParamCollection* pcParCollection);

  // ---- private properties ----
  HRESULT GetPrivateProperty(VARIANT vParID, BSTR bsPropName, VARIANT* pvPropValue);
  HRESULT PutPrivateProperty(VARIANT vParID, BSTR bsPropName, VARIANT vPropValue);

  // ---- validation ----
  HRESULT ValidateDefaultValue(ParInfo sParInfo, VARIANT vValue, BOOL* pbValid);
  HRESULT ValidateEnumerationValue(ParInfo sParInfo, VARIANT vValue, BOOL* pbValid);
  HRESULT ValidateBitEnumerationValue(ParInfo sParInfo, VARIANT vValue, BOOL* pbValid);
  static bool VarTypeStringsEqual(BSTR bsType1, BSTR bsType2);

  // ---- enumeration texts, handler messages, data-set state ----
  HRESULT TranslateEnumParameter(ULONG dwParID);
  HRESULT TranslateEnumEntry(IUnknown* pOwner, UINT nEnumId, int nEntry, BSTR* pbsText);
  HRESULT TranslateParamHandlerMessage(IUnknown* pOwner, int nMessageId, BSTR* pbsMessage);
  HRESULT SetDataSetState(DWORD eDataSetState);
  HRESULT GetDataSetState(DWORD* peDataSetState);

  // ---- device reads and writes ----
  HRESULT InitializeCommunicationCache(BOOL* pbResult);
  HRESULT PackAddressedMsgDoc(VARIANT vAddress, VARIANT vMessage, VARIANT* pvPacked);

  // Whether the owner is a DTM: only a DTM delays its saves and uploads
  // all its parameters.
  template <class U = T>
  static constexpr bool IsDtmOwner() {
    return requires(U& u) { u.SetDelaySaveRequest(TRUE); };
  }

  // ---- upload and download ----
  // The whole-table upload is a DTM's only: as member templates, these two
  // are compiled for a DTM owner that calls them, never for a channel's
  // handler (not even by an explicit instantiation of the class).
  template <class U = T>
  HRESULT UploadAllParameters(VARIANT_BOOL* pvbResult);
  HRESULT DownloadAllParameters(VARIANT_BOOL* pvbResult);
  HRESULT GetUploadParamList(VARIANT* pvListId);
  HRESULT GetDownloadParamList(VARIANT* pvListId);
  HRESULT UploadParamList(VARIANT vListId, VARIANT_BOOL* pvbResult);
  HRESULT DownloadParamList(VARIANT vListId, VARIANT_BOOL* pvbResult);
  void ShowProgressPercentValue(LONG lCurrent, LONG lTotal, BSTR bsText);
  template <class U = T>
  HRESULT ApplyUploadedParameters(const std::vector<DWORD>& vecUploaded);
  int ReportTransferError(ParInfo sParInfo, int nTextId, int nCaptionId);

  // The DTM's whole-data-set upload runs while this is set.
  bool m_bUploadActive = false;
  // The upload's relation check runs while this is set.
  bool m_bRelationCheckActive = false;
  // What the record stream carries besides values and status.
  bool m_bPersistRanges = false;
  bool m_bPersistPrivateProps = false;

 protected:
  T* Owner() { return static_cast<T*>(this); }

  bool IsDtmOnline() {
    if constexpr (IsDtmOwner()) {
      return Owner()->m_eDtmState == dsONLINE;
    } else {
      return false;
    }
  }
  void DelaySave(BOOL bDelay) {
    if constexpr (IsDtmOwner()) Owner()->SetDelaySaveRequest(bDelay);
  }
  void SendOwnerProgress(BSTR bsText, short nPercent, VARIANT_BOOL vbShow) {
    if constexpr (IsDtmOwner()) {
      Owner()->SendProgress(bsText, nPercent, vbShow);
    } else {
      Owner()->SendProgressEvent(bsText, nPercent, vbShow);
    }
  }
  // Reports a whole text through the owner's error hook, never as a format.
  void ReportError(LPCSTR pszText) { Owner()->OnError("%s", pszText ? pszText : ""); }

  // One of the owner's interfaces, or null.
  template <class I>
  CComPtr<I> QueryOwner() {
    CComPtr<I> sp;
    IUnknown* pUnk = Owner()->GetControllingUnknown();
    if (pUnk) pUnk->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&sp));
    return sp;
  }

  // A parameter id from a VARIANT: converted to VT_UI4, or the failure.
  static HRESULT ParIdFromVariant(const VARIANT& vParID, DWORD* pdwParID) {
    CComVariant vTemp;
    HRESULT hRes = VariantCopy(&vTemp, &vParID);
    if (SUCCEEDED(hRes)) hRes = VariantChangeType(&vTemp, &vTemp, 0, VT_UI4);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    QXFDT_CHECK(VT_UI4 == vTemp.vt, E_FAIL);
    *pdwParID = vTemp.ulVal;
    return S_OK;
  }

  // Fires an ActiveX message addressed to one parameter; S_OK without a container.
  HRESULT FireAddressedMessage(DWORD dwMessageId, VARTYPE vtMessageId, DWORD dwParID, const VARIANT& vValue);

  std::vector<SqxFDT_CondAccActionInfo*> m_vecCondAccActions;
  CComVariant m_vParamListSelector;  // asks the list provider for the keys of the action lists
  CParamCollection m_ParCollection;

  std::mutex m_lockDevPar;  // the last device answer
  CComVariant m_vLastDevParValue;
  CComBSTR m_bsLastDevParReserved;
  CComBSTR m_bsLastDevParError;
  DWORD m_dwLastDevParID = 0;
  bool m_bLastDevParSuccess = false;

  LONG m_lProgressThreshold = 0;
  LONG m_lProgressStep = 5;
  std::atomic<bool> m_bCancelRequest{false};
  DWORD m_dwReserved = 0;
  std::atomic<DWORD> m_eDataSetState{0};  // set by either thread that changes a mode-1 value

  // ---- relation helpers ----
  template <class THook>
  HRESULT CallLimitRelCheck(DWORD dwSourceID, DWORD dwTargetID, DWORD dwAttribute, THook hook);

  // ---- device read and write helpers ----
  HRESULT StartDeviceAccess(VARIANT vParID, VARIANT_BOOL* pvbSuccess, DWORD dwAccessBit, DWORD* pdwParID,
                            bool* pbDevice);
  void KeepLastDeviceAnswer(bool bSuccess, DWORD dwParID, const VARIANT& vValue, BSTR bsErrorText);
  HRESULT TakeDeviceValue(VARIANT vParID, DWORD dwParID, DWORD dwStatus, VARIANT vValue);
  HRESULT ReportDeviceError(VARIANT vParID, VARIANT vValue, BSTR bsErrorText);

  // ---- upload and download helpers ----
  // One upload or download from its outermost entry to its end: a new
  // transfer drops an old cancel request; the DTM's saves wait for its end.
  class CTransferScope;
  std::atomic<LONG> m_lTransferDepth{0};
  // One pass of an upload or download over the whole table.
  struct STransferPass {
    CComPtr<IqxFdtBaseDTM> spBaseDTM;
    LONG lCount = 0;
    CComBSTR bsText;      // the progress text
    bool bError = false;  // a parameter did not transfer
  };
  HRESULT CheckTransferStart(CComPtr<IqxFdtBaseDTM>& spBaseDTM);
  HRESULT BeginTransferPass(CTransferScope& scope, LPCWSTR pszText, STransferPass* pPass);
  HRESULT UploadParameterAt(LONG lIndex, STransferPass* pPass, std::vector<DWORD>* pvecUploaded);
  bool DownloadParameterAt(LONG lIndex, STransferPass* pPass, HRESULT* phRes);
  bool StopDownload(LONG lCount, HRESULT hResult, HRESULT* phRes);
  template <class TFunction>
  HRESULT ForEachRecord(const std::vector<DWORD>& vecIds, TFunction&& fn);
  HRESULT CopyValuesToCache(const std::vector<DWORD>& vecIds);
  HRESULT ClearChangedBits(const std::vector<DWORD>& vecIds);
  HRESULT BuildTransferList(LPCWSTR pszListName, DWORD dwDirectionBit, VARIANT* pvListId);
  HRESULT TransferParamList(VARIANT vListId, bool bUpload, VARIANT_BOOL* pvbResult);
  HRESULT GetContainedIds(DWORD dwParID, BYTE byRead, std::vector<DWORD>* pvecIds);
  bool LastAnswerSucceeded();
  bool IsOwnerOnline(IqxFdtBaseDTM* pBaseDTM);
};

template <class T>
CqxFDT_ParameterHandlerImpl<T>::~CqxFDT_ParameterHandlerImpl() {
  for (SqxFDT_CondAccActionInfo* pInfo : m_vecCondAccActions) delete pInfo;
  m_vecCondAccActions.clear();
}

template <class T>
void CqxFDT_ParameterHandlerImpl<T>::AddCondAccAction(const SqxFDT_CondAccActionInfo& sActionInfo) {
  m_vecCondAccActions.push_back(new SqxFDT_CondAccActionInfo(sActionInfo));
}

template <class T>
HRESULT CqxFDT_ParameterHandlerImpl<T>::FireAddressedMessage(DWORD dwMessageId, VARTYPE vtMessageId, DWORD dwParID,
                                                             const VARIANT& vValue) {
  CComPtr<IqxFdtActiveXContainer> spContainer = QueryOwner<IqxFdtActiveXContainer>();
  if (!spContainer) return S_OK;
  CComVariant vAddress(dwParID, VT_UI4);
  CComVariant vPacked;
  HRESULT hRes = PackAddressedMsgDoc(vAddress, vValue, &vPacked);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  CComVariant vId;
  vId.vt = vtMessageId;
  vId.ulVal = dwMessageId;
  hRes = spContainer->FireActiveXMessage(vId, vPacked);
  QXFDT_ASSERT(SUCCEEDED(hRes));
  return hRes;
}

// Progress of a transfer or of a document pass to the owner: 0 hides it;
// otherwise it is shown each time it passes the next step.
template <class T>
void CqxFDT_ParameterHandlerImpl<T>::ShowProgressPercentValue(LONG lCurrent, LONG lTotal, BSTR bsText) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ParameterHandlerImpl::ShowProgressPercentValue()");
  if (lCurrent == 0) {
    SendOwnerProgress(bsText, 0, VARIANT_FALSE);
    return;
  }
  // Nothing to measure against: a zero total shows no percentage.
  if (!QXFDT_ASSERT(lTotal != 0)) return;
  const short nPercent =
      static_cast<short>(static_cast<LONG>(static_cast<LONGLONG>(lCurrent) * 100 / static_cast<LONGLONG>(lTotal)));
  if (nPercent <= m_lProgressThreshold) return;
  // The threshold rises by one step per report, not to the percentage reported.
  m_lProgressThreshold += m_lProgressStep;
  if (!m_bCancelRequest) SendOwnerProgress(bsText, nPercent, VARIANT_TRUE);
}

#include "qxFDT_ParamDefinitions.h"
#include "qxFDT_ParamInfo.h"
#include "qxFDT_ParamValues.h"
#include "qxFDT_ParamRelations.h"
#include "qxFDT_ParamAccessActions.h"
#include "qxFDT_ParamPersistence.h"
#include "qxFDT_ParamPrivateProps.h"
#include "qxFDT_ParamValidation.h"
#include "qxFDT_ParamTexts.h"
#include "qxFDT_ParamDeviceAccess.h"
#include "qxFDT_ParamTransfer.h"
