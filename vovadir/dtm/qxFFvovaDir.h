// CqxFFvovaDir: the FDT 1.2 communication DTM for FOUNDATION Fieldbus H1,
// the COM object a frame application creates. Built on the toolkit's DTM
// core with the translation, the function container with its open
// controls, the channel container and the audit trail; QueryInterface
// answers the interfaces of its map in order, and three implemented
// interfaces (IDtmOnlineParameter, IDtmSingleDeviceDataAccess,
// IDtmApplication) only to the object itself.
//
// The first DTM of the process opens the trace log, the last one closes it.
#pragma once

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "qxFDT_AuditTrailImpl.h"
#include "qxFDT_BaseDTMImpl.h"
#include "qxFDT_ChannelContainerImpl.h"
#include "qxFDT_DtmTranslation.h"
#include "qxFDT_FunctionContainerImpl.h"
#include "FFH1Channel.h"
#include "IqxFFvovaDir.h"

QX_DEFINE_GUID(CLSID_qxFFvovaDir, "49F7D11F-E475-4C5D-91D3-4BA172B1E9F1");
QX_DEFINE_GUID(LIBID_QXFF_VOVADIRLib, "CD98E0BB-8BD3-41D6-86D8-61C3E198C454");

// FDT component categories of the DTM and of its channel, and the FOUNDATION
// Fieldbus H1 bus category.
QX_DEFINE_GUID(CATID_FdtDtm, "036D1490-387B-11D4-86E1-00E0987270B9");
QX_DEFINE_GUID(CATID_FdtChannel, "036D1493-387B-11D4-86E1-00E0987270B9");
QX_DEFINE_GUID(CATID_FdtDtmOrChannel, "036D1494-387B-11D4-86E1-00E0987270B9");
QX_DEFINE_GUID(CATID_FdtBusFFH1, "036D1691-387B-11D4-86E1-00E0987270B9");

// Runs a class's registrar script; unregistering removes the class's
// component categories first.
HRESULT qxFF_UpdateClassRegistry(UINT nResId, REFCLSID clsid, const ATL::_ATL_CATMAP_ENTRY* pCatMap, BOOL bRegister);

class ATL_NO_VTABLE CqxFFvovaDir
    : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>,
      public ATL::CComCoClass<CqxFFvovaDir, &CLSID_qxFFvovaDir>,
      public CqxFDT_BaseDTMImpl<CqxFFvovaDir, &CLSID_qxFFvovaDir, CqxFDT_DtmThreadImpl>,
      public CqxFDT_DtmTranslationImpl<CqxFFvovaDir>,
      public CqxFDT_FunctionContainerImpl<CqxFFvovaDir>,
      public CqxFDT_ChannelContainerImpl<CqxFFvovaDir, &CLSID_qxFFvovaDir>,
      public CqxFDT_AuditTrailImpl<CqxFFvovaDir>,
      public ATL::IDispatchImpl<IqxFFvovaDir, &__uuidof(IqxFFvovaDir), &LIBID_QXFF_VOVADIRLib> {
 public:
  using Base = CqxFDT_BaseDTMImpl<CqxFFvovaDir, &CLSID_qxFFvovaDir, CqxFDT_DtmThreadImpl>;

  CqxFFvovaDir();
  ~CqxFFvovaDir() override;

  static HRESULT WINAPI UpdateRegistry(BOOL bRegister) {
    return qxFF_UpdateClassRegistry(101, CLSID_qxFFvovaDir, GetCategoryMap(), bRegister);
  }
  DECLARE_PROTECT_FINAL_CONSTRUCT()

  BEGIN_CATEGORY_MAP(CqxFFvovaDir)
  IMPLEMENTED_CATEGORY(CATID_FdtDtm)
  IMPLEMENTED_CATEGORY(CATID_FdtDtmOrChannel)
  IMPLEMENTED_CATEGORY(CATID_FdtBusFFH1)
  END_CATEGORY_MAP()

  BEGIN_COM_MAP(CqxFFvovaDir)
  COM_INTERFACE_ENTRY(IqxFFvovaDir)
  COM_INTERFACE_ENTRY2(IDispatch, IqxFFvovaDir)
  COM_INTERFACE_ENTRY(IDtmDocumentation)
  COM_INTERFACE_ENTRY(IDtmImportExport)
  COM_INTERFACE_ENTRY(IqxFdtBaseDTM)
  COM_INTERFACE_ENTRY(IqxFdtDtmEvents)
  COM_INTERFACE_ENTRY(IDtm)
  COM_INTERFACE_ENTRY(IDtm2)
  COM_INTERFACE_ENTRY(IDtmInformation)
  COM_INTERFACE_ENTRY(IDtmInformation2)
  COM_INTERFACE_ENTRY(IDtmParameter)
  COM_INTERFACE_ENTRY(IFdtEvents)
  COM_INTERFACE_ENTRY(IqxFdtParameterHandler4)
  COM_INTERFACE_ENTRY(IqxFdtParameterInfo)
  COM_INTERFACE_ENTRY(IqxFdtParameterValidation)
  COM_INTERFACE_ENTRY(IqxFdtParametersImportExport)
  COM_INTERFACE_ENTRY(IPersistStreamInit)
  COM_INTERFACE_ENTRY(IPersistPropertyBag)
  COM_INTERFACE_ENTRY(IqxFdtStorageState)
  COM_INTERFACE_ENTRY(IqxFdtExtDocument)
  COM_INTERFACE_ENTRY(IDtmDiagnosis)
  COM_INTERFACE_ENTRY(IDtmOnlineDiagnosis)
  COM_INTERFACE_ENTRY(IDtmSingleInstanceDataAccess)
  COM_INTERFACE_ENTRY(IqxSdaHandler)
  COM_INTERFACE_ENTRY(IqxFdtAuditTrail)
  COM_INTERFACE_ENTRY(IDtmActiveXInformation)
  COM_INTERFACE_ENTRY(IqxFdtActiveXContainer)
  COM_INTERFACE_ENTRY(IqxFdtActiveXManagement)
  COM_INTERFACE_ENTRY(IqxFdtTranslation)
  COM_INTERFACE_ENTRY(IqxFdtTranslationEvent)
  COM_INTERFACE_ENTRY(IqxFdtDtmTranslation)
  COM_INTERFACE_ENTRY(IqxFDT_AboutInformations)
  COM_INTERFACE_ENTRY(IDtmChannel)
  COM_INTERFACE_ENTRY(IqxFdtChannelContainer4)
  COM_INTERFACE_ENTRY(IqxFdtChannelManagement)
  COM_INTERFACE_ENTRY(IqxFdtChannelPersist)
  END_COM_MAP()

  // The one FinalConstruct of the object, the DTM core's.
  STDMETHOD(FinalConstruct)() override { return Base::FinalConstruct(); }
  STDMETHOD_(IUnknown*, GetControllingUnknown)() override { return GetUnknown(); }
  // The DTM thread and the worker threads end before any part of the
  // object goes (the thread holds the DTM only during a job).
  void FinalRelease() {
    ThreadMgr_StopThread();
    JoinWorkerThreads();
  }

  static const LPCWSTR* GetXmlSchemaTable() { return g_qxFDT_DtmSchemaTable; }
  // The channel a new data set starts with.
  static LPCWSTR GetInitialChannelName() { return L"FFH1Channel"; }
  static const CLSID& GetInitialChannelClsid() { return CLSID_FFH1Channel; }

  // ---- IqxFFvovaDir ----
  STDMETHOD(DeviceDtmAdded)(BSTR bsChildSystemTag) override;

  // ---- IDtmInformation, IDtmInformation2 ----
  // The DtmInfo document (templates 2010 and 2011 of the module), in states 6-12.
  STDMETHOD(GetInformation)(BSTR* pbsResult) override;
  // The fixed device-type identification document, in every state.
  STDMETHOD(GetDeviceTypeIdentification)(BSTR bsProtocolId, BSTR bsDeviceIdent, BSTR* response) override;

  // Asks each channel with a live state to abort its connections (channel
  // message 9989) and waits at most m_dwReleaseChannelWait for each; always TRUE.
  BOOL ReleaseChannels();
  DWORD m_dwReleaseChannelWait = 2000;

  // Both the DTM core and the audit trail have these names.
  using Base::OnError;

  // The function table (qxFF_FunctionMap.cpp).
  static const SqxFdtFunctionInfo* GetFunctionMap();
  // The DTM's own data-set lock; the function container's takes a function id.
  using Base::LockDataSet;
  // Controls still open when the DTM is released are asked to close.
  HRESULT CloseOpenUserInterfaces(VARIANT_BOOL* pvbAllClosed) { return CloseAllActiveX(pvbAllClosed); }

 private:
  DWORD m_dwReserved = 0;
};

// The DTM's class templates are instantiated once, in qxFFvovaDir.cpp; every
// other file that includes this header links to that copy instead of
// compiling the whole DTM again.
#define QXFF_VOVADIR_TEMPLATES(X)                                               \
  X(CqxFDT_BaseDTMImpl<CqxFFvovaDir, &CLSID_qxFFvovaDir, CqxFDT_DtmThreadImpl>) \
  X(CqxFDT_ParameterHandlerImpl<CqxFFvovaDir>)                                  \
  X(CqxFDT_ChannelContainerImpl<CqxFFvovaDir, &CLSID_qxFFvovaDir>)              \
  X(CqxFDT_FunctionContainerImpl<CqxFFvovaDir>)                                 \
  X(CqxFDT_DtmItemAccessImpl<CqxFFvovaDir>)                                     \
  X(CqxFDT_PersistXXXImpl<CqxFFvovaDir>)                                        \
  X(CqxFDT_ThreadManagerImpl<CqxFFvovaDir, CqxFDT_DtmThreadImpl>)               \
  X(IqxFdtTranslationImpl<CqxFFvovaDir>)                                        \
  X(CqxFDT_DtmTranslationImpl<CqxFFvovaDir>)                                    \
  X(CqxFDTXMLHandlerImpl<CqxFFvovaDir>)                                         \
  X(CqxFDT_ExtDocumentMgr<CqxFFvovaDir>)                                        \
  X(CqxFDT_AuditTrailImpl<CqxFFvovaDir>)                                        \
  X(ATL::CComObject<CqxFFvovaDir>)                                              \
  X(ATL::CComAggObject<CqxFFvovaDir>)
#define QXFF_EXTERN_TEMPLATE(...) extern template class __VA_ARGS__;
QXFF_VOVADIR_TEMPLATES(QXFF_EXTERN_TEMPLATE)
#undef QXFF_EXTERN_TEMPLATE
