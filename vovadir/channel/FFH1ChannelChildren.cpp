// The channel's child DTMs: the frame's sub-topology calls, the child-DTM
// table behind the controls, the address assignment of a device list, and
// the channel's localized texts.
#include <cwchar>

#include "FFH1Channel.h"
#include "FdtDtmDeviceListData.h"
#include "IqxFFvovaDir.h"

// ---- the child list and the scan tasks ---------------------------------------------

bool FFH1SameText(BSTR bsA, BSTR bsB) {
  // A null BSTR matches nothing, not even another null, so a lookup with a null tag finds no
  // entry. The stored lengths are compared first, then that many characters, so case counts and
  // text after an embedded null character counts too.
  if (!bsA || !bsB) return false;
  const UINT n = SysStringLen(bsA);
  return n == SysStringLen(bsB) && wmemcmp(bsA, bsB, n) == 0;
}

// Appends without looking for an equal tag; duplicates are filtered in ReplaceTags only.
void CFFH1ChildList::AddTag(BSTR bsTag) {
  std::lock_guard<std::mutex> g(m_lock);
  m_tags.emplace_back(bsTag);
}

// Takes away the first match only and tells whether there was one. The return straight after erase
// matters, because the iterator is no longer valid then.
bool CFFH1ChildList::RemoveTag(BSTR bsTag) {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto it = m_tags.begin(); it != m_tags.end(); ++it) {
    if (!FFH1SameText(*it, bsTag)) continue;
    m_tags.erase(it);
    return true;
  }
  return false;
}

bool CFFH1ChildList::HasTag(BSTR bsTag) {
  std::lock_guard<std::mutex> g(m_lock);
  for (const CComBSTR& tag : m_tags)
    if (FFH1SameText(tag, bsTag)) return true;
  return false;
}

// Hands out a copy, so the caller can walk the tags and call other objects without holding the
// lock.
std::vector<CComBSTR> CFFH1ChildList::Tags() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_tags;
}

void CFFH1ChildList::ReplaceTags(const std::vector<CComBSTR>& tags) {
  // The new list is built before the lock is taken, keeping the first of equal tags in their
  // order: A, B, A becomes A, B. The swap is then the only work under the lock, and the old tags,
  // now in this local, are freed after the guard has let go.
  std::vector<CComBSTR> unique;
  for (const CComBSTR& tag : tags) {
    bool bListed = false;
    for (const CComBSTR& u : unique) bListed = bListed || FFH1SameText(u, tag);
    if (!bListed) unique.push_back(tag);
  }
  std::lock_guard<std::mutex> g(m_lock);
  m_tags.swap(unique);
}

void CFFH1ChildList::AddEntry(const SChildDtmInfo& entry) {
  std::lock_guard<std::mutex> g(m_lock);
  m_entries.push_back(entry);
}

// Works on the table only; the tag list is separate, so OnRemoveChild has to call RemoveTag as
// well.
bool CFFH1ChildList::RemoveEntry(BSTR bsSystemTag) {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (!FFH1SameText(it->m_bsSystemTag, bsSystemTag)) continue;
    m_entries.erase(it);
    return true;
  }
  return false;
}

size_t CFFH1ChildList::EntryCount() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_entries.size();
}

// A copy again, which lets UpdateChildList and AssignChildAddresses compare entries while the
// table stays free for other threads.
std::vector<SChildDtmInfo> CFFH1ChildList::Entries() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_entries;
}

// Copies the entry out under the lock. An index holds only until the next change of the table, so
// the range is tested here, under the same lock, and not by a caller's earlier EntryCount.
bool CFFH1ChildList::EntryAt(size_t nIndex, SChildDtmInfo* pEntry) {
  std::lock_guard<std::mutex> g(m_lock);
  if (nIndex >= m_entries.size()) return false;
  *pEntry = m_entries[nIndex];
  return true;
}

// Reuses the search of UpdateEntry with a function that only copies. *pEntry is left untouched
// when the tag is not found.
bool CFFH1ChildList::EntryByTag(BSTR bsSystemTag, SChildDtmInfo* pEntry) {
  return UpdateEntry(bsSystemTag, [pEntry](SChildDtmInfo& entry) { *pEntry = entry; });
}

// Runs f on the first matching entry while the lock is held. The mutex is not recursive, so f must
// not call back into this list, and it should stay short and make no calls to the frame or to a
// DTM.
bool CFFH1ChildList::UpdateEntry(BSTR bsSystemTag, const std::function<void(SChildDtmInfo&)>& f) {
  std::lock_guard<std::mutex> g(m_lock);
  for (SChildDtmInfo& entry : m_entries) {
    if (!FFH1SameText(entry.m_bsSystemTag, bsSystemTag)) continue;
    f(entry);
    return true;
  }
  return false;
}

void CFFH1ChildList::ClearEntries() {
  std::lock_guard<std::mutex> g(m_lock);
  m_entries.clear();
}

// Both lists go under one lock, so no other thread sees the entries gone while the tags are still
// there.
void CFFH1ChildList::Clear() {
  std::lock_guard<std::mutex> g(m_lock);
  m_entries.clear();
  m_tags.clear();
}

// Each task gets a running number besides its invoke id. The id comes from the frame and two tasks
// may carry the same one; the number lets AsyncScanRequest take back exactly the task it has just
// added.
unsigned CFFH1ScanTasks::Add(BSTR bsInvokeId) {
  std::lock_guard<std::mutex> g(m_lock);
  m_tasks.push_back({CComBSTR(bsInvokeId), false, ++m_nNext});
  return m_nNext;
}

// For the case where the channel message could not be posted. Removing by invoke id could hit an
// older task with the same id instead.
void CFFH1ScanTasks::RemoveNumber(unsigned nNumber) {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
    if (it->nNumber != nNumber) continue;
    m_tasks.erase(it);
    return;
  }
}

// Only sets the flag; the task stays listed. PerformAsyncScan asks IsCancelled between its steps
// and stops there, and the task is removed when AsyncScan ends. False means that no task with this
// id is listed, which CancelScan reports as S_FALSE.
bool CFFH1ScanTasks::Cancel(BSTR bsInvokeId) {
  std::lock_guard<std::mutex> g(m_lock);
  for (STask& task : m_tasks) {
    if (!FFH1SameText(task.bsInvokeId, bsInvokeId)) continue;
    task.bCancelled = true;
    return true;
  }
  return false;
}

// An id that is not listed counts as not cancelled.
bool CFFH1ScanTasks::IsCancelled(BSTR bsInvokeId) {
  std::lock_guard<std::mutex> g(m_lock);
  for (const STask& task : m_tasks)
    if (FFH1SameText(task.bsInvokeId, bsInvokeId)) return task.bCancelled;
  return false;
}

// Called at the end of AsyncScan, on each way out once the message has been unpacked. Of several
// tasks with the same id the first goes, which is also the one that Cancel and IsCancelled look
// at.
void CFFH1ScanTasks::Remove(BSTR bsInvokeId) {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
    if (!FFH1SameText(it->bsInvokeId, bsInvokeId)) continue;
    m_tasks.erase(it);
    return;
  }
}

size_t CFFH1ScanTasks::Count() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_tasks.size();
}

// The running number is not set back, so a number handed out before does not come up again for a
// new task.
void CFFH1ScanTasks::Clear() {
  std::lock_guard<std::mutex> g(m_lock);
  m_tasks.clear();
}

// ---- helpers --------------------------------------------------------------------------

namespace {

// Paths of a child's bus data in its parameter document.
const wchar_t kDtmTagPath[] = L"FDT/DtmDevice/@fdt:tag";
// AddChildEntry reads and SetDeviceDtmInfo writes through these same paths, so a change to one
// moves both sides together.
const wchar_t kPdTagPath[] =
    L"FDT/DtmDevice/BusInformation/UserDefinedBus/ListOfH1NmaVfds/H1NmaVfd/SMIB/AddressAssignment/fftypes:PdTag/"
    L"@fdt:tag";
const wchar_t kDeviceIdPath[] =
    L"FDT/DtmDevice/BusInformation/UserDefinedBus/ListOfH1NmaVfds/H1NmaVfd/SMIB/AddressAssignment/fftypes:DeviceId/"
    L"@devID";
const wchar_t kNodePath[] =
    L"FDT/DtmDevice/BusInformation/UserDefinedBus/ListOfH1NmaVfds/H1NmaVfd/NMIB/DlmeBasic/DlmeBasicInfo/ThisNode/"
    L"@thisNode";
const wchar_t kLinkPath[] =
    L"FDT/DtmDevice/BusInformation/UserDefinedBus/ListOfH1NmaVfds/H1NmaVfd/NMIB/DlmeBasic/DlmeBasicInfo/ThisLink/"
    L"@thisLink";

// The lowest address the channel hands out; below it lie the interface's
// own and the reserved ones.
const BYTE kFirstChildAddress = 16;
// Two upper limits: an address the channel picks itself lies in 16 to 120, while one named in the
// device list may go up to 126. The second is a LONG because it is compared with the parsed number
// before that is narrowed to a BYTE.
const BYTE kLastNextValidAddress = 120;
const LONG kLastListedAddress = 126;

// A range test, so it relies on the order of the enum values between dsRUNNING and dsONLINE.
bool InRunningStates(EqxFdtDtmState eState) { return eState >= dsRUNNING && eState <= dsONLINE; }

// A null value is passed on as null with S_OK, so callers can tell a missing text from a failed
// allocation. The length is taken from the BSTR, which keeps embedded null characters.
HRESULT CopyOut(BSTR bsValue, BSTR* pbsOut) {
  *pbsOut = nullptr;
  if (!bsValue) return S_OK;
  *pbsOut = SysAllocStringLen(bsValue, SysStringLen(bsValue));
  return *pbsOut ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// No child is named here: the state comes from the IqxFdtBaseDTM interface that DtmInterface
// supplies. The topology calls and the scan requests use it as their gate. When the answer is
// false, *peState must not be relied on.
bool CFFH1Channel::GetChildDtmState(EqxFdtDtmState* peState) {
  CComPtr<IqxFdtBaseDTM> spBaseDtm = DtmInterface<IqxFdtBaseDTM>();
  QXFDT_CHECK(spBaseDtm, false);
  return SUCCEEDED(spBaseDtm->GetDTMState(peState));
}

// ---- IFdtChannelSubTopology -------------------------------------------------------------

STDMETHODIMP CFFH1Channel::ValidateAddChild(BSTR childSystemTag, VARIANT_BOOL* result) {
  // The return code and *result say different things. S_FALSE means the check could not be made;
  // S_OK with VARIANT_FALSE means the child was asked and its protocol does not fit. A caller has
  // to test both, as OnAddChild does.
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ValidateAddChild");
  QXFDT_CHECK(0 != result, S_FALSE);
  *result = VARIANT_FALSE;
  QXFDT_CHECK(0 != childSystemTag, S_FALSE);
  EqxFdtDtmState eState = dsNOTHING;
  if (!GetChildDtmState(&eState)) return S_FALSE;
  QXFDT_CHECK(eState >= dsCONFIGURED && eState <= dsONLINE, S_FALSE);
  CComPtr<IFdtContainer> spContainer;
  GetContainerForCurrentThread(&spContainer);
  CTopologyDtmPtr child(spContainer, childSystemTag);
  if (!child.m_spDtm) return S_FALSE;
  bool bValid = false;
  if (FAILED(ValidateProtocol(child.m_spDtm, &bValid))) return S_FALSE;
  *result = bValid ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP CFFH1Channel::ValidateRemoveChild(BSTR childSystemTag, VARIANT_BOOL* result) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::ValidateRemoveChild");
  EqxFdtDtmState eState = dsNOTHING;
  if (!GetChildDtmState(&eState)) return S_FALSE;
  QXFDT_CHECK(InRunningStates(eState), S_FALSE);
  // The answer rests on the tag list alone; the child-DTM table is not asked. A child that is not
  // listed gives VARIANT_FALSE together with S_FALSE.
  QXFDT_CHECK(0 != result, E_INVALIDARG);
  *result = m_Children.HasTag(childSystemTag) ? VARIANT_TRUE : VARIANT_FALSE;
  return *result ? S_OK : S_FALSE;
}

STDMETHODIMP CFFH1Channel::OnAddChild(BSTR childSystemTag) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::OnAddChild");
  EqxFdtDtmState eState = dsNOTHING;
  // dsRUNNING is refused at once; ValidateAddChild then narrows the rest to the states from
  // dsCONFIGURED to dsONLINE.
  if (!GetChildDtmState(&eState) || eState == dsRUNNING) return S_FALSE;
  VARIANT_BOOL vbValid = VARIANT_FALSE;
  if (ValidateAddChild(childSystemTag, &vbValid) != S_OK || vbValid == VARIANT_FALSE) return S_FALSE;
  VARIANT_BOOL vbSet = VARIANT_FALSE;
  if (SetChildTag(childSystemTag, &vbSet) != S_OK || vbSet == VARIANT_FALSE) return S_FALSE;
  // The tag and the entry are in place before the controls and the IqxFFvovaDir interface are
  // told, so whoever reacts by asking for the child's data finds it. The calls run outside the
  // list's lock, so such a question does not block.
  AddChildEntry(childSystemTag);
  if (CComPtr<IqxFdtActiveXContainer> spControls = DtmInterface<IqxFdtActiveXContainer>())
    spControls->FireActiveXMessage(CComVariant(1037u, VT_UI4), CComVariant(childSystemTag));
  if (CComPtr<IqxFFvovaDir> spVovaDir = DtmInterface<IqxFFvovaDir>()) spVovaDir->DeviceDtmAdded(childSystemTag);
  OnLiveListChanged();
  return S_OK;
}

STDMETHODIMP CFFH1Channel::OnRemoveChild(BSTR childSystemTag) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::OnRemoveChild");
  // No state is checked, and the results of both removals are ignored: the call answers S_OK and
  // sends its notices for an unlisted child too.
  m_Children.RemoveTag(childSystemTag);  // not listed: nothing to take away
  m_Children.RemoveEntry(childSystemTag);
  if (CComPtr<IqxFdtActiveXContainer> spControls = DtmInterface<IqxFdtActiveXContainer>())
    spControls->FireActiveXMessage(CComVariant(1038u, VT_UI4), CComVariant(childSystemTag));
  OnLiveListChanged();
  // When a child is added, AddChildEntry makes this call; a removal has to make it itself.
  SetStorageState(TRUE);
  return S_OK;
}

// Given a result pointer, this reports success without further checks; whether the child fits must
// be settled before, as OnAddChild does through ValidateAddChild.
HRESULT CFFH1Channel::SetChildTag(BSTR bsTag, VARIANT_BOOL* pvbResult) {
  QXFDT_CHECK(0 != pvbResult, E_FAIL);
  m_Children.AddTag(bsTag);
  *pvbResult = VARIANT_TRUE;
  return S_OK;
}

namespace {

// The system tags of the frame's child-node document, in order. S_FALSE
// when the document does not load, E_FAIL for a node without a text tag.
template <class TLoad>
HRESULT ReadChildSystemTags(BSTR bsDocument, TLoad load, std::vector<CComBSTR>* pTags) {
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  HRESULT hRes = load(bsDocument, &spDoc, &vbLoaded);
  // S_FALSE passes SUCCEEDED, so the callers compare with S_OK. Otherwise an unreadable document
  // would look like an empty child list and wipe the known children.
  if (FAILED(hRes) || vbLoaded == VARIANT_FALSE || !spDoc) return S_FALSE;
  std::vector<CComPtr<IXMLDOMNode>> nodes;
  if (!GetSelectedNodes(spDoc, L"FDT/DtmChildList/DtmSystemTagList/*", &nodes)) return E_FAIL;
  for (const CComPtr<IXMLDOMNode>& spNode : nodes) {
    CComPtr<IXMLDOMNode> spTag;
    hRes = spNode->selectSingleNode(CComBSTR(L"@systemTag"), &spTag);
    if (FAILED(hRes)) return hRes;
    // One node without a tag spoils the whole reading. The tags collected so far remain in *pTags,
    // so the vector is to be used only after S_OK.
    QXFDT_CHECK(spTag, E_FAIL);
    CComVariant vTag;
    hRes = spTag->get_nodeValue(&vTag);
    if (FAILED(hRes)) return hRes;
    QXFDT_CHECK(vTag.vt == VT_BSTR, E_FAIL);
    pTags->emplace_back(vTag.bstrVal);
  }
  return S_OK;
}

}  // namespace

// Asks the frame's topology for the nodes below this channel. The path is the DTM's system tag, a
// slash and the channel id: tag T1 and id C2 give T1/C2. A missing text counts as empty.
HRESULT CFFH1Channel::ReadFrameChildTags(std::vector<CComBSTR>* pTags) {
  CComBSTR bsSystemTag, bsPath;
  GetDtmSystemTag(&bsSystemTag);
  std::wstring path(bsSystemTag.m_str ? bsSystemTag.m_str : L"", bsSystemTag.Length());
  const CComBSTR bsChannelId = GetChannelIdCopy();
  path += L'/';
  path.append(bsChannelId.m_str ? bsChannelId.m_str : L"", bsChannelId.Length());
  bsPath = path.c_str();
  CComPtr<IFdtContainer> spContainer;
  HRESULT hRes = GetContainerForCurrentThread(&spContainer);
  if (FAILED(hRes)) return hRes;
  CComPtr<IFdtTopology> spTopology;
  if (spContainer) spContainer->QueryInterface(__uuidof(IFdtTopology), reinterpret_cast<void**>(&spTopology));
  QXFDT_CHECK(spTopology, E_FAIL);
  CComBSTR bsChildren;
  hRes = spTopology->GetChildNodes(bsSystemTag, bsPath, &bsChildren);
  if (FAILED(hRes)) return hRes;
  return ReadChildSystemTags(
      bsChildren, [this](BSTR bs, IXMLDOMDocument2** pp, VARIANT_BOOL* pv) { return LoadXMLDocument(bs, pp, pv); },
      pTags);
}

// The frame's children of this channel become the child-tag list. A
// document that cannot be read leaves the list as it was.
HRESULT CFFH1Channel::InitChildTags() {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::InitChildTags");
  std::vector<CComBSTR> tags;
  HRESULT hRes = ReadFrameChildTags(&tags);
  // S_FALSE must end here as well, or ReplaceTags would run with tags that were not read.
  if (hRes != S_OK) return hRes;
  m_Children.ReplaceTags(tags);
  return S_OK;
}

// Reads what it can from the child's parameter document, then lists the entry in any case. A child
// whose DTM, document or single values cannot be had still appears under its system tag, with
// defaults for the rest, and the answer is S_OK.
HRESULT CFFH1Channel::AddChildEntry(BSTR bsSystemTag) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::AddChildEntry");
  SChildDtmInfo entry;
  entry.m_bsSystemTag = bsSystemTag;
  {
    // The calls to the container and the child run before the list is touched, so its lock is not
    // held meanwhile. The block ends the life of these interface pointers before the entry is
    // added.
    CComPtr<IFdtContainer> spContainer;
    GetContainerForCurrentThread(&spContainer);
    CTopologyDtmPtr child(spContainer, bsSystemTag);
    CComPtr<IDtmParameter> spParameter;
    if (child.m_spDtm)
      child.m_spDtm->QueryInterface(__uuidof(IDtmParameter), reinterpret_cast<void**>(&spParameter));
    CComBSTR bsDocument;
    CComPtr<IXMLDOMDocument2> spDoc;
    VARIANT_BOOL vbLoaded = VARIANT_FALSE;
    if (spParameter && SUCCEEDED(spParameter->GetParameters(CComBSTR(L"/FDT"), &bsDocument)) &&
        bsDocument.Length() > 0 && SUCCEEDED(LoadXMLDocument(bsDocument, &spDoc, &vbLoaded)) && vbLoaded && spDoc) {
      // Every value is tried; one that is missing leaves its default.
      CComBSTR bsText;
      // Detach moves the text into the entry and leaves bsText empty, ready to receive the next
      // value without losing a string.
      if (SUCCEEDED(GetXMLValue(&bsText.m_str, spDoc, CComBSTR(kDtmTagPath)))) entry.m_bsDtmTag.Attach(bsText.Detach());
      if (SUCCEEDED(GetXMLValue(&bsText.m_str, spDoc, CComBSTR(kPdTagPath)))) entry.m_bsPdTag.Attach(bsText.Detach());
      if (SUCCEEDED(GetXMLValue(&bsText.m_str, spDoc, CComBSTR(kDeviceIdPath))))
        entry.m_bsDeviceID.Attach(bsText.Detach());
      BYTE byValue = 0;
      if (SUCCEEDED(GetXMLValue(&byValue, spDoc, CComBSTR(kNodePath)))) entry.m_byNodeAddress = byValue;
      if (SUCCEEDED(GetXMLValue(&byValue, spDoc, CComBSTR(kLinkPath)))) entry.m_byLinkId = byValue;
    }
  }
  m_Children.AddEntry(entry);
  SetStorageState(TRUE);
  return S_OK;
}

// ---- IFdtChannelSubTopology2 ---------------------------------------------------------

STDMETHODIMP CFFH1Channel::AssignChildAddresses(BSTR deviceList, BSTR* result) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::AssignChildAddresses");
  QXFDT_CHECK(0 != result, E_INVALIDARG);
  *result = nullptr;
  if (!deviceList) return S_FALSE;
  EqxFdtDtmState eState = dsNOTHING;
  if (!GetChildDtmState(&eState)) return S_FALSE;
  QXFDT_CHECK(InRunningStates(eState), S_FALSE);
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  HRESULT hRes = LoadXMLDocument(deviceList, &spDoc, &vbLoaded);
  if (FAILED(hRes)) return hRes;
  QXFDT_CHECK(vbLoaded != VARIANT_FALSE && spDoc, E_FAIL);
  FdtDtmDeviceListData list;
  hRes = list.Init(spDoc);
  if (FAILED(hRes)) return hRes;
  for (const std::unique_ptr<FdtDtmDeviceData>& spDevice : list.m_vDevices) {
    FdtDtmDeviceData& device = *spDevice;
    // Failure is entered first, so each early way out of the switch below reports it without
    // further code; only a successful SetDeviceDtmInfo changes it to dleOK.
    device.m_dwErrorInfo = dleFAILED_TO_SET;
    device.m_bValidErrorInfo = true;
    CComBSTR bsDtmTag, bsPdTag, bsDeviceID;
    BYTE byNode = 255, byLink = 0;
    // Fetches the child's present data, since SetDeviceDtmInfo writes all five values and only the
    // address is meant to change. The strings are emptied first because they are passed as plain
    // output pointers, which would overwrite a string still held.
    auto currentData = [&] {
      bsDtmTag.Empty();
      bsPdTag.Empty();
      bsDeviceID.Empty();
      return GetChildDtmInfoBySystemTag(device.m_bsSystemTag, &bsDtmTag, &byNode, &byLink, &bsPdTag, &bsDeviceID) ==
             S_OK;
    };
    switch (list.m_dwShowUserInterface) {
      case dluSET_NEXT_VALID_ADDRESS: {
        if (!currentData()) break;
        // The table is read afresh for each device, so an address given to the one before already
        // counts as used. With 16, 17 and 20 taken, the first device gets 18, the next 19 and a
        // third 21. The device's own present address counts as used too.
        bool bUsed[256] = {};
        for (const SChildDtmInfo& entry : m_Children.Entries()) bUsed[entry.m_byNodeAddress] = true;
        BYTE byNew = 0;
        // byNew doubles as the found flag; 0 can stand for none because the search starts at 16.
        for (BYTE by = kFirstChildAddress; by <= kLastNextValidAddress && !byNew; ++by)
          if (!bUsed[by]) byNew = by;
        if (!byNew) break;
        if (SetDeviceDtmInfo(device.m_bsSystemTag, byNew, byLink, bsDtmTag, bsDeviceID, bsPdTag) == S_OK)
          device.m_dwErrorInfo = dleOK;
        break;
      }
      case dluNO_USER_INTERFACE: {
        if (!currentData()) break;
        // The addresses are tried in the order of the list until one is accepted. One that
        // SetDeviceDtmInfo turns down leads on to the next, but one that is no number or lies
        // outside 16 to 126 ends the search: with 10, 20 the 20 is not tried.
        for (const std::unique_ptr<FdtDtmBusAddressData>& spAddress : device.m_vAddresses) {
          LONG lAddress = 0;
          if (!spAddress->ToNumber(&lAddress) || lAddress < kFirstChildAddress ||
              lAddress > kLastListedAddress)
            break;
          if (SetDeviceDtmInfo(device.m_bsSystemTag, static_cast<BYTE>(lAddress), byLink, bsDtmTag, bsDeviceID,
                               bsPdTag) == S_OK) {
            device.m_dwErrorInfo = dleOK;
            break;
          }
        }
        break;
      }
      default:  // openUserInterface: this channel opens none
        break;
    }
    // The list keeps the first device's failure; later ones show only in their own device's error
    // info. The loop goes on, so one failed child does not stop the others.
    if (list.m_dwErrorInfo == dleOK && device.m_dwErrorInfo != dleOK) list.m_dwErrorInfo = device.m_dwErrorInfo;
  }
  list.m_bValidErrorInfo = true;
  return list.Export(result);
}

// ---- IFFH1Channel: the child DTMs ------------------------------------------------------

STDMETHODIMP CFFH1Channel::GetChildDtmCount(LONG* pnCount) {
  QXFDT_CHECK(0 != pnCount, E_INVALIDARG);
  *pnCount = static_cast<LONG>(m_Children.EntryCount());
  return S_OK;
}

STDMETHODIMP CFFH1Channel::GetChildDtmInfoByIndex(LONG nIndex, BSTR* pbsSysTag, BSTR* pbsDtmTag, BYTE* pbyNodeID,
                                                  BYTE* pbyLinkID, BSTR* pbsPdTag, BSTR* pbsDevID) {
  // All pointers are checked before anything is written, and the outputs are set only at the end.
  QXFDT_CHECK(0 != pbsSysTag, E_INVALIDARG);
  QXFDT_CHECK(0 != pbsDtmTag, E_INVALIDARG);
  QXFDT_CHECK(0 != pbyNodeID, E_INVALIDARG);
  QXFDT_CHECK(0 != pbyLinkID, E_INVALIDARG);
  QXFDT_CHECK(0 != pbsPdTag, E_INVALIDARG);
  QXFDT_CHECK(0 != pbsDevID, E_INVALIDARG);
  SChildDtmInfo entry;
  QXFDT_CHECK(nIndex >= 0 && m_Children.EntryAt(static_cast<size_t>(nIndex), &entry), E_INVALIDARG);
  // The copies are collected in locals first. If one allocation fails, those already made are
  // freed here and the caller's pointers stay as they were; after success the caller owns the four
  // strings.
  CComBSTR bsSysTag, bsDtmTag, bsPdTag, bsDevID;
  HRESULT hRes = S_OK;
  if (SUCCEEDED(hRes)) hRes = CopyOut(entry.m_bsSystemTag, &bsSysTag);
  if (SUCCEEDED(hRes)) hRes = CopyOut(entry.m_bsDtmTag, &bsDtmTag);
  if (SUCCEEDED(hRes)) hRes = CopyOut(entry.m_bsPdTag, &bsPdTag);
  if (SUCCEEDED(hRes)) hRes = CopyOut(entry.m_bsDeviceID, &bsDevID);
  if (FAILED(hRes)) return hRes;
  *pbsSysTag = bsSysTag.Detach();
  *pbsDtmTag = bsDtmTag.Detach();
  *pbsPdTag = bsPdTag.Detach();
  *pbsDevID = bsDevID.Detach();
  *pbyNodeID = entry.m_byNodeAddress;
  *pbyLinkID = entry.m_byLinkId;
  return S_OK;
}

STDMETHODIMP CFFH1Channel::GetChildDtmInfoBySystemTag(BSTR bsSysTag, BSTR* pbsDtmTag, BYTE* pbyNodeID,
                                                      BYTE* pbyLinkID, BSTR* pbsPdTag, BSTR* pbsDevID) {
  QXFDT_CHECK(0 != pbsDtmTag, E_INVALIDARG);
  QXFDT_CHECK(0 != pbyNodeID, E_INVALIDARG);
  QXFDT_CHECK(0 != pbyLinkID, E_INVALIDARG);
  QXFDT_CHECK(0 != pbsPdTag, E_INVALIDARG);
  QXFDT_CHECK(0 != pbsDevID, E_INVALIDARG);
  SChildDtmInfo entry;
  // An unknown system tag is reported as E_INVALIDARG, like a null output pointer.
  // AssignChildAddresses takes anything but S_OK as a failed device.
  QXFDT_CHECK(m_Children.EntryByTag(bsSysTag, &entry), E_INVALIDARG);
  CComBSTR bsDtmTag, bsPdTag, bsDevID;
  HRESULT hRes = CopyOut(entry.m_bsDtmTag, &bsDtmTag);
  if (SUCCEEDED(hRes)) hRes = CopyOut(entry.m_bsPdTag, &bsPdTag);
  if (SUCCEEDED(hRes)) hRes = CopyOut(entry.m_bsDeviceID, &bsDevID);
  if (FAILED(hRes)) return hRes;
  *pbsDtmTag = bsDtmTag.Detach();
  *pbsPdTag = bsPdTag.Detach();
  *pbsDevID = bsDevID.Detach();
  *pbyNodeID = entry.m_byNodeAddress;
  *pbyLinkID = entry.m_byLinkId;
  return S_OK;
}

// The frame's children of this channel: the child-DTM table and the
// child-tag list are built again when their members differ.
STDMETHODIMP CFFH1Channel::UpdateChildList() {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::UpdateChildList");
  std::vector<CComBSTR> tags;
  HRESULT hRes = ReadFrameChildTags(&tags);
  // Without a readable answer from the frame both lists stay as they are.
  if (hRes != S_OK) return hRes;
  const std::vector<SChildDtmInfo> entries = m_Children.Entries();
  const std::vector<CComBSTR> listed = m_Children.Tags();
  // Equal sizes and each frame tag found together mean the same members, as long as no tag is
  // repeated. Entries A, B, C against frame tags A, B differ in size; A, B against A, C differ
  // because C is not found. A mere change of order does not count.
  bool bTableChanged = entries.size() != tags.size();
  bool bListChanged = listed.size() != tags.size();
  for (const CComBSTR& tag : tags) {
    bool bInTable = false, bInList = false;
    for (const SChildDtmInfo& entry : entries) bInTable = bInTable || FFH1SameText(entry.m_bsSystemTag, tag);
    for (const CComBSTR& l : listed) bInList = bInList || FFH1SameText(l, tag);
    bTableChanged = bTableChanged || !bInTable;
    bListChanged = bListChanged || !bInList;
  }
  // The two lists are judged apart, because a rebuild of the table queries each child DTM again
  // while the tag list costs only a copy.
  if (bListChanged) m_Children.ReplaceTags(tags);
  if (bTableChanged) {
    m_Children.ClearEntries();
    for (const CComBSTR& tag : tags) AddChildEntry(tag);
    // AddChildEntry makes this call per child, but with no tags left the loop does not run, and
    // the emptied table is a change as well.
    SetStorageState(TRUE);
  }
  return S_OK;
}

STDMETHODIMP CFFH1Channel::SetDeviceDtmInfo(BSTR bsSysTag, BYTE byNodeID, BYTE byLinkID, BSTR bsDtmTag,
                                            BSTR bsDeviceID, BSTR bsPdTag) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::SetDeviceDtmInfo");
  SChildDtmInfo entry;
  // The copied entry itself is not used; the lookup only makes sure that the child is listed
  // before its DTM is changed.
  const bool pDI = m_Children.EntryByTag(bsSysTag, &entry);
  QXFDT_CHECK(0 != pDI, E_POINTER);
  CComPtr<IFdtContainer> spContainer;
  GetContainerForCurrentThread(&spContainer);
  CTopologyDtmPtr child(spContainer, bsSysTag);
  CComPtr<IDtmParameter> spParameter;
  if (child.m_spDtm) child.m_spDtm->QueryInterface(__uuidof(IDtmParameter), reinterpret_cast<void**>(&spParameter));
  if (!spParameter) return E_NOINTERFACE;
  const CComBSTR bsPath(L"/FDT");
  CComBSTR bsDocument;
  HRESULT hRes = spParameter->GetParameters(bsPath, &bsDocument);
  if (FAILED(hRes)) return hRes;
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  hRes = LoadXMLDocument(bsDocument, &spDoc, &vbLoaded);
  if (FAILED(hRes) || vbLoaded == VARIANT_FALSE || !spDoc) return E_FAIL;
  const struct {
    const wchar_t* pszPath;
    CComVariant vValue;
  } values[] = {
      {kDtmTagPath, CComVariant(bsDtmTag)},
      {kNodePath, CComVariant(static_cast<ULONG>(byNodeID), VT_UI4)},
      {kLinkPath, CComVariant(static_cast<ULONG>(byLinkID), VT_UI4)},
      {kDeviceIdPath, CComVariant(bsDeviceID)},
      {kPdTagPath, CComVariant(bsPdTag)},
  };
  // The edits go to a document loaded here, so a failure halfway leaves the child's own parameters
  // untouched. Numbers are written as text: address 18 becomes the string 18.
  for (const auto& value : values) {
    CComPtr<IXMLDOMNode> spNode;
    hRes = spDoc->selectSingleNode(CComBSTR(value.pszPath), &spNode);
    if (FAILED(hRes)) return hRes;
    if (!spNode) continue;  // a child that does not have it keeps without
    CComVariant vText;
    hRes = VariantChangeType(&vText, &value.vValue, 0, VT_BSTR);
    if (SUCCEEDED(hRes)) hRes = spNode->put_nodeValue(vText);
    if (FAILED(hRes)) return hRes;
  }
  CComBSTR bsChanged;
  hRes = spDoc->get_xml(&bsChanged);
  if (FAILED(hRes)) return hRes;
  VARIANT_BOOL vbAccepted = VARIANT_FALSE;
  hRes = spParameter->SetParameters(bsPath, bsChanged, &vbAccepted);
  // A DTM may answer the call with success and still refuse the document, so the flag counts too.
  // Up to this point the table is unchanged and still matches the child.
  if (FAILED(hRes) || vbAccepted == VARIANT_FALSE) return E_FAIL;
  // The child has accepted, and now the table follows. The entry is looked up again because the
  // lock was not held during the calls to the DTM; if it was removed meanwhile, nothing is
  // updated.
  m_Children.UpdateEntry(bsSysTag, [&](SChildDtmInfo& e) {
    e.m_bsDtmTag = bsDtmTag;
    e.m_byNodeAddress = byNodeID;
    e.m_byLinkId = byLinkID;
    e.m_bsDeviceID = bsDeviceID;
    e.m_bsPdTag = bsPdTag;
  });
  OnLiveListChanged();
  SetStorageState(TRUE);
  return S_OK;
}

// ---- texts ---------------------------------------------------------------------------

HRESULT CFFH1Channel::GetLocalizedString(long nResID, BSTR bsIdString, BSTR* pbsLocalizedString) {
  QXFDT_CHECK(0 != pbsLocalizedString, E_INVALIDARG);
  // One kind of id is enough: a text id, or a number above 0.
  QXFDT_CHECK((0 != bsIdString) || (0 < nResID), E_INVALIDARG);
  *pbsLocalizedString = nullptr;
  CComPtr<IqxFdtTranslation> spTranslation;
  GetUnknown()->QueryInterface(__uuidof(IqxFdtTranslation), reinterpret_cast<void**>(&spTranslation));
  if (spTranslation) {
    CComBSTR bsXPath;
    // The number is tried first, so 12 asks for the message with resId 12. Only if that path does
    // not exist and a text id was given is the path built again from the text.
    FormatFdtBSTR(&bsXPath, L"localization/UserMessages/Message[@resId=\"%d\"]", static_cast<int>(nResID));
    VARIANT_BOOL vbExists = VARIANT_FALSE;
    if ((FAILED(spTranslation->ValidatePath(bsXPath, &vbExists)) || vbExists == VARIANT_FALSE) && bsIdString) {
      bsXPath.Empty();
      FormatFdtBSTR(&bsXPath, L"localization/UserMessages/Message[@resId=\"%s\"]", bsIdString);
    }
    CComBSTR bsText;
    VARIANT_BOOL vbFound = VARIANT_FALSE;
    if (bsXPath && SUCCEEDED(spTranslation->Translate(bsXPath, &bsText, &vbFound)) && vbFound != VARIANT_FALSE) {
      *pbsLocalizedString = bsText.Detach();
      return S_OK;
    }
  }
  // The fallback when the translation gives no text. It needs the numeric id, so a call with a
  // text id alone ends in E_FAIL here.
  if (nResID > 0 && GetString(static_cast<DWORD>(nResID), pbsLocalizedString) == S_OK) return S_OK;
  QXFDT_ASSERT(false);
  return E_FAIL;
}
