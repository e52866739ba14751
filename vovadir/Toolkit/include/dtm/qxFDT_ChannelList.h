// The DTM's list of channel entries, in insertion order, beside the outside
// channel-collection object that holds the channel objects under the same
// names. The list is used from the frame's thread and, going online and
// offline, from the DTM thread: its lock is held for one list operation and
// never while a channel or the collection is called.
#pragma once

#include <mutex>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcomcli.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Trace.h"

struct SChannelListEntry {
  CComBSTR bsName;        // the key under which the collection holds the channel
  GUID clsid = GUID_NULL;
  CComBSTR bsInitString;  // null when inserted by name and CLSID only
  DWORD dwParID = 0;
  CComBSTR bsInfoString;  // null when none
};

// A channel section read from a data set: a collection of its own with the
// entries that name its channels, not yet the container's.
struct SLoadedChannels {
  CComPtr<IChannelCollectionAdmin> spCollection;
  std::vector<SChannelListEntry> vecEntries;
};

class CqxFDT_ChannelList {
 public:
  CqxFDT_ChannelList() = default;
  CqxFDT_ChannelList(const CqxFDT_ChannelList&) = delete;
  CqxFDT_ChannelList& operator=(const CqxFDT_ChannelList&) = delete;

  // Names compare exactly, character by character.
  static bool NamesEqual(BSTR bsName1, BSTR bsName2) {
    const UINT nLength = SysStringLen(bsName1);
    return nLength == SysStringLen(bsName2) && (nLength == 0 || std::wmemcmp(bsName1, bsName2, nLength) == 0);
  }

  DWORD GetCount() {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<DWORD>(m_vecEntries.size());
  }
  bool Contains(BSTR bsName) {
    std::lock_guard<std::mutex> g(m_lock);
    return FindLocked(bsName) != m_vecEntries.end();
  }
  // Copies of the entries, to walk without the lock.
  std::vector<SChannelListEntry> Entries() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vecEntries;
  }
  // False when the name is listed already.
  bool Append(SChannelListEntry entry) {
    std::lock_guard<std::mutex> g(m_lock);
    if (FindLocked(entry.bsName) != m_vecEntries.end()) return false;
    m_vecEntries.push_back(std::move(entry));
    return true;
  }
  bool Erase(BSTR bsName) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = FindLocked(bsName);
    if (it == m_vecEntries.end()) return false;
    m_vecEntries.erase(it);
    return true;
  }

  CComPtr<IChannelCollectionAdmin> GetCollection() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_spChannels;
  }
  // A new collection (or none) empties the list: its entries named the
  // channels of the collection before.
  void Reset(IChannelCollectionAdmin* pChannels) { Replace(pChannels, {}); }

  // Takes a collection with the entries that name its channels, in place
  // of the ones before (a loaded channel section, in one step).
  void Replace(IChannelCollectionAdmin* pChannels, std::vector<SChannelListEntry> vecEntries) {
    std::vector<SChannelListEntry> vecOld;
    CComPtr<IChannelCollectionAdmin> spOld;
    {
      std::lock_guard<std::mutex> g(m_lock);
      vecOld.swap(m_vecEntries);
      spOld.Attach(m_spChannels.Detach());
      m_spChannels = pChannels;
      m_vecEntries = std::move(vecEntries);
    }
  }

  // The channel object the collection holds under the name.
  HRESULT GetChannel(BSTR bsName, IUnknown** ppChannel) {
    QXFDT_CHECK(ppChannel, E_POINTER);
    *ppChannel = nullptr;
    CComPtr<IChannelCollectionAdmin> spChannels = GetCollection();
    QXFDT_CHECK(spChannels, E_FAIL);
    CComVariant vKey(bsName);
    CComPtr<IFdtChannel> spChannel;
    HRESULT hRes = spChannels->Item(&vKey, &spChannel);
    if (FAILED(hRes)) return hRes;
    QXFDT_CHECK(spChannel, E_FAIL);
    return spChannel->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppChannel));
  }

 private:
  std::vector<SChannelListEntry>::iterator FindLocked(BSTR bsName) {
    for (auto it = m_vecEntries.begin(); it != m_vecEntries.end(); ++it)
      if (NamesEqual(it->bsName, bsName)) return it;
    return m_vecEntries.end();
  }

  std::mutex m_lock;
  std::vector<SChannelListEntry> m_vecEntries;
  CComPtr<IChannelCollectionAdmin> m_spChannels;  // null until a collection is created
};
