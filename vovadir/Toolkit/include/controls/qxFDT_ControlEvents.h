// How a page reacts to its dialog's messages: focus, change and kill-focus
// notifications of parameter items turn into validation, "changed" marks
// and writes; every parameter item and its status marker is coloured from
// the parameter's status; the apply button, F1, the header's events and the
// host's ambient background.
// Part of CqxFDT_BaseActiveXImplEx; included by qxFDT_BaseActiveXImplEx.h.
#pragma once

#include <string>

#include "com/olectl.h"
#include "qxFDT_ControlEventsColours.h"

// Turns window messages of a dialog page into work on the parameter table m_vecParInfo, and turns
// each entry's m_dwStatus back into colours. A notification enters at OnCommandMessage, is matched
// to an entry by item id, and leads to validation or a write. A colour message is matched by
// window handle instead; RowOf picks a row of m_colours from the status, and ColourItem applies
// it. The painting code shares one brush, m_hBackground, and the window handles cached in the
// entries. m_colours has to be filled before the first paint, and the first OnShowWindow creates
// the marker windows that OnCtlColorStatic later colours.
template <class T>
HRESULT CqxFDT_BaseActiveXImplEx<T>::SetColors() {
  m_colours.Set();
  return S_OK;
}

// The colour table may hold placeholder values that stand for system colours. They are resolved
// here at each paint, so a changed system scheme shows without refilling the table, and the same
// placeholder can differ by entry: QXFDT_CLR_WINDOW gives the button face for an entry with
// QXFDT_PF_KEEP_BUTTON_FACE and the window colour otherwise. A value that is no placeholder passes
// through unchanged.
template <class T>
COLORREF CqxFDT_BaseActiveXImplEx<T>::TranslateColor(const CActXParInfo& entry, COLORREF clr) const {
  switch (clr) {
    case QXFDT_CLR_DEFAULT_TEXT:
      if (entry.m_dwFlags & QXFDT_PF_PROGRESS) return GetSysColor(COLOR_HIGHLIGHT);
      if (entry.m_dwFlags & QXFDT_PF_BUTTON_TEXT) return GetSysColor(COLOR_BTNTEXT);
      return GetSysColor(COLOR_WINDOWTEXT);
    case QXFDT_CLR_GREY_TEXT: return GetSysColor(COLOR_GRAYTEXT);
    case QXFDT_CLR_WINDOW:
      return GetSysColor((entry.m_dwFlags & QXFDT_PF_KEEP_BUTTON_FACE) ? COLOR_BTNFACE : COLOR_WINDOW);
    case QXFDT_CLR_BUTTON_FACE: return GetSysColor(COLOR_BTNFACE);
    default: return clr;
  }
}

// The control owns the returned brush, and it lives only until the next call, which deletes it.
// Callers hand it straight back as the answer to a colour message and must neither keep nor delete
// it; the destructor frees the last one.
template <class T>
HBRUSH CqxFDT_BaseActiveXImplEx<T>::ChangeBrushColor(COLORREF clr) {
  if (m_hBackground) DeleteObject(m_hBackground);
  m_hBackground = CreateSolidBrush(clr);
  return m_hBackground;
}

// The entry whose value item is the window; an entry with flag 0x4 also
// owns the windows inside its item.
template <class T>
CActXParInfo* CqxFDT_BaseActiveXImplEx<T>::EntryOfWindow(HWND hWnd, bool bChildren) {
  if (!hWnd) return nullptr;
  for (DWORD i = 0; i < this->m_dwParamCount; ++i) {
    CActXParInfo& entry = this->m_vecParInfo[i];
    // The handle is looked up on first need and cached, so a colour message that arrives before
    // OnShowWindow has filled the handles still finds its entry. An entry with item id 0 has no
    // window and is skipped.
    if (!entry.m_hCtrlWnd && entry.m_nCtrlID) entry.m_hCtrlWnd = GetDlgItem(m_hWnd, entry.m_nCtrlID);
    if (!entry.m_hCtrlWnd) continue;
    if (entry.m_hCtrlWnd == hWnd) return &entry;
    // The top flag bit shuts the entry out of the child search, but an exact match on its own
    // window has already been returned above. Callers therefore still have to test that bit
    // themselves.
    if (bChildren && (entry.m_dwFlags & QXFDT_PF_EDIT_IN_CHILD) && !(entry.m_dwFlags & 0x80000000u) &&
        IsChild(entry.m_hCtrlWnd, hWnd))
      return &entry;
  }
  return nullptr;
}

template <class T>
CActXParInfo* CqxFDT_BaseActiveXImplEx<T>::EntryOfItem(int nCtrlID) {
  // Entries without an item carry id 0, so a lookup of 0 would otherwise return the first of
  // those. When several entries share an id, the first one wins.
  if (nCtrlID == 0) return nullptr;
  for (DWORD i = 0; i < this->m_dwParamCount; ++i)
    if (this->m_vecParInfo[i].m_nCtrlID == nCtrlID) return &this->m_vecParInfo[i];
  return nullptr;
}

// The row's text and background into the DC; the brush of the background.
template <class T>
LRESULT CqxFDT_BaseActiveXImplEx<T>::ColourItem(HDC hdc, const CActXParInfo& entry, int nRow) {
  // nRow indexes the colour arrays directly, so callers must first turn away the negative row that
  // RowOf gives for a status without colours.
  const COLORREF clrBack = TranslateColor(entry, m_colours.back[nRow]);
  SetTextColor(hdc, TranslateColor(entry, m_colours.text[nRow]));
  SetBkColor(hdc, clrBack);
  return reinterpret_cast<LRESULT>(ChangeBrushColor(clrBack));
}

template <class T>
LRESULT CqxFDT_BaseActiveXImplEx<T>::OnCtlColorEdit(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  CActXParInfo* pEntry = EntryOfWindow(reinterpret_cast<HWND>(lParam), true);
  // The marker follows its field: a field that paints as an edit gets its marker enabled again,
  // even when the entry itself is left uncoloured below.
  if (pEntry && pEntry->m_hMarkerWnd) EnableWindow(pEntry->m_hMarkerWnd, TRUE);
  // Clearing bHandled passes the message on, so the item gets its default colours.
  if (!pEntry || (pEntry->m_dwFlags & 0x80000000u)) {
    bHandled = FALSE;
    return 0;
  }
  const int nRow = m_colours.RowOf(pEntry->m_dwStatus);
  if (nRow < 0) return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
  return ColourItem(reinterpret_cast<HDC>(wParam), *pEntry, nRow);
}

template <class T>
LRESULT CqxFDT_BaseActiveXImplEx<T>::OnCtlColorListBox(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  HWND hList = reinterpret_cast<HWND>(lParam);
  CActXParInfo* pEntry = EntryOfWindow(hList, false);
  // Starts as not handled, so each early return leaves the list with its default colours; only the
  // coloured path sets it to TRUE.
  bHandled = FALSE;
  if (!pEntry) return 0;
  if (!IsWindowEnabled(hList)) {
    if (pEntry->m_hMarkerWnd) EnableWindow(pEntry->m_hMarkerWnd, FALSE);
    return 0;
  }
  if (pEntry->m_hMarkerWnd) EnableWindow(pEntry->m_hMarkerWnd, TRUE);
  if (pEntry->m_dwFlags & 0x80000000u) return 0;
  bHandled = TRUE;
  const int nRow = m_colours.RowOf(pEntry->m_dwStatus);
  if (nRow < 0) return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
  return ColourItem(reinterpret_cast<HDC>(wParam), *pEntry, nRow);
}

// Pending counts only for entries that work online: all of them in an online dialog, but in a
// mixed one just those flagged QXFDT_PF_ONLINE_ENTRY. Any of the status bits 0x2, 0x4 or 0x8
// overrides it, so a status with the pending bit and 0x4 is shown by its colour row instead.
template <class T>
bool CqxFDT_BaseActiveXImplEx<T>::IsPending(const CActXParInfo& entry) const {
  const DWORD dwType = this->m_dwDialogType;
  const bool bOnline =
      (dwType & QXFDT_DT_ONLINE) || ((dwType & QXFDT_DT_MIXED) && (entry.m_dwFlags & QXFDT_PF_ONLINE_ENTRY));
  return bOnline && (entry.m_dwStatus & QXFDT_PS_PENDING) && !(entry.m_dwStatus & 0xE);
}

template <class T>
void CqxFDT_BaseActiveXImplEx<T>::SetMarkerText(const CActXParInfo& entry, const std::wstring& text) {
  // An entry without a status marker gets an empty text, which also wipes one set earlier.
  const std::wstring wanted = entry.m_bStatusMarker ? text : std::wstring();
  wchar_t szNow[8] = {};
  GetWindowTextW(entry.m_hMarkerWnd, szNow, 8);
  // This runs while the marker is being painted, and setting the text repaints it. Without the
  // comparison each paint would cause the next one. The buffer holds seven characters and the
  // terminator, so a longer marker text would never compare equal and would bring that loop back.
  if (wanted != szNow) SetWindowTextW(entry.m_hMarkerWnd, wanted.c_str());
}

template <class T>
LRESULT CqxFDT_BaseActiveXImplEx<T>::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  HWND hStatic = reinterpret_cast<HWND>(lParam);
  HDC hdc = reinterpret_cast<HDC>(wParam);
  bHandled = FALSE;
  // Marker windows are searched first, because they are created without an item id and
  // EntryOfWindow knows only the value items.
  for (DWORD i = 0; i < this->m_dwParamCount; ++i) {
    CActXParInfo& entry = this->m_vecParInfo[i];
    if (!entry.m_hMarkerWnd || entry.m_hMarkerWnd != hStatic) continue;
    if (entry.m_dwFlags & 0x80000000u) return 0;
    const int nRow = m_colours.RowOf(entry.m_dwStatus);
    COLORREF clrMarker = 0;
    // Pending goes before the colour row, so a waiting entry shows the pending text and colour
    // whatever row its status has.
    if (IsPending(entry)) {
      SetMarkerText(entry, m_colours.pendingText);
      clrMarker = m_colours.pendingColour;
    } else if (nRow >= 0) {
      SetMarkerText(entry, m_colours.markerText[nRow]);
      clrMarker = TranslateColor(entry, m_colours.marker[nRow]);
      // A progress bar sends no colour message of its own, so its bar and background colours are
      // sent along when its marker is painted. With a disabled bar the marker is disabled instead.
      if ((entry.m_dwFlags & QXFDT_PF_PROGRESS) && entry.m_hCtrlWnd) {
        if (IsWindowEnabled(entry.m_hCtrlWnd)) {
          SendMessageW(entry.m_hCtrlWnd, PBM_SETBARCOLOR, 0,
                       static_cast<LPARAM>(TranslateColor(entry, m_colours.text[nRow])));
          SendMessageW(entry.m_hCtrlWnd, PBM_SETBKCOLOR, 0,
                       static_cast<LPARAM>(TranslateColor(entry, m_colours.back[nRow])));
        } else {
          EnableWindow(hStatic, FALSE);
        }
      }
    } else {
      return 0;
    }
    // The marker sits on the dialog, so it takes the button face as background and not the row's
    // back colour.
    const COLORREF clrFace = GetSysColor(COLOR_BTNFACE);
    SetTextColor(hdc, clrMarker);
    SetBkColor(hdc, clrFace);
    bHandled = TRUE;
    return reinterpret_cast<LRESULT>(ChangeBrushColor(clrFace));
  }
  // Not a marker, so it may be a value item: besides static texts, disabled and read-only edit
  // fields also send this message.
  CActXParInfo* pEntry = EntryOfWindow(hStatic, false);
  if (!pEntry) return 0;
  const bool bEnabled = IsWindowEnabled(hStatic) != FALSE;
  if (!bEnabled) {
    // A disabled window draws its text grey. The marker goes grey with its field unless the entry
    // is pending, when it stays enabled so that the pending colour remains visible.
    if (pEntry->m_hMarkerWnd) EnableWindow(pEntry->m_hMarkerWnd, IsPending(*pEntry) ? TRUE : FALSE);
    return 0;
  }
  if (pEntry->m_hMarkerWnd) EnableWindow(pEntry->m_hMarkerWnd, TRUE);
  if (pEntry->m_dwFlags & 0x80000000u) return 0;
  const int nRow = m_colours.RowOf(pEntry->m_dwStatus);
  if (nRow < 0) return 0;
  bHandled = TRUE;
  return ColourItem(hdc, *pEntry, nRow);
}

template <class T>
LRESULT CqxFDT_BaseActiveXImplEx<T>::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  SetColors();
  // Markers are created once, at the first message that shows the window. Hiding it, or showing it
  // again, only refreshes the colour table.
  if (!wParam || !m_bMarkersPending) return 0;
  m_bMarkersPending = false;
  for (DWORD i = 0; i < this->m_dwParamCount; ++i) {
    CActXParInfo& entry = this->m_vecParInfo[i];
    // Replaces any handle cached earlier, for entries with and without a marker, because the
    // painting code compares against it.
    entry.m_hCtrlWnd = entry.m_nCtrlID ? GetDlgItem(m_hWnd, entry.m_nCtrlID) : nullptr;
    if (!entry.m_bStatusMarker || !entry.m_hCtrlWnd || entry.m_hMarkerWnd) continue;
    TEXTMETRICW tm{};
    HDC hdc = GetDC(entry.m_hCtrlWnd);
    SelectObject(hdc, reinterpret_cast<HGDIOBJ>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    GetTextMetricsW(hdc, &tm);
    ReleaseDC(entry.m_hCtrlWnd, hdc);
    RECT rc{};
    GetWindowRect(entry.m_hCtrlWnd, &rc);
    // Passing two points converts both corners of the rectangle from screen to dialog coordinates.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    // The marker is sized from the font height and centred on the field's height. With height 16
    // and a field from top 100 to bottom 124, it starts 4 to the right of the field at y = 100 +
    // (24 - 16) / 2 = 104 and is 9 wide. If no metrics are available, 13 is used.
    const int nHeight = tm.tmHeight > 0 ? tm.tmHeight : 13;
    const int x = rc.right + nHeight / 4;
    const int y = rc.top + ((rc.bottom - rc.top) - nHeight) / 2;
    entry.m_hMarkerWnd = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, x, y, nHeight / 2 + 1, nHeight, m_hWnd,
                                         nullptr, nullptr, nullptr);
    if (!entry.m_hMarkerWnd) continue;
    SendMessageW(entry.m_hMarkerWnd, WM_SETFONT, SendMessageW(m_hWnd, WM_GETFONT, 0, 0), FALSE);
    // The window was created hidden so that its font is set before it appears; it is then shown
    // without taking the activation.
    ShowWindow(entry.m_hMarkerWnd, SW_SHOWNA);
  }
  return 0;
}

template <class T>
LRESULT CqxFDT_BaseActiveXImplEx<T>::OnCommandMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  const WORD wCode = HIWORD(wParam);
  HWND hItem = reinterpret_cast<HWND>(lParam);
  const int nCtrlID = LOWORD(wParam);
  // Notifications of the page's own items.
  if (wCode == CBN_DROPDOWN) return 0;
  // A notification of an item that is no parameter comes back as not handled, so other handlers
  // still see it. The click on OK or Cancel depends on the same rule in the switch below.
  if (wCode == CBN_KILLFOCUS || wCode == LBN_KILLFOCUS || wCode == EN_KILLFOCUS) {
    bHandled = OnKillFocusParam(nCtrlID) ? TRUE : FALSE;
    return 0;
  }
  switch (wCode) {
    case EN_CHANGE:
    case BN_CLICKED:
    // LBN_SELCHANGE has the same value as CBN_SELCHANGE, so a selection in a list box arrives here
    // too.
    case CBN_SELCHANGE: bHandled = this->Final()->OnChangeParam(nCtrlID) ? TRUE : FALSE; return 0;
    case EN_SETFOCUS:
    case CBN_EDITUPDATE:
    case CBN_SETFOCUS: OnSetFocus(hItem, nCtrlID); bHandled = FALSE; return 0;
    default: bHandled = FALSE; return 0;
  }
}

// Remembers what the item held when it got the focus: the text of an edit field, the selected
// index of a combo box (-1 without a selection), and nothing for other window classes. The entry's
// status is kept beside it, or 0 when the item is no parameter.
template <class T>
void CqxFDT_BaseActiveXImplEx<T>::OnSetFocus(HWND hItem, int nCtrlID) {
  m_vFocusValue.Clear();
  wchar_t szClass[32] = {};
  if (hItem) GetClassNameW(hItem, szClass, 31);
  if (wcscasecmp(szClass, L"Edit") == 0) {
    m_vFocusValue = CComVariant(qxfdt_detail::WindowText(hItem).c_str());
  } else if (wcscasecmp(szClass, L"ComboBox") == 0) {
    m_vFocusValue = CComVariant(static_cast<LONG>(SendMessageW(hItem, CB_GETCURSEL, 0, 0)));
  }
  const CActXParInfo* pEntry = EntryOfItem(nCtrlID);
  m_dwFocusStatus = pEntry ? pEntry->m_dwStatus : 0;
}

template <class T>
bool CqxFDT_BaseActiveXImplEx<T>::OnChangeParam(int nCtrlID) {
  // Filling a field from code sends the same change notification as typing does. These flags keep
  // such changes from being validated and marking the page changed.
  if (this->m_bInitializing || this->m_bDisplaying) return false;
  const CActXParInfo* pEntry = EntryOfItem(nCtrlID);
  if (!pEntry) return false;
  VARIANT_BOOL vbValid = VARIANT_FALSE;
  const DWORD dwParID = pEntry->m_dwParID;
  // The entry is looked up again and its status read after the validation, so the test sees the
  // status as that call left it. Only a valid value that differs marks the page changed.
  if (SUCCEEDED(this->Final()->ValidateValueByID(dwParID, &vbValid)) && vbValid &&
      (this->m_vecParInfo[this->GetParamIndex(dwParID)].m_dwStatus & QXFDT_PS_DIFFERS))
    this->SetDirty(TRUE);
  // The button is enabled after an invalid value as well; validity decides only about the changed
  // mark.
  this->Final()->EnableApplyButton(TRUE);
  return true;
}

template <class T>
bool CqxFDT_BaseActiveXImplEx<T>::OnKillFocusParam(int nCtrlID) {
  const CActXParInfo* pEntry = EntryOfItem(nCtrlID);
  if (!pEntry) return false;
  m_hrLastCommit = S_OK;
  // True means that the item belongs to a parameter, not that anything was written. The outcome of
  // a write is left in m_hrLastCommit, which is S_OK when there was nothing to commit.
  if (!(this->m_dwDialogType & QXFDT_DT_COMMIT_ON_FOCUS)) return true;
  const DWORD dwParID = pEntry->m_dwParID;
  CComPtr<IqxFdtParameterInfo> spInfo = this->template HandlerInterface<IqxFdtParameterInfo>();
  if (!spInfo) {
    m_hrLastCommit = E_FAIL;
    return true;
  }
  CComVariant vKind;
  HRESULT hRes = spInfo->GetParameterAttribute(CComVariant(dwParID, VT_UI4), CComVariant(QXFDT_PA_KIND, VT_I4), &vKind);
  if (FAILED(hRes)) {
    m_hrLastCommit = hRes;
    return true;
  }
  const DWORD dwStatus = pEntry->m_dwStatus;
  // Only a writable, differing value that is not invalid is committed, so leaving an untouched
  // field writes nothing.
  if (!(dwStatus & QXFDT_PS_WRITABLE) || !(dwStatus & QXFDT_PS_DIFFERS) || (dwStatus & QXFDT_PS_INVALID)) return true;
  // Kind 0 goes to the data set in every dialog type, as does everything in an offline dialog.
  // Otherwise the value goes to the device, except in a mixed dialog for entries flagged
  // QXFDT_PF_DATASET_IN_MIXED. For example, kind 1 in a mixed dialog without that flag calls
  // WriteParamToDevice. A kind that cannot be converted to a number counts as not 0.
  const bool bDataSet = SUCCEEDED(vKind.ChangeType(VT_UI4)) && vKind.ulVal == 0;
  const DWORD dwType = this->m_dwDialogType;
  if (bDataSet || (dwType & QXFDT_DT_OFFLINE))
    m_hrLastCommit = this->SetParamToDataSet(dwParID);
  else if (!(dwType & QXFDT_DT_MIXED))
    m_hrLastCommit = this->WriteParamToDevice(dwParID);
  else if (pEntry->m_dwFlags & QXFDT_PF_DATASET_IN_MIXED)
    m_hrLastCommit = this->SetParamToDataSet(dwParID);
  else
    m_hrLastCommit = this->WriteParamToDevice(dwParID);
  return true;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImplEx<T>::EnableApplyButton(BOOL bEnable) {
  // An id of 0 means that the page has no apply button; this and a missing window both count as
  // success.
  if (!m_nApplyButtonID || !m_hWnd) return S_OK;
  HWND hApply = GetDlgItem(m_hWnd, m_nApplyButtonID);
  if (!hApply) return S_OK;
  EnableWindow(hApply, bEnable);
  if (!bEnable) {
    RedrawWindow(hApply, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // A disabled button that kept the focus would leave the keyboard without a target, so the
    // focus moves to the next tab stop.
    if (GetFocus() == hApply) SetFocus(GetNextDlgTabItem(m_hWnd, hApply, FALSE));
  }
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImplEx<T>::DisplayEvent(LONG nCtrlID, LONG nEvent, VARIANT vValue) {
  // Both the item id and the parameter id have to match, so an event naming a parameter of another
  // item is refused with E_FAIL.
  auto entryOf = [this, nCtrlID](DWORD dwParID) -> CActXParInfo* {
    for (DWORD i = 0; i < this->m_dwParamCount; ++i)
      if (this->m_vecParInfo[i].m_nCtrlID == nCtrlID && this->m_vecParInfo[i].m_dwParID == dwParID)
        return &this->m_vecParInfo[i];
    return nullptr;
  };
  auto validate = [this](DWORD dwParID) {
    VARIANT_BOOL vbValid = VARIANT_FALSE;
    if (SUCCEEDED(this->Final()->ValidateValueByID(dwParID, &vbValid)) && vbValid &&
        (this->m_vecParInfo[this->GetParamIndex(dwParID)].m_dwStatus & QXFDT_PS_DIFFERS))
      this->SetDirty(TRUE);
  };
  switch (nEvent) {
    case 2: return vValue.vt == VT_UI4 ? OnPgdeParameterSelectionChanged(vValue.ulVal) : E_UNEXPECTED;
    case 3:
      if (vValue.vt != VT_UI4) return E_UNEXPECTED;
      if (!entryOf(vValue.ulVal)) return E_FAIL;
      validate(vValue.ulVal);
      return S_OK;
    case 4: {
      if (vValue.vt != (VT_ARRAY | VT_VARIANT)) return E_UNEXPECTED;
      if (!vValue.parray) return E_POINTER;
      CComVariant vId, vNew;
      // The array holds the parameter id at index 0, as VT_UI4, and the new value at index 1. An
      // array of {7, "12.5"} validates parameter 7 and then passes "12.5" to DisplayParameterByID.
      // A shorter array fails with the error of SafeArrayGetElement.
      LONG i = 0;
      HRESULT hRes = SafeArrayGetElement(vValue.parray, &i, &vId);
      if (FAILED(hRes)) return hRes;
      i = 1;
      hRes = SafeArrayGetElement(vValue.parray, &i, &vNew);
      if (FAILED(hRes)) return hRes;
      if (vId.vt != VT_UI4) return E_UNEXPECTED;
      if (!entryOf(vId.ulVal)) return E_FAIL;
      validate(vId.ulVal);
      return this->Final()->DisplayParameterByID(vId.ulVal, vNew);
    }
    default: return S_OK;
  }
}

template <class T>
HRESULT CqxFDT_BaseActiveXImplEx<T>::UpdateStatusBarFromParameter() {
  CComVariant vList;
  HRESULT hRes = this->Final()->GetActiveXInformation(CComVariant(32u, VT_UI4), &vList);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(vList.vt == (VT_ARRAY | VT_VARIANT), E_UNEXPECTED);
  const bool bFilled = vList.parray && vList.parray->cDims == 1 && vList.parray->rgsabound[0].cElements > 0;
  // The item shows 1 only while the DTM is online and the list is a one-dimensional array with at
  // least one element. An empty list while online gives 2, as does a filled one in any other
  // state.
  return SetInstanceDataSetOnStatusBar(QXFDT_SB_DATA_STATE, (this->m_eDtmState == dsONLINE && bFilled) ? 1 : 2);
}

template <class T>
LRESULT CqxFDT_BaseActiveXImplEx<T>::OnHelp(UINT, WPARAM, LPARAM, BOOL&) {
  std::wstring file;
  // Without a help string the name starts empty, and TranslateHelpFile may still supply one.
  if (m_nHelpStringID) {
    wchar_t szHelp[256] = {};
    LoadStringW(_pAtlModule ? _pAtlModule->GetResourceInstance() : nullptr, m_nHelpStringID, szHelp, 255);
    file = szHelp;
  }
  CComBSTR bsFile(file.c_str());
  TranslateHelpFile(&bsFile);
  ShowHelpDialog(bsFile);
  return TRUE;
}

// The argument is both input and output: it must hold null or a valid BSTR, which is freed only
// when a translation replaces it. In all other cases the name stays as it was, with S_FALSE if the
// lookup could not be made and S_OK if it found nothing.
template <class T>
HRESULT CqxFDT_BaseActiveXImplEx<T>::TranslateHelpFile(BSTR* pbsHelpFile) {
  QXFDT_CHECK(pbsHelpFile != 0, E_POINTER);
  CComQIPtr<IqxFdtTranslation> spTrans(this->Final()->GetUnknown());
  if (!spTrans || !m_pHelpClsid) return S_FALSE;
  LPOLESTR pszUserType = nullptr;
  if (FAILED(OleRegGetUserType(*m_pHelpClsid, USERCLASSTYPE_FULL, &pszUserType)) || !pszUserType)
    return S_FALSE;
  // The entry is selected by the registered user type name of the class. For a class registered as
  // "Sample Page" the path is localization/ActiveXList/ActiveX[@classname="Sample Page"]/HelpFile.
  std::wstring path = L"localization/ActiveXList/ActiveX[@classname=\"";
  path += pszUserType;
  path += L"\"]/HelpFile";
  CoTaskMemFree(pszUserType);
  CComBSTR bsText;
  VARIANT_BOOL vbFound = VARIANT_FALSE;
  if (SUCCEEDED(spTrans->Translate(CComBSTR(path.c_str()), &bsText, &vbFound)) && vbFound) {
    SysFreeString(*pbsHelpFile);
    *pbsHelpFile = bsText.Detach();
  }
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImplEx<T>::SetBackgroundColorFromAmbient() {
  if (m_hAmbientBrush) DeleteObject(m_hAmbientBrush);
  // Cleared at once, because a failed colour translation returns early and the destructor would
  // otherwise delete the same brush again.
  m_hAmbientBrush = nullptr;
  COLORREF clr = 0;
  if (FAILED(OleTranslateColor(QX_OLE_COLOR_SYSTEM | COLOR_BTNFACE, nullptr, &clr))) return S_OK;
  m_hAmbientBrush = CreateSolidBrush(clr);
  if (!m_hWnd) return S_OK;
  struct SWalk {
    static BOOL CALLBACK Child(HWND hChild, LPARAM lParam) {
      // The enumeration reaches nested windows too. Those that host no control yield none and are
      // passed over, and TRUE keeps the enumeration going.
      CComPtr<IUnknown> spUnk;
      if (SUCCEEDED(AtlAxGetControl(hChild, &spUnk)) && spUnk)
        AtlAxSetAmbientBackColor(hChild, static_cast<OLE_COLOR>(lParam));
      return TRUE;
    }
  };
  EnumChildWindows(m_hWnd, &SWalk::Child, static_cast<LPARAM>(clr));
  return S_OK;
}

template <class T>
HRESULT CqxFDT_BaseActiveXImplEx<T>::OnAmbientPropertyChange(LONG dispid) {
  // Only a change of the ambient background colour matters here; other ambient properties are
  // accepted without action.
  if (dispid != DISPID_AMBIENT_BACKCOLOR) return S_OK;
  SetBackgroundColorFromAmbient();
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);  // the view changed
  return S_OK;
}
