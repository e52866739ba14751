// The FDT 1.2 and 1.2.1 interfaces through which frame applications, DTMs
// and communication channels call each other, declared once for the DTM
// module, its channel and the stand-in peers of the tests.
//
// Every interface is dual: its own methods follow the seven of IDispatch in
// the order written here, which is the order of the FDT type library (a
// frame or a channel that calls a method by its position finds it there).
// Where an id or an order is not the FDT's own, the declaration says "ours".
#pragma once

#include "com/objidl.h"
#include "oleaut/oaidl.h"

struct IFdtContainer;
struct IFdtCommunication;
struct IFdtCommunicationEvents;
struct IDtm;

// =============================================================================
// The frame application's side
// =============================================================================

// The frame's container of a DTM, handed to it by IDtm::Environment.
struct IFdtContainer : public IDispatch {
  STDMETHOD(SaveRequest)(BSTR systemTag, VARIANT_BOOL* result) = 0;
  STDMETHOD(LockDataSet)(BSTR systemTag, VARIANT_BOOL* result) = 0;
  STDMETHOD(UnlockDataSet)(BSTR systemTag, VARIANT_BOOL* result) = 0;
  // The folder of the FDT schema files.
  STDMETHOD(GetXmlSchemaPath)(BSTR* result) = 0;
};
QX_DECLARE_UUID(IFdtContainer, "036D1487-387B-11D4-86E1-00E0987270B9");

// The frame's event sink of a DTM. OnScanResponse is the 22nd entry of the
// table (three of IUnknown, four of IDispatch, then these fifteen).
struct IDtmEvents : public IDispatch {
  STDMETHOD(OnParameterChanged)(BSTR systemTag, BSTR parameter) = 0;
  STDMETHOD(OnErrorMessage)(BSTR systemTag, BSTR errorMessage) = 0;
  STDMETHOD(OnProgress)(BSTR systemTag, BSTR title, short percent, VARIANT_BOOL show) = 0;
  STDMETHOD(OnUploadFinished)(BSTR invokeId, VARIANT_BOOL success) = 0;
  STDMETHOD(OnDownloadFinished)(BSTR invokeId, VARIANT_BOOL success) = 0;
  STDMETHOD(OnApplicationClosed)(BSTR invokeId) = 0;
  STDMETHOD(OnFunctionChanged)(BSTR systemTag) = 0;
  STDMETHOD(OnChannelFunctionChanged)(BSTR systemTag, BSTR channelPath) = 0;
  STDMETHOD(OnPrint)(BSTR systemTag, BSTR functionCall) = 0;
  STDMETHOD(OnNavigation)(BSTR systemTag) = 0;
  STDMETHOD(OnOnlineStateChanged)(BSTR systemTag, VARIANT_BOOL onlineState) = 0;
  STDMETHOD(OnPreparedToRelease)(BSTR systemTag) = 0;
  STDMETHOD(OnPreparedToReleaseCommunication)(BSTR systemTag) = 0;
  STDMETHOD(OnInvokedFunctionFinished)(BSTR invokeId, VARIANT_BOOL success) = 0;
  STDMETHOD(OnScanResponse)(BSTR invokeId, BSTR response) = 0;
};
QX_DECLARE_UUID(IDtmEvents, "F15BA42E-BBF1-42ED-8009-7F664A002CFB");

// The FDT 1.2.1 frame's second event sink: state-transition documents.
struct IDtmEvents2 : public IDispatch {
  STDMETHOD(OnStateChanged)(BSTR systemTag, BSTR stateDocument) = 0;
};
QX_DECLARE_UUID(IDtmEvents2, "494FFD2B-6E58-4E42-80DB-85EBDF6E2CF5");

// The scan sink of the frame's container (FDT 1.2.1).
struct IDtmScanEvents : public IDispatch {
  STDMETHOD(OnScanResponse)(BSTR invokeId, BSTR response) = 0;
  STDMETHOD(OnScanHardwareResponse)(BSTR invokeId, BSTR response) = 0;
};
QX_DECLARE_UUID(IDtmScanEvents, "515590B9-5177-474A-9310-708A3E785B2B");

// The frame's audit trail.
struct IDtmAuditTrailEvents : public IDispatch {
  STDMETHOD(OnStartTransaction)(BSTR systemTag, VARIANT_BOOL* result) = 0;
  STDMETHOD(OnAuditTrailEvent)(BSTR systemTag, BSTR logEntry) = 0;
  STDMETHOD(OnEndTransaction)(BSTR systemTag, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IDtmAuditTrailEvents, "036D1479-387B-11D4-86E1-00E0987270B9");

// The frame's topology: the DTM objects it holds by system tag, borrowed
// and handed back, and the documents of a node's parents and children.
struct IFdtTopology : public IDispatch {
  STDMETHOD(GetParentNodes)(BSTR systemTag, BSTR* result) = 0;
  STDMETHOD(GetChildNodes)(BSTR systemTag, BSTR channelPath, BSTR* result) = 0;
  STDMETHOD(GetDtmForSystemTag)(BSTR systemTag, IUnknown** dtm) = 0;
  STDMETHOD(ReleaseDtmForSystemTag)(BSTR systemTag, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IFdtTopology, "036D147A-387B-11D4-86E1-00E0987270B9");

// =============================================================================
// The DTM's side, called by the frame (and by parent channels)
// =============================================================================

struct IDtm : public IDispatch {
  STDMETHOD(Environment)(BSTR systemTag, IFdtContainer* container, VARIANT_BOOL* result) = 0;
  STDMETHOD(InitNew)(BSTR deviceType, VARIANT_BOOL* result) = 0;
  STDMETHOD(Config)(BSTR userInformation, VARIANT_BOOL* result) = 0;
  STDMETHOD(SetCommunication)(IFdtCommunication* communication, VARIANT_BOOL* result) = 0;
  STDMETHOD(PrepareToRelease)(VARIANT_BOOL* result) = 0;
  STDMETHOD(PrepareToReleaseCommunication)(VARIANT_BOOL* result) = 0;
  STDMETHOD(ReleaseCommunication)(VARIANT_BOOL* result) = 0;
  STDMETHOD(PrepareToDelete)(VARIANT_BOOL* result) = 0;
  STDMETHOD(SetLanguage)(LONG languageId, VARIANT_BOOL* result) = 0;
  STDMETHOD(GetFunctions)(BSTR operationState, BSTR* result) = 0;
  STDMETHOD(InvokeFunctionRequest)(BSTR invokeId, BSTR functionCall, VARIANT_BOOL* result) = 0;
  STDMETHOD(PrivateDialogEnabled)(VARIANT_BOOL enabled, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IDtm, "036D1481-387B-11D4-86E1-00E0987270B9");

// FDT 1.2.1 additions to IDtm.
struct IDtm2 : public IDispatch {
  STDMETHOD(Environment2)(BSTR systemTag, BSTR frameInformation, IFdtContainer* container, VARIANT_BOOL* result) = 0;
  STDMETHOD(SetSystemGuiLabel)(BSTR systemGuiLabel, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IDtm2, "51E1F44B-D6A1-423D-B11F-AD38EDE78047");

struct IDtmInformation : public IDispatch {
  STDMETHOD(GetInformation)(BSTR* result) = 0;
};
QX_DECLARE_UUID(IDtmInformation, "036D147F-387B-11D4-86E1-00E0987270B9");

struct IDtmInformation2 : public IDispatch {
  STDMETHOD(GetDeviceTypeIdentification)(BSTR deviceTypeId, BSTR protocolId, BSTR* response) = 0;
};
QX_DECLARE_UUID(IDtmInformation2, "C2934CC6-B72D-4611-890F-1C6531D1F8EB");

struct IDtmParameter : public IDispatch {
  STDMETHOD(GetParameters)(BSTR parameterPath, BSTR* result) = 0;
  STDMETHOD(SetParameters)(BSTR parameterPath, BSTR document, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IDtmParameter, "036D147D-387B-11D4-86E1-00E0987270B9");

struct IDtmOnlineParameter : public IDispatch {
  STDMETHOD(CancelAction)(BSTR invokeId, VARIANT_BOOL* result) = 0;
  STDMETHOD(DownloadRequest)(BSTR invokeId, BSTR parameterPath, VARIANT_BOOL* result) = 0;
  STDMETHOD(UploadRequest)(BSTR invokeId, BSTR parameterPath, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IDtmOnlineParameter, "036D1483-387B-11D4-86E1-00E0987270B9");

struct IDtmDiagnosis : public IDispatch {
  STDMETHOD(Verify)(VARIANT_BOOL* result) = 0;
  STDMETHOD(InitCompare)(BSTR systemTag, VARIANT_BOOL* result) = 0;
  STDMETHOD(Compare)(VARIANT_BOOL* result) = 0;
  STDMETHOD(ReleaseCompare)(VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IDtmDiagnosis, "036D1476-387B-11D4-86E1-00E0987270B9");

struct IDtmOnlineDiagnosis : public IDispatch {
  STDMETHOD(Compare)(BSTR* result) = 0;
  STDMETHOD(GetDeviceStatus)(BSTR* result) = 0;
};
QX_DECLARE_UUID(IDtmOnlineDiagnosis, "036D1477-387B-11D4-86E1-00E0987270B9");

struct IDtmDocumentation : public IDispatch {
  STDMETHOD(GetDocumentation)(BSTR functionCall, BSTR* result) = 0;
};
QX_DECLARE_UUID(IDtmDocumentation, "036D147C-387B-11D4-86E1-00E0987270B9");

struct IDtmImportExport : public IDispatch {
  STDMETHOD(Export)(IStream* stream, VARIANT_BOOL* result) = 0;
  STDMETHOD(Import)(IStream* stream, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IDtmImportExport, "036D148E-387B-11D4-86E1-00E0987270B9");

// The collection of a DTM's channels as the frame sees it.
struct IChannelCollection : public IDispatch {
  // index: 1-based VT_I4; the channel's IDispatch.
  STDMETHOD(get_Item)(VARIANT index, IDispatch** channel) = 0;
  STDMETHOD(get_Count)(LONG* count) = 0;
  // An enumerator answering IEnumVARIANT.
  STDMETHOD(get__NewEnum)(IUnknown** enumerator) = 0;
};
QX_DECLARE_UUID(IChannelCollection, "E4F31A10-45BF-11D4-BBB3-0060080993FF");

struct IDtmChannel : public IDispatch {
  STDMETHOD(GetChannels)(IChannelCollection** channels) = 0;
};
QX_DECLARE_UUID(IDtmChannel, "036D1489-387B-11D4-86E1-00E0987270B9");

struct IDtmActiveXInformation : public IDispatch {
  STDMETHOD(GetActiveXGuid)(BSTR functionCall, BSTR* result) = 0;
  STDMETHOD(GetActiveXProgId)(BSTR functionCall, BSTR* result) = 0;
};
QX_DECLARE_UUID(IDtmActiveXInformation, "036D1480-387B-11D4-86E1-00E0987270B9");

// A DTM's user interface as the frame embeds it.
struct IDtmActiveXControl : public IDispatch {
  STDMETHOD(Init)(BSTR invokeId, BSTR functionCall, IDtm* dtm, VARIANT_BOOL* result) = 0;
  STDMETHOD(PrepareToRelease)(VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IDtmActiveXControl, "036D1486-387B-11D4-86E1-00E0987270B9");

// A DTM's applications started outside a control. The id is ours.
struct IDtmApplication : public IDispatch {
  STDMETHOD(StartApplication)(BSTR invokeId, BSTR functionCall, BSTR windowTitle, VARIANT_BOOL* result) = 0;
  STDMETHOD(ExitApplication)(BSTR invokeId, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IDtmApplication, "AF3F193C-8D70-4906-BCAE-BD8F225462D4");

struct IDtmSingleInstanceDataAccess : public IDispatch {
  STDMETHOD(GetItemList)(BSTR* itemList) = 0;
  STDMETHOD(Read)(BSTR itemSelectionList, BSTR* itemList) = 0;
  STDMETHOD(Write)(BSTR itemList, BSTR* result) = 0;
};
QX_DECLARE_UUID(IDtmSingleInstanceDataAccess, "84F9A19A-7E38-40B5-A311-60B14F30C258");

struct IDtmSingleDeviceDataAccess : public IDispatch {
  STDMETHOD(CancelRequest)(BSTR invokeId, VARIANT_BOOL* result) = 0;
  STDMETHOD(ItemListRequest)(BSTR invokeId) = 0;
  STDMETHOD(ReadRequest)(BSTR invokeId, BSTR itemSelectionList) = 0;
  STDMETHOD(WriteRequest)(BSTR invokeId, BSTR itemList) = 0;
};
QX_DECLARE_UUID(IDtmSingleDeviceDataAccess, "D67240E4-664B-44B0-B692-A1D1ED3FB8F8");

// The frame's answers to the asynchronous item requests: each takes the
// request's invoke id and the answer document. The second is never called.
struct IDtmSingleDeviceDataAccessEvents : public IDispatch {
  STDMETHOD(OnItemListResponse)(BSTR invokeId, BSTR itemList) = 0;
  STDMETHOD(OnItemListChanged)(BSTR invokeId, BSTR itemList) = 0;
  STDMETHOD(OnReadResponse)(BSTR invokeId, BSTR itemList) = 0;
  STDMETHOD(OnWriteResponse)(BSTR invokeId, BSTR itemList) = 0;
};
QX_DECLARE_UUID(IDtmSingleDeviceDataAccessEvents, "2357691C-E69A-4E0A-A8AA-EB7F1D080CEF");

// The frame's notices to a DTM.
struct IFdtEvents : public IDispatch {
  STDMETHOD(OnChildParameterChanged)(BSTR systemTag) = 0;
  STDMETHOD(OnParameterChanged)(BSTR systemTag, BSTR parameter) = 0;
  STDMETHOD(OnLockDataSet)(BSTR systemTag, BSTR userName) = 0;
  STDMETHOD(OnUnlockDataSet)(BSTR systemTag, BSTR userName, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IFdtEvents, "036D1478-387B-11D4-86E1-00E0987270B9");

// =============================================================================
// A communication channel and its requesters
// =============================================================================

// A requester's callback: every answer to its requests arrives here, later
// and on another thread than the request.
struct IFdtCommunicationEvents : public IDispatch {
  STDMETHOD(OnAbort)(BSTR communicationReference) = 0;
  STDMETHOD(OnConnectResponse)(BSTR invokeId, BSTR response) = 0;
  STDMETHOD(OnDisconnectResponse)(BSTR invokeId, BSTR response) = 0;
  STDMETHOD(OnTransactionResponse)(BSTR invokeId, BSTR response) = 0;
};
QX_DECLARE_UUID(IFdtCommunicationEvents, "036D1485-387B-11D4-86E1-00E0987270B9");

// FDT 1.2.1: a connect response with the parent's FDT version.
struct IFdtCommunicationEvents2 : public IDispatch {
  STDMETHOD(OnConnectResponse2)(BSTR invokeId, BSTR parentInformation, BSTR response) = 0;
};
QX_DECLARE_UUID(IFdtCommunicationEvents2, "7A0AEF6A-A9E7-4673-8F45-01B8AC28F55D");

// The requests of device DTMs. Abort answers S_OK when queued, S_FALSE
// otherwise; the other requests set their flag.
struct IFdtCommunication : public IDispatch {
  STDMETHOD(Abort)(BSTR fieldbusFrame) = 0;
  STDMETHOD(ConnectRequest)(IFdtCommunicationEvents* callback, BSTR invokeId, BSTR protocolId, BSTR fieldbusFrame,
                            VARIANT_BOOL* result) = 0;
  STDMETHOD(DisconnectRequest)(BSTR invokeId, BSTR fieldbusFrame, VARIANT_BOOL* result) = 0;
  STDMETHOD(TransactionRequest)(BSTR invokeId, BSTR fieldbusFrame, VARIANT_BOOL* result) = 0;
  STDMETHOD(GetSupportedProtocols)(BSTR* result) = 0;
  STDMETHOD(SequenceBegin)(BSTR fieldbusFrame, VARIANT_BOOL* result) = 0;
  STDMETHOD(SequenceStart)(BSTR fieldbusFrame, VARIANT_BOOL* result) = 0;
  STDMETHOD(SequenceEnd)(BSTR fieldbusFrame, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IFdtCommunication, "039ECFC4-9CA8-44E6-944D-B37F288A34D8");

struct IFdtChannel : public IDispatch {
  STDMETHOD(GetChannelPath)(BSTR* result) = 0;
  STDMETHOD(GetChannelParameters)(BSTR parameterPath, BSTR protocolId, BSTR* result) = 0;
  STDMETHOD(SetChannelParameters)(BSTR parameterPath, BSTR protocolId, BSTR document, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IFdtChannel, "036D1488-387B-11D4-86E1-00E0987270B9");

struct IFdtChannelSubTopology : public IDispatch {
  STDMETHOD(ScanRequest)(BSTR invokeId, VARIANT_BOOL* result) = 0;
  STDMETHOD(ValidateAddChild)(BSTR childSystemTag, VARIANT_BOOL* result) = 0;
  STDMETHOD(ValidateRemoveChild)(BSTR childSystemTag, VARIANT_BOOL* result) = 0;
  STDMETHOD(OnAddChild)(BSTR childSystemTag) = 0;
  STDMETHOD(OnRemoveChild)(BSTR childSystemTag) = 0;
};
QX_DECLARE_UUID(IFdtChannelSubTopology, "036D1484-387B-11D4-86E1-00E0987270B9");

struct IFdtChannelSubTopology2 : public IDispatch {
  STDMETHOD(AssignChildAddresses)(BSTR deviceList, BSTR* result) = 0;
};
QX_DECLARE_UUID(IFdtChannelSubTopology2, "6359FBF1-D373-4202-90E8-E696C37739D4");

struct IFdtChannelScan : public IDispatch {
  STDMETHOD(AsyncScanRequest)(BSTR invokeId, BSTR scanRequest, VARIANT_BOOL* result) = 0;
  STDMETHOD(CancelScan)(BSTR invokeId, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IFdtChannelScan, "64A4310D-F9EE-411D-B4F9-51D3360DF359");

struct IFdtFunctionBlockData : public IDispatch {
  STDMETHOD(SelectFBInstance)(BSTR instance, VARIANT_BOOL* result) = 0;
  STDMETHOD(GetFBInstanceData)(BSTR instance, BSTR* result) = 0;
};
QX_DECLARE_UUID(IFdtFunctionBlockData, "036D1475-387B-11D4-86E1-00E0987270B9");

// The frame's control-opening interface: a DTM asks the frame to open a
// control for a function call, or to close the one of an invoke id.
struct IFdtActiveX : public IDispatch {
  STDMETHOD(CloseActiveXControlRequest)(BSTR invokeId, VARIANT_BOOL* result) = 0;
  STDMETHOD(OpenActiveXControlRequest)(BSTR systemTag, BSTR functionCall, VARIANT_BOOL* result) = 0;
};
QX_DECLARE_UUID(IFdtActiveX, "5959F485-2C51-4A55-80A7-DD3C45D8BAF2");

// The frame's dialog interface: a message box described by a user-message
// document; the answer document names the button chosen.
struct IFdtDialog : public IDispatch {
  STDMETHOD(UserDialog)(BSTR systemTag, BSTR userMessage, BSTR* result) = 0;
};
QX_DECLARE_UUID(IFdtDialog, "15C19931-6161-11D4-A0A9-005004011A04");

// The FDT protocol id of FOUNDATION Fieldbus H1, also its bus category.
#define QXFDT_PROTOCOL_FF_H1_TEXT L"036D1691-387B-11D4-86E1-00E0987270B9"
QX_DEFINE_GUID(QXFDT_PROTOCOL_FF_H1, "036D1691-387B-11D4-86E1-00E0987270B9");
