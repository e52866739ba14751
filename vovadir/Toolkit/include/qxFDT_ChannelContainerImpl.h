// PLACEHOLDER, to be replaced by the channel container. It serves the four
// container interfaces with the operations the DTM core calls (Broadcast,
// EnableCommunication, EndCommunication, UninitChannels) over a plain list
// of channel objects; a channel joins the list through InsertChannel
// (name, CLSID text), which creates it and binds it to the DTM. There is no
// channel collection and no persistence: those operations answer E_NOTIMPL.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "qxFDT_DtmPendingImpl.h"
#include "qxFDT_FdtInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Trace.h"

// Channel messages the container sends.
#define QXFDT_CHMSG_LANGUAGE 9984u
#define QXFDT_CHMSG_COMM_ENABLED 9986u

template <class T, const CLSID* pclsid>
class ATL_NO_VTABLE CqxFDT_ChannelContainerImpl : public ATL::IDispatchImpl<IDtmChannel>,
                                                 public ATL::IDispatchImpl<IqxFdtChannelContainer4>,
                                                 public ATL::IDispatchImpl<IqxFdtChannelManagement>,
                                                 public ATL::IDispatchImpl<IqxFdtChannelPersist> {
 public:
  CqxFDT_ChannelContainerImpl() = default;
  CqxFDT_ChannelContainerImpl(const CqxFDT_ChannelContainerImpl&) = delete;
  CqxFDT_ChannelContainerImpl& operator=(const CqxFDT_ChannelContainerImpl&) = delete;
  virtual ~CqxFDT_ChannelContainerImpl() = default;

  // ---- IDtmChannel ----
  STDMETHOD(GetChannels)(IChannelCollection** ppChannels) override {
    if (!ppChannels) return E_POINTER;
    *ppChannels = nullptr;
    return E_NOTIMPL;
  }

  // ---- IqxFdtChannelContainer4 ----
  STDMETHOD(EndCommunication)(VARIANT_BOOL* pvbSuccess) override {
    if (!pvbSuccess) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    for (const auto& spChannel : Channels()) {
      VARIANT_BOOL vbEnded = VARIANT_FALSE;
      HRESULT hRes = spChannel->EndCommunication(&vbEnded);
      if (FAILED(hRes)) return hRes;
      if (!vbEnded) return E_UNEXPECTED;
    }
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHOD(InitChannels)(VARIANT_BOOL* pvbSuccess) override {
    if (!pvbSuccess) return E_POINTER;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHOD(EnableCommunication)() override {
    std::vector<CComPtr<IqxFdtBaseChannel>> channels = Channels();
    bool bEnabled = false;
    for (const auto& spChannel : channels) {
      if (FAILED(spChannel->EnableCommunication())) continue;
      spChannel->PostChannelMessage(CComVariant(QXFDT_CHMSG_COMM_ENABLED, VT_UI4), CComVariant());
      bEnabled = true;
    }
    return channels.empty() || bEnabled ? S_OK : E_FAIL;
  }
  STDMETHOD(UninitChannels)(VARIANT_BOOL* pvbSuccess) override {
    HRESULT hRes = EndCommunication(pvbSuccess);
    if (FAILED(hRes) || !*pvbSuccess) return hRes;
    std::lock_guard<std::mutex> g(m_lockChannels);
    m_vecChannels.clear();
    return S_OK;
  }
  STDMETHOD(Broadcast)(VARIANT vMessage, VARIANT vData) override {
    for (const auto& spChannel : Channels()) {
      HRESULT hRes = spChannel->ChannelMessage(vMessage, vData);
      QXFDT_ASSERT(SUCCEEDED(hRes));
    }
    return S_OK;
  }
  STDMETHOD(GetChannel)(VARIANT* pvKey, IUnknown** ppChannel) override {
    if (!ppChannel || !pvKey) return E_POINTER;
    *ppChannel = nullptr;
    if (pvKey->vt != VT_BSTR) return E_FAIL;
    std::lock_guard<std::mutex> g(m_lockChannels);
    for (const auto& entry : m_vecChannels)
      if (entry.first == std::wstring(pvKey->bstrVal ? pvKey->bstrVal : L""))
        return entry.second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppChannel));
    return E_FAIL;
  }
  STDMETHOD(InitNewChannelContainer)(VARIANT_BOOL* pvbSuccess) override {
    if (!pvbSuccess) return E_POINTER;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHOD(LoadChannelContainer)(IStream*, VARIANT_BOOL* pvbSuccess) override { return qxfdt_pending::Flag(pvbSuccess); }
  STDMETHOD(SaveChannelContainer)(IStream*, VARIANT_BOOL* pvbSuccess) override { return qxfdt_pending::Flag(pvbSuccess); }
  STDMETHOD(PrepareXmlChannelRefs)(BSTR* pbsRefs) override { return qxfdt_pending::Text(pbsRefs); }

  // ---- IqxFdtChannelManagement ----
  STDMETHOD(InsertChannel)(BSTR bsName, BSTR bsClsid, VARIANT_BOOL* pvbSuccess) override {
    if (!pvbSuccess) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    CLSID clsid;
    if (!bsName || !bsClsid || FAILED(CLSIDFromString(bsClsid, &clsid))) return E_INVALIDARG;
    CComPtr<IqxFdtBaseChannel> spChannel;
    HRESULT hRes = spChannel.CoCreateInstance(clsid);
    if (FAILED(hRes)) return hRes;
    spChannel->SetDtm(static_cast<T*>(this)->GetControllingUnknown());
    spChannel->SetChannelId(bsName);
    std::lock_guard<std::mutex> g(m_lockChannels);
    m_vecChannels.emplace_back(bsName, spChannel);
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHOD(RemoveChannel)(BSTR, VARIANT_BOOL* pvbSuccess) override { return qxfdt_pending::Flag(pvbSuccess); }
  STDMETHOD(GetChannelStatus)(BSTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(GetChannelCount)(VARIANT* pvCount) override {
    if (!pvCount) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lockChannels);
    VariantInit(pvCount);
    pvCount->vt = VT_UI4;
    pvCount->ulVal = static_cast<ULONG>(m_vecChannels.size());
    return S_OK;
  }

  // ---- IqxFdtChannelPersist ----
  STDMETHOD(PutChannelsToXml)(BSTR* pbsXml) override { return qxfdt_pending::Text(pbsXml); }
  STDMETHOD(GetChannelsFromXml)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(SetChannelsTransient)(VARIANT_BOOL) override { return E_NOTIMPL; }

 private:
  // The channels as they are now; no lock is held while they are called.
  std::vector<CComPtr<IqxFdtBaseChannel>> Channels() {
    std::lock_guard<std::mutex> g(m_lockChannels);
    std::vector<CComPtr<IqxFdtBaseChannel>> channels;
    for (const auto& entry : m_vecChannels) channels.push_back(entry.second);
    return channels;
  }

  std::mutex m_lockChannels;
  std::vector<std::pair<std::wstring, CComPtr<IqxFdtBaseChannel>>> m_vecChannels;
};
