// IFFH1Channel's view of the live list, the free node addresses, and the
// move of a station to a new node address through the SM services.
//
// No lock is held while an SM service waits for its confirmation: the live
// list is looked at and changed in short steps around it, so that the
// identify thread keeps following the link meanwhile.
#include <list>
#include <optional>

#include "FFH1Channel.h"
#include "kernel/threads.h"
#include "oleaut/oleauto.h"

namespace {

// The lowest and highest node address a station may be given.
const BYTE kFirstStationAddress = 16;
const BYTE kLastStationAddress = 247;

bool IsStation(const SSlaveProp& prop, BSTR bsDeviceID, BSTR bsPdTag) {
  return FFH1SameText(prop.bsDeviceID, bsDeviceID) && FFH1SameText(prop.bsPdTag, bsPdTag);
}

HRESULT CopyText(BSTR bsValue, BSTR* pbsOut) {
  *pbsOut = nullptr;
  if (!bsValue) return S_OK;
  *pbsOut = SysAllocStringLen(bsValue, SysStringLen(bsValue));
  return *pbsOut ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

STDMETHODIMP CFFH1Channel::GetNumberOfDevices(LONG* plDevCount) {
  QXFDT_CHECK(0 != plDevCount, E_INVALIDARG);
  *plDevCount = m_Interface.WithLiveList([](std::list<SSlaveProp>& live) { return static_cast<LONG>(live.size()); });
  return S_OK;
}

// The entry at the index in arrival order. Whether it is in use is asked of
// the connection table outside the live-list lock, then noted in the entry.
STDMETHODIMP CFFH1Channel::GetDeviceInfo(LONG nIndex, BYTE* pbyNodeID, BOOL* pbInUse, BSTR* pbsPdTag,
                                         BSTR* pbsDevID, BYTE* pbyLinkID) {
  QXFDT_CHECK(0 != pbyNodeID, E_INVALIDARG);
  QXFDT_CHECK(0 != pbInUse, E_INVALIDARG);
  QXFDT_CHECK(0 != pbsPdTag, E_INVALIDARG);
  QXFDT_CHECK(0 != pbsDevID, E_INVALIDARG);
  QXFDT_CHECK(0 != pbyLinkID, E_INVALIDARG);
  std::optional<SSlaveProp> entry = m_Interface.WithLiveList([nIndex](std::list<SSlaveProp>& live) {
    std::optional<SSlaveProp> found;
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= live.size()) return found;
    auto it = live.begin();
    std::advance(it, nIndex);
    found = *it;
    return found;
  });
  if (!entry) return E_FAIL;
  const BYTE byInUse =
      IsDeviceInUse(entry->byNodeAddress, entry->byLinkId, entry->bsPdTag, entry->bsDeviceID) ? 1 : 0;
  m_Interface.WithLiveList([&](std::list<SSlaveProp>& live) {
    for (SSlaveProp& prop : live)
      if (prop.byNodeAddress == entry->byNodeAddress) prop.byInUse = byInUse;
    return 0;
  });
  CComBSTR bsPdTag, bsDevID;
  HRESULT hRes = CopyText(entry->bsPdTag, &bsPdTag);
  if (SUCCEEDED(hRes)) hRes = CopyText(entry->bsDeviceID, &bsDevID);
  if (FAILED(hRes)) return hRes;
  *pbyNodeID = entry->byNodeAddress;
  *pbInUse = byInUse;
  *pbsPdTag = bsPdTag.Detach();
  *pbsDevID = bsDevID.Detach();
  *pbyLinkID = entry->byLinkId;
  return S_OK;
}

STDMETHODIMP CFFH1Channel::GetDeviceInfoByNodeID(BYTE byNodeID, BSTR* pbsPdTag, BSTR* pbsDevID) {
  QXFDT_CHECK(0 != pbsPdTag, E_INVALIDARG);
  QXFDT_CHECK(0 != pbsDevID, E_INVALIDARG);
  std::optional<SSlaveProp> entry = m_Interface.WithLiveList([byNodeID](std::list<SSlaveProp>& live) {
    std::optional<SSlaveProp> found;
    for (const SSlaveProp& prop : live)
      if (prop.byNodeAddress == byNodeID) return found = prop;
    return found;
  });
  if (!entry) return E_FAIL;
  CComBSTR bsPdTag, bsDevID;
  if (FAILED(CopyText(entry->bsPdTag, &bsPdTag)) || FAILED(CopyText(entry->bsDeviceID, &bsDevID)))
    return E_OUTOFMEMORY;
  *pbsPdTag = bsPdTag.Detach();
  *pbsDevID = bsDevID.Detach();
  return S_OK;
}

// Every address from 16 to 247 that is neither unpolled nor a station's.
STDMETHODIMP CFFH1Channel::GetAvailableAddresses(VARIANT* pvAddresses) {
  QXFDT_CHECK(0 != pvAddresses, E_INVALIDARG);
  VariantInit(pvAddresses);
  bool bTaken[256] = {};
  BYTE byFirst = 0, byLast = 0;
  if (GetUnpolledRange(&byFirst, &byLast))
    for (unsigned n = byFirst; n <= byLast; ++n) bTaken[n] = true;
  m_Interface.WithLiveList([&](std::list<SSlaveProp>& live) {
    for (const SSlaveProp& prop : live) bTaken[prop.byNodeAddress] = true;
    return 0;
  });
  std::vector<BYTE> free;
  for (unsigned n = kFirstStationAddress; n <= kLastStationAddress; ++n)
    if (!bTaken[n]) free.push_back(static_cast<BYTE>(n));
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(free.size()));
  QXFDT_CHECK(0 != psa, E_POINTER);
  BYTE* pData = nullptr;
  if (FAILED(SafeArrayAccessData(psa, reinterpret_cast<void**>(&pData)))) pData = nullptr;
  if (!QXFDT_ASSERT(0 != pData)) {
    SafeArrayDestroy(psa);
    return E_POINTER;
  }
  std::copy(free.begin(), free.end(), pData);
  SafeArrayUnaccessData(psa);
  pvAddresses->vt = VT_ARRAY | VT_UI1;
  pvAddresses->parray = psa;
  return S_OK;
}

// Moves the station to the new address: clear its address (it returns at a
// default one), wait for it, set the new address, wait for it there and
// enable it. The result is a SetAddress code. An entry taken out of the
// live list on the way comes back on every failure, unless the list shows
// the station (or another at that address) again by then.
STDMETHODIMP CFFH1Channel::SetAddress(BYTE byNodeID, BSTR bsDeviceID, BSTR bsPdTag, BYTE byNewAddress) {
  QXFDT_TRACE_METHOD(L"CFFH1Channel::SetAddress");
  QXFDT_CHECK(16 <= byNewAddress, FFH1_SETADDR_INVALID_ADDRESS);
  CFFH1Interface& itf = m_Interface;
  const DWORD dwPolls = m_dwAddressPolls.load();
  const DWORD dwPollMs = m_dwAddressPollMs.load();
  std::optional<SSlaveProp> removed;
  // The station's entry; at a given address only, or wherever it is listed.
  auto takeStation = [&](std::list<SSlaveProp>& live, std::optional<BYTE> byAt) {
    for (auto it = live.begin(); it != live.end(); ++it) {
      if (!IsStation(*it, bsDeviceID, bsPdTag) || (byAt && it->byNodeAddress != *byAt)) continue;
      removed = std::move(*it);
      live.erase(it);
      return true;
    }
    return false;
  };
  auto fail = [&](HRESULT hrCode) {
    if (!removed) return hrCode;
    const bool bRestored = itf.WithLiveList([&](std::list<SSlaveProp>& live) {
      for (const SSlaveProp& prop : live)
        if (IsStation(prop, bsDeviceID, bsPdTag) || prop.byNodeAddress == removed->byNodeAddress) return false;
      live.push_back(*removed);
      return true;
    });
    if (bRestored) OnLiveListReport();
    return hrCode;
  };

  itf.SmEnableNode(byNodeID);  // a station that is not disabled answers no
  // Only the entry at the old address goes: the station may already be
  // listed again at its default address by the time the clear is confirmed,
  // and that entry is the one the wait below must find.
  if (itf.SmClearAddress(byNodeID, bsDeviceID, bsPdTag))
    itf.WithLiveList([&](std::list<SSlaveProp>& live) { return takeStation(live, byNodeID); });

  BYTE byCurrent = byNodeID;
  for (DWORD i = 0; i < dwPolls; ++i) {
    bool bFound = itf.WithLiveList([&](std::list<SSlaveProp>& live) { return takeStation(live, std::nullopt); });
    if (bFound) {
      byCurrent = removed->byNodeAddress;
      break;
    }
    Sleep(dwPollMs);
  }

  if (!itf.SmSetAddress(byCurrent, bsDeviceID, bsPdTag, byNewAddress)) return fail(FFH1_SETADDR_FAILED);

  std::optional<BYTE> byArrived;
  for (DWORD i = 0; i < dwPolls && !byArrived; ++i) {
    Sleep(dwPollMs);
    byArrived = itf.WithLiveList([&](std::list<SSlaveProp>& live) {
      std::optional<BYTE> by;
      for (const SSlaveProp& prop : live)
        if (IsStation(prop, bsDeviceID, bsPdTag)) return by = prop.byNodeAddress;
      return by;
    });
  }
  if (!byArrived) return fail(FFH1_SETADDR_NEW_ADDRESS_NOT_FOUND);
  if (*byArrived != byNewAddress) return fail(FFH1_SETADDR_UNEXPECTED_NEW_ADDRESS);
  if (!itf.SmEnableNode(byNewAddress)) return fail(FFH1_SETADDR_NOT_ENABLED);
  return FFH1_SETADDR_DONE;
}
