// CqxFDT_ActiveXTranslationImpl<T, pclsid>: a control's texts and tooltips
// in the DTM's language. The control never opens the translation file: it
// looks its texts up through the DTM's IqxFdtTranslation (reached through
// its parameter handler) under its class name (the registry's user type
// name of its CLSID), by dialog-item id and then by item name. What the
// document lacks stays as the dialog resource has it. Tooltips are one
// "tooltips_class32" window per dialog item, created on the first text and
// updated afterwards; language 0 releases them.
//
// T gives GetTranslationTable() (dialog-item id and name pairs ended by id
// 0), the parameter map and m_hWnd (through the base layer).
#pragma once

#include <map>
#include <string>

#include "atl/atlbase.h"
#include "atl/atlcomcli.h"
#include "qxFDT_BaseActiveXImpl.h"
#include "qxFDT_Interfaces.h"
#include "qxFDT_Trace.h"
#include "registry/registry.h"
#include "ui/commctrl.h"
#include "ui/winuser.h"

// One row of the control's own table, which ties a dialog item to the name the document may list
// it under. The name is UTF-8 and is widened before it goes into a path.
struct SqxFdtTranslationEntry {
  int nCtrlID;  // 0 ends the table
  const char* pszName;
};

// Toolkit messages and their built-in English texts.
struct SqxFdtToolkitMessage {
  DWORD dwId;
  const wchar_t* pszText;
};
// The fallback for TranslateMessage, used when the DTM offers no translation or its document has
// no text for the id. Ids should stay unique, since the search does not stop at the first match.
inline constexpr SqxFdtToolkitMessage g_qxFDT_ToolkitMessages[] = {
    {1001, L"There was an error during upload parameters.\r\nDo you want to stop upload?"},
    {1002, L"Upload Parameters"},
    {1003, L"There was an error during download parameters.\r\nDo you want to stop download?"},
    {1004, L"Download Parameters"},
    {1005, L"Parameter changed in the device, do you want to load the changes to the DTM?"},
    {1006, L"Parameter changed in the DTM, do you want to store the changes to the device?"},
    {4001, L"Warning"},
    {4002, L"Apply changes?"},
};

// The widest a tooltip grows before it wraps, in pixels.
#define QXFDT_TOOLTIP_WIDTH 300

// T must derive from this class, because the methods cast this to T to reach the dialog window,
// the parameters and the handler. GetTranslationTable must be static, as it is called on the type
// and not on an object.
template <class T, const CLSID* pclsid>
class ATL_NO_VTABLE CqxFDT_ActiveXTranslationImpl : public ATL::IDispatchImpl<IqxFdtTranslationEvent> {
 public:
  // The control's other layers are gone here: only the tip windows that
  // are left go with it.
  virtual ~CqxFDT_ActiveXTranslationImpl() {
    // The tips are owned popups, which the system destroys along with their owner window, so a
    // stored handle may already be dead.
    for (auto& entry : m_tooltips)
      if (IsWindow(entry.second)) DestroyWindow(entry.second);
  }

  STDMETHOD(OnLanguageChanged)(LONG lLanguageId) override;

  HRESULT TranslateControl(int nCtrlID, const std::wstring& path);
  HRESULT UpdateParameterControls();
  HRESULT SetTooltip(int nCtrlID, const std::wstring& text);
  HRESULT DeleteTooltip(int nCtrlID);
  HRESULT ReleaseTooltips();
  HWND GetTooltipWindow(HWND hItem) const {
    auto it = m_tooltips.find(hItem);
    return it == m_tooltips.end() ? nullptr : it->second;
  }
  size_t TooltipCount() const { return m_tooltips.size(); }
  HRESULT GetFullUserTypeName(BSTR* pbsName);
  HRESULT TranslateMessage(DWORD dwId, BSTR* pbsText);

 protected:
  // Asked for anew on each use and not kept, so a null result just means that there is no
  // translation at this moment.
  CComPtr<IqxFdtTranslation> Translation() {
    return static_cast<T*>(this)->template HandlerInterface<IqxFdtTranslation>();
  }
  // The text of a path, when the document has one that is not the path.
  bool Lookup(IqxFdtTranslation* pTrans, const std::wstring& path, std::wstring* pText) {
    // A failed call, a FALSE outcome and an echo of the path all count as no text. The caller then
    // leaves the item as it is, and a raw path never shows up in the dialog.
    CComBSTR bsText;
    VARIANT_BOOL vbFound = VARIANT_FALSE;
    if (FAILED(pTrans->Translate(CComBSTR(path.c_str()), &bsText, &vbFound)) || !vbFound) return false;
    std::wstring text(bsText.m_str ? bsText.m_str : L"", bsText.Length());
    if (text == path) return false;
    *pText = text;
    return true;
  }
  // Tests for the Control element itself, whose texts sit one level below it in Text and Tooltip.
  // A failed call counts as a missing path.
  bool PathExists(IqxFdtTranslation* pTrans, const std::wstring& path) {
    VARIANT_BOOL vbExists = VARIANT_FALSE;
    return SUCCEEDED(pTrans->ValidatePath(CComBSTR(path.c_str()), &vbExists)) && vbExists;
  }

 private:
  // Keyed by window and not by dialog id. SetTooltip adds the entries; DeleteTooltip and
  // ReleaseTooltips remove them.
  std::map<HWND, HWND> m_tooltips;  // dialog item → its tooltip window
};

template <class T, const CLSID* pclsid>
STDMETHODIMP CqxFDT_ActiveXTranslationImpl<T, pclsid>::OnLanguageChanged(LONG lLanguageId) {
  if (lLanguageId == 0) return ReleaseTooltips();
  CComPtr<IqxFdtTranslation> spTrans = Translation();
  if (!spTrans) return S_OK;
  T* pT = static_cast<T*>(this);
  // Runs before the table loop, so that a Tooltip from the document replaces the parameter
  // description already set on the same item.
  QXFDT_ASSERT(SUCCEEDED(UpdateParameterControls()));
  CComBSTR bsClass;
  if (FAILED(GetFullUserTypeName(&bsClass))) return S_OK;
  const std::wstring base = L"localization/ActiveXList/ActiveX[@classname=\"" +
                            std::wstring(bsClass.m_str ? bsClass.m_str : L"", bsClass.Length()) + L"\"]";
  for (const SqxFdtTranslationEntry* p = T::GetTranslationTable(); p && p->nCtrlID != 0; ++p) {
    // A hosted control that handles language changes itself looks up its own texts, so this
    // control's entries for it are skipped.
    if (CComQIPtr<IqxFdtTranslationEvent> spHosted{pT->HostedControl(p->nCtrlID)}) {
      QXFDT_ASSERT(SUCCEEDED(spHosted->OnLanguageChanged(lLanguageId)));
      continue;
    }
    // For item 1005 this ends in /Control[@resId = "1005"]. The id wins over the name: once the id
    // path exists the name path is not tried, even if the id's element lacks a Text or a Tooltip.
    const std::wstring byId = base + L"/Control[@resId = \"" + std::to_wstring(p->nCtrlID) + L"\"]";
    const std::wstring byName = base + L"/Control[@name = \"" + qx::Utf8ToWide(p->pszName) + L"\"]";
    if (PathExists(spTrans, byId))
      QXFDT_ASSERT(SUCCEEDED(TranslateControl(p->nCtrlID, byId)));
    else if (PathExists(spTrans, byName))
      QXFDT_ASSERT(SUCCEEDED(TranslateControl(p->nCtrlID, byName)));
  }
  return S_OK;
}

// Text and tooltip are looked up separately, so an element may give just one of them and the other
// stays unchanged.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ActiveXTranslationImpl<T, pclsid>::TranslateControl(int nCtrlID, const std::wstring& path) {
  CComPtr<IqxFdtTranslation> spTrans = Translation();
  if (!spTrans) return S_OK;
  HWND hDlg = static_cast<T*>(this)->m_hWnd;
  std::wstring text;
  if (Lookup(spTrans, path + L"/Text", &text)) {
    HWND hItem = hDlg ? GetDlgItem(hDlg, nCtrlID) : nullptr;
    wchar_t szClass[100] = {};
    if (hItem) GetClassNameW(hItem, szClass, 99);
    // The low five bits of a static's style hold one type number, not separate flags, so they are
    // masked and compared as a whole.
    const bool bBitmap = hItem && std::wstring(szClass) == L"Static" &&
                         (GetWindowLongW(hItem, GWL_STYLE) & 0x1F) == SS_BITMAP;
    if (bBitmap) {
      // The text names a bitmap file in the DTM's resource folder.
      const std::wstring file = std::wstring(static_cast<T*>(this)->m_bsResourcePath.m_str
                                                 ? static_cast<T*>(this)->m_bsResourcePath.m_str
                                                 : L"") +
                                text;
      HANDLE hBmp = LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
      // A bitmap that does not load ends the call here, before the tooltip lookup, and the item
      // keeps its present picture.
      QXFDT_CHECK(hBmp, E_FAIL);
      SendMessageW(hItem, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBmp));
    } else if (hDlg) {
      SetDlgItemTextW(hDlg, nCtrlID, text.c_str());
    }
  }
  if (Lookup(spTrans, path + L"/Tooltip", &text)) SetTooltip(nCtrlID, text);
  return S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ActiveXTranslationImpl<T, pclsid>::UpdateParameterControls() {
  T* pT = static_cast<T*>(this);
  pT->m_nLastGroupCtrlID = 0;
  CComPtr<IqxFdtParameterInfo> spInfo = pT->template HandlerInterface<IqxFdtParameterInfo>();
  QXFDT_CHECK(spInfo, E_POINTER);
  for (DWORD i = 0; i < pT->m_dwParamCount; ++i) {
    const int nCtrlID = pT->m_vecParInfo[i].m_nCtrlID;
    CComVariant vDescription;
    // A control id of 0 means that the parameter has no dialog item: it gets no tooltip, but its
    // display is still translated below.
    if (SUCCEEDED(pT->GetParameterAttribute(pT->m_vecParInfo[i].m_dwParID, QXFDT_PA_DESCRIPTION, &vDescription)) &&
        QXFDT_ASSERT(vDescription.vt == VT_BSTR) && nCtrlID)
      SetTooltip(nCtrlID, std::wstring(vDescription.bstrVal, SysStringLen(vDescription.bstrVal)));
    // Enumeration lists take the entries' names in the new language.
    QXFDT_ASSERT(SUCCEEDED(pT->TranslateParamDisplay(i)));
  }
  return S_OK;
}

// An item that is not in the dialog, or a dialog without a window, is no error and nothing is
// stored.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ActiveXTranslationImpl<T, pclsid>::SetTooltip(int nCtrlID, const std::wstring& text) {
  HWND hDlg = static_cast<T*>(this)->m_hWnd;
  HWND hItem = hDlg ? GetDlgItem(hDlg, nCtrlID) : nullptr;
  if (!hItem) return S_OK;
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_SUBCLASS;
  // The pair of hwnd and uId identifies the tool inside the tip window. DeleteTooltip has to fill
  // in the same pair to find it again.
  ti.hwnd = hItem;
  ti.uId = 0;
  // Without TTF_IDISHWND the tip reacts to this rectangle, here the item's whole client area at
  // the time of the call.
  GetClientRect(hItem, &ti.rect);
  ti.lpszText = const_cast<LPWSTR>(text.c_str());
  auto it = m_tooltips.find(hItem);
  if (it == m_tooltips.end()) {
    // TTS_NOPREFIX keeps an ampersand in the text visible, and TTS_ALWAYSTIP shows the tip even
    // while the dialog is inactive.
    HWND hTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hItem, nullptr, nullptr,
                                nullptr);
    QXFDT_CHECK(hTip, E_FAIL);
    SetWindowPos(hTip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_tooltips[hItem] = hTip;
    // Setting a maximum width also turns on multi-line tips; without it a long description would
    // stay on one line.
    SendMessageW(hTip, TTM_SETMAXTIPWIDTH, 0, QXFDT_TOOLTIP_WIDTH);
    SendMessageW(hTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  } else {
    SendMessageW(it->second, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  return S_OK;
}

// Does nothing for an item without a tip, so it can be called repeatedly for the same id.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ActiveXTranslationImpl<T, pclsid>::DeleteTooltip(int nCtrlID) {
  HWND hDlg = static_cast<T*>(this)->m_hWnd;
  HWND hItem = hDlg ? GetDlgItem(hDlg, nCtrlID) : nullptr;
  auto it = hItem ? m_tooltips.find(hItem) : m_tooltips.end();
  if (it == m_tooltips.end()) return S_OK;
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = hItem;
  ti.uId = 0;
  if (IsWindow(it->second)) {
    SendMessageW(it->second, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    DestroyWindow(it->second);
  }
  m_tooltips.erase(it);
  return S_OK;
}

// An item may be both a parameter's control and a table entry; its second deletion finds nothing.
// DeleteTooltip needs a live item to find the entry, hence the sweep over what is left.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ActiveXTranslationImpl<T, pclsid>::ReleaseTooltips() {
  T* pT = static_cast<T*>(this);
  for (DWORD i = 0; i < pT->m_dwParamCount; ++i)
    if (pT->m_vecParInfo[i].m_nCtrlID) DeleteTooltip(pT->m_vecParInfo[i].m_nCtrlID);
  for (const SqxFdtTranslationEntry* p = T::GetTranslationTable(); p && p->nCtrlID != 0; ++p) DeleteTooltip(p->nCtrlID);
  // Tips of items that are gone already.
  for (auto& [hItem, hTip] : m_tooltips)
    if (IsWindow(hTip)) DestroyWindow(hTip);
  m_tooltips.clear();
  return S_OK;
}

template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ActiveXTranslationImpl<T, pclsid>::GetFullUserTypeName(BSTR* pbsName) {
  QXFDT_CHECK(pbsName != 0, E_POINTER);
  *pbsName = nullptr;
  // A CLSID in text form takes 38 characters with its braces, plus the terminator, so 40 is
  // enough.
  wchar_t szClsid[40] = {};
  StringFromGUID2(*pclsid, szClsid, 40);
  HKEY hKey = nullptr;
  LSTATUS ls = RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + szClsid).c_str(), 0, KEY_READ, &hKey);
  if (ls != ERROR_SUCCESS) return HRESULT_FROM_WIN32(ls);
  wchar_t szName[256] = {};
  // Holds back one character of the zeroed buffer, because registry strings need not be stored
  // with a terminator. A longer name makes the query fail, and that error is returned.
  DWORD cb = sizeof szName - sizeof(wchar_t);
  DWORD dwType = 0;
  ls = RegQueryValueExW(hKey, nullptr, nullptr, &dwType, reinterpret_cast<LPBYTE>(szName), &cb);
  // Closed before the result is tested, so that both outcomes release the key.
  RegCloseKey(hKey);
  if (ls != ERROR_SUCCESS) return HRESULT_FROM_WIN32(ls);
  // S_FALSE is not a failure to FAILED, so a caller must be ready for a null name.
  if (!szName[0]) return S_FALSE;
  *pbsName = SysAllocString(szName);
  return S_OK;
}

// The document's text comes first, then the built-in English: 1002 without a translation gives
// "Upload Parameters". An id known to neither still returns S_OK with a null text, so callers must
// test the text and not the result.
template <class T, const CLSID* pclsid>
HRESULT CqxFDT_ActiveXTranslationImpl<T, pclsid>::TranslateMessage(DWORD dwId, BSTR* pbsText) {
  QXFDT_CHECK(pbsText != 0, E_POINTER);
  *pbsText = nullptr;
  if (CComPtr<IqxFdtTranslation> spTrans = Translation()) {
    std::wstring text;
    if (Lookup(spTrans, L"localization/ToolkitMessages/Message[@id=\"" + std::to_wstring(dwId) + L"\"]", &text)) {
      *pbsText = SysAllocString(text.c_str());
      return S_OK;
    }
  }
  for (const SqxFdtToolkitMessage& m : g_qxFDT_ToolkitMessages)
    if (m.dwId == dwId) *pbsText = SysAllocString(m.pszText);
  return S_OK;
}
