// The page's reactions to its dialog: colours and markers by status, change
// and kill-focus notifications, the apply button, the header's events, F1,
// the ambient background and the status bar.
#include "param_test_support.h"

namespace qxparamtest {
namespace {

const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kBlue = RGB(0, 0, 255);

// Reads the marker window's current text, which is set while the marker is drawn; callers render
// it first.
std::wstring MarkerText(const CActXParInfo& entry) { return uitest::TextOf(entry.m_hMarkerWnd); }

// Renders a window twice: the first paint asks for the colours, the second
// shows them.
int PixelsNear(HWND hWnd, COLORREF clr, int tolerance) {
  // This first count is thrown away. Pumping the messages in between lets the answers to the first
  // paint take effect before the window is rendered again.
  QxUiWindowPixelsNear(hWnd, clr, tolerance);
  uitest::Pump();
  return QxUiWindowPixelsNear(hWnd, clr, tolerance);
}

// A zero in text means that neither red nor blue may appear, and a zero in markerText skips the
// colour check of the marker; neither asks for black.
struct ColourCase {
  DWORD status;
  const wchar_t* marker;
  COLORREF text;        // of the edit's text
  COLORREF markerText;  // of the marker's text
  int back;             // system colour of the edit's background
};

TEST_F(ParamControlTest, StatusesColourTheItemAndItsMarker) {
  Open();
  const CActXParInfo& number = control_->m_vecParInfo[Index(kNumber)];
  ASSERT_NE(nullptr, number.m_hMarkerWnd);
  EXPECT_TRUE(IsWindowVisible(number.m_hMarkerWnd));
  // Status 4 is the only row without bit 1 and the only one with the grey button face behind its
  // text. Its text is not red, yet the marker still shows a red exclamation mark. Bit 4 gives that
  // mark, and bit 2 gives the blue star.
  const ColourCase cases[] = {
      {5, L"!", kRed, kRed, COLOR_WINDOW},
      {3, L"*", kBlue, kBlue, COLOR_WINDOW},
      {4, L"!", 0, kRed, COLOR_BTNFACE},
      {1, L"", 0, 0, COLOR_WINDOW},
  };
  for (const ColourCase& c : cases) {
    ASSERT_EQ(S_OK, control_->SetParameterStatusByID(kNumber, c.status));
    // A tolerance of 255 accepts every colour, so this counts all pixels of the item. The
    // background must then fill more than half of them.
    const int all = PixelsNear(Item(IDC_Number), 0, 255);
    EXPECT_GT(PixelsNear(Item(IDC_Number), GetSysColor(c.back), 2), all / 2) << c.status;
    if (c.text != 0) {
      // The wide tolerance of 90 also accepts glyph edges that are blended with the background.
      EXPECT_GT(PixelsNear(Item(IDC_Number), c.text, 90), 0) << c.status;
    } else {
      EXPECT_EQ(0, PixelsNear(Item(IDC_Number), kRed, 90)) << c.status;
      EXPECT_EQ(0, PixelsNear(Item(IDC_Number), kBlue, 90)) << c.status;
    }
    PixelsNear(number.m_hMarkerWnd, 0, 255);  // the marker takes its text when it is drawn
    EXPECT_EQ(std::wstring(c.marker), MarkerText(number)) << c.status;
    if (c.markerText != 0) {
      EXPECT_GT(PixelsNear(number.m_hMarkerWnd, c.markerText, 90), 0) << c.status;
    }
  }
  // The DC's colours the page answers for an edit of status 5.
  control_->SetParameterStatusByID(kNumber, 5);
  // The message is sent with a DC the test holds itself, so the colours the page sets can be read
  // from it afterwards.
  HDC hdc = GetDC(Item(IDC_Number));
  const LRESULT brush = SendMessageW(page_, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(hdc),
                                     reinterpret_cast<LPARAM>(Item(IDC_Number)));
  EXPECT_NE(0, brush);
  // A COLORREF keeps red in its lowest byte, so 0x0000FF is red and not blue.
  EXPECT_EQ(static_cast<COLORREF>(0x0000FF), GetTextColor(hdc));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), GetBkColor(hdc));
  ReleaseDC(Item(IDC_Number), hdc);
}

TEST_F(ParamControlTest, EntriesWithNegativeFlagsKeepTheDefaultColours) {
  Open();
  control_->SetParameterStatusByID(kMasked, 5);
  HDC hdc = GetDC(Item(IDC_Masked));
  // An arbitrary colour serves as a marker: if it is still there after the message, the page has
  // set no text colour. Status 5 would turn an ordinary entry red.
  SetTextColor(hdc, 0x123456);
  SendMessageW(page_, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(Item(IDC_Masked)));
  EXPECT_EQ(static_cast<COLORREF>(0x123456), GetTextColor(hdc));
  ReleaseDC(Item(IDC_Masked), hdc);
  EXPECT_EQ(0, PixelsNear(Item(IDC_Masked), kRed, 90));
}

TEST_F(ParamControlTest, ProgressBarTakesTheRowColoursThroughItsMarker) {
  Open();
  const CActXParInfo& level = control_->m_vecParInfo[Index(kLevel)];
  ASSERT_NE(nullptr, level.m_hMarkerWnd);
  control_->SetParameterStatusByID(kLevel, 5);
  // Only the marker is drawn, not the bar. The bar must have its new colours afterwards all the
  // same.
  PixelsNear(level.m_hMarkerWnd, 0, 255);
  EXPECT_EQ(L"!", MarkerText(level));
  // The bar was given the row's text colour: red.
  EXPECT_EQ(static_cast<LRESULT>(0x0000FF), SendMessageW(Item(IDC_Level), PBM_SETBARCOLOR, 0, CLR_DEFAULT));
  EXPECT_EQ(static_cast<LRESULT>(GetSysColor(COLOR_WINDOW)),
            SendMessageW(Item(IDC_Level), PBM_SETBKCOLOR, 0, CLR_DEFAULT));
}

TEST_F(ParamControlTest, PendingDeviceValuesShowAQuestionMark) {
  Open(QXFDT_DT_ONLINE);
  const CActXParInfo& number = control_->m_vecParInfo[Index(kNumber)];
  // The status is put straight into the entry, and only drawing the marker turns it into a text.
  control_->m_vecParInfo[Index(kNumber)].m_dwStatus = QXFDT_PS_PENDING | QXFDT_PS_WRITABLE;
  PixelsNear(number.m_hMarkerWnd, 0, 255);
  EXPECT_EQ(L"?", MarkerText(number));
  // With both bits set the invalid mark wins over the question mark, so an unusable value is not
  // hidden behind a pending one.
  control_->m_vecParInfo[Index(kNumber)].m_dwStatus = QXFDT_PS_PENDING | QXFDT_PS_INVALID | QXFDT_PS_WRITABLE;
  PixelsNear(number.m_hMarkerWnd, 0, 255);
  EXPECT_EQ(L"!", MarkerText(number));
}

// Sends the notification a dialog gets when an edit loses the focus, without moving the real
// focus, so the result does not depend on which window is active.
void KillFocus(HWND page, HWND item, int id) {
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), reinterpret_cast<LPARAM>(item));
}

// The two flags at the end say where the value is expected to be written; with both false nothing
// may be written at all.
struct CommitCase {
  const char* name;
  DWORD dialogType;
  DWORD id;
  int item;
  DWORD flags;  // entry flags set for the case
  bool dataSet;
  bool device;
};

TEST_F(ParamControlTest, LeavingAnItemCommitsOnlyWithDialogFlag8) {
  const DWORD C = QXFDT_DT_COMMIT_ON_FOCUS;
  // Offline, everything goes to the data set, even for a device entry. Online and mixed, a device
  // entry writes to the device and other entries to the data set. An entry with
  // QXFDT_PF_DATASET_IN_MIXED goes to the data set in a mixed dialog. Without the commit flag no
  // target is written.
  const CommitCase cases[] = {
      {"offline without 8", QXFDT_DT_OFFLINE, kNumber, IDC_Number, 0, false, false},
      {"offline", QXFDT_DT_OFFLINE | C, kNumber, IDC_Number, 0, true, false},
      {"offline device parameter", QXFDT_DT_OFFLINE | C, kDevice, IDC_Device, QXFDT_PF_ONLINE_ENTRY, true, false},
      {"online data-set parameter", QXFDT_DT_ONLINE | C, kNumber, IDC_Number, 0, true, false},
      {"online device parameter", QXFDT_DT_ONLINE | C, kDevice, IDC_Device, QXFDT_PF_ONLINE_ENTRY, false, true},
      {"online without 8", QXFDT_DT_ONLINE, kDevice, IDC_Device, QXFDT_PF_ONLINE_ENTRY, false, false},
      {"mixed device parameter", QXFDT_DT_MIXED | C, kDevice, IDC_Device, QXFDT_PF_ONLINE_ENTRY, false, true},
      {"mixed data-set entry", QXFDT_DT_MIXED | C, kDevice, IDC_Device, QXFDT_PF_DATASET_IN_MIXED, true, false},
  };
  Open(QXFDT_DT_OFFLINE);
  AsOperator();
  // The counter gives each row its own number, from 31 to 38, so every SetText is a real change,
  // even when two rows use the same item.
  int n = 30;
  for (const CommitCase& c : cases) {
    handler_->dataSetWrites.clear();
    handler_->deviceWrites.clear();
    control_->m_dwDialogType = c.dialogType;
    control_->m_vecParInfo[Index(c.id)].m_dwFlags = c.flags;
    // Resetting the status removes the changed bit left by an earlier row, so the bit asserted
    // below must come from this row's text.
    control_->SetParameterStatusByID(c.id, QXFDT_PS_WRITABLE);
    SetText(c.item, std::to_wstring(++n));  // EN_CHANGE validates: changed and valid
    // The mask keeps the three low bits: the value must be writable and changed but not invalid.
    // Without that state the commit checks would prove nothing.
    ASSERT_EQ(QXFDT_PS_WRITABLE | QXFDT_PS_DIFFERS, Status(c.id) & 0x07) << c.name;
    KillFocus(page_, Item(c.item), c.item);
    // Both targets are checked in each row, so a write to the wrong place fails as well as a
    // missing one.
    EXPECT_EQ(c.dataSet, !handler_->dataSetWrites.empty()) << c.name;
    EXPECT_EQ(c.device, !handler_->deviceWrites.empty()) << c.name;
  }
  // An invalid value is never committed.
  control_->m_dwDialogType = QXFDT_DT_OFFLINE | C;
  handler_->dataSetWrites.clear();
  SetText(IDC_Number, L"300");
  // The dialog is offline with the commit flag and the entry was committed this way above, so only
  // the rejected value 300 holds the write back.
  KillFocus(page_, Item(IDC_Number), IDC_Number);
  EXPECT_TRUE(handler_->dataSetWrites.empty());
}

TEST_F(ParamControlTest, ChangesWhileLoadingOrDisplayingMarkNothing) {
  Open();
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_Apply)));  // disabled when the page starts
  control_->m_bInitializing = TRUE;
  // Setting an edit's text sends EN_CHANGE just as typing does, so the page needs its own flag to
  // tell loading from a user's change.
  SetText(IDC_Number, L"50");
  EXPECT_FALSE(control_->m_bDirty);
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_Apply)));
  control_->m_bInitializing = FALSE;
  // Here the loading flag is already off: the display call itself must keep its own EN_CHANGE from
  // counting as a user's change.
  ASSERT_EQ(S_OK, control_->DisplayParameterByID(kNumber, CComVariant(60u)));
  EXPECT_FALSE(control_->m_bDirty);
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_Apply)));
  // The user's change marks the page and enables the apply button.
  SetText(IDC_Number, L"61");
  EXPECT_TRUE(control_->m_bDirty);
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_Apply)));
  ASSERT_EQ(S_OK, control_->EnableApplyButton(FALSE));
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_Apply)));
  // A click on a check box and a new selection are changes too.
  control_->m_bDirty = false;
  // The button was disabled just above and the dirty flag cleared, so only this notification can
  // enable it again. It is sent by hand because CB_SETCURSEL would not cause it.
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_EnumCombo, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(Item(IDC_EnumCombo)));
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_Apply)));
}

TEST_F(ParamControlTest, FocusKeepsTheValueAndStatusItFound) {
  Open();
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_Number, EN_SETFOCUS), reinterpret_cast<LPARAM>(Item(IDC_Number)));
  // For an edit the kept value is the raw text, here the string "42" and not the number. For the
  // combo box further down it is the selected position.
  EXPECT_TRUE(IsVariantEqual(CComVariant(L"42"), control_->m_vFocusValue));
  EXPECT_EQ(Status(kNumber), control_->m_dwFocusStatus);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_EnumCombo, CBN_SETFOCUS),
               reinterpret_cast<LPARAM>(Item(IDC_EnumCombo)));
  EXPECT_TRUE(IsVariantEqual(CComVariant(1), control_->m_vFocusValue));
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_Apply, EN_SETFOCUS), reinterpret_cast<LPARAM>(Item(IDC_Apply)));
  // The apply button shows no parameter, so the status kept from the combo box must be cleared to
  // 0 and not linger.
  EXPECT_EQ(0u, control_->m_dwFocusStatus);
}

TEST_F(ParamControlTest, HeaderEventsValidateAndShow) {
  Open();
  struct Case {
    LONG item;
    LONG event;
    CComVariant value;
    HRESULT expected;
  };
  CComVariant nullArray;
  nullArray.vt = VT_ARRAY | VT_VARIANT;
  nullArray.parray = nullptr;
  // Events 2 and 3 expect an unsigned parameter id; a string or a signed int is E_UNEXPECTED.
  // Event 3 also wants the id to belong to the item, hence E_FAIL for kText on the number's edit.
  // Event 4 carries an id together with a value and makes the same check, and a null array is
  // E_POINTER. The event number 9 is ignored with S_OK.
  const Case cases[] = {
      {IDC_Number, 2, CComVariant(static_cast<unsigned>(kNumber)), S_OK},
      {IDC_Number, 2, CComVariant(L"x"), E_UNEXPECTED},
      {IDC_Number, 3, CComVariant(static_cast<unsigned>(kNumber)), S_OK},
      {IDC_Number, 3, CComVariant(static_cast<unsigned>(kText)), E_FAIL},
      {IDC_Number, 3, CComVariant(1), E_UNEXPECTED},
      {IDC_Number, 4, Addressed(kNumber, CComVariant(17u)), S_OK},
      {IDC_Text, 4, Addressed(kNumber, CComVariant(17u)), E_FAIL},
      {IDC_Number, 4, nullArray, E_POINTER},
      {IDC_Number, 9, CComVariant(), S_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, control_->OnDisplayEvent(c.item, c.event, c.value)) << c.event;
  // The value from the one accepted event 4 is shown, and the refused rows after it have not
  // changed it.
  EXPECT_EQ(L"17", Text(IDC_Number));
  nullArray.vt = VT_EMPTY;
}

TEST_F(ParamControlTest, HelpAmbientColourAndStatusBarAnswerQuietly) {
  Open();
  HWND shown[8] = {};
  // The windows are counted before and after the key, so windows that were already open do not
  // disturb the check.
  const int before = QxUiVisibleTopLevelWindows(shown, 8);
  // TRUE tells the sender that the help request has been handled, although nothing is shown for
  // it.
  EXPECT_EQ(TRUE, SendMessageW(page_, WM_HELP, 0, 0));
  uitest::Pump();
  EXPECT_EQ(before, QxUiVisibleTopLevelWindows(shown, 8));  // F1 opens nothing
  EXPECT_EQ(E_NOTIMPL, control_->ShowHelpDialog(nullptr));
  EXPECT_EQ(S_OK, control_->OnAmbientPropertyChange(DISPID_AMBIENT_BACKCOLOR));
  // The brush exists after the background colour has changed; the foreground change below is
  // merely accepted.
  EXPECT_NE(nullptr, control_->m_hAmbientBrush);
  EXPECT_EQ(S_OK, control_->OnAmbientPropertyChange(DISPID_AMBIENT_FORECOLOR));
  EXPECT_EQ(E_POINTER, control_->GetResourcePath(nullptr));
  // No status bar on this page: the feed answers S_OK.
  EXPECT_EQ(S_OK, control_->UpdateStatusBarFromParameter());
  EXPECT_EQ(S_OK, control_->SetInstanceDataSetOnStatusBar(QXFDT_SB_DTM_STATE, 2));
  // The colour table's rows.
  EXPECT_EQ(5, control_->m_colours.RowOf(5));
  // Some colour codes follow the system's colours and others, such as red, are fixed, so the
  // expected values are taken from GetSysColor where the user's theme decides.
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE),
            control_->TranslateColor(control_->m_vecParInfo[Index(kNumber)], QXFDT_CLR_BUTTON_FACE));
  EXPECT_EQ(static_cast<COLORREF>(0x0000FF),
            control_->TranslateColor(control_->m_vecParInfo[Index(kNumber)], QXFDT_CLR_RED));
  // The default text colour depends on the entry: for the progress bar it is the highlight colour,
  // because the bar is painted in it.
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT),
            control_->TranslateColor(control_->m_vecParInfo[Index(kLevel)], QXFDT_CLR_DEFAULT_TEXT));
}

}  // namespace
}  // namespace qxparamtest
