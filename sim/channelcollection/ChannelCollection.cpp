// The channel-collection component: a DTM's channel objects kept under
// their names, in insertion order. The DTM adds, looks up and removes them
// through IChannelCollectionAdmin; the frame and the controls read them
// through IChannelCollection (a count, items by 1-based position or by name,
// and an enumerator of the channels' IDispatch).
//
// One collection is used from the frame's thread and from the DTM thread,
// so its list is guarded by a lock, never held while a channel is called.
#include <cwchar>
#include <mutex>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlserver.h"
#include "kernel/modules.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"

namespace {

struct SChannelItem {
  CComBSTR bsName;
  CComPtr<IFdtChannel> spChannel;
};

bool SameName(BSTR bsName1, BSTR bsName2) {
  const UINT nLength = SysStringLen(bsName1);
  return nLength == SysStringLen(bsName2) && (nLength == 0 || std::wmemcmp(bsName1, bsName2, nLength) == 0);
}

// The key as a 1-based position (VT_I2, VT_I4) or a name (VT_BSTR), also
// passed by reference; false for any other type.
bool ReadKey(const VARIANT* pvKey, LONG* plPosition, BSTR* pbsName, bool* pbByName) {
  const VARIANT* pv = pvKey;
  if (pv->vt == (VT_VARIANT | VT_BYREF) && pv->pvarVal) pv = pv->pvarVal;
  *plPosition = 0;
  *pbsName = nullptr;
  *pbByName = pv->vt == VT_BSTR;
  switch (pv->vt) {
    case VT_I2:
      *plPosition = pv->iVal;
      return true;
    case VT_I4:
      *plPosition = pv->lVal;
      return true;
    case VT_BSTR:
      *pbsName = pv->bstrVal;
      return true;
    default:
      return false;
  }
}

// A snapshot of the channels, enumerated as VT_DISPATCH.
class ATL_NO_VTABLE CChannelEnum : public CComObjectRootEx<CComMultiThreadModel>, public IEnumVARIANT {
 public:
  BEGIN_COM_MAP(CChannelEnum)
    COM_INTERFACE_ENTRY(IEnumVARIANT)
  END_COM_MAP()

  std::vector<CComPtr<IDispatch>> m_vecItems;
  ULONG m_nNext = 0;
  std::mutex m_lock;

  static HRESULT Create(std::vector<CComPtr<IDispatch>> vecItems, ULONG nNext, IEnumVARIANT** ppEnum) {
    CComObject<CChannelEnum>* pEnum = nullptr;
    HRESULT hr = CComObject<CChannelEnum>::CreateInstance(&pEnum);
    if (FAILED(hr)) return hr;
    pEnum->m_vecItems = std::move(vecItems);
    pEnum->m_nNext = nNext;
    return pEnum->QueryInterface(__uuidof(IEnumVARIANT), reinterpret_cast<void**>(ppEnum));
  }

  STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
    if (!rgVar || (celt > 1 && !pCeltFetched)) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    ULONG nFetched = 0;
    for (; nFetched < celt && m_nNext < m_vecItems.size(); ++nFetched, ++m_nNext) {
      VariantInit(&rgVar[nFetched]);
      rgVar[nFetched].vt = VT_DISPATCH;
      rgVar[nFetched].pdispVal = m_vecItems[m_nNext];
      rgVar[nFetched].pdispVal->AddRef();
    }
    if (pCeltFetched) *pCeltFetched = nFetched;
    return nFetched == celt ? S_OK : S_FALSE;
  }
  STDMETHOD(Skip)(ULONG celt) override {
    std::lock_guard<std::mutex> g(m_lock);
    const ULONG nLeft = static_cast<ULONG>(m_vecItems.size()) - m_nNext;
    m_nNext += celt < nLeft ? celt : nLeft;
    return celt <= nLeft ? S_OK : S_FALSE;
  }
  STDMETHOD(Reset)() override {
    std::lock_guard<std::mutex> g(m_lock);
    m_nNext = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(IEnumVARIANT** ppEnum) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    std::lock_guard<std::mutex> g(m_lock);
    return Create(m_vecItems, m_nNext, ppEnum);
  }
};

}  // namespace

class ATL_NO_VTABLE CChannelCollection : public CComObjectRootEx<CComMultiThreadModel>,
                                         public CComCoClass<CChannelCollection, &CLSID_ChannelCollection>,
                                         public ATL::IDispatchImpl<IChannelCollectionAdmin>,
                                         public ATL::IDispatchImpl<IChannelCollection> {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
  DECLARE_NOT_AGGREGATABLE(CChannelCollection)
  BEGIN_COM_MAP(CChannelCollection)
    COM_INTERFACE_ENTRY(IChannelCollectionAdmin)
    COM_INTERFACE_ENTRY(IChannelCollection)
    COM_INTERFACE_ENTRY2(IDispatch, IChannelCollection)
  END_COM_MAP()

  // ---- IChannelCollectionAdmin ----
  STDMETHOD(Item)(VARIANT* pvKey, IFdtChannel** ppChannel) override {
    if (!pvKey || !ppChannel) return E_POINTER;
    *ppChannel = nullptr;
    CComPtr<IFdtChannel> spChannel;
    HRESULT hr = Find(pvKey, spChannel);
    if (FAILED(hr)) return hr;
    *ppChannel = spChannel.Detach();
    return S_OK;
  }
  STDMETHOD(Add)(IFdtChannel* pChannel, VARIANT* pvKey) override {
    if (!pChannel || !pvKey) return E_POINTER;
    if (pvKey->vt != VT_BSTR) return E_INVALIDARG;
    SChannelItem item;
    item.bsName = pvKey->bstrVal;
    item.spChannel = pChannel;
    std::lock_guard<std::mutex> g(m_lock);
    for (const SChannelItem& existing : m_vecItems)
      if (SameName(existing.bsName, item.bsName)) return E_INVALIDARG;
    m_vecItems.push_back(std::move(item));
    return S_OK;
  }
  STDMETHOD(Remove)(VARIANT* pvKey) override {
    if (!pvKey) return E_POINTER;
    SChannelItem removed;  // released after the lock is left
    std::lock_guard<std::mutex> g(m_lock);
    size_t nIndex = 0;
    HRESULT hr = IndexLocked(pvKey, &nIndex);
    if (FAILED(hr)) return hr;
    removed = std::move(m_vecItems[nIndex]);
    m_vecItems.erase(m_vecItems.begin() + static_cast<std::ptrdiff_t>(nIndex));
    return S_OK;
  }

  // ---- IChannelCollection ----
  STDMETHOD(get_Item)(VARIANT index, IDispatch** channel) override {
    if (!channel) return E_POINTER;
    *channel = nullptr;
    CComPtr<IFdtChannel> spChannel;
    HRESULT hr = Find(&index, spChannel);
    if (FAILED(hr)) return hr;
    // The channel's IFdtChannel is its IDispatch here, as in the enumeration.
    *channel = spChannel.Detach();
    return S_OK;
  }
  STDMETHOD(get_Count)(LONG* count) override {
    if (!count) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    *count = static_cast<LONG>(m_vecItems.size());
    return S_OK;
  }
  STDMETHOD(get__NewEnum)(IUnknown** enumerator) override {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    std::vector<CComPtr<IDispatch>> vecItems;
    {
      std::lock_guard<std::mutex> g(m_lock);
      for (const SChannelItem& item : m_vecItems) vecItems.emplace_back(item.spChannel);
    }
    CComPtr<IEnumVARIANT> spEnum;
    HRESULT hr = CChannelEnum::Create(std::move(vecItems), 0, &spEnum);
    if (FAILED(hr)) return hr;
    *enumerator = spEnum.Detach();
    return S_OK;
  }

 private:
  HRESULT IndexLocked(const VARIANT* pvKey, size_t* pnIndex) {
    LONG lPosition = 0;
    BSTR bsName = nullptr;
    bool bByName = false;
    if (!ReadKey(pvKey, &lPosition, &bsName, &bByName)) return DISP_E_TYPEMISMATCH;
    if (bByName) {
      for (size_t i = 0; i < m_vecItems.size(); ++i) {
        if (SameName(m_vecItems[i].bsName, bsName)) {
          *pnIndex = i;
          return S_OK;
        }
      }
      return E_INVALIDARG;
    }
    if (lPosition < 1 || static_cast<size_t>(lPosition) > m_vecItems.size()) return E_INVALIDARG;
    *pnIndex = static_cast<size_t>(lPosition) - 1;
    return S_OK;
  }
  HRESULT Find(const VARIANT* pvKey, CComPtr<IFdtChannel>& spChannel) {
    std::lock_guard<std::mutex> g(m_lock);
    size_t nIndex = 0;
    HRESULT hr = IndexLocked(pvKey, &nIndex);
    if (FAILED(hr)) return hr;
    spChannel = m_vecItems[nIndex].spChannel;
    return S_OK;
  }

  std::mutex m_lock;
  std::vector<SChannelItem> m_vecItems;  // insertion order
};
OBJECT_ENTRY_AUTO(CLSID_ChannelCollection, CChannelCollection)

QX_ATL_AUTO_OBJECT_SERVER(nullptr, FALSE)
