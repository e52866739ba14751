// CqxFDT_ChannelContainerImpl: the base of the DTM class that gives the DTM
// its communication channels. It keeps the list of channel entries beside
// the outside channel-collection object that holds the channel objects,
// creates channels by CLSID and binds each to the DTM, enables and ends the
// communication of all of them, broadcasts channel messages, and answers the
// frame's IDtmChannel::GetChannels.
//
// T, the DTM class, supplies the operations the container reaches the DTM
// through: GetControllingUnknown(), GetDTMState, GetSystemTag and
// GetCurLanguageId (IqxFdtBaseDTM), bool GetContainer(IUnknown**),
// HRESULT SetStorageState(BOOL), its XML handler's LoadXMLDocument, and the
// channel a new data set starts with: static LPCWSTR GetInitialChannelName()
// and static const CLSID& GetInitialChannelClsid(). pclsid is the DTM's CLSID.
//
// The container holds no channel between calls: each operation fetches the
// channel from the collection by name and lets it go before it returns.
#pragma once

#include <atomic>
#include <cwchar>

#include "atl/atlcom.h"
#include "qxFDT_ChannelList.h"
#include "qxFDT_ChannelRefs.h"
#include "qxFDT_Utilities.h"
#include "xml/msxml.h"

// Channel messages the container sends (VT_UI4 code).
#ifndef QXFDT_CHMSG_LANGUAGE
#define QXFDT_CHMSG_LANGUAGE 9984u
#endif
#ifndef QXFDT_CHMSG_COMMUNICATION_ENABLED
// Posted to a channel by EnableCommunication once that channel's own EnableCommunication has
// succeeded. It goes out through PostChannelMessage, unlike the other two codes, which are
// delivered by a direct ChannelMessage call.
#define QXFDT_CHMSG_COMMUNICATION_ENABLED 9986u
#endif
#ifndef QXFDT_CHMSG_REFRESH_CHILD_TAGS
// Broadcast at the end of InitChannels, and only when the DTM state is above dsRUNNING.
#define QXFDT_CHMSG_REFRESH_CHILD_TAGS 9991u
#endif

// Channel status bits.
#define CHST_EXISTS 0x1u
// Set only together with CHST_EXISTS, so a status is 0 (not listed), 1 (listed, no child DTMs) or
// 3 (listed with child DTMs).
#define CHST_HAS_CHILDREN 0x2u

// T must derive from this class, since Dtm() downcasts without a check. With ATL_NO_VTABLE the
// constructor and destructor must not call virtual methods. The four IDispatchImpl bases each
// bring their own IDispatch, so a conversion to IDispatch has to name the branch it takes.
template <class T, const CLSID* pclsid>
class ATL_NO_VTABLE CqxFDT_ChannelContainerImpl : public ATL::IDispatchImpl<IDtmChannel>,
                                                   public ATL::IDispatchImpl<IqxFdtChannelContainer4>,
                                                   public ATL::IDispatchImpl<IqxFdtChannelManagement>,
                                                   public ATL::IDispatchImpl<IqxFdtChannelPersist> {
 public:
  CqxFDT_ChannelContainerImpl() = default;
  virtual ~CqxFDT_ChannelContainerImpl() = default;

  // ---- IDtmChannel ----
  STDMETHOD(GetChannels)(IChannelCollection** ppChannels) override;

  // ---- the container's own operations ----
  virtual HRESULT PrepareXmlChannelModuleRefs(BSTR* pbsChannels, BSTR* pbsModules);
  // Overloads the COM method of the same name. The pointer type of the second argument selects the
  // version: DWORD* lands here, VARIANT* in the automation wrapper, which calls this one.
  virtual HRESULT GetChannelStatus(BSTR bsName, DWORD* pdwStatus);
  virtual HRESULT GetChannelCount(DWORD* pdwCount);

  // ---- IqxFdtChannelContainer4 ----
  STDMETHOD(EndCommunication)(VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(InitChannels)(VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(EnableCommunication)() override;
  STDMETHOD(UninitChannels)(VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(Broadcast)(VARIANT vMessage, VARIANT vData) override;
  STDMETHOD(GetChannel)(VARIANT* pvKey, IUnknown** ppChannel) override;
  STDMETHOD(InitNewChannelContainer)(VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(LoadChannelContainer)(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(SaveChannelContainer)(IUnknown* pStream, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(PrepareXmlChannelRefs)(BSTR* pbsChannelRefs) override;

  // ---- IqxFdtChannelManagement ----
  STDMETHOD(InsertChannel)(BSTR bsName, BSTR bsClsid, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(RemoveChannel)(BSTR bsName, VARIANT_BOOL* pvbSuccess) override;
  STDMETHOD(GetChannelStatus)(BSTR bsName, VARIANT* pvStatus) override;
  STDMETHOD(GetChannelCount)(VARIANT* pvCount) override;

  // ---- IqxFdtChannelPersist ----
  STDMETHOD(PutChannelsToXml)(BSTR* pbsXml) override;
  STDMETHOD(GetChannelsFromXml)(BSTR bsXml) override;
  STDMETHOD(SetChannelsTransient)(VARIANT_BOOL vbTransient) override;

  // bUpdate asks for the DTM's storage state to be set and the transient flag raised after a
  // successful change. The COM entry points InsertChannel and RemoveChannel pass true.
  HRESULT InsertChannelBase(BSTR bsName, BSTR bsClsid, bool bUpdate, bool* pbSuccess);
  HRESULT RemoveChannelBase(BSTR bsName, bool bUpdate, bool* pbSuccess);
  HRESULT GetChildDtmCountOfChannel(BSTR bsName, DWORD* pdwCount);
  // Sets the DTM's storage state to TRUE. The insert and remove paths ignore its result, so a
  // failure here does not turn a completed channel change into an error.
  HRESULT UpdateParameters() { return Dtm()->SetStorageState(TRUE); }

  // ---- the channel section of the data set (qxFDT_ChannelPersistence.h) ----
  // Reads the section into a collection of its own, the channels' own data
  // included; the container changes only by CommitChannelSection, so a
  // data set refused later leaves the channels as they were.
  HRESULT ReadChannelSection(IStream* pStream, SLoadedChannels* pLoaded);
  // Takes the loaded section by rvalue, so the caller must not rely on the contents of its
  // SLoadedChannels afterwards.
  void CommitChannelSection(SLoadedChannels&& loaded);
  // Copies of the channel entries, in list order.
  std::vector<SChannelListEntry> ChannelEntries() { return m_ChannelList.Entries(); }

 protected:
  T* Dtm() { return static_cast<T*>(this); }
  // Starts from dsNOTHING and ignores the result of GetDTMState, so a call that fails without
  // writing a state reads as dsNOTHING. InsertChannelBase and GetChannels both refuse to work in
  // that state.
  EqxFdtDtmState DtmState() {
    EqxFdtDtmState eState = dsNOTHING;
    Dtm()->GetDTMState(&eState);
    return eState;
  }
  HRESULT CreateChannelCollection();
  // Static, as is CreateChannelInto, so a collection can be built and filled without touching
  // m_ChannelList.
  static HRESULT NewChannelCollection(IChannelCollectionAdmin** ppChannels);
  // Creates the channel object of the CLSID into the collection under the name.
  static HRESULT CreateChannelInto(IChannelCollectionAdmin* pChannels, BSTR bsName, REFCLSID clsid);
  // Adds a channel without process parameters: no init string, a dwParID of 0 and no info string.
  // InitChannels recognises such an entry by the first two and binds it through the shorter
  // InitChannel.
  HRESULT AddChannel(BSTR bsName, REFCLSID clsid, bool* pbSuccess) {
    return AddChannel(bsName, clsid, nullptr, 0, nullptr, pbSuccess);
  }
  HRESULT AddChannel(BSTR bsName, REFCLSID clsid, BSTR bsInitString, DWORD dwParID, BSTR bsInfoString,
                     bool* pbSuccess);
  // Success needs both a succeeded HRESULT and *pbSuccess set. S_OK with false means that the
  // object does not offer IqxFdtBaseChannel and was left unbound.
  HRESULT InitChannel(IUnknown* pChannel, BSTR bsName, bool* pbSuccess);
  HRESULT InitChannel(IUnknown* pChannel, BSTR bsName, BSTR bsInitString, DWORD dwParID, bool* pbSuccess);
  HRESULT EndChannelCommunication(bool* pbSuccess);
  // Takes the channel out of the collection, then its entry out of the list;
  // S_FALSE when the name is not listed.
  HRESULT DropChannel(BSTR bsName);

  CqxFDT_ChannelList m_ChannelList;
  // Raised after an insert or removal with bUpdate, once UpdateParameters has been called. Atomic,
  // so it can be read and written from several threads without a lock.
  std::atomic<bool> m_bChannelsTransient{false};
};

// ---- collection and list ---------------------------------------------------------

template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::NewChannelCollection(IChannelCollectionAdmin** ppChannels) {
  CComPtr<IChannelCollectionAdmin> spChannels;
  HRESULT hRes = CoCreateInstance(CLSID_ChannelCollection, nullptr, CLSCTX_ALL, __uuidof(IChannelCollectionAdmin),
                                  reinterpret_cast<void**>(&spChannels));
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  // Guards against a creation call that reports success but yields no pointer. Detach then passes
  // the single reference to the caller, who must release it.
  QXFDT_CHECK(spChannels, E_FAIL);
  *ppChannels = spChannels.Detach();
  return S_OK;
}

// The new collection is installed only after it was created successfully, so a failed creation
// leaves the present list and collection as they were.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::CreateChannelCollection() {
  CComPtr<IChannelCollectionAdmin> spChannels;
  HRESULT hRes = NewChannelCollection(&spChannels);
  if (FAILED(hRes)) return hRes;
  m_ChannelList.Reset(spChannels);
  return S_OK;
}

// Creates the object by its IUnknown and then queries for IFdtChannel, so a class that exists but
// is no channel ends in E_FAIL and is never added to the collection. The container's list is not
// touched; AddChannel writes the entry afterwards.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::CreateChannelInto(IChannelCollectionAdmin* pChannels, BSTR bsName,
                                                                  REFCLSID clsid) {
  QXFDT_CHECK(pChannels, E_FAIL);
  CComPtr<IUnknown> spUnk;
  HRESULT hRes = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&spUnk));
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  QXFDT_CHECK(spUnk, E_FAIL);
  CComQIPtr<IFdtChannel> spChannel(spUnk);
  QXFDT_CHECK(spChannel, E_FAIL);
  // The channel name is the key in the collection. DropChannel and the rollback in AddChannel
  // remove by the same key, so the name in the list and the key here must stay identical.
  CComVariant vKey(bsName);
  hRes = pChannels->Add(spChannel, &vKey);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  return S_OK;
}

// Adds to the collection first and to the list second, so a failed creation leaves no entry
// without an object. A name already listed gives S_FALSE with *pbSuccess false. The channel is not
// bound to the DTM here; that is InitChannel's work.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::AddChannel(BSTR bsName, REFCLSID clsid, BSTR bsInitString,
                                                          DWORD dwParID, BSTR bsInfoString, bool* pbSuccess) {
  QXFDT_CHECK(pbSuccess, E_POINTER);
  *pbSuccess = false;
  if (m_ChannelList.Contains(bsName)) return S_FALSE;
  CComPtr<IChannelCollectionAdmin> spChannels = m_ChannelList.GetCollection();
  QXFDT_CHECK(spChannels, E_FAIL);
  HRESULT hRes = CreateChannelInto(spChannels, bsName, clsid);
  if (FAILED(hRes)) return hRes;
  CComVariant vKey(bsName);
  SChannelListEntry entry;
  entry.bsName = bsName;
  entry.clsid = clsid;
  entry.bsInitString = bsInitString;
  entry.dwParID = dwParID;
  entry.bsInfoString = bsInfoString;
  // Append can refuse the entry although Contains found nothing above, because creating the
  // channel object lies between the two steps. The entry is moved from here, so it must not be
  // read afterwards; vKey was made separately for the Remove below.
  if (!QXFDT_ASSERT(m_ChannelList.Append(std::move(entry)))) {
    spChannels->Remove(&vKey);  // listed meanwhile under the same name
    return S_FALSE;
  }
  *pbSuccess = true;
  return S_OK;
}

// Binds one channel to the DTM: first the DTM pointer, then the frame container if there is one,
// then the channel's id, and last the current language. *pbSuccess becomes true only when the id,
// the language query and the language message have all succeeded; a failure part way leaves the
// earlier settings in the channel.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::InitChannel(IUnknown* pChannel, BSTR bsName, bool* pbSuccess) {
  QXFDT_CHECK(pbSuccess, E_POINTER);
  *pbSuccess = false;
  QXFDT_CHECK(pChannel, E_POINTER);
  QXFDT_CHECK(SysStringLen(bsName) > 0, E_INVALIDARG);
  CComQIPtr<IqxFdtBaseChannel> spBaseChannel(pChannel);
  // An object without IqxFdtBaseChannel is not an error for this method, but *pbSuccess stays
  // false. InsertChannelBase takes that as a reason to undo the insert, while InitChannels only
  // asserts and goes on.
  if (!spBaseChannel) return S_OK;
  spBaseChannel->SetDtm(Dtm()->GetControllingUnknown());
  CComPtr<IUnknown> spContainer;
  // The container is optional: without one the binding continues and SetContainer is not called.
  if (Dtm()->GetContainer(&spContainer) && spContainer) spBaseChannel->SetContainer(spContainer);
  HRESULT hRes = spBaseChannel->SetChannelId(bsName);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  LONG lLanguageId = 0;
  hRes = Dtm()->GetCurLanguageId(&lLanguageId);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  hRes = spBaseChannel->ChannelMessage(CComVariant(QXFDT_CHMSG_LANGUAGE, VT_UI4), CComVariant(lLanguageId, VT_I4));
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  *pbSuccess = true;
  return S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::InitChannel(IUnknown* pChannel, BSTR bsName, BSTR bsInitString,
                                                           DWORD dwParID, bool* pbSuccess) {
  // The common binding comes first, and the process parameters are passed on only to a channel
  // that was bound.
  HRESULT hRes = InitChannel(pChannel, bsName, pbSuccess);
  if (FAILED(hRes) || !*pbSuccess) return hRes;
  // Either value alone is enough to go on: an empty init string with dwParID 5 still reaches
  // InitProcessChannel, while an empty string with 0 returns here.
  if (SysStringLen(bsInitString) == 0 && dwParID == 0) return hRes;
  CComQIPtr<IqxFdtProcessChannel> spProcessChannel(pChannel);
  if (spProcessChannel) {
    // A failure is only asserted. hRes and *pbSuccess still carry the result of the binding, so
    // the channel counts as initialised.
    HRESULT hInit = spProcessChannel->InitProcessChannel(bsInitString, CComVariant(dwParID, VT_UI4));
    QXFDT_ASSERT(SUCCEEDED(hInit));
  }
  return hRes;
}

// ---- new data set and initialisation ------------------------------------------------

template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::InitNewChannelContainer(VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ChannelContainerImpl::InitNewChannelContainer");
  QXFDT_CHECK(pvbSuccess, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  // Must come before AddChannel, which fails with E_FAIL when the list has no collection to add
  // to.
  HRESULT hRes = CreateChannelCollection();
  if (FAILED(hRes)) return hRes;
  CComBSTR bsName(T::GetInitialChannelName());
  bool bAdded = false;
  hRes = AddChannel(bsName, T::GetInitialChannelClsid(), &bAdded);
  // A data set without its channel is no success.
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(bAdded, E_FAIL);
  // Gives each listed channel its default state through IPersistStreamInit. A channel that cannot
  // be fetched, lacks the interface or fails InitNew is asserted and passed over; the method still
  // reports success, since only a missing initial channel makes it fail.
  for (const SChannelListEntry& entry : m_ChannelList.Entries()) {
    CComPtr<IUnknown> spChannel;
    hRes = m_ChannelList.GetChannel(entry.bsName, &spChannel);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) continue;
    CComQIPtr<IPersistStreamInit> spPersist(spChannel);
    if (!QXFDT_ASSERT(spPersist)) continue;
    hRes = spPersist->InitNew();
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

// Binds each listed channel, choosing the longer InitChannel when the entry has an init string or
// a nonzero dwParID. One channel's failure does not stop the others, and *pvbSuccess becomes
// VARIANT_TRUE regardless, so it says that the pass was completed and not that each channel is
// bound.
template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::InitChannels(VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ChannelContainerImpl::InitChannels");
  QXFDT_CHECK(pvbSuccess, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  for (const SChannelListEntry& entry : m_ChannelList.Entries()) {
    CComPtr<IUnknown> spChannel;
    HRESULT hRes = m_ChannelList.GetChannel(entry.bsName, &spChannel);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) continue;
    bool bInitialized = false;
    if (entry.bsInitString.Length() > 0 || entry.dwParID != 0)
      hRes = InitChannel(spChannel, entry.bsName, entry.bsInitString, entry.dwParID, &bInitialized);
    else
      hRes = InitChannel(spChannel, entry.bsName, &bInitialized);
    QXFDT_ASSERT(SUCCEEDED(hRes) && bInitialized);
  }
  // In dsRUNNING itself nothing is sent; the state must be strictly higher. The qualified call
  // binds statically to this class's Broadcast, so an override in T is not used. It follows the
  // loop so that the channels have their DTM and id before the message arrives.
  if (DtmState() > dsRUNNING)
    CqxFDT_ChannelContainerImpl::Broadcast(CComVariant(QXFDT_CHMSG_REFRESH_CHILD_TAGS, VT_UI4), CComVariant());
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

// ---- inserting and removing ------------------------------------------------------

template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::InsertChannelBase(BSTR bsName, BSTR bsClsid, bool bUpdate,
                                                                  bool* pbSuccess) {
  QXFDT_CHECK(pbSuccess, E_POINTER);
  *pbSuccess = false;
  // A channel without a name could never be bound nor referenced.
  QXFDT_CHECK(SysStringLen(bsName) > 0, E_INVALIDARG);
  DWORD dwStatus = 0;
  // For an unlisted name this returns S_OK with 0 without asking the frame. For a listed one it
  // also counts the child DTMs, so a duplicate name gives S_FALSE only if that query succeeds,
  // otherwise the query's error.
  HRESULT hRes = GetChannelStatus(bsName, &dwStatus);
  if (FAILED(hRes)) return hRes;
  if (dwStatus & CHST_EXISTS) return S_FALSE;
  // The CLSID with or without braces.
  CComBSTR bsUuid(bsClsid);
  // A braced CLSID has 38 characters: braces at index 0 and 37, and 36 characters of text between
  // them. Copying 36 characters from index 1 leaves the plain form that the UUID parser expects. A
  // string of another length or without both braces is passed on unchanged.
  if (bsUuid.Length() == 38 && bsUuid.m_str[0] == L'{' && bsUuid.m_str[37] == L'}') bsUuid = CComBSTR(36, bsUuid.m_str + 1);
  GUID clsid = GUID_NULL;
  RPC_STATUS rpcstat = BSTRToUuid(bsUuid, &clsid);
  // RPC_STATUS is a Win32 style code and not an HRESULT, so a parse error has to be converted
  // before it is returned, or FAILED would not recognise it.
  if (rpcstat != 0) return HRESULT_FROM_WIN32(static_cast<unsigned long>(rpcstat));
  const EqxFdtDtmState eState = DtmState();
  QXFDT_CHECK(eState != dsNOTHING && eState != dsUP, E_FAIL);
  bool bAdded = false;
  hRes = AddChannel(bsName, clsid, &bAdded);
  // AddChannel's own result is not passed on: a creation error and a name listed in the meantime
  // both come back as E_FAIL.
  QXFDT_CHECK(bAdded, E_FAIL);
  // Before the DTM runs the channel is only listed; InitChannels binds it.
  if (eState < dsRUNNING) {
    *pbSuccess = true;
    return S_OK;
  }
  CComPtr<IUnknown> spChannel;
  hRes = m_ChannelList.GetChannel(bsName, &spChannel);
  bool bInitialized = false;
  if (QXFDT_ASSERT(SUCCEEDED(hRes))) hRes = InitChannel(spChannel, bsName, &bInitialized);
  // Two cases lead to the rollback. If the fetch or the binding failed, that error is returned; if
  // the object merely lacks IqxFdtBaseChannel, the method returns S_OK with *pbSuccess false. The
  // local reference is released before DropChannel so that it does not keep the channel alive past
  // its removal.
  if (!QXFDT_ASSERT(SUCCEEDED(hRes) && bInitialized)) {
    // A running DTM lists only bound channels: the insert is undone.
    spChannel.Release();
    QXFDT_ASSERT(SUCCEEDED(DropChannel(bsName)));
    return FAILED(hRes) ? hRes : S_OK;
  }
  // Reached only when the DTM is in dsRUNNING or above. An insert in an earlier state returns
  // before this point, so bUpdate has no effect there.
  if (bUpdate) {
    UpdateParameters();
    m_bChannelsTransient = true;
  }
  *pbSuccess = true;
  return S_OK;
}

// Refuses with S_FALSE when the name is not listed or child DTMs hang below the channel. If the
// child count cannot be determined, the error is returned and nothing is removed, so an
// unreachable topology also blocks the removal.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::RemoveChannelBase(BSTR bsName, bool bUpdate, bool* pbSuccess) {
  QXFDT_CHECK(pbSuccess, E_POINTER);
  *pbSuccess = false;
  DWORD dwStatus = 0;
  HRESULT hRes = GetChannelStatus(bsName, &dwStatus);
  if (FAILED(hRes)) return hRes;
  // A channel that still has child DTMs is never removed.
  if (!(dwStatus & CHST_EXISTS) || (dwStatus & CHST_HAS_CHILDREN)) return S_FALSE;
  hRes = DropChannel(bsName);
  // Compares with S_OK instead of using FAILED, because DropChannel's S_FALSE means that the name
  // was gone by then and must not be reported as a removal.
  if (hRes != S_OK) return hRes;
  if (bUpdate) {
    UpdateParameters();
    m_bChannelsTransient = true;
  }
  *pbSuccess = true;
  return S_OK;
}

// The entry goes only once the collection has let its channel go.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::DropChannel(BSTR bsName) {
  if (!m_ChannelList.Contains(bsName)) return S_FALSE;
  CComPtr<IChannelCollectionAdmin> spChannels = m_ChannelList.GetCollection();
  QXFDT_CHECK(spChannels, E_FAIL);
  CComVariant vKey(bsName);
  HRESULT hRes = spChannels->Remove(&vKey);
  // When the collection refuses, the entry stays listed, so list and collection still agree and
  // the removal can be tried again.
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  m_ChannelList.Erase(bsName);
  return S_OK;
}

// Automation wrapper around InsertChannelBase. Its S_FALSE for a name already listed becomes S_OK
// here, so a caller must look at *pvbSuccess to learn whether the channel was inserted.
template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::InsertChannel(BSTR bsName, BSTR bsClsid,
                                                                   VARIANT_BOOL* pvbSuccess) {
  QXFDT_CHECK(pvbSuccess, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  bool bSuccess = false;
  HRESULT hRes = InsertChannelBase(bsName, bsClsid, true, &bSuccess);
  if (FAILED(hRes)) return hRes;
  *pvbSuccess = bSuccess ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// As with InsertChannel, a refusal shows only in *pvbSuccess: an unlisted name or a channel with
// child DTMs gives S_OK with VARIANT_FALSE.
template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::RemoveChannel(BSTR bsName, VARIANT_BOOL* pvbSuccess) {
  QXFDT_CHECK(pvbSuccess, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  bool bSuccess = false;
  HRESULT hRes = RemoveChannelBase(bsName, true, &bSuccess);
  if (FAILED(hRes)) return hRes;
  *pvbSuccess = bSuccess ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// ---- status and counts -----------------------------------------------------------

template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::GetChannelStatus(BSTR bsName, DWORD* pdwStatus) {
  QXFDT_CHECK(pdwStatus, E_POINTER);
  *pdwStatus = 0;
  // An unlisted name is a valid question with the answer 0, not an error.
  if (!m_ChannelList.Contains(bsName)) return S_OK;
  *pdwStatus |= CHST_EXISTS;
  DWORD dwChildren = 0;
  // CHST_EXISTS is already set at this point, so if the count fails the caller receives an error
  // together with a status of 1. The HRESULT must be checked before the missing CHST_HAS_CHILDREN
  // bit is read as "no children".
  HRESULT hRes = GetChildDtmCountOfChannel(bsName, &dwChildren);
  if (FAILED(hRes)) return hRes;
  if (dwChildren) *pdwStatus |= CHST_HAS_CHILDREN;
  return S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::GetChannelCount(DWORD* pdwCount) {
  QXFDT_CHECK(pdwCount, E_POINTER);
  *pdwCount = m_ChannelList.GetCount();
  return S_OK;
}

template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::GetChannelStatus(BSTR bsName, VARIANT* pvStatus) {
  QXFDT_CHECK(pvStatus, E_POINTER);
  DWORD dwStatus = 0;
  HRESULT hRes = GetChannelStatus(bsName, &dwStatus);
  // VariantClear frees whatever the VARIANT held, so the caller must pass an initialised one. The
  // status is written even when the query failed; the HRESULT tells whether it is complete.
  VariantClear(pvStatus);
  pvStatus->vt = VT_UI4;
  pvStatus->ulVal = dwStatus;
  return hRes;
}

template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::GetChannelCount(VARIANT* pvCount) {
  QXFDT_CHECK(pvCount, E_POINTER);
  DWORD dwCount = 0;
  HRESULT hRes = GetChannelCount(&dwCount);
  // Clears the old content first, which again requires an initialised VARIANT from the caller, and
  // returns the count as VT_UI4.
  VariantClear(pvCount);
  pvCount->vt = VT_UI4;
  pvCount->ulVal = dwCount;
  return hRes;
}

// The child DTMs the frame's topology lists under the channel.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::GetChildDtmCountOfChannel(BSTR bsName, DWORD* pdwCount) {
  QXFDT_CHECK(pdwCount, E_POINTER);
  *pdwCount = 0;
  CComPtr<IUnknown> spContainer;
  Dtm()->GetContainer(&spContainer);
  CComQIPtr<IFdtTopology> spTopology(spContainer);
  // Without a container that offers IFdtTopology the count cannot be made and the method fails; it
  // does not report zero children.
  QXFDT_CHECK(spTopology, E_POINTER);
  CComBSTR bsSystemTag;
  Dtm()->GetSystemTag(&bsSystemTag);
  // The frame knows a channel by the DTM's system tag, a slash and the channel name: tag "A1" and
  // channel "Ch1" give "A1/Ch1".
  CComBSTR bsPath(bsSystemTag);
  bsPath.Append(L"/");
  bsPath.AppendBSTR(bsName);
  // In dsNEWENABLED the answer is zero children without a call to the frame. The check stands
  // after the topology lookup, so a missing topology is an error in this state too.
  if (DtmState() == dsNEWENABLED) return S_OK;
  CComBSTR bsChildren;
  HRESULT hRes = spTopology->GetChildNodes(bsSystemTag, bsPath, &bsChildren);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  CComPtr<IXMLDOMDocument2> spDocument;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  hRes = Dtm()->LoadXMLDocument(bsChildren, &spDocument, &vbLoaded);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  // LoadXMLDocument can succeed as a call and still report through vbLoaded that the text was not
  // loaded, so both results are checked.
  QXFDT_CHECK(vbLoaded != VARIANT_FALSE && spDocument, E_FAIL);
  CComPtr<IXMLDOMNodeList> spNodes;
  // Selects the element children of DtmSystemTagList, whatever their names. A list with two
  // entries gives a length of 2; a document without such a path gives an empty node list and a
  // count of 0.
  spDocument->selectNodes(CComBSTR(L"FDT/DtmChildList/DtmSystemTagList/*"), &spNodes);
  QXFDT_CHECK(spNodes, E_POINTER);
  LONG lCount = 0;
  hRes = spNodes->get_length(&lCount);
  if (FAILED(hRes)) return hRes;
  *pdwCount = static_cast<DWORD>(lCount);
  return S_OK;
}

// ---- communication -----------------------------------------------------------------

template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::GetChannels(IChannelCollection** ppChannels) {
  QXFDT_CHECK(ppChannels, E_POINTER);
  *ppChannels = nullptr;
  const EqxFdtDtmState eState = DtmState();
  // The collection is handed out only from dsRUNNING up to and including dsONLINE. S_FALSE is a
  // success code, so callers must test the returned pointer as well, as EnableCommunication does.
  if (eState < dsRUNNING || eState > dsONLINE) return S_FALSE;
  CComPtr<IChannelCollectionAdmin> spChannels = m_ChannelList.GetCollection();
  QXFDT_CHECK(spChannels, E_UNEXPECTED);
  return spChannels->QueryInterface(__uuidof(IChannelCollection), reinterpret_cast<void**>(ppChannels));
}

// Looks the channel up directly in the collection by the caller's key, without the state check
// that GetChannels makes. The caller receives its own reference to the channel's IUnknown.
template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::GetChannel(VARIANT* pvKey, IUnknown** ppChannel) {
  QXFDT_CHECK(ppChannel, E_POINTER);
  *ppChannel = nullptr;
  CComPtr<IChannelCollectionAdmin> spChannels = m_ChannelList.GetCollection();
  QXFDT_CHECK(spChannels, E_UNEXPECTED);
  CComPtr<IFdtChannel> spChannel;
  HRESULT hRes = spChannels->Item(pvKey, &spChannel);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(spChannel, E_FAIL);
  return spChannel->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppChannel));
}

// Enables every channel of the collection and tells each so through its
// worker, which then puts the DTM online. S_FALSE when no channel was told:
// none will put the DTM online, so going online has failed.
template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::EnableCommunication() {
  QXFDT_TRACE_METHOD(L"CqxFDT_ChannelContainerImpl::EnableCommunication");
  CComPtr<IChannelCollection> spCollection;
  HRESULT hRes = GetChannels(&spCollection);
  if (FAILED(hRes)) return hRes;
  // Catches GetChannels' S_FALSE: outside the permitted states there is no pointer, and the result
  // becomes E_UNEXPECTED.
  QXFDT_CHECK(spCollection, E_UNEXPECTED);
  CComPtr<IUnknown> spUnkEnum;
  hRes = spCollection->get__NewEnum(&spUnkEnum);
  CComPtr<IEnumVARIANT> spEnum;
  if (SUCCEEDED(hRes) && spUnkEnum)
    spUnkEnum->QueryInterface(__uuidof(IEnumVARIANT), reinterpret_cast<void**>(&spEnum));
  QXFDT_CHECK(spEnum, E_FAIL);
  spEnum->Reset();
  ULONG nWalked = 0;
  bool bEnabled = false;
  for (;;) {
    // Declared inside the loop so that each pass gives Next an empty VARIANT and the destructor
    // releases the channel reference at the end of the pass.
    CComVariant vItem;
    ULONG nFetched = 0;
    hRes = spEnum->Next(1, &vItem, &nFetched);
    // An error on the very first item means that the enumeration itself does not work. A later
    // error only ends the walk, and the result then depends on whether a channel was enabled.
    if (FAILED(hRes) && nWalked == 0) return E_FAIL;
    if (hRes != S_OK || nFetched != 1 || vItem.vt != VT_DISPATCH || !vItem.pdispVal) break;
    ++nWalked;
    CComQIPtr<IqxFdtBaseChannel> spBaseChannel(vItem.pdispVal);
    if (!QXFDT_ASSERT(spBaseChannel)) break;
    hRes = spBaseChannel->EnableCommunication();
    // A channel that fails to enable gets no message, and the walk goes on. With three channels of
    // which the second fails, the first and third are told and the result is S_OK.
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) continue;
    hRes = spBaseChannel->PostChannelMessage(CComVariant(QXFDT_CHMSG_COMMUNICATION_ENABLED, VT_UI4), CComVariant());
    QXFDT_ASSERT(SUCCEEDED(hRes));
    bEnabled = true;
  }
  // An empty collection gives S_FALSE. If channels were walked but none could be enabled, the
  // result is E_FAIL.
  if (nWalked == 0) return S_FALSE;
  return bEnabled ? S_OK : E_FAIL;
}

// Ends every listed channel's communication, in list order; stops at the
// first channel that fails or refuses.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::EndChannelCommunication(bool* pbSuccess) {
  *pbSuccess = false;
  // An empty list passes straight through and counts as success. Channels that cannot be fetched
  // or lack IqxFdtBaseChannel are skipped and do not prevent it.
  for (const SChannelListEntry& entry : m_ChannelList.Entries()) {
    CComPtr<IUnknown> spChannel;
    HRESULT hRes = m_ChannelList.GetChannel(entry.bsName, &spChannel);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) continue;
    CComQIPtr<IqxFdtBaseChannel> spBaseChannel(spChannel);
    if (!spBaseChannel) continue;
    VARIANT_BOOL vbEnded = VARIANT_FALSE;
    hRes = spBaseChannel->EndCommunication(&vbEnded);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    // A channel refuses by returning success with VARIANT_FALSE, which becomes E_UNEXPECTED here.
    // Channels handled earlier in the list have already ended their communication and are not
    // enabled again.
    QXFDT_CHECK(vbEnded != VARIANT_FALSE, E_UNEXPECTED);
  }
  *pbSuccess = true;
  return S_OK;
}

// Ends the communication but keeps the list and the collection, unlike UninitChannels.
template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::EndCommunication(VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ChannelContainerImpl::EndCommunication");
  QXFDT_CHECK(pvbSuccess, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  bool bEnded = false;
  HRESULT hRes = EndChannelCommunication(&bEnded);
  if (FAILED(hRes)) return hRes;
  *pvbSuccess = bEnded ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::UninitChannels(VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ChannelContainerImpl::UninitChannels");
  QXFDT_CHECK(pvbSuccess, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  bool bEnded = false;
  HRESULT hRes = EndChannelCommunication(&bEnded);
  if (FAILED(hRes)) return hRes;
  if (bEnded) {
    // The collection is given up only after the channels have ended their communication. On a
    // failure or refusal the method has returned above, so the channels remain listed and the call
    // can be repeated.
    m_ChannelList.Reset(nullptr);
    *pvbSuccess = VARIANT_TRUE;
  }
  return S_OK;
}

// Every channel's ChannelMessage, synchronously on the calling thread.
template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::Broadcast(VARIANT vMessage, VARIANT vData) {
  // Delivery is best effort: a channel that cannot be fetched, lacks the interface or returns an
  // error does not keep the message from the following ones, and the caller gets S_OK in each
  // case.
  for (const SChannelListEntry& entry : m_ChannelList.Entries()) {
    CComPtr<IUnknown> spChannel;
    HRESULT hRes = m_ChannelList.GetChannel(entry.bsName, &spChannel);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) continue;
    CComQIPtr<IqxFdtBaseChannel> spBaseChannel(spChannel);
    if (!QXFDT_ASSERT(spBaseChannel)) continue;
    hRes = spBaseChannel->ChannelMessage(vMessage, vData);
    QXFDT_ASSERT(SUCCEEDED(hRes));
  }
  return S_OK;
}

// ---- persistence: the stream section, the ChannelCollection element and the
// channel references ----

#include "qxFDT_ChannelPersistence.h"
