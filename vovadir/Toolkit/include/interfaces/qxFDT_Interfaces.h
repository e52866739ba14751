// The toolkit's own COM interfaces: the four parameter interfaces, the
// interfaces of the owner (the DTM or a channel) that the parameter handler
// and the channel find by querying it, the channel's own interface, and the
// interfaces of outside components. Every one is a dispatch interface;
// methods are listed in their vtable order after IDispatch's.
#pragma once

#include "com/combase.h"
#include "oleaut/oaidl.h"

// The states of a DTM, as the DTM keeps them and GetDTMState reports them.
enum EqxFdtDtmState : LONG {
  dsNOTHING = 0,
  dsUP = 1,
  dsDESTROYED = 2,
  dsZOMBIE = 3,
  dsNEWCREATED = 4,
  dsEXISTINGCREATED = 5,
  dsNEWENABLED = 6,
  dsRUNNING = 7,
  dsCONFIGURED = 8,
  dsCOMMUNICATIONSET = 9,
  dsGOINGONLINE = 10,
  dsGOINGOFFLINE = 11,
  dsONLINE = 12,
};

// ---- the parameter handler's interfaces -------------------------------------

struct IqxFdtParameterHandler4 : public IDispatch {
  STDMETHOD(ReadDeviceParameter)(VARIANT vParID, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(WriteDeviceParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(GetParameterInfo)(VARIANT vParID, VARIANT* pvValue, BSTR* pbsName, VARTYPE* pvtType, VARIANT* pvMinValue,
                              VARIANT* pvMaxValue, VARIANT* pvDefaultValue, VARIANT* pvStatus) = 0;
  STDMETHOD(OnDevParResponse)(VARIANT_BOOL vbSuccess, VARIANT vParID, VARIANT vValue, BSTR bsErrorText) = 0;
  STDMETHOD(GetParamAddress)(VARIANT vParID, VARIANT* pvAddress) = 0;
  STDMETHOD(PutParameterInfo)(VARIANT vParID, VARIANT* pvValue, VARIANT* pvStatus) = 0;
  STDMETHOD(GetParameterValue)(VARIANT vParID, VARIANT* pvValue) = 0;
  STDMETHOD(SetParameterValue)(VARIANT vParID, VARIANT vValue) = 0;
  STDMETHOD(PutParameterAddress)(VARIANT vParID, VARIANT vAddress) = 0;
  STDMETHOD(GetParameterMode)(VARIANT vParID, VARIANT* pvMode) = 0;
  STDMETHOD(InitNewParameterHandler)(VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(LoadParameterHandler)(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(SaveParameterHandler)(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(UploadDeviceParameter)(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(DownloadDeviceParameter)(LONG lReserved, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(CancelRequestDeviceParameter)(VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(BlockingReadDeviceParameter)(VARIANT vParID, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(BlockingWriteDeviceParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) = 0;
};
QX_DECLARE_UUID(IqxFdtParameterHandler4, "DB1358ED-5FAF-4F19-8373-65D28CC8B9B4");

struct IqxFdtParameterInfo : public IDispatch {
  STDMETHOD(GetParameterCount)(VARIANT* pvCount) = 0;
  STDMETHOD(GetParameterIdByIndex)(VARIANT vIndex, VARIANT* pvParID) = 0;
  STDMETHOD(GetParameterAttribute)(VARIANT vParID, VARIANT vAttribute, VARIANT* pvAttrValue) = 0;
  STDMETHOD(PutParameterAttribute)(VARIANT vParID, VARIANT vAttribute, VARIANT vAttrValue) = 0;
};
QX_DECLARE_UUID(IqxFdtParameterInfo, "CE6184E6-3487-4976-8772-6CA65AEC8AE7");

struct IqxFdtParameterValidation : public IDispatch {
  STDMETHOD(ValidateValue)(VARIANT vParID, VARIANT vValue, LONG* plResult) = 0;
  STDMETHOD(SetValidateParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbResult) = 0;
};
QX_DECLARE_UUID(IqxFdtParameterValidation, "FB98A7A0-9CCD-11D8-918F-00105AD83182");

struct IqxFdtParametersImportExport : public IDispatch {
  STDMETHOD(PutTransientParametersToXml)(BSTR* pbsXml) = 0;
  STDMETHOD(GetTransientParametersFromXml)(BSTR bsXml) = 0;
};
QX_DECLARE_UUID(IqxFdtParametersImportExport, "41A61DEC-F2B4-4C75-95E9-01D277E7C9FB");

// ---- the owner's interfaces ---------------------------------------------------

struct IXMLDOMDocument;

// The version of FDT the frame speaks, as the DTM keeps it.
enum EqxFdtFrameVersion : LONG {
  vsFDT_1_2 = 0,
  vsFDT_1_2_1 = 1,
};

// The DTM's primary interface: 33 operations in this order. Those that are
// not automation types (resource ids, documents, streams) are called only
// in process, by the DTM's own layers and its channels.
struct IqxFdtBaseDTM : public IDispatch {
  STDMETHOD(SetDTMState)(EqxFdtDtmState eState) = 0;
  STDMETHOD(GetDTMState)(EqxFdtDtmState* peState) = 0;
  STDMETHOD(Broadcast)(VARIANT vId, VARIANT vData) = 0;
  STDMETHOD(GetCurLanguageId)(LONG* plLanguageId) = 0;
  STDMETHOD(GetSystemTag)(BSTR* pbsSystemTag) = 0;
  STDMETHOD(OnDevParResponse)(VARIANT_BOOL vbSuccess, DWORD dwParID, VARIANT vValue, BSTR bsErrorText) = 0;
  STDMETHOD(EnvPart1)(BSTR bsSystemTag, IUnknown* pContainer) = 0;
  STDMETHOD(EnvPart2)(IUnknown* pContainer) = 0;
  // pszTextOrId: a text, or a string-resource id of the module (at most 0xFFFF).
  STDMETHOD(GetResourceText)(LPCWSTR pszTextOrId, BSTR* pbsText) = 0;
  STDMETHOD(DtmStateTransitionEvent)(EqxFdtDtmState eNewState, EqxFdtDtmState ePreviousState) = 0;
  STDMETHOD(EnableAuditTransaction)(VARIANT vEnable) = 0;
  STDMETHOD(UploadAllFromDevice)(VARIANT vData) = 0;
  // With bCount a lock request that UnlockDataSet gives back.
  STDMETHOD(LockDataSet)(BOOL bCount) = 0;
  STDMETHOD(UnlockDataSet)() = 0;
  STDMETHOD(DoPendingUnlock)() = 0;
  STDMETHOD(UpdateDTMState)() = 0;
  STDMETHOD(CompareAllParameters)(BSTR* pbsErrorDocument, VARIANT_BOOL* pvbEqual) = 0;
  STDMETHOD(Config)(BSTR bsUserInformation) = 0;
  STDMETHOD(InitAlternativeParamLists)(VARIANT vListName, VARIANT vBase, VARIANT vNewName) = 0;
  STDMETHOD(InitializeDeviceType)(BOOL bExistingDataSet) = 0;
  STDMETHOD(UnInitializeDeviceType)() = 0;
  STDMETHOD_(BOOL, CheckDeviceType)(IXMLDOMDocument* pInitDocument) = 0;
  STDMETHOD(DecodeDeviceTypeString)(BSTR bsDeviceType) = 0;
  // A new copy of the device-type text, null when there is none.
  STDMETHOD_(BSTR, EncodeDeviceTypeString)() = 0;
  STDMETHOD(InitializeChannels)() = 0;
  STDMETHOD(UnInitializeChannels)() = 0;
  STDMETHOD(OnChannelsInitialized)() = 0;
  STDMETHOD(OnChannelsReleased)() = 0;
  STDMETHOD(ImportExportedVariables)(IXMLDOMDocument* pDocument) = 0;
  STDMETHOD(CheckDataSetId)(IStream* pStream) = 0;
  STDMETHOD(FinalConstruct)() = 0;
  STDMETHOD(OnConstructed)() = 0;
  // The object's controlling IUnknown, without an added reference.
  STDMETHOD_(IUnknown*, GetControllingUnknown)() = 0;
};
QX_DECLARE_UUID(IqxFdtBaseDTM, "5BB187F0-E852-452E-B82D-2A98B6549F78");

// The DTM's one internal message entry for its controls, channels and thread.
struct IqxFdtDtmEvents : public IDispatch {
  STDMETHOD(DtmMessage)(VARIANT vId, VARIANT vData) = 0;
};
QX_DECLARE_UUID(IqxFdtDtmEvents, "99A15750-EED8-4B97-B8CE-AC4E2DD0CF3B");

// The DTM's container of its open user-interface controls.
struct IqxFdtActiveXContainer : public IDispatch {
  STDMETHOD(GetActiveXFunctionList)(BSTR* pbsFunctionList) = 0;
  STDMETHOD(SetActiveX)(BSTR bsInvokeId, IUnknown* pControl) = 0;
  STDMETHOD(FireSetDTMState)(EqxFdtDtmState eState) = 0;
  STDMETHOD(FireErrorDevParResponse)(VARIANT vParID, VARIANT vValue, BSTR bsErrorText) = 0;
  STDMETHOD(FireActiveXMessage)(VARIANT vId, VARIANT vData) = 0;
  STDMETHOD(SendCloseActiveX)(BSTR bsInvokeId, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(SendOpenActiveX)(DWORD dwFunctionId, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(SetActiveXEnable)(DWORD dwFunctionId, BOOL bEnable) = 0;
  STDMETHOD(UserMessage)(BSTR bsText, BSTR bsTitle, VARIANT vStyle, int* pnResult) = 0;
  // The container's destructor has its slot here, before GetFunctionString.
  virtual ~IqxFdtActiveXContainer() = default;
  // pszDefault: a text, or a string-resource id (at most 0xFFFF); the
  // attribute is "Name", "Label", "Help" or "IconName".
  STDMETHOD(GetFunctionString)(LPCWSTR pszDefault, LONG lFunctionId, LPCWSTR pszAttribute, BSTR* pbsText) = 0;
};
QX_DECLARE_UUID(IqxFdtActiveXContainer, "5BB187F6-E852-452E-B82D-2A98B6549F78");

// How the DTM's controls register with it and leave it.
struct IqxFdtActiveXManagement : public IDispatch {
  STDMETHOD(RegisterActiveX)(BSTR bsInvokeId, IUnknown* pControl, DWORD dwMode) = 0;
  STDMETHOD(UnregisterActiveX)(BSTR bsInvokeId) = 0;
};
QX_DECLARE_UUID(IqxFdtActiveXManagement, "0599B4C8-561B-4D6A-9F95-A4FD233E0254");

// How the DTM drives its channel container.
struct IqxFdtChannelContainer4 : public IDispatch {
  STDMETHOD(EndCommunication)(VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(InitChannels)(VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(EnableCommunication)() = 0;
  STDMETHOD(UninitChannels)(VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(Broadcast)(VARIANT vMessage, VARIANT vData) = 0;
  // The channel the collection holds under the key, as IUnknown.
  STDMETHOD(GetChannel)(VARIANT* pvKey, IUnknown** ppChannel) = 0;
  STDMETHOD(InitNewChannelContainer)(VARIANT_BOOL* pvbSuccess) = 0;
  // The stream comes as any object that serves IStream.
  STDMETHOD(LoadChannelContainer)(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(SaveChannelContainer)(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(PrepareXmlChannelRefs)(BSTR* pbsRefs) = 0;
};
QX_DECLARE_UUID(IqxFdtChannelContainer4, "9E107180-DA71-4C93-B1BC-4691B0A31DB5");

// Channels inserted and removed by name, their status and count.
struct IqxFdtChannelManagement : public IDispatch {
  STDMETHOD(InsertChannel)(BSTR bsName, BSTR bsClsid, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(RemoveChannel)(BSTR bsName, VARIANT_BOOL* pvbSuccess) = 0;
  // The status bits of the named channel (1 listed, 2 has child DTMs), VT_UI4.
  STDMETHOD(GetChannelStatus)(BSTR bsName, VARIANT* pvStatus) = 0;
  STDMETHOD(GetChannelCount)(VARIANT* pvCount) = 0;
};
QX_DECLARE_UUID(IqxFdtChannelManagement, "5BB187F9-E852-452E-B82D-2A98B6549F78");

// The DTM's single-device data access jobs, run on its thread.
struct IqxSdaHandler : public IDispatch {
  STDMETHOD(HandleItemListRequest)(BSTR bsInvokeId) = 0;
  STDMETHOD(HandleReadRequest)(VARIANT vRequest) = 0;
  STDMETHOD(HandleWriteRequest)(VARIANT vRequest) = 0;
  STDMETHOD(HandleCancelRequest)(BSTR bsInvokeId) = 0;
};
QX_DECLARE_UUID(IqxSdaHandler, "F5854484-E139-40E8-9DF1-803AC6D38793");

// Texts of the loaded translation document, looked up by XPath, and its
// languages.
struct IqxFdtTranslation : public IDispatch {
  STDMETHOD(Translate)(BSTR bsXPath, BSTR* pbsText, VARIANT_BOOL* pvbTranslated) = 0;
  STDMETHOD(GetSupportedLanguageCount)(LONG* plCount) = 0;
  STDMETHOD(GetSupportedLanguageByIndex)(LONG lIndex, LONG* plLanguageId) = 0;
  STDMETHOD(SelectLanguage)(LONG lLanguageId, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(SetLanguageDocument)(BSTR bsXml, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(ValidatePath)(BSTR bsXPath, VARIANT_BOOL* pvbExists) = 0;
};
QX_DECLARE_UUID(IqxFdtTranslation, "7A2E43D0-9033-11D7-9094-00105AD83182");

// The DTM's storage state: its data set changed (1 transient) or saved (0
// persistent), and the persistence it serves.
struct IqxFdtStorageState : public IDispatch {
  STDMETHOD(SetDtmStorageState)(DWORD dwState) = 0;
  STDMETHOD(GetDtmStorageState)(DWORD* pdwState) = 0;
  STDMETHOD(LoadFromStreamInit)(IStream* pStream) = 0;
  STDMETHOD(SaveToStreamInit)(IStream* pStream) = 0;
  STDMETHOD(LoadFromPropertyBag)(IPropertyBag* pPropertyBag, IErrorLog* pErrorLog) = 0;
  STDMETHOD(SaveToPropertyBag)(IPropertyBag* pPropertyBag) = 0;
};
QX_DECLARE_UUID(IqxFdtStorageState, "EE506FD1-EE5F-435A-8DC9-0080F56DB1E7");

// The channels' part of the DTM's parameter document.
struct IqxFdtChannelPersist : public IDispatch {
  STDMETHOD(PutChannelsToXml)(BSTR* pbsXml) = 0;
  STDMETHOD(GetChannelsFromXml)(BSTR bsXml) = 0;
  STDMETHOD(SetChannelsTransient)(VARIANT_BOOL vbTransient) = 0;
};
QX_DECLARE_UUID(IqxFdtChannelPersist, "B2A9882F-93AD-4392-8C2F-29D08B1AB5CB");

// The DTM's entries into the frame's audit trail.
struct IqxFdtAuditTrail : public IDispatch {
  STDMETHOD(EnableTransaction)(VARIANT_BOOL vbEnable, VARIANT_BOOL* pvbResult) = 0;
  STDMETHOD(AddEvent)(BSTR bsEntryDocument) = 0;
  STDMETHOD(AddDeviceStatusEvent)(BSTR bsDescriptor, VARIANT vStatusFlag, VARIANT vEntryIndex, BSTR bsEntryName,
                                  BSTR bsEntryDescriptor) = 0;
  STDMETHOD(AddFunctionEvent)(BSTR bsDescriptor, BSTR bsDisplayText) = 0;
  STDMETHOD(AddVariableEvent)(BSTR bsDescriptor, BSTR bsVariableName, BSTR bsOldValue, BSTR bsNewValue) = 0;
};
QX_DECLARE_UUID(IqxFdtAuditTrail, "A8ECFA50-91E0-11D8-9180-00105AD83182");

// A translation user told of a new language.
struct IqxFdtTranslationEvent : public IDispatch {
  STDMETHOD(OnLanguageChanged)(LONG lLanguageId) = 0;
};
QX_DECLARE_UUID(IqxFdtTranslationEvent, "BFB27AC0-976A-11D7-909B-00105AD83182");

// The DTM's own translation: loading the document and taking a new language.
struct IqxFdtDtmTranslation : public IDispatch {
  STDMETHOD(InitializeTranslation)(VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(UninitializeTranslation)(VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(OnSetLanguage)(LONG lLanguageId, VARIANT_BOOL* pvbSuccess) = 0;
};
QX_DECLARE_UUID(IqxFdtDtmTranslation, "67C35690-A8A1-11D7-90AE-00105AD83182");

// The page the frame's about view shows for the DTM.
struct IqxFDT_AboutInformations : public IDispatch {
  STDMETHOD(GetAboutFile)(BSTR* pbsPath) = 0;
};
QX_DECLARE_UUID(IqxFDT_AboutInformations, "7EB5B581-1922-4473-AE79-6BA93AE04F38");

// Documents and pictures that belong to the DTM outside its data, by
// device type id.
struct IqxFdtExtDocument : public IDispatch {
  STDMETHOD(GetDtmDocuments)(BSTR* pbsDocuments, BSTR bsDeviceTypeId) = 0;
  STDMETHOD(GetDeviceBitmaps)(BSTR* pbsBitmaps, BSTR bsDeviceTypeId) = 0;
  STDMETHOD(GetDeviceIcons)(BSTR* pbsIcons, BSTR bsDeviceTypeId) = 0;
};
QX_DECLARE_UUID(IqxFdtExtDocument, "2D40B384-E622-4C40-B199-1A3D4BCD04D9");

// ---- the channel's interface for its DTM ---------------------------------------

// How the DTM binds, enables, ends and messages a channel. The names of the
// last two accessors are ours.
struct IqxFdtBaseChannel : public IDispatch {
  // The number of open connections, as VT_UI4.
  STDMETHOD(GetChannelState)(VARIANT* pvState) = 0;
  STDMETHOD(SetDtm)(IUnknown* pDtm) = 0;
  STDMETHOD(SetContainer)(IUnknown* pContainer) = 0;
  STDMETHOD(SetChannelId)(BSTR bsChannelId) = 0;
  STDMETHOD(EndCommunication)(VARIANT_BOOL* pvbResult) = 0;
  STDMETHOD(EnableCommunication)() = 0;
  STDMETHOD(ChannelMessage)(VARIANT vMessage, VARIANT vData) = 0;
  STDMETHOD(PostChannelMessage)(VARIANT vMessage, VARIANT vData) = 0;
  STDMETHOD(GetString)(DWORD dwID, BSTR* pbsString) = 0;
  STDMETHOD(GetLanguageId)(DWORD* pdwLanguageId) = 0;
  // A copy of the system tag of the DTM that SetDtm bound; null when none.
  STDMETHOD(GetDtmSystemTag)(BSTR* pbsSystemTag) = 0;
};
QX_DECLARE_UUID(IqxFdtBaseChannel, "5BB187F2-E852-452E-B82D-2A98B6549F78");

// ---- the DTM's channel container ------------------------------------------------

// A channel that is initialised from a text and a parameter id and sits in a
// module slot. No channel of the system serves it; the names are ours.
struct IqxFdtProcessChannel : public IDispatch {
  STDMETHOD(InitProcessChannel)(BSTR bsInitString, VARIANT vParID) = 0;
  STDMETHOD(GetModuleIndex)(LONG* plModuleIndex) = 0;
};
QX_DECLARE_UUID(IqxFdtProcessChannel, "5BB187A8-E852-452E-B82D-2A98B6549F78");


// ---- the channel-collection component ----------------------------------------------
// An outside component that holds a DTM's channel objects; the DTM manages it
// through IChannelCollectionAdmin and hands the frame its IChannelCollection.

struct IFdtChannel;

// Keys are the channel name (VT_BSTR); Item also takes a 1-based position
// (VT_I2, VT_I4). The method names are ours.
struct IChannelCollectionAdmin : public IDispatch {
  STDMETHOD(Item)(VARIANT* pvKey, IFdtChannel** ppChannel) = 0;
  STDMETHOD(Add)(IFdtChannel* pChannel, VARIANT* pvKey) = 0;
  STDMETHOD(Remove)(VARIANT* pvKey) = 0;
};
QX_DECLARE_UUID(IChannelCollectionAdmin, "97A37160-0F4F-11D6-8F3E-00105AD83182");
QX_DEFINE_GUID(CLSID_ChannelCollection, "A19BD674-58D5-4F76-A399-2A94BC5F2D23");

// ---- interfaces of device-specific components ----------------------------------
// No class of the system implements these; an object that the owner's COM
// identity exposes may, and the handler uses them when it finds them.

// Starts device reads and writes; the answer arrives later through
// OnDevParResponse.
struct IqxFdtCommClient : public IDispatch {
  STDMETHOD(SetCommunication)(IUnknown* pCommunication) = 0;
  STDMETHOD(ReadDeviceParameter)(VARIANT vParID, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(WriteDeviceParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) = 0;
};
QX_DECLARE_UUID(IqxFdtCommClient, "8189128D-655C-439E-B888-88389F213DE8");

// Reads and writes that return once the device has answered; the answer is
// expected through OnDevParResponse before the call returns.
struct IqxFdtSyncCommClient : public IDispatch {
  STDMETHOD(BlockingReadDeviceParameter)(VARIANT vParID, VARIANT_BOOL* pvbSuccess) = 0;
  STDMETHOD(BlockingWriteDeviceParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) = 0;
};
QX_DECLARE_UUID(IqxFdtSyncCommClient, "5BB187FF-E852-452E-B82D-2A98B6549F78");

// Named lists of parameters.
struct IqxFdtParameterLists : public IDispatch {
  STDMETHOD(CreateParamList)(VARIANT vListName, VARIANT vReserved1, VARIANT vReserved2, VARIANT vReserved3,
                             VARIANT_BOOL* pvbResult) = 0;
  // Whether the list is known and whether it holds its parameters; the list
  // is there when both are true.
  STDMETHOD(GetParamList)(VARIANT vListName, VARIANT_BOOL* pvbKnown, VARIANT_BOOL* pvbFilled) = 0;
  // The keys of the lists that a selector names, as a VARIANT array.
  STDMETHOD(GetParamListKeys)(VARIANT vSelector, VARIANT* pvKeys, VARIANT* pvExtra) = 0;
  STDMETHOD(AddParamToList)(VARIANT vListName, VARIANT vParID, VARIANT_BOOL* pvbResult) = 0;
  // The parameter ids of one list, as a VARIANT array.
  STDMETHOD(GetParamListEntries)(VARIANT vListKey, VARIANT* pvParIds, VARIANT* pvExtra) = 0;
};
QX_DECLARE_UUID(IqxFdtParameterLists, "684766E4-6DBE-45D4-ABD6-74C4DFD05B26");

// Transfers a named parameter list as a whole.
struct IqxFdtParamTransfer : public IDispatch {
  STDMETHOD(UploadParamList)(VARIANT vList, VARIANT_BOOL vbWait, VARIANT_BOOL* pvbResult) = 0;
  STDMETHOD(DownloadParamList)(VARIANT vList, VARIANT_BOOL vbWait, VARIANT_BOOL* pvbResult) = 0;
};
QX_DECLARE_UUID(IqxFdtParamTransfer, "BEBAF517-4D00-42C2-A028-CFA320528F80");

// The parameter ids that one parameter stands for in an upload or download.
struct IqxFdtContainedParameters : public IDispatch {
  // vAccess: VT_UI4 1 read, 2 write; the answer is VT_ARRAY|VT_UI4.
  STDMETHOD(GetContainedParameters)(VARIANT vAccess, VARIANT vParID, VARIANT* pvParIds) = 0;
};
QX_DECLARE_UUID(IqxFdtContainedParameters, "D632F79B-E638-4039-BAF9-B45E2BD8E891");
