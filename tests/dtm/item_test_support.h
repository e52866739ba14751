// What the item tests share: a test parameter set added to the DTM's
// table, and a simulated device that aggregates the DTM.
//
// No parameter the DTM defines is a device parameter or carries an item
// bit, and the DTM object has no blocking device client of its own. So the
// tests add their own parameters, and the device that answers the blocking
// reads and writes is an object that aggregates the DTM and offers the
// device clients IqxFdtCommClient and IqxFdtSyncCommClient: it answers
// through the DTM's OnDevParResponse, as a real client does before its
// call returns.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "qxFFvovaDir.h"

namespace qxdtmtest {

class ATL_NO_VTABLE CSimItemDevice : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                     public ATL::IDispatchImpl<IqxFdtCommClient>,
                                     public ATL::IDispatchImpl<IqxFdtSyncCommClient> {
 public:
  BEGIN_COM_MAP(CSimItemDevice)
    COM_INTERFACE_ENTRY(IqxFdtCommClient)
    COM_INTERFACE_ENTRY(IqxFdtSyncCommClient)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_spInner.p)
  END_COM_MAP()

  void FinalRelease() { m_spInner.Release(); }

  // The DTM hands over the frame's communication as it is set and released.
  STDMETHOD(SetCommunication)(IUnknown*) override {
    ++m_nCommunicationHandovers;
    return S_OK;
  }
  std::atomic<int> m_nCommunicationHandovers{0};

  // The client of a device parameter's accesses; only the blocking ones are
  // used by items.
  STDMETHOD(ReadDeviceParameter)(VARIANT, VARIANT_BOOL* pvbSuccess) override {
    if (pvbSuccess) *pvbSuccess = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  STDMETHOD(WriteDeviceParameter)(VARIANT, VARIANT, VARIANT_BOOL* pvbSuccess) override {
    if (pvbSuccess) *pvbSuccess = VARIANT_FALSE;
    return E_NOTIMPL;
  }

  STDMETHOD(BlockingReadDeviceParameter)(VARIANT vParID, VARIANT_BOOL* pvbSuccess) override {
    if (!pvbSuccess) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    const DWORD dwId = Id(vParID);
    CComVariant vValue;
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_calls.push_back("read " + std::to_string(dwId));
      auto it = m_values.find(dwId);
      if (m_failing.count(dwId) || it == m_values.end()) return S_OK;
      vValue = it->second;
    }
    return Answer(dwId, vValue, pvbSuccess);
  }
  STDMETHOD(BlockingWriteDeviceParameter)(VARIANT vParID, VARIANT vValue, VARIANT_BOOL* pvbSuccess) override {
    if (!pvbSuccess) return E_POINTER;
    *pvbSuccess = VARIANT_FALSE;
    const DWORD dwId = Id(vParID);
    CComVariant vText;
    VariantChangeType(&vText, &vValue, 0, VT_BSTR);
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_calls.push_back("write " + std::to_string(dwId) + " " +
                        (vText.vt == VT_BSTR ? qx::WideToUtf8(vText.bstrVal) : std::string("?")));
      if (m_failing.count(dwId)) return S_OK;
      m_values[dwId] = vValue;
    }
    return Answer(dwId, vValue, pvbSuccess);
  }

  void SetValue(DWORD dwId, const CComVariant& vValue) {
    std::lock_guard<std::mutex> g(m_lock);
    m_values[dwId] = vValue;
  }
  void SetFailing(DWORD dwId) {
    std::lock_guard<std::mutex> g(m_lock);
    m_failing.insert(dwId);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }

  CComPtr<IUnknown> m_spInner;  // the DTM's own IUnknown

 private:
  static DWORD Id(const VARIANT& vParID) {
    CComVariant vId;
    return SUCCEEDED(VariantChangeType(&vId, &vParID, 0, VT_UI4)) ? vId.ulVal : 0xFFFFFFFFu;
  }
  HRESULT Answer(DWORD dwId, const VARIANT& vValue, VARIANT_BOOL* pvbSuccess) {
    CComQIPtr<IqxFdtParameterHandler4> spHandler(m_spInner);
    if (!spHandler) return E_FAIL;
    HRESULT hRes = spHandler->OnDevParResponse(VARIANT_TRUE, CComVariant(dwId, VT_UI4), vValue, nullptr);
    *pvbSuccess = SUCCEEDED(hRes) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  std::mutex m_lock;
  std::map<DWORD, CComVariant> m_values;
  std::set<DWORD> m_failing;
  std::vector<std::string> m_calls;
};

// Creates the DTM aggregated by a new simulated device; the device holds
// the DTM, *ppDevice holds one reference to the device.
inline HRESULT CreateDtmOnDevice(ATL::CComObject<CSimItemDevice>** ppDevice, IqxFdtBaseDTM** ppBase) {
  ATL::CComObject<CSimItemDevice>* pDevice = nullptr;
  HRESULT hRes = ATL::CComObject<CSimItemDevice>::CreateInstance(&pDevice);
  if (FAILED(hRes)) return hRes;
  pDevice->AddRef();
  hRes = CqxFFvovaDir::_CreatorClass::CreateInstance(pDevice->GetUnknown(), __uuidof(IUnknown),
                                                     reinterpret_cast<void**>(&pDevice->m_spInner));
  if (SUCCEEDED(hRes)) hRes = pDevice->QueryInterface(__uuidof(IqxFdtBaseDTM), reinterpret_cast<void**>(ppBase));
  if (FAILED(hRes)) {
    pDevice->Release();
    return hRes;
  }
  *ppDevice = pDevice;
  return S_OK;
}

// One parameter of the test set.
struct SItemParam {
  DWORD dwId;
  const wchar_t* name;
  VARTYPE vt;
  DWORD dwMode;    // 1: a device parameter
  DWORD dwStatus;  // 0x01 user-writable, 0x04 invalid, 0x10 readable, 0x20 device-writable
  DWORD dwItemWord;
  DWORD dwKinds;
  const wchar_t* descriptor;
  CComVariant value;
  CComVariant min;
  CComVariant max;
  CComVariant unit;
};

inline HRESULT AddItemParam(CqxFFvovaDir* pDtm, const SItemParam& p) {
  ParInfo info;
  info.m_dwMode = p.dwMode;
  info.m_dwParID = p.dwId;
  info.m_bsName = SysAllocString(p.name);
  info.m_bsDisplayName = SysAllocString(p.name);
  info.m_vtType = p.vt;
  info.m_dwStatus = p.dwStatus;
  info.m_dwAttr2000 = p.dwItemWord;
  info.m_dwAttr0800 = p.dwKinds;
  if (p.descriptor) info.m_bsText8000 = SysAllocString(p.descriptor);
  VariantCopy(&info.m_vValue, &p.value);
  VariantCopy(&info.m_vMinValue, &p.min);
  VariantCopy(&info.m_vMaxValue, &p.max);
  VariantCopy(&info.m_vUnit, &p.unit);
  return static_cast<CqxFFvovaDir::Handler*>(pDtm)->AddParameter(info);
}

inline const wchar_t kItemListHead[] =
    L"<?xml version=\"1.0\"?>\n<FDT xmlns=\"x-schema:DTMItemListSchema.xml\" "
    L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">\n\t<DtmItemList>\n";
inline const wchar_t kItemListTail[] = L"\t</DtmItemList>\n</FDT>";
inline const char kInvalidValue[] =
    "\t<ItemError>\n\t\t<ItemErrorDescription itemErrorDescription=\"invalidValue\"/>\n\t</ItemError>\n";

// A request document of item selections (read) or items (write).
inline std::wstring SelectionDocument(const std::vector<std::wstring>& ids) {
  std::wstring doc =
      L"<FDT xmlns=\"x-schema:DTMItemListSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmItemSelectionList>";
  for (const std::wstring& id : ids) doc += L"<DtmItemSelection fdt:id=\"" + id + L"\"/>";
  return doc + L"</DtmItemSelectionList></FDT>";
}
// Items as (id, inner markup) pairs.
inline std::wstring ItemDocument(const std::vector<std::pair<std::wstring, std::wstring>>& items) {
  std::wstring doc = L"<FDT xmlns=\"x-schema:DTMItemListSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"><DtmItemList>";
  for (const auto& item : items) doc += L"<DtmItem fdt:id=\"" + item.first + L"\">" + item.second + L"</DtmItem>";
  return doc + L"</DtmItemList></FDT>";
}
inline std::wstring VariantMarkup(const wchar_t* dataType, const wchar_t* number) {
  return std::wstring(L"<fdt:Variant dataType=\"") + dataType + L"\"><fdt:NumberData number=\"" + number +
         L"\"/></fdt:Variant>";
}

// One parsed answer entry.
struct SItemAnswer {
  std::string id;
  std::string time;
  std::string quality;
  std::string content;
};

// The entries of an answer document, which must have the answer's head and
// tail; each time stamp must have the UTC form.
inline std::vector<SItemAnswer> ParseItemAnswer(const std::string& document) {
  std::vector<SItemAnswer> out;
  const std::string head = qx::WideToUtf8(kItemListHead);
  const std::string tail = qx::WideToUtf8(kItemListTail);
  EXPECT_EQ(0u, document.rfind(head, 0)) << document;
  EXPECT_TRUE(document.size() >= tail.size() && document.compare(document.size() - tail.size(), tail.size(), tail) == 0)
      << document;
  static const std::regex kEntry(
      "\t<DtmItem fdt:id=\"([^\"]*)\">\n\t\t<TimeStamp fdt:time=\"([^\"]*)\"/>\n\t\t<Quality  qualityBits=\"(good|bad)\"/>"
      "\n\t\t((?:.|\n)*?)\t</DtmItem>\n");
  for (auto it = std::sregex_iterator(document.begin(), document.end(), kEntry); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[1], (*it)[2], (*it)[3], (*it)[4]});
  return out;
}
inline bool IsUtcStamp(const std::string& stamp) {
  static const std::regex kStamp("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}");
  return std::regex_match(stamp, kStamp);
}

// What one answer entry must hold: its id, quality, time stamp (null: the
// current time in UTC form) and a part of its content.
struct SExpectedItem {
  const char* id;
  const char* quality;
  const char* time;
  const char* content;
};
inline void ExpectItems(const std::vector<SItemAnswer>& answers, const std::vector<SExpectedItem>& expected) {
  ASSERT_EQ(expected.size(), answers.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + expected[i].id);
    EXPECT_EQ(expected[i].id, answers[i].id);
    EXPECT_EQ(expected[i].quality, answers[i].quality);
    if (expected[i].time)
      EXPECT_EQ(expected[i].time, answers[i].time);
    else
      EXPECT_TRUE(IsUtcStamp(answers[i].time)) << answers[i].time;
    EXPECT_NE(std::string::npos, answers[i].content.find(expected[i].content)) << answers[i].content;
  }
}

}  // namespace qxdtmtest
