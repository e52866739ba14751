// CFFH1Channel: the COM object through which device DTMs and the frame reach
// a FOUNDATION Fieldbus H1 segment. The DTM binds it (IqxFdtBaseChannel),
// device DTMs send it their requests (IFdtCommunication), and its worker
// thread runs them one at a time.
//
// Built from the toolkit's layers, in this order: the generic channel, the
// DTM binding with the channel's path and parameter document, the parameter
// handler, the channel's stream, FDT communication with the XML handler, the
// worker, the connection table.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "FFH1ChannelChildren.h"
#include "FFH1ChannelConnection.h"
#include "FFH1Interface.h"
#include "IFFH1Channel.h"
#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "qxFDT_BaseCommChannelImpl.h"
#include "qxFDT_ChannelTranslation.h"
#include "qxFDT_ConnectionMgr.h"
#include "qxFDT_FdtCommunicationImpl.h"
#include "qxFDT_MultiThreadingHandler.h"
#include "qxFDT_ParameterIds.h"
#include "qxFDT_ParameterHandlerImpl.h"
#include "qxFDT_PrimeChannelImpl.h"

// The channel's own message: the interface was lost (posted by the reader
// thread so that the worker tells every requester).
#define QXFFH1_CHMSG_INTERFACE_LOST 9900u

QX_DEFINE_GUID(CLSID_FFH1Channel, "A646D401-3C4F-4EED-9753-0D23783AB6C3");

class CFFH1Channel;
struct SqxFdtScanRequest;

// A stand-in for what the channel's worker does with the interface and the
// requests: open and close the interface, run a request and deliver its
// answer. Without one the channel binds the driver library and opens the
// interface itself; an in-process user (the tests) can plug its own, set
// before communication is enabled.
class IFFH1ChannelWork {
 public:
  virtual ~IFFH1ChannelWork() = default;
  virtual HRESULT InitializeInterface(CFFH1Channel& channel) = 0;
  virtual HRESULT UninitializeInterface(CFFH1Channel& channel) = 0;
  virtual HRESULT HandleRequest(CFFH1Channel& channel, UINT nKind, baseRequestInfo* pRequestInfo,
                                IFdtCommunicationEvents* pCallback) = 0;
  virtual HRESULT HandleScanRequest(CFFH1Channel& channel, UINT nKind, baseRequestInfo* pRequestInfo,
                                    IDtmEvents* pEventSink) = 0;
};

// One FMS association of a connection: its CR number on the interface and
// the communication reference the device DTM's transactions name it by.
struct SFmsConnection {
  BYTE byCRNumber = 255;
  CComBSTR bsCommReference;
  CqxFDT_ConnectionPtr<CFFH1ChannelConnection> spConnection;  // the owning connection
  // The VFD the association was opened to (node address, DL selector): a
  // retry opens it there again, whatever the connection opened since.
  BYTE byNodeAddress = 0;
  BYTE bySelector = 0;
};

class ATL_NO_VTABLE CFFH1Channel
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public CqxFDT_BaseCommChannelImpl<CFFH1Channel>,
      public CqxFDT_PrimeChannelImpl<CFFH1Channel>,
      public CqxFDT_ParameterHandlerImpl<CFFH1Channel>,
      public CqxFDT_PrimeChannelPersistImpl<CFFH1Channel>,
      public CqxFDT_FdtCommunicationImpl<CFFH1Channel, CFFH1ChannelConnection>,
      public CqxFDT_MultiThreadingHandler<CFFH1Channel>,
      public CqxFDT_ConnectionMgr<CFFH1Channel, CFFH1ChannelConnection>,
      public ATL::CComCoClass<CFFH1Channel, &CLSID_FFH1Channel>,
      public IFFH1InterfaceOwner,
      // the sub-topology, IFFH1Channel, the scan and the texts
      public ATL::IDispatchImpl<IFdtChannelSubTopology>,
      public CqxFDT_ChannelTranslationImpl<CFFH1Channel>,
      public ATL::IDispatchImpl<IFFH1Channel>,
      public ATL::IDispatchImpl<IFdtChannelSubTopology2>,
      public ATL::IDispatchImpl<IFdtChannelScan> {
 public:
  CFFH1Channel() : m_Interface(this) {}

  DECLARE_PROTECT_FINAL_CONSTRUCT()
  DECLARE_NO_REGISTRY()

  BEGIN_COM_MAP(CFFH1Channel)
    COM_INTERFACE_ENTRY(IFFH1Channel)
    COM_INTERFACE_ENTRY2(IDispatch, IFFH1Channel)
    COM_INTERFACE_ENTRY(IFdtChannelSubTopology2)
    COM_INTERFACE_ENTRY(IFdtChannelScan)
    COM_INTERFACE_ENTRY(IqxFdtBaseChannel)
    COM_INTERFACE_ENTRY(IFdtChannel)
    COM_INTERFACE_ENTRY(IqxFdtParameterHandler4)
    COM_INTERFACE_ENTRY(IqxFdtParameterInfo)
    COM_INTERFACE_ENTRY(IqxFdtParameterValidation)
    COM_INTERFACE_ENTRY(IqxFdtParametersImportExport)
    COM_INTERFACE_ENTRY(IPersistStreamInit)
    COM_INTERFACE_ENTRY(IFdtFunctionBlockData)
    COM_INTERFACE_ENTRY(IFdtCommunication)
    COM_INTERFACE_ENTRY(IFdtChannelSubTopology)
    COM_INTERFACE_ENTRY(IqxFdtTranslationEvent)
    COM_INTERFACE_ENTRY_FUNC(__uuidof(IqxFdtTranslation), 0, &CFFH1Channel::GetTransPtrFunc)
  END_COM_MAP()

  HRESULT FinalConstruct();
  // Stops the worker (which closes the interface) before any part of the
  // channel is freed.
  void FinalRelease();

  static const LPCWSTR* GetXmlSchemaTable() { return g_qxFDT_ChannelSchemaTable; }
  // FF H1, ended by the nil id.
  static const GUID* GetSupportedProtocolList();

  // ---- the class's own operations ----
  // The object's own IUnknown, or the outer object's when aggregated.
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }
  HRESULT InitializeParameters() override;
  HRESULT InitializeInterface() override;
  HRESULT UninitializeInterface() override;

  // ---- IFdtCommunication: the channel's abort ----
  STDMETHOD(Abort)(BSTR fieldbusFrame) override;

  // ---- request records ----
  baseRequestInfo* CreateConnectRequestInfo(BSTR protocolId, BSTR invokeId, CFFH1ChannelConnection* pConnection,
                                            IXMLDOMDocument* pDoc) override;
  baseRequestInfo* CreateDisconnectRequestInfo(BSTR invokeId, IXMLDOMDocument* pDoc) override;
  baseRequestInfo* CreateTransactRequestInfo(BSTR invokeId, IXMLDOMDocument* pDoc) override;
  baseRequestInfo* CreateScanRequestInfo(BSTR bsKey) override;

  // ---- on the worker ----
  HRESULT HandleRequest(UINT nKind, baseRequestInfo* pRequestInfo, IFdtCommunicationEvents* pCallback);
  HRESULT HandleScanRequest(UINT nKind, baseRequestInfo* pRequestInfo, IDtmEvents* pEventSink);

  // ---- channel messages: the channel's level, then the generic ones ----
  HRESULT DispatchChannelMessage(VARIANT vMessage, VARIANT vData);
  HRESULT AsyncScan(VARIANT vData);
  // Raises DTM parameter 1001 by one.
  HRESULT OnLiveListChanged();

  // ---- connections ----
  // True when a connection is to the device with that node address, PD tag
  // and device id; the link id is not compared.
  bool IsDeviceInUse(BYTE byNodeAddress, BYTE byLinkId, BSTR bsPdTag, BSTR bsDeviceID);
  // The FMS associations: the initiate adds one, the abort and disconnect
  // drop those of their connection.
  void AddFmsConnection(BYTE byCRNumber, BSTR bsCommReference, CFFH1ChannelConnection* pConnection,
                        BYTE byNodeAddress = 0, BYTE bySelector = 0);
  // The owning connection of the first association with exactly this
  // reference, with a reference of the caller's; null without one.
  CqxFDT_ConnectionPtr<CFFH1ChannelConnection> FindFmsConnection(BSTR bsCommReference);

  // ---- the request executors (FFH1ChannelRequests.cpp) ----
  // What the worker runs without a plugged-in work object: the request's
  // executor, then its answer to the requester's callback (or the frame's
  // scan sink) as the delivery rules allow.
  HRESULT RunRequest(UINT nKind, baseRequestInfo* pRequestInfo, IFdtCommunicationEvents* pCallback);
  HRESULT RunScanRequest(UINT nKind, baseRequestInfo* pRequestInfo, IDtmEvents* pEventSink);
  // A request the ending worker can no longer run: answered "noConnection".
  HRESULT HandleDroppedRequest(UINT nKind, baseRequestInfo* pRequestInfo, IFdtCommunicationEvents* pCallback,
                               IDtmEvents* pEventSink);
  HRESULT ExecuteConnect(UINT uRequestID, baseRequestInfo* pRequestInfo, BSTR* pbsReturn);
  HRESULT ExecuteDisconnect(UINT uRequestID, baseRequestInfo* pRequestInfo, BSTR* pbsReturn);
  HRESULT ExecuteAbort(UINT uRequestID, baseRequestInfo* pRequestInfo, BSTR* pbsReturn);
  HRESULT ExecuteTransact(UINT uRequestID, baseRequestInfo* pRequestInfo, BSTR* pbsReturn);
  HRESULT ExecuteFmsInitiate(SqxFDT_TransactTypeFF* pReqStruct, BSTR bsCommRef, CFFH1ChannelConnection* pConnection,
                             BSTR* pbsReturn);
  HRESULT ExecuteFmsAbort(SqxFDT_TransactTypeFF* pReqStruct, BSTR bsCommRef, BSTR* pbsReturn);
  HRESULT ExecuteFmsRead(SqxFDT_TransactTypeFF* pReqStruct, BSTR bsCommRef, BSTR* pbsReturn);
  HRESULT ExecuteFmsWrite(SqxFDT_TransactTypeFF* pReqStruct, BSTR bsCommRef, BSTR* pbsReturn);
  HRESULT ExecuteFmsGetOD(SqxFDT_TransactTypeFF* pReqStruct, BSTR bsCommRef, BSTR* pbsReturn);
  HRESULT ExecuteSmIdentify(SqxFDT_TransactTypeFF* pReqStruct, BSTR bsCommRef, BSTR* pbsReturn);
  // A copy of the first association with exactly this reference.
  bool GetFmsConnection(BSTR bsCommReference, SFmsConnection* pFms);
  // Releases the connection's associations on the bus and forgets them.
  void DropFmsConnections(CFFH1ChannelConnection* pConnection);
  size_t FmsConnectionCount() {
    std::lock_guard<std::mutex> g(m_lockFmsConnections);
    return m_vecFmsConnections.size();
  }

  // ---- the interface (FFH1ChannelInterface.cpp) ----
  // What the worker's start and stop do without a plugged-in work object:
  // bind the driver library and open the interface; close it and let go.
  HRESULT OpenDriverInterface();
  HRESULT CloseDriverInterface();
  // Selects, opens and starts the interface: the DTM's parameters 1005
  // (which interface) and 1004 (the link parameters).
  HRESULT DoOpenDevice();
  // Progress 20 .. 100 over ten steps while the link settles.
  void ShowStartupProgress();
  CFFH1Interface& Interface() { return m_Interface; }
  // The unpolled range the bus parameters set: first and last node; false
  // when it is empty.
  bool GetUnpolledRange(BYTE* pbyFirst, BYTE* pbyLast) const;
  static bool UnpolledRange(BYTE byFirst, BYTE byCount, BYTE* pbyFirst, BYTE* pbyLast);

  // ---- the topology scan (FFH1ChannelScan.cpp) ----
  // Queues a topology scan; its document reaches the frame's IDtmEvents.
  // S_FALSE and VARIANT_FALSE when it cannot be queued now.
  STDMETHOD(ScanRequest)(BSTR invokeId, VARIANT_BOOL* result) override;
  HRESULT ExecuteScan(UINT nKind, baseRequestInfo* pRequestInfo, BSTR* pbsDocument);

  // ---- IFFH1InterfaceOwner ----
  void OnLiveListReport() override;
  void OnInterfaceLosing() override;
  void OnInterfaceLost() override;

  // ---- the sub-topology (FFH1ChannelChildren.cpp) ----
  STDMETHOD(ValidateAddChild)(BSTR childSystemTag, VARIANT_BOOL* result) override;
  STDMETHOD(ValidateRemoveChild)(BSTR childSystemTag, VARIANT_BOOL* result) override;
  STDMETHOD(OnAddChild)(BSTR childSystemTag) override;
  STDMETHOD(OnRemoveChild)(BSTR childSystemTag) override;
  STDMETHOD(AssignChildAddresses)(BSTR deviceList, BSTR* result) override;
  // Appends the tag to the child-tag list.
  HRESULT SetChildTag(BSTR bsTag, VARIANT_BOOL* pvbResult);
  // The child-tag list refreshed from the frame's topology.
  HRESULT InitChildTags();
  // A child-DTM table entry for the child, with what its parameter
  // document says of its bus data.
  HRESULT AddChildEntry(BSTR bsSystemTag);
  CFFH1ChildList& Children() { return m_Children; }

  // ---- IFFH1Channel (FFH1ChannelChildren.cpp, FFH1ChannelAddress.cpp) ----
  STDMETHOD(GetChildDtmCount)(LONG* pnCount) override;
  STDMETHOD(GetChildDtmInfoByIndex)(LONG nIndex, BSTR* pbsSysTag, BSTR* pbsDtmTag, BYTE* pbyNodeID, BYTE* pbyLinkID,
                                    BSTR* pbsPdTag, BSTR* pbsDevID) override;
  STDMETHOD(GetNumberOfDevices)(LONG* plDevCount) override;
  STDMETHOD(GetDeviceInfo)(LONG nIndex, BYTE* pbyNodeID, BOOL* pbInUse, BSTR* pbsPdTag, BSTR* pbsDevID,
                           BYTE* pbyLinkID) override;
  STDMETHOD(UpdateChildList)() override;
  STDMETHOD(GetChildDtmInfoBySystemTag)(BSTR bsSysTag, BSTR* pbsDtmTag, BYTE* pbyNodeID, BYTE* pbyLinkID,
                                        BSTR* pbsPdTag, BSTR* pbsDevID) override;
  STDMETHOD(SetDeviceDtmInfo)(BSTR bsSysTag, BYTE byNodeID, BYTE byLinkID, BSTR bsDtmTag, BSTR bsDeviceID,
                              BSTR bsPdTag) override;
  STDMETHOD(GetAvailableAddresses)(VARIANT* pvAddresses) override;
  STDMETHOD(SetAddress)(BYTE byNodeID, BSTR bsDeviceID, BSTR bsPdTag, BYTE byNewAddress) override;
  STDMETHOD(GetDeviceInfoByNodeID)(BYTE byNodeID, BSTR* pbsPdTag, BSTR* pbsDevID) override;
  // How SetAddress waits for the station: polls and their interval (tests shorten them).
  std::atomic<DWORD> m_dwAddressPolls{1000};
  std::atomic<DWORD> m_dwAddressPollMs{10};

  // ---- IFdtChannelScan (FFH1ChannelAsyncScan.cpp) ----
  STDMETHOD(AsyncScanRequest)(BSTR invokeId, BSTR scanRequest, VARIANT_BOOL* result) override;
  STDMETHOD(CancelScan)(BSTR invokeId, VARIANT_BOOL* result) override;
  HRESULT PerformAsyncScan(SqxFdtScanRequest& request, BSTR bsInvokeId, bool* pbReported);
  CFFH1ScanTasks& ScanTasks() { return m_ScanTasks; }

  // The DTM's state on the calling thread; false without a DTM to ask.
  bool GetChildDtmState(EqxFdtDtmState* peState);
  // The frame's children of this channel, from its topology: S_FALSE when
  // the document does not load, a failure for a node without a text tag.
  HRESULT ReadFrameChildTags(std::vector<CComBSTR>* pTags);
  // Waits, showing progress, until the live list has been calm long enough.
  void WaitForQuietLiveList(BSTR bsProgressText);

  // ---- texts (FFH1ChannelChildren.cpp) ----
  // A user message in the DTM's language, else the module's string.
  HRESULT GetLocalizedString(long nResID, BSTR bsIdString, BSTR* pbsLocalizedString);

  void SetWork(std::shared_ptr<IFFH1ChannelWork> spWork) {
    std::lock_guard<std::mutex> g(m_lockWork);
    m_spWork = std::move(spWork);
  }

 private:
  std::shared_ptr<IFFH1ChannelWork> Work() {
    std::lock_guard<std::mutex> g(m_lockWork);
    return m_spWork;
  }

  void ClearFmsConnections();
  HRESULT CloseInterface();
  // FFH1ChannelRequests.cpp: the interface opened again for a connect after
  // it was lost; the FMS association opened again for a retry.
  bool ReopenInterface();
  bool Reassociate(const SFmsConnection& fms);
  HRESULT CloseConnection(baseRequestInfo* pRequestInfo, BSTR* pbsReturn, CFFH1ChannelConnection** ppConnection);
  void ForgetFmsConnection(BYTE byCRNumber, BSTR bsCommReference);
  bool FindVfd(BSTR bsVfdTag, WORD* pwAddress);
  // Every requester of a lost interface is told once: by the worker's
  // message, or by a connect that reopens before it came.
  void AbortConnectionsOfLostInterface();
  std::atomic<bool> m_bLossPending{false};

  CFFH1Interface m_Interface;
  std::atomic<BYTE> m_byFirstUnpolled{0};
  std::atomic<BYTE> m_byUnpolledCount{0};
  std::mutex m_lockScanActive;  // one read and write of parameter 1001 at a time

  std::mutex m_lockFmsConnections;
  std::vector<SFmsConnection> m_vecFmsConnections;
  std::mutex m_lockWork;
  std::shared_ptr<IFFH1ChannelWork> m_spWork;

  CFFH1ChildList m_Children;
  CFFH1ScanTasks m_ScanTasks;
};
