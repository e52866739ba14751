// Stand-ins for the header and status-bar controls of the DTM's pages. Each
// is a small windowed control: its host activates it in place and it shows
// one line of text in a child window. The header shows the parameters its
// page gives it ("Device: ...   DeviceType: ..."); the status bar shows its
// items of kinds 1 to 6, and keeps 256 and 512.
#include <map>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "atl/atlcom.h"
#include "atl/atlserver.h"
#include "com/olectl.h"
#include "kernel/modules.h"
#include "qxFDT_ControlInterfaces.h"
#include "qxFDT_Interfaces.h"
#include "ui/winuser.h"

namespace {

// A control that is one line of text in a "Static" child of its site's
// window.
template <class T>
class ATL_NO_VTABLE CLineControl : public IOleObject, public IOleInPlaceObject {
 public:
  STDMETHOD(SetClientSite)(IOleClientSite* pSite) override {
    m_spSite = pSite;
    return S_OK;
  }
  STDMETHOD(GetClientSite)(IOleClientSite** ppSite) override {
    if (!ppSite) return E_POINTER;
    *ppSite = m_spSite;
    if (*ppSite) (*ppSite)->AddRef();
    return S_OK;
  }
  STDMETHOD(Close)(DWORD) override { return InPlaceDeactivate(); }
  STDMETHOD(DoVerb)(LONG, tagMSG*, IOleClientSite*, LONG, HWND hwndParent, const tagRECT* prc) override {
    if (m_hWnd) return S_OK;
    if (!hwndParent) return E_INVALIDARG;
    RECT rc{0, 0, 0, 0};
    if (prc) rc = *prc;
    m_hWnd = CreateWindowExW(0, L"Static", static_cast<T*>(this)->Text().c_str(),
                             WS_CHILD | WS_VISIBLE | SS_LEFT | SS_SUNKEN | SS_NOPREFIX, rc.left, rc.top,
                             rc.right - rc.left, rc.bottom - rc.top, hwndParent, nullptr, nullptr, nullptr);
    return m_hWnd ? S_OK : E_FAIL;
  }
  STDMETHOD(GetWindow)(HWND* phwnd) override {
    if (!phwnd) return E_POINTER;
    *phwnd = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;
  }
  STDMETHOD(InPlaceDeactivate)() override {
    if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    return S_OK;
  }
  STDMETHOD(SetObjectRects)(const tagRECT* prc, const tagRECT*) override {
    if (!prc) return E_POINTER;
    if (m_hWnd) MoveWindow(m_hWnd, prc->left, prc->top, prc->right - prc->left, prc->bottom - prc->top, TRUE);
    return S_OK;
  }

 protected:
  void Refresh() {
    if (m_hWnd) SetWindowTextW(m_hWnd, static_cast<T*>(this)->Text().c_str());
  }
  HWND m_hWnd = nullptr;
  CComPtr<IOleClientSite> m_spSite;
};

std::wstring TextOfValue(const VARIANT& v, BSTR bsFormat) {
  CComVariant copy;
  if (v.vt == VT_EMPTY || FAILED(VariantChangeType(&copy, &v, 0, VT_BSTR))) return L"";
  std::wstring format(bsFormat ? bsFormat : L"%s", SysStringLen(bsFormat));
  std::wstring text(copy.bstrVal, SysStringLen(copy.bstrVal));
  // The pages give "%s"; a format around it keeps its other text.
  const size_t at = format.find(L"%s");
  if (at == std::wstring::npos) return text;
  return format.substr(0, at) + text + format.substr(at + 2);
}

class ATL_NO_VTABLE CParamIdentCtrl : public CComObjectRootEx<CComSingleThreadModel>,
                                      public CComCoClass<CParamIdentCtrl, &CLSID_qxFdtParamIdentCtrl>,
                                      public CLineControl<CParamIdentCtrl>,
                                      public ATL::IDispatchImpl<IqxFDTParamGroupDisplay>,
                                      public ATL::IDispatchImpl<IqxFdtTranslationEvent> {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
  BEGIN_COM_MAP(CParamIdentCtrl)
  COM_INTERFACE_ENTRY(IOleObject)
  COM_INTERFACE_ENTRY(IOleInPlaceObject)
  COM_INTERFACE_ENTRY(IqxFDTParamGroupDisplay)
  COM_INTERFACE_ENTRY(IqxFdtTranslationEvent)
  COM_INTERFACE_ENTRY2(IDispatch, IqxFDTParamGroupDisplay)
  END_COM_MAP()

  struct SParam {
    DWORD dwID = 0;
    CComBSTR bsName;
    CComBSTR bsFormat;
    CComVariant vValue;
    DWORD dwStatus = 0;
  };

  std::wstring Text() const {
    std::wstring text;
    for (const SParam& p : m_params) {
      if (!text.empty()) text += L"     ";
      text += std::wstring(p.bsName ? p.bsName.m_str : L"", p.bsName.Length()) + L": " +
              TextOfValue(p.vValue, p.bsFormat);
    }
    return text;
  }

  STDMETHOD(DisplayParameter)(DWORD dwParID, VARIANT vValue) override {
    SParam* p = Find(dwParID);
    if (!p) return S_FALSE;
    p->vValue = vValue;
    Refresh();
    return S_OK;
  }
  STDMETHOD(SetParameterStatus)(DWORD dwParID, DWORD dwStatus) override {
    SParam* p = Find(dwParID);
    if (!p) return S_FALSE;
    p->dwStatus = dwStatus;
    return S_OK;
  }
  STDMETHOD(ReadParameter)(DWORD dwParID, VARIANT* pvValue) override {
    if (!pvValue) return E_POINTER;
    SParam* p = Find(dwParID);
    if (!p) return E_FAIL;
    return VariantCopy(pvValue, &p->vValue);
  }
  STDMETHOD(SelectParameter)(LONG, VARIANT vParID, VARIANT_BOOL* pvbSuccess) override {
    if (!pvbSuccess) return E_POINTER;
    CComVariant id;
    *pvbSuccess = SUCCEEDED(VariantChangeType(&id, &vParID, 0, VT_UI4)) && Find(id.ulVal) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHOD(SetParameterHandler)(IUnknown* pHandler, VARIANT_BOOL* pvbSuccess) override {
    if (!pvbSuccess) return E_POINTER;
    m_spHandler = pHandler;
    *pvbSuccess = pHandler ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHOD(SetEventSink)(IUnknown* pSink, LONG nCtrlID, VARIANT_BOOL* pvbSuccess) override {
    if (!pvbSuccess) return E_POINTER;
    // Held weakly: the page holds this control through its dialog.
    m_pSink = pSink;
    m_nCtrlID = nCtrlID;
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHOD(AddParameter)(DWORD dwParID, BSTR bsName, BSTR bsFormat, VARIANT_BOOL* pvbSuccess) override {
    if (!pvbSuccess) return E_POINTER;
    SParam* p = Find(dwParID);
    if (!p) {
      m_params.emplace_back();
      p = &m_params.back();
      p->dwID = dwParID;
    }
    p->bsName = bsName;
    p->bsFormat = bsFormat;
    Refresh();
    *pvbSuccess = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHOD(ReleaseParameterHandler)() override {
    m_spHandler.Release();
    m_pSink = nullptr;
    return S_OK;
  }
  // ---- IqxFdtTranslationEvent: the names stay as the page gave them ----
  STDMETHOD(OnLanguageChanged)(LONG) override { return S_OK; }

 private:
  SParam* Find(DWORD dwParID) {
    for (SParam& p : m_params)
      if (p.dwID == dwParID) return &p;
    return nullptr;
  }
  std::vector<SParam> m_params;
  CComPtr<IUnknown> m_spHandler;
  IUnknown* m_pSink = nullptr;
  LONG m_nCtrlID = 0;
};
OBJECT_ENTRY_AUTO(CLSID_qxFdtParamIdentCtrl, CParamIdentCtrl)

class ATL_NO_VTABLE CStatusBarCtrl : public CComObjectRootEx<CComSingleThreadModel>,
                                     public CComCoClass<CStatusBarCtrl, &CLSID_qxFdtStatusBarCtrl>,
                                     public CLineControl<CStatusBarCtrl>,
                                     public ATL::IDispatchImpl<IqxFdtStatusBar> {
 public:
  DECLARE_REGISTRY_RESOURCEID(102)
  BEGIN_COM_MAP(CStatusBarCtrl)
  COM_INTERFACE_ENTRY(IOleObject)
  COM_INTERFACE_ENTRY(IOleInPlaceObject)
  COM_INTERFACE_ENTRY(IqxFdtStatusBar)
  COM_INTERFACE_ENTRY2(IDispatch, IqxFdtStatusBar)
  END_COM_MAP()

  std::wstring Text() const {
    static const std::map<LONG, std::map<LONG, const wchar_t*>> kTexts = {
        {QXFDT_SB_DTM_STATE, {{1, L"Going online"}, {2, L"Online"}, {3, L"Going offline"}, {4, L"Offline"}}},
        {QXFDT_SB_DATA_STATE, {{1, L"Device data"}, {2, L"Data set"}}},
        {QXFDT_SB_DIALOG_TYPE,
         // The kind of page and whether its input is enabled, which the
         // DTM's state (item 1) does not change: an offline page stays one.
         {{1, L"Offline page, input enabled"},
          {2, L"Offline page, input disabled"},
          {4, L"Online page, input enabled"},
          {8, L"Online page, input disabled"},
          {5, L"Mixed page, input enabled"},
          {10, L"Mixed page, input disabled"},
          {11, L"No page type"}}},
        {QXFDT_SB_DATA_SET_STATE, {{0, L"Data set 0"}, {1, L"Data set 1"}, {2, L"Data set 2"}, {3, L"Data set 3"}}},
        {QXFDT_SB_ITEM5, {{1, L"On"}, {2, L"Off"}}},
        {QXFDT_SB_COMMIT_ON_FOCUS, {{1, L"Commit on leaving a field"}, {2, L"Commit with OK"}}},
    };
    std::wstring text;
    for (const auto& [kind, value] : m_items) {
      auto k = kTexts.find(kind);
      if (k == kTexts.end()) continue;
      auto v = k->second.find(value);
      if (v == k->second.end()) continue;
      if (!text.empty()) text += L"  |  ";
      auto translated = m_translated.find({kind, value});
      text += translated != m_translated.end() ? translated->second : std::wstring(v->second);
    }
    return text;
  }

  STDMETHOD(SetStatusItem)(LONG nKind, LONG nValue) override {
    switch (nKind) {
      case QXFDT_SB_DTM_STATE:
      case QXFDT_SB_DATA_STATE:
      case QXFDT_SB_DIALOG_TYPE:
      case QXFDT_SB_DATA_SET_STATE:
      case QXFDT_SB_ITEM5:
      case QXFDT_SB_COMMIT_ON_FOCUS:
      case QXFDT_SB_ITEM256:
      case QXFDT_SB_USER_LEVEL: break;
      default: return E_INVALIDARG;
    }
    m_items[nKind] = nValue;
    Refresh();
    return S_OK;
  }
  STDMETHOD(EnableFeature100)(VARIANT_BOOL) override { return S_OK; }
  STDMETHOD(EnableFeature200)(VARIANT_BOOL) override { return S_OK; }
  STDMETHOD(EnableFeature400)(VARIANT_BOOL) override { return S_OK; }
  // Looks every item word up in the translation it is given, at
  // "localization/StatusBar/Item[@kind=..][@value=..]"; a word it does not
  // find (or no translation) stays English.
  STDMETHOD(Translate)(IUnknown* pTranslation) override {
    m_translated.clear();
    CComQIPtr<IqxFdtTranslation> spTranslation(pTranslation);
    for (LONG kind = 1; spTranslation && kind <= 6; ++kind)
      for (LONG value = 0; value <= 11; ++value) {
        const std::wstring path = L"localization/StatusBar/Item[@kind=\"" + std::to_wstring(kind) +
                                  L"\"][@value=\"" + std::to_wstring(value) + L"\"]";
        CComBSTR bsText;
        VARIANT_BOOL vbFound = VARIANT_FALSE;
        if (SUCCEEDED(spTranslation->Translate(CComBSTR(path.c_str()), &bsText, &vbFound)) && vbFound &&
            bsText.Length())
          m_translated[{kind, value}] = std::wstring(bsText.m_str, bsText.Length());
      }
    Refresh();
    return S_OK;
  }

 private:
  std::map<LONG, LONG> m_items;
  std::map<std::pair<LONG, LONG>, std::wstring> m_translated;
};
OBJECT_ENTRY_AUTO(CLSID_qxFdtStatusBarCtrl, CStatusBarCtrl)

}  // namespace

QX_ATL_AUTO_OBJECT_SERVER(nullptr, FALSE)
