// The channel container's external forms: the channel section of the DTM's
// data set, the ChannelCollection element of the parameter-changed
// documents, and the FDT channel references of the DTM's documents.
// Part of CqxFDT_ChannelContainerImpl; included by qxFDT_ChannelContainerImpl.h.
//
// Channel section, after the DTM's parameters: the entry count (VT_I4
// value field), per entry its name, CLSID text (upper case, no braces),
// init string, parameter id (VT_UI4 value field) and info string, then each
// channel's own data (its IPersistStreamInit) in list order.
//
// T supplies beyond the container's needs: EqxFdtFrameVersion GetFrameVersion().
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qxFDT_ChannelRefs.h"
#include "qxFDT_DataSetFields.h"
#include "qxFDT_XmlFunctions.h"
#include "qxFDT_XmlWriters.h"

namespace qxfdt_detail {

// The fewest bytes one entry of the channel section takes: four null
// strings and a value field of four bytes.
inline constexpr ULONG kMinChannelEntryBytes = 4 * 4 + 6;

}  // namespace qxfdt_detail

// ---- the stream section ----------------------------------------------------------

template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::ReadChannelSection(IStream* pStream, SLoadedChannels* pLoaded) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ChannelContainerImpl::ReadChannelSection");
  QXFDT_CHECK(pStream != 0 && pLoaded != 0, E_POINTER);
  SLoadedChannels loaded;
  HRESULT hRes = NewChannelCollection(&loaded.spCollection);
  if (FAILED(hRes)) return hRes;
  DWORD dwCountField = 0;
  CComVariant vCount;
  hRes = qxfdt_detail::ReadValueField(pStream, &vCount);
  if (SUCCEEDED(hRes)) hRes = vCount.ChangeType(VT_I4);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  const LONG lCount = vCount.lVal;
  if (lCount > 0) dwCountField = static_cast<DWORD>(lCount);
  QXFDT_CHECK(qxfdt_detail::MayHoldElements(pStream, dwCountField, qxfdt_detail::kMinChannelEntryBytes), E_FAIL);
  for (DWORD i = 0; i < dwCountField; ++i) {
    SChannelListEntry entry;
    CComBSTR bsClsid;
    hRes = qxfdt_detail::ReadStringField(pStream, &entry.bsName);
    if (SUCCEEDED(hRes)) hRes = qxfdt_detail::ReadStringField(pStream, &bsClsid);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    const RPC_STATUS rpcstat = BSTRToUuid(bsClsid, &entry.clsid);
    if (rpcstat != 0) return HRESULT_FROM_WIN32(static_cast<unsigned long>(rpcstat));
    hRes = qxfdt_detail::ReadStringField(pStream, &entry.bsInitString);
    if (SUCCEEDED(hRes)) hRes = qxfdt_detail::ReadValueFieldAsUI4(pStream, &entry.dwParID);
    if (SUCCEEDED(hRes)) hRes = qxfdt_detail::ReadStringField(pStream, &entry.bsInfoString);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    // A channel without a name, or a name listed twice, is damage.
    QXFDT_CHECK(entry.bsName.Length() > 0, E_FAIL);
    for (const SChannelListEntry& listed : loaded.vecEntries)
      QXFDT_CHECK(!CqxFDT_ChannelList::NamesEqual(listed.bsName, entry.bsName), E_FAIL);
    hRes = CreateChannelInto(loaded.spCollection, entry.bsName, entry.clsid);
    if (FAILED(hRes)) return hRes;
    loaded.vecEntries.push_back(std::move(entry));
  }
  // Every channel's own data: a channel that cannot read its part leaves
  // the stream where the next part cannot be found.
  for (const SChannelListEntry& entry : loaded.vecEntries) {
    CComVariant vKey(entry.bsName);
    CComPtr<IFdtChannel> spChannel;
    hRes = loaded.spCollection->Item(&vKey, &spChannel);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes) && spChannel)) return FAILED(hRes) ? hRes : E_FAIL;
    CComQIPtr<IPersistStreamInit> spPersist(spChannel);
    QXFDT_CHECK(spPersist, E_NOINTERFACE);
    hRes = spPersist->Load(pStream);
    if (!QXFDT_ASSERT(S_OK == hRes)) return FAILED(hRes) ? hRes : E_FAIL;
  }
  *pLoaded = std::move(loaded);
  return S_OK;
}

template <class T, const CLSID* pclsid>
void CqxFDT_ChannelContainerImpl<T, pclsid>::CommitChannelSection(SLoadedChannels&& loaded) {
  m_ChannelList.Replace(loaded.spCollection, std::move(loaded.vecEntries));
  loaded.spCollection.Release();
}

template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::LoadChannelContainer(IUnknown* pUnkStream,
                                                                          VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ChannelContainerImpl::LoadChannelContainer");
  QXFDT_CHECK(pvbSuccess, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  CComQIPtr<IStream> spStream(pUnkStream);
  QXFDT_CHECK(spStream, E_FAIL);
  SLoadedChannels loaded;
  HRESULT hRes = ReadChannelSection(spStream, &loaded);
  if (FAILED(hRes)) return hRes;
  CommitChannelSection(std::move(loaded));
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::SaveChannelContainer(IUnknown* pUnkStream,
                                                                          VARIANT_BOOL* pvbSuccess) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ChannelContainerImpl::SaveChannelContainer");
  QXFDT_CHECK(pvbSuccess, E_POINTER);
  *pvbSuccess = VARIANT_FALSE;
  CComQIPtr<IStream> spStream(pUnkStream);
  QXFDT_CHECK(spStream, E_FAIL);
  const std::vector<SChannelListEntry> vecEntries = m_ChannelList.Entries();
  HRESULT hRes = qxfdt_detail::WriteValueField(spStream, CComVariant(static_cast<LONG>(vecEntries.size()), VT_I4));
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  for (const SChannelListEntry& entry : vecEntries) {
    CComBSTR bsClsid;
    hRes = UuidToBSTR(&entry.clsid, &bsClsid);
    if (SUCCEEDED(hRes)) hRes = qxfdt_detail::WriteStringField(spStream, entry.bsName);
    if (SUCCEEDED(hRes)) hRes = qxfdt_detail::WriteStringField(spStream, bsClsid);
    if (SUCCEEDED(hRes)) hRes = qxfdt_detail::WriteStringField(spStream, entry.bsInitString);
    if (SUCCEEDED(hRes)) hRes = qxfdt_detail::WriteValueField(spStream, CComVariant(entry.dwParID, VT_UI4));
    if (SUCCEEDED(hRes)) hRes = qxfdt_detail::WriteStringField(spStream, entry.bsInfoString);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  }
  // A channel whose data is missing would leave the next one's unreadable.
  for (const SChannelListEntry& entry : vecEntries) {
    CComPtr<IUnknown> spChannel;
    hRes = m_ChannelList.GetChannel(entry.bsName, &spChannel);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    CComQIPtr<IPersistStreamInit> spPersist(spChannel);
    QXFDT_CHECK(spPersist, E_NOINTERFACE);
    hRes = spPersist->Save(spStream, TRUE);
    if (!QXFDT_ASSERT(S_OK == hRes)) return FAILED(hRes) ? hRes : E_FAIL;
  }
  *pvbSuccess = VARIANT_TRUE;
  return S_OK;
}

// ---- the ChannelCollection element ----------------------------------------------------

template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::PutChannelsToXml(BSTR* pbsXml) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ChannelContainerImpl::PutChannelsToXml");
  QXFDT_CHECK(pbsXml, E_POINTER);
  if (!m_bChannelsTransient) return S_OK;
  std::wstring xml = L"<ChannelCollection> ";
  // An entry whose element cannot be made is left out whole: never an
  // element with an empty name.
  for (const SChannelListEntry& entry : m_ChannelList.Entries()) {
    CComBSTR bsClsid, bsName;
    if (!QXFDT_ASSERT(entry.bsName.m_str && SUCCEEDED(UuidToBSTR(&entry.clsid, &bsClsid)))) continue;
    if (!QXFDT_ASSERT(SUCCEEDED(EscapeXMLAttributeValue(entry.bsName, &bsName)) && bsName.Length() > 0)) continue;
    CComBSTR bsParameters;
    CComPtr<IUnknown> spChannel;
    if (SUCCEEDED(m_ChannelList.GetChannel(entry.bsName, &spChannel))) {
      CComQIPtr<IqxFdtParametersImportExport> spTransfer(spChannel);
      if (spTransfer) QXFDT_ASSERT(SUCCEEDED(spTransfer->PutTransientParametersToXml(&bsParameters)));
    }
    xml.append(L"<Channel name =\"").append(qxfdt_detail::BstrText(bsName));
    xml.append(L"\" clsid =\"").append(qxfdt_detail::BstrText(bsClsid));
    xml.append(L"\"> \r\n\t").append(qxfdt_detail::BstrText(bsParameters)).append(L" </Channel> ");
  }
  xml.append(L"</ChannelCollection> ");
  *pbsXml = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
  return *pbsXml ? S_OK : E_OUTOFMEMORY;
}

// Channels are matched by name and CLSID text compared exactly, in code,
// so that no name is too long or holds a character that breaks a query.
template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::GetChannelsFromXml(BSTR bsXml) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ChannelContainerImpl::GetChannelsFromXml");
  CComPtr<IXMLDOMDocument2> spDoc;
  VARIANT_BOOL vbLoaded = VARIANT_FALSE;
  HRESULT hRes = Dtm()->LoadXMLDocument(bsXml, &spDoc, &vbLoaded);
  if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
  QXFDT_CHECK(vbLoaded != VARIANT_FALSE && spDoc, E_FAIL);

  struct SElement {
    CComBSTR bsName, bsClsid;
    bool bComplete = false;
    CComPtr<IXMLDOMNode> spNode;
  };
  // An element without a name or a CLSID names no channel: skipped.
  std::vector<SElement> vecElements;
  ForEachSelectedNode(spDoc, L"ChannelCollection/Channel", [&](IXMLDOMNode* pNode) {
    SElement element;
    element.spNode = pNode;
    const bool bName = SUCCEEDED(GetXMLValue(&element.bsName, pNode, CComBSTR(L"@name"))) && element.bsName.Length() > 0;
    const bool bClsid = SUCCEEDED(GetXMLValue(&element.bsClsid, pNode, CComBSTR(L"@clsid"))) && element.bsClsid.m_str;
    element.bComplete = bName && bClsid;
    vecElements.push_back(std::move(element));
    return true;
  });

  std::vector<CComBSTR> vecGone;
  for (const SChannelListEntry& entry : m_ChannelList.Entries()) {
    CComBSTR bsClsid;
    if (!QXFDT_ASSERT(SUCCEEDED(UuidToBSTR(&entry.clsid, &bsClsid)))) continue;
    bool bFound = false;
    for (const SElement& element : vecElements)
      if (element.bComplete && CqxFDT_ChannelList::NamesEqual(element.bsName, entry.bsName) &&
          CqxFDT_ChannelList::NamesEqual(element.bsClsid, bsClsid)) {
        bFound = true;
        break;
      }
    if (!bFound) vecGone.push_back(entry.bsName);
  }
  for (const CComBSTR& bsName : vecGone) {
    bool bRemoved = false;
    QXFDT_ASSERT(SUCCEEDED(RemoveChannelBase(bsName, false, &bRemoved)));
  }

  for (const SElement& element : vecElements) {
    if (!element.bComplete) continue;
    bool bInserted = false;
    hRes = InsertChannelBase(element.bsName, element.bsClsid, false, &bInserted);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) continue;
    CComPtr<IUnknown> spChannel;
    if (!QXFDT_ASSERT(SUCCEEDED(m_ChannelList.GetChannel(element.bsName, &spChannel)))) continue;
    CComPtr<IXMLDOMNode> spParameters;
    if (FAILED(element.spNode->selectSingleNode(CComBSTR(L"PARAMETERS"), &spParameters)) || !spParameters) continue;
    CComQIPtr<IqxFdtParametersImportExport> spTransfer(spChannel);
    if (!spTransfer) continue;
    CComBSTR bsMarkup;
    if (!QXFDT_ASSERT(SUCCEEDED(spParameters->get_xml(&bsMarkup)))) continue;
    CComBSTR bsDocument(L"<?xml version=\"1.0\"?> \r\n");
    if (FAILED(bsDocument.AppendBSTR(bsMarkup))) return E_OUTOFMEMORY;
    QXFDT_ASSERT(SUCCEEDED(spTransfer->GetTransientParametersFromXml(bsDocument)));
  }
  return S_OK;
}

template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::SetChannelsTransient(VARIANT_BOOL vbTransient) {
  m_bChannelsTransient = vbTransient != VARIANT_FALSE;
  return S_OK;
}

// ---- the channel references (qxFDT_ChannelRefs.h) -------------------------------------

template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ChannelContainerImpl<T, pclsid>::PrepareXmlChannelRefs(BSTR* pbsChannelRefs) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ChannelContainerImpl::PrepareXmlChannelRefs");
  return qxFDT_PrepareChannelRefs(m_ChannelList.Entries(), Dtm()->GetFrameVersion() == vsFDT_1_2_1, pbsChannelRefs);
}

// References of channels in a module slot go to that slot's InternalChannel
// of the InternalTopology; the others to the plain references.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ChannelContainerImpl<T, pclsid>::PrepareXmlChannelModuleRefs(BSTR* pbsChannels, BSTR* pbsModules) {
  QXFDT_TRACE_METHOD(L"CqxFDT_ChannelContainerImpl::PrepareXmlChannelModuleRefs");
  auto fnModuleIndex = [this](const SChannelListEntry& entry, LONG* plModule) {
    *plModule = -1;
    QXFDT_CHECK(entry.bsName.m_str, E_FAIL);
    CComPtr<IUnknown> spChannel;
    HRESULT hRes = m_ChannelList.GetChannel(entry.bsName, &spChannel);
    if (!QXFDT_ASSERT(SUCCEEDED(hRes))) return hRes;
    CComQIPtr<IqxFdtProcessChannel> spProcess(spChannel);
    return spProcess ? spProcess->GetModuleIndex(plModule) : S_OK;
  };
  return qxFDT_PrepareChannelModuleRefs(m_ChannelList.Entries(), Dtm()->GetFrameVersion() == vsFDT_1_2_1,
                                        fnModuleIndex, pbsChannels, pbsModules);
}
