// Stand-ins for the header and status-bar controls of the DTM's pages. Each
// is a small windowed control: its host activates it in place and it shows
// one line of text in a child window. The header shows the parameters its
// page gives it ("Device: ...   DeviceType: ..."); the status bar says in
// words what the value of each item the page sets means.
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

  // What each value a page sends means, by kind; a value without a text
  // shows nothing (the page's type unknown; values not written on leaving a
  // field, which the page's own buttons tell). Kinds 5 and 256 have no
  // sender in this system: shown as they come.
  struct SItemText {
    LONG kind;
    LONG value;  // kNumber: any value, shown after the text and a colon
    const wchar_t* text;
  };
  static constexpr LONG kNumber = -1;
  static constexpr SItemText kTexts[] = {
      {QXFDT_SB_DTM_STATE, 1, L"DTM going online"},
      {QXFDT_SB_DTM_STATE, 2, L"DTM online"},
      {QXFDT_SB_DTM_STATE, 3, L"DTM going offline"},
      {QXFDT_SB_DTM_STATE, 4, L"DTM offline"},
      {QXFDT_SB_DATA_STATE, 1, L"Values from the device"},
      {QXFDT_SB_DATA_STATE, 2, L"Values from the data set"},
      // The page's kind: what its input works on, whatever the DTM's state.
      {QXFDT_SB_DIALOG_TYPE, 1, L"Edits the data set"},
      {QXFDT_SB_DIALOG_TYPE, 2, L"Shows the data set, locked"},
      {QXFDT_SB_DIALOG_TYPE, 4, L"Edits the device"},
      {QXFDT_SB_DIALOG_TYPE, 8, L"Shows the device, locked"},
      {QXFDT_SB_DIALOG_TYPE, 5, L"Edits the data set and the device"},
      {QXFDT_SB_DIALOG_TYPE, 10, L"Shows the data set and the device, locked"},
      {QXFDT_SB_DATA_SET_STATE, 0, L"Data set: default"},
      {QXFDT_SB_DATA_SET_STATE, 1, L"Data set: changed"},
      {QXFDT_SB_DATA_SET_STATE, 2, L"Data set: changed, not valid"},
      {QXFDT_SB_DATA_SET_STATE, 3, L"Data set: all data loaded"},
      {QXFDT_SB_ITEM5, 1, L"Item 5: on"},
      {QXFDT_SB_ITEM5, 2, L"Item 5: off"},
      {QXFDT_SB_COMMIT_ON_FOCUS, 1, L"A field is written when it is left"},
      {QXFDT_SB_ITEM256, kNumber, L"Item 256"},
      {QXFDT_SB_USER_LEVEL, 1, L"User: observer"},
      {QXFDT_SB_USER_LEVEL, 2, L"User: operator"},
      {QXFDT_SB_USER_LEVEL, 4, L"User: maintenance"},
      {QXFDT_SB_USER_LEVEL, 8, L"User: planning engineer"},
  };

  // The word for an item, translated when the translation has it.
  std::wstring ItemText(LONG kind, LONG value) const {
    for (const SItemText& t : kTexts) {
      if (t.kind != kind || (t.value != kNumber && t.value != value)) continue;
      auto translated = m_translated.find({kind, t.value});
      std::wstring text = translated != m_translated.end() ? translated->second : std::wstring(t.text);
      if (t.value == kNumber) text += L": " + std::to_wstring(value);
      return text;
    }
    return L"";
  }

  std::wstring Text() const {
    std::wstring text;
    for (const auto& [kind, value] : m_items) {
      const std::wstring item = ItemText(kind, value);
      if (item.empty()) continue;
      if (!text.empty()) text += L"  |  ";
      text += item;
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
  // "localization/StatusBar/Item[@kind=..][@value=..]" (value "n" for a
  // text followed by a number); a word it does not find (or no
  // translation) stays English.
  STDMETHOD(Translate)(IUnknown* pTranslation) override {
    m_translated.clear();
    CComQIPtr<IqxFdtTranslation> spTranslation(pTranslation);
    for (const SItemText& t : kTexts) {
      if (!spTranslation) break;
      const std::wstring value = t.value == kNumber ? L"n" : std::to_wstring(t.value);
      const std::wstring path = L"localization/StatusBar/Item[@kind=\"" + std::to_wstring(t.kind) +
                                L"\"][@value=\"" + value + L"\"]";
      CComBSTR bsText;
      VARIANT_BOOL vbFound = VARIANT_FALSE;
      if (SUCCEEDED(spTranslation->Translate(CComBSTR(path.c_str()), &bsText, &vbFound)) && vbFound &&
          bsText.Length())
        m_translated[{t.kind, t.value}] = std::wstring(bsText.m_str, bsText.Length());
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
