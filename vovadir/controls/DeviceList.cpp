/*
 * Fills one list with the channel's live devices and its child DTMs, and opens the page that works
 * on the selected row. RefreshList reads the channel, MergeDtmRow and StoreRow build m_rows, and
 * WriteList copies those rows into the control. Devices have to be stored before DTMs, because the
 * merge looks only at rows already there. Each item carries its row id as item data, and
 * SelectedRow follows that id back to m_rows. SetAddress checks the row, hands it over as
 * parameters and then asks the container for the page.
 */
#include "DeviceList.h"

#include <cstdio>
#include <utility>

namespace {

// The list's columns: index, string id, translation key, width, English.
struct SColumn {
  int nColumn;
  UINT nId;
  const char* pszKey;
  int nWidth;
  const wchar_t* pszEnglish;
};
// The numbers in the first field must agree with the cell order in WriteList, which places texts
// by position. GetColumnName searches by number, so the order of the entries here is free.
const SColumn g_columns[] = {
    {0, 121, "IDS_ColName_NodeID", 60, L"Node ID"},    {1, 136, "IDS_ColName_State", 42, L"State"},
    {2, 126, "IDS_ColName_InUse", 50, L"in use"},      {3, 122, "IDS_ColName_LinkID", 50, L"Link ID"},
    {4, 125, "IDS_ColName_DtmTag", 100, L"DTM Tag"},   {5, 123, "IDS_ColName_PdTag", 150, L"PD Tag"},
    {6, 124, "IDS_ColName_DeviceID", 150, L"Device ID"},
};

// The table is handed out as a bare pointer without a count, so the entry with the null key has to
// stay last.
const SqxFdtTranslationEntry kTranslation[] = {
    {119, "IDC_QXFDTPARAMIDENTCTRL"},
    {IDC_BUTTON_SetAddress, "IDC_BtnChangeAddress"},
    {2, "IDCANCEL"},
    {0, nullptr},
};

// Pads to at least two digits: 5 gives "05", 20 gives "20" and 255 gives "255".
std::wstring TwoDigits(BYTE by) {
  wchar_t sz[8];
  std::swprintf(sz, 8, L"%02u", static_cast<unsigned>(by));
  return sz;
}

// A null BSTR becomes an empty string. Passing the length keeps the whole text even if it contains
// a null character.
std::wstring FromBstr(const CComBSTR& bs) { return std::wstring(bs.m_str ? bs.m_str : L"", bs.Length()); }

}  // namespace

const SqxFdtTranslationEntry* CDeviceList::GetTranslationTable() { return kTranslation; }

CDeviceList::~CDeviceList() {
  if (m_hImages) ImageList_Destroy(m_hImages);
}

HRESULT CDeviceList::OnActiveXInitialize(IUnknown* pParamHandler, VARIANT_BOOL* pvbSuccess) {
  HRESULT hRes = Ex::OnActiveXInitialize(pParamHandler, pvbSuccess);
  QXFDT_CHECK_HR(hRes);
  QXFDT_CHECK(*pvbSuccess, E_FAIL);
  // CComPtr's operator& expects an empty pointer, so a channel held from an earlier initialization
  // is let go first.
  m_spChannel.Release();
  hRes = qxFF_FindChannel(pParamHandler, &m_spChannel);
  // The pointer decides here, not hRes: a search that yields no channel ends the initialization.
  QXFDT_CHECK(m_spChannel, E_POINTER);
  if (HWND hList = List()) {
    const HINSTANCE hModule = ATL::_pAtlModule ? ATL::_pAtlModule->GetResourceInstance() : nullptr;
    // Loaded once and kept for a later initialization. The bitmap is cut into images 32 pixels
    // wide, and a row's nStateImage is an index into them.
    if (!m_hImages)
      m_hImages = ImageList_LoadImageW(hModule, MAKEINTRESOURCEW(IDB_DeviceStates), 32, 3, CLR_DEFAULT, IMAGE_BITMAP,
                                       LR_CREATEDIBSECTION);
    // LVS_EX_SUBITEMIMAGES below is needed for the State column: it is a subitem that gets an
    // image but no text, and would otherwise stay blank.
    QXFDT_ASSERT(m_hImages);
    (void)ListView_SetImageList(hList, m_hImages, LVSIL_SMALL);
    (void)ListView_SetExtendedListViewStyle(
        hList, LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT);
  }
  ResetSelection();
  // Columns come before rows: InsertColumns empties the control, so rows written earlier would be
  // lost.
  InsertColumns(kColumns);
  RefreshList(true);
  return S_OK;
}

STDMETHODIMP CDeviceList::PrepareToRelease(VARIANT_BOOL* pvbResult) {
  QXFDT_CHECK(pvbResult != 0, E_INVALIDARG);
  *pvbResult = VARIANT_FALSE;
  HRESULT hRes = CqxFDT_IDtmActiveXControlImpl<CDeviceList>::PrepareToRelease(pvbResult);
  if (FAILED(hRes)) return hRes;
  if (CComQIPtr<IqxFdtActiveXContainer> spContainer{m_spDtm})
    spContainer->SetActiveXEnable(QXFF_FUNCTION_DEVICE_LIST, TRUE);
  // A base call that succeeds but leaves the result false is reported as S_FALSE, not as an error.
  return *pvbResult ? S_OK : S_FALSE;
}

HRESULT CDeviceList::OnActiveXMessage(VARIANT vId, VARIANT vData) {
  DWORD dwId = 0;
  HRESULT hRes = qxfdt_detail::ToUI4(vId, &dwId);
  if (FAILED(hRes)) return hRes;
  hRes = Ex::OnActiveXMessage(vId, vData);
  // The base class has handled the message by now. If the page is released after that, its list
  // and button are left alone.
  if (m_dwAxStatus == QXFDT_AX_RELEASED) return hRes;
  switch (dwId) {
    case QXFDT_AXMSG_LANGUAGE:
      // The headings are changed in place, but the rows must be rewritten because the "in use"
      // cells hold the translated yes or no. The children are not reread, since only the language
      // changed.
      TranslateColumns();
      RefreshList(false);
      OnSetDTMState(m_eDtmState);
      break;
    case QXFDT_AXMSG_VALUE_CHANGED: {
      // A child DTM added, removed or changed, or the live list changed:
      // the channel raised parameter 1001.
      CComVariant vValue;
      DWORD dwParID = 0;
      if (SUCCEEDED(UnPackParamMsg(vData, &dwParID, &vValue)) && dwParID == QXFDT_PARID_SCAN_ACTIVE)
        DisplayParameterByID(dwParID, vValue);
      break;
    }
    case QXFDT_AXMSG_USER_LEVEL:
    case QXFDT_AXMSG_EDITABLE:
      // An observer, or a data set taken by another client, never moves a
      // device: the button follows at once.
      UpdateSetAddressButton();
      break;
    default: break;
  }
  return hRes;
}

// Disables the button on a state change without touching the rows. The state matters to
// SetAddress, which for a device with its DTM hands over the node address only when online.
HRESULT CDeviceList::OnSetDTMState(EqxFdtDtmState eState) {
  HRESULT hRes = Ex::OnSetDTMState(eState);
  ResetSelection();
  return hRes;
}

// Parameter 1001 serves purely as a signal here: its value is ignored and the rows are read again
// from the channel. Other parameters go to the base class.
HRESULT CDeviceList::DisplayParameterByID(DWORD dwParID, const VARIANT& vValue) {
  if (dwParID != QXFDT_PARID_SCAN_ACTIVE) return Ex::DisplayParameterByID(dwParID, vValue);
  RefreshList(false);
  ResetSelection();
  return S_OK;
}

// ---- columns ----------------------------------------------------------------------------

HRESULT CDeviceList::GetColumnName(int nColumn, std::wstring* pText) {
  QXFDT_CHECK(pText != 0, E_INVALIDARG);
  for (const SColumn& c : g_columns)
    if (c.nColumn == nColumn) {
      *pText = Text(c.nId, c.pszKey, c.pszEnglish);
      return S_OK;
    }
  // A negated string literal is false, so this check fails whenever it is reached; the literal
  // only supplies the message.
  QXFDT_CHECK(!"did not find column!", E_FAIL);
  return E_FAIL;
}

HRESULT CDeviceList::InsertColumns(int nColumns) {
  HWND hList = List();
  QXFDT_CHECK(hList, E_FAIL);
  (void)ListView_DeleteAllItems(hList);
  // Deleting column 0 moves the others down, so the loop removes them one after another until the
  // control reports that none is left.
  while (ListView_DeleteColumn(hList, 0)) {
  }
  // Kept for TranslateColumns, which does nothing while the count is still 0.
  m_nColumns = nColumns;
  for (int i = 0; i < nColumns; ++i) {
    std::wstring text;
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
    column.fmt = LVCFMT_LEFT;
    if (SUCCEEDED(GetColumnName(i, &text))) {
      // The width stays 0 when no name is found. The column is inserted all the same, so that the
      // indexes of the columns after it do not shift.
      for (const SColumn& c : g_columns)
        if (c.nColumn == i && c.nWidth >= 0) column.cx = c.nWidth;
    }
    column.pszText = const_cast<LPWSTR>(text.c_str());
    (void)ListView_InsertColumn(hList, i, &column);
  }
  return S_OK;
}

// Sends only the text of each heading, so widths and a column order changed by the user survive a
// change of language. The index names the column itself, not its place on screen after dragging.
HRESULT CDeviceList::TranslateColumns() {
  HWND hList = List();
  if (!hList) return S_OK;
  for (int i = 0; i < m_nColumns; ++i) {
    std::wstring text;
    if (FAILED(GetColumnName(i, &text))) continue;
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = const_cast<LPWSTR>(text.c_str());
    ::SendMessageW(hList, LVM_SETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
  return S_OK;
}

// ---- rows -------------------------------------------------------------------------------

HRESULT CDeviceList::RefreshList(bool bUpdateChildList) {
  // Rows, address index and id counter are reset together, because m_firstAt refers to rows by id.
  // Ids start again at 0, so an id or row pointer kept from before a refresh must not be used
  // after it.
  m_rows.clear();
  m_firstAt.clear();
  m_nNextRowId = 0;
  if (!m_spChannel) return S_FALSE;
  LONG nDevices = 0;
  HRESULT hRes = m_spChannel->GetNumberOfDevices(&nDevices);
  QXFDT_CHECK_HR(hRes);
  for (LONG i = 0; i < nDevices; ++i) {
    BYTE byNode = 255, byLink = 0;
    BOOL bInUse = FALSE;
    CComBSTR bsPdTag, bsDevID;
    // A device that cannot be read is left out, and the others are still listed.
    if (FAILED(m_spChannel->GetDeviceInfo(i, &byNode, &bInUse, &bsPdTag, &bsDevID, &byLink))) continue;
    SRowItem row;
    row.nType = SRowItem::RI_DEVICE;
    row.nStateImage = 1;
    row.byNodeID = byNode;
    row.byLinkID = byLink;
    row.bInUse = bInUse != FALSE;
    row.pdTag = FromBstr(bsPdTag);
    row.deviceId = FromBstr(bsDevID);
    StoreRow(std::move(row));
  }
  // Has to come before the count below, which bounds the loop over the children.
  if (bUpdateChildList) m_spChannel->UpdateChildList();
  LONG nChildren = 0;
  hRes = m_spChannel->GetChildDtmCount(&nChildren);
  // If the children cannot be counted, the list is still written with the devices alone.
  if (QXFDT_ASSERT_TEXT_(SUCCEEDED(hRes), "m_spChannel->GetChildDtmCount(&nCount)")) {
    for (LONG i = 0; i < nChildren; ++i) {
      BYTE byNode = 255, byLink = 0;
      CComBSTR bsSysTag, bsDtmTag, bsPdTag, bsDevID;
      if (FAILED(m_spChannel->GetChildDtmInfoByIndex(i, &bsSysTag, &bsDtmTag, &byNode, &byLink, &bsPdTag, &bsDevID)))
        continue;
      SRowItem row;
      row.nType = SRowItem::RI_DTM;
      row.nStateImage = 3;
      row.byNodeID = byNode;
      row.byLinkID = byLink;
      row.systemTag = FromBstr(bsSysTag);
      row.dtmTag = FromBstr(bsDtmTag);
      row.pdTag = FromBstr(bsPdTag);
      row.deviceId = FromBstr(bsDevID);
      MergeDtmRow(std::move(row));
    }
  }
  return WriteList();
}

// Example: the live list gives node 20, link 0 as row 0. A first DTM at 20/0 turns row 0 into
// RI_DEVICE_DTM. A second one at 20/0 finds row 0 already merged and becomes row 1, still RI_DTM
// but with the station's tags and use flag. A DTM at 21/0 finds nothing and becomes row 2, and
// another at 21/0 meets an RI_DTM row and becomes row 3.
void CDeviceList::MergeDtmRow(SRowItem row) {
  // The first row at the DTM's node and link id, in ascending row id.
  auto first = m_firstAt.find(Address(row));
  if (first == m_firstAt.end()) return StoreRow(std::move(row));
  SRowItem& live = m_rows[first->second];
  switch (live.nType) {
    case SRowItem::RI_DEVICE:
      // The row keeps the PD tag and device id read from the device; those in the DTM's record are
      // dropped.
      live.nType = SRowItem::RI_DEVICE_DTM;
      live.nStateImage = 2;
      live.dtmTag = row.dtmTag;
      live.systemTag = row.systemTag;
      return;
    case SRowItem::RI_DEVICE_DTM:
      // A second DTM at a station that has one: its own row, showing the station.
      row.bInUse = live.bInUse;
      row.pdTag = live.pdTag;
      row.deviceId = live.deviceId;
      return StoreRow(std::move(row));
    default: return StoreRow(std::move(row));
  }
}

// Gives the row the next id and files it by address. emplace leaves an existing key alone, so with
// several rows at one address m_firstAt keeps naming the first, which is what MergeDtmRow relies
// on.
void CDeviceList::StoreRow(SRowItem row) {
  row.nRowId = m_nNextRowId++;
  m_firstAt.emplace(Address(row), row.nRowId);
  m_rows[row.nRowId] = std::move(row);
}

// Rewrites the control from m_rows in ascending row id, so devices stand before the DTMs that were
// not merged.
HRESULT CDeviceList::WriteList() {
  HWND hList = List();
  QXFDT_CHECK(hList, E_FAIL);
  ClearList();
  const std::wstring yes = Text(128, "IDS_Entry_InUse", L"yes");
  const std::wstring no = Text(129, "IDS_Entry_NotInUse", L"no");
  // Each row is appended once and its cells written through the item it
  // got: the refill grows with the number of rows, not its square.
  for (const auto& [nRowId, row] : m_rows) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = ListView_GetItemCount(hList);
    item.iImage = I_IMAGENONE;  // the state image is the second column's
    const std::wstring node = TwoDigits(row.byNodeID);
    item.pszText = const_cast<LPWSTR>(node.c_str());
    // The link from the item back to its row, read by SelectedRow and searched by FindItem.
    item.lParam = nRowId;
    const int nItem = ListView_InsertItem(hList, &item);
    if (nItem < 0) continue;
    // Inserting an item can set only its first column, so the state image and the remaining cells
    // follow in separate calls, using the index the insertion returned.
    LVITEMW image{};
    image.mask = LVIF_IMAGE;
    image.iItem = nItem;
    image.iSubItem = 1;
    image.iImage = row.nStateImage;
    (void)ListView_SetItem(hList, &image);
    const std::wstring link = TwoDigits(row.byLinkID);
    // Indexed by column number. Columns 0 and 1 are already written, so their entries are null and
    // the loop has to start at 2; the array must hold kColumns entries.
    const std::wstring* cells[] = {nullptr, nullptr, row.bInUse ? &yes : &no, &link, &row.dtmTag, &row.pdTag,
                                   &row.deviceId};
    for (int c = 2; c < kColumns; ++c) ListView_SetItemText(hList, nItem, c, const_cast<LPWSTR>(cells[c]->c_str()));
  }
  return S_OK;
}

// Empties the control and disables the button but leaves m_rows alone, which WriteList needs
// because it reads the rows right afterwards.
void CDeviceList::ClearList() {
  if (HWND hList = List()) (void)ListView_DeleteAllItems(hList);
  ResetSelection();
}

// Searches from the first item for the one whose data equals the row id. The result is -1 when
// there is no such item or no window.
int CDeviceList::FindItem(LONG nRowId) const {
  HWND hList = List();
  if (!hList) return -1;
  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  find.lParam = nRowId;
  return ListView_FindItem(hList, -1, &find);
}

// A new item is appended with its id and an empty first cell. It adds nothing to m_rows, so
// SelectedRow returns null for an id that has no row there.
int CDeviceList::FindOrInsertItem(LONG nRowId) {
  const int nItem = FindItem(nRowId);
  if (nItem >= 0) return nItem;
  HWND hList = List();
  if (!hList) return -1;
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = ListView_GetItemCount(hList);
  item.pszText = const_cast<LPWSTR>(L"");
  item.lParam = nRowId;
  return ListView_InsertItem(hList, &item);
}

HRESULT CDeviceList::SetItemText(LONG nRowId, int nColumn, const std::wstring& text) {
  const int nItem = FindItem(nRowId);
  QXFDT_CHECK(nItem >= 0, E_FAIL);
  // List() cannot be null here, since FindItem returns an index only when the control exists.
  ListView_SetItemText(List(), nItem, nColumn, const_cast<LPWSTR>(text.c_str()));
  return S_OK;
}

HRESULT CDeviceList::SetItemImage(LONG nRowId, int nColumn, int nImage) {
  const int nItem = FindItem(nRowId);
  QXFDT_CHECK(nItem >= 0, E_FAIL);
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = nItem;
  item.iSubItem = nColumn;
  item.iImage = nImage;
  return ListView_SetItem(List(), &item) ? S_OK : E_FAIL;
}

// Text beyond 4090 characters is cut to fit the buffer with its terminator. On failure *pText is
// left unchanged.
HRESULT CDeviceList::GetItemText(LONG nRowId, int nColumn, std::wstring* pText) const {
  QXFDT_CHECK(pText != 0, E_INVALIDARG);
  const int nItem = FindItem(nRowId);
  QXFDT_CHECK(nItem >= 0, E_FAIL);
  wchar_t szText[4091] = {};
  ListView_GetItemText(List(), nItem, nColumn, szText, 4091);
  *pText = szText;
  return S_OK;
}

// Gives the first selected item. E_FAIL is the ordinary answer when nothing is selected, and
// *pnIndex is then untouched.
HRESULT CDeviceList::GetSelectedItem(int* pnIndex) const {
  QXFDT_CHECK(pnIndex != 0, E_INVALIDARG);
  HWND hList = List();
  const int nItem = hList ? ListView_GetNextItem(hList, -1, LVNI_SELECTED) : -1;
  if (nItem < 0) return E_FAIL;
  *pnIndex = nItem;
  return S_OK;
}

// Goes from the selected index to the item's data and from there to m_rows. The pointer refers
// into the map and is good only until the next RefreshList clears it.
const SRowItem* CDeviceList::SelectedRow() const {
  int nItem = -1;
  if (FAILED(GetSelectedItem(&nItem))) return nullptr;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = nItem;
  if (!ListView_GetItem(List(), &item)) return nullptr;
  auto it = m_rows.find(static_cast<LONG>(item.lParam));
  return it == m_rows.end() ? nullptr : &it->second;
}

// ---- Set Address ------------------------------------------------------------------------

bool CDeviceList::MaySetAddress(const SRowItem& row) const {
  // Excludes RI_NONE, the type of a row that was never filled in. A row with only a DTM has bInUse
  // false unless MergeDtmRow copied the flag from a station at the same address.
  const bool bKnownType = row.nType == SRowItem::RI_DTM || row.nType == SRowItem::RI_DEVICE ||
                          row.nType == SRowItem::RI_DEVICE_DTM;
  return !row.bInUse && !m_bObserverUser && bKnownType && m_bEditable;
}

void CDeviceList::UpdateSetAddressButton() {
  if (!m_hWnd) return;
  const SRowItem* pRow = SelectedRow();
  const bool bEnable = pRow && MaySetAddress(*pRow);
  if (HWND hButton = ::GetDlgItem(m_hWnd, IDC_BUTTON_SetAddress)) ::EnableWindow(hButton, bEnable ? TRUE : FALSE);
}

// Only disables the button; a selection in the control stays. The next click or item change runs
// UpdateSetAddressButton, which can enable it again.
void CDeviceList::ResetSelection() {
  if (!m_hWnd) return;
  if (HWND hButton = ::GetDlgItem(m_hWnd, IDC_BUTTON_SetAddress)) ::EnableWindow(hButton, FALSE);
}

LRESULT CDeviceList::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  const auto* pHeader = reinterpret_cast<const NMHDR*>(lParam);
  if (!pHeader || pHeader->idFrom != IDC_LIST_Devices ||
      (pHeader->code != static_cast<UINT>(NM_CLICK) && pHeader->code != static_cast<UINT>(LVN_ITEMCHANGED))) {
    // Marks the notification as not handled, so that the message map goes on to the base class.
    bHandled = FALSE;
    return 0;
  }
  // A click, and every change of the selection (the keyboard's too).
  UpdateSetAddressButton();
  return 0;
}

HRESULT CDeviceList::SetAddress() {
  CComQIPtr<IqxFdtActiveXContainer> spContainer(m_spUnkBusiness);
  if (!QXFDT_ASSERT_TEXT_(spContainer, "spActXInfo")) return E_UNEXPECTED;
  QXFDT_CHECK(m_spParamHandler, E_UNEXPECTED);
  const SRowItem* pRow = SelectedRow();
  if (!pRow) return S_FALSE;
  // A copy, because a RefreshList during the calls below would clear m_rows and leave pRow
  // dangling.
  const SRowItem row = *pRow;
  // The row acted on is checked again: the button may lag behind the list.
  if (!MaySetAddress(row)) {
    UpdateSetAddressButton();
    return S_FALSE;
  }
  // Only S_OK counts as set; S_FALSE is treated like a failure.
  auto set = [&](DWORD dwParID, const CComVariant& vValue) {
    return m_spParamHandler->SetParameterValue(CComVariant(static_cast<LONG>(dwParID), VT_I4), vValue) == S_OK;
  };
  // The variant types matter to the receiving pages: a BYTE gives VT_UI1, which the slave address
  // page tests for, and the string gives VT_BSTR, which the DTM address page tests for.
  const CComVariant vNode(row.byNodeID);
  const CComVariant vSystemTag(row.systemTag.c_str());
  DWORD dwFunction = 0;
  bool bSet = false;
  switch (row.nType) {
    case SRowItem::RI_DEVICE:
      bSet = set(QXFDT_PARID_SELECTED_ADDRESS, vNode);
      dwFunction = QXFF_FUNCTION_SET_SLAVE_ADDRESS;
      break;
    case SRowItem::RI_DEVICE_DTM:
      if (m_eDtmState == dsONLINE) {
        // The second parameter is written only if the first was accepted, and one refusal is
        // enough to keep the page from opening.
        bSet = set(QXFDT_PARID_SELECTED_ADDRESS, vNode) && set(QXFDT_PARID_NEW_DEVICE_SYSTEMTAG, vSystemTag);
        dwFunction = QXFDT_FUNCTION_SET_DTM_ADDRESS;
        break;
      }
      // When not online, a device with its DTM is treated like a DTM alone: only the system tag is
      // handed over.
      [[fallthrough]];
    case SRowItem::RI_DTM:
      bSet = set(QXFDT_PARID_NEW_DEVICE_SYSTEMTAG, vSystemTag);
      dwFunction = QXFDT_FUNCTION_SET_DTM_ADDRESS;
      break;
    default: return S_FALSE;
  }
  // A page opened without its parameter would show the previous selection.
  QXFDT_CHECK(bSet, E_FAIL);
  VARIANT_BOOL vbOpened = VARIANT_FALSE;
  spContainer->SendOpenActiveX(dwFunction, &vbOpened);
  return S_OK;
}
