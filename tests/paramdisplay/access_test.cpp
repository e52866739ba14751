// Statuses, editability, validation and the writes of shown values to the
// data set, the online-value cache and the device.
#include "group_display_fake.h"
#include "param_test_support.h"

namespace qxparamtest {
namespace {

// Reads the style from the window itself, so it shows what the edit really does and not what the
// control has noted.
bool ReadOnly(HWND hEdit) { return (GetWindowLongW(hEdit, GWL_STYLE) & ES_READONLY) != 0; }

// Sets statuses by id and checks the windows. A status replaces the one before it, so leaving out
// the hidden bit shows an item again.
TEST_F(ParamControlTest, StatusesShowHideEnableAndProtectTheItems) {
  Open();
  ASSERT_EQ(S_OK, control_->SetParameterStatusByID(kNumber, QXFDT_PS_HIDDEN | QXFDT_PS_WRITABLE));
  EXPECT_FALSE(IsWindowVisible(Item(IDC_Number)));
  // The unit text is a second window of the same entry and follows it when it is hidden or shown.
  EXPECT_FALSE(IsWindowVisible(Item(IDC_NumberUnit)));
  ASSERT_EQ(S_OK, control_->SetParameterStatusByID(kNumber, QXFDT_PS_PROTECTED));
  EXPECT_TRUE(IsWindowVisible(Item(IDC_Number)));
  EXPECT_TRUE(IsWindowVisible(Item(IDC_NumberUnit)));
  // An edit that may not be written stays enabled, read-only.
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_Number)));
  // Read-only rather than disabled applies to edits; the combo box and the static below are
  // disabled instead.
  EXPECT_TRUE(ReadOnly(Item(IDC_Number)));
  ASSERT_EQ(S_OK, control_->SetParameterStatusByID(kNumber, QXFDT_PS_WRITABLE));
  EXPECT_FALSE(ReadOnly(Item(IDC_Number)));
  // Both items of one id change; other kinds are disabled.
  ASSERT_EQ(S_OK, control_->SetParameterStatusByID(kEnum, 0));
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_EnumCombo)));
  EXPECT_FALSE(IsWindowEnabled(Item(IDC_EnumStatic)));
  // The parameter has two neighbouring entries in the map, the static first and the combo box
  // next. The added 1 reaches the second.
  EXPECT_EQ(0u, control_->m_vecParInfo[Index(kEnum) + 1].m_dwStatus);
  // A mask of 0x01 lets only the writable bit change.
  const DWORD before = Status(kMasked);
  // Hidden and invalid are dropped by the mask. The writable bit is let through, and since it is
  // absent from the new status it is cleared; the other bits stay as they were.
  ASSERT_EQ(S_OK, control_->SetParameterStatusByID(kMasked, QXFDT_PS_HIDDEN | QXFDT_PS_INVALID));
  EXPECT_EQ(before & ~QXFDT_PS_WRITABLE, Status(kMasked));
  // Valid indexes end at m_dwParamCount - 1. By index a miss is an error, whereas setting the
  // status of an unknown id answers S_OK.
  EXPECT_EQ(E_INVALIDARG, control_->SetParameterStatusByIndex(control_->m_dwParamCount, 0));
  EXPECT_EQ(S_OK, control_->SetParameterStatusByID(999, 0));
}

// One row: the state of the page and the argument of EnableParamDisplays, then the editability and
// the two statuses expected after it.
struct EnableCase {
  const char* name;
  DWORD dialogType;
  DWORD axStatus;
  bool observer;
  bool notEditable;
  BOOL enable;
  bool editable;         // m_bEditable afterwards
  DWORD numberStatus;    // the data-set parameter
  DWORD deviceStatus;    // the device parameter
};

// An observer, a page marked not editable or FALSE in an offline dialog protects both parameters.
// When an online or mixed dialog has no connection, only the device parameter is protected. In the
// mixed row the data-set parameter stays writable even though FALSE is passed.
TEST_F(ParamControlTest, EnableParamDisplaysFollowsDialogTypeStateAndUser) {
  const DWORD W = QXFDT_PS_WRITABLE, P = QXFDT_PS_PROTECTED;
  const EnableCase cases[] = {
      {"offline operator", QXFDT_DT_OFFLINE, 8, false, false, TRUE, true, W, W},
      {"offline observer", QXFDT_DT_OFFLINE, 8, true, false, TRUE, false, P, P},
      {"offline not editable", QXFDT_DT_OFFLINE, 8, false, true, TRUE, false, P, P},
      {"offline disabled", QXFDT_DT_OFFLINE, 8, false, false, FALSE, false, P, P},
      {"online and online", QXFDT_DT_ONLINE, 9, false, false, TRUE, true, W, W},
      {"online while offline", QXFDT_DT_ONLINE, 8, false, false, TRUE, false, W, P},
      {"mixed while offline", QXFDT_DT_MIXED, 8, false, false, FALSE, false, W, P},
      {"online observer", QXFDT_DT_ONLINE, 9, true, false, TRUE, false, P, P},
  };
  Open();
  for (const EnableCase& c : cases) {
    control_->m_dwDialogType = c.dialogType;
    control_->m_dwAxStatus = c.axStatus;
    control_->m_bObserverUser = c.observer;
    control_->m_bNotEditable = c.notEditable;
    // Both start each row as writable, so a protection left by the row before cannot pass for the
    // result of this one.
    control_->SetParameterStatusByID(kNumber, W);
    control_->SetParameterStatusByID(kDevice, W);
    ASSERT_EQ(S_OK, control_->EnableParamDisplays(c.enable)) << c.name;
    EXPECT_EQ(c.editable, control_->m_bEditable) << c.name;
    // The mask leaves the two bits under test and ignores the rest of the status.
    EXPECT_EQ(c.numberStatus, Status(kNumber) & (W | P)) << c.name;
    EXPECT_EQ(c.deviceStatus, Status(kDevice) & (W | P)) << c.name;
  }
  // Protected, the DTM's writable status reads as protected.
  control_->m_bEditable = false;
  DWORD dwStatus = 0;
  ASSERT_EQ(S_OK, control_->GetParamStatus(kNumber, &dwStatus));
  EXPECT_EQ(P, dwStatus);
}

// The stored number is 42 and its range is 0 to 100. So 150 is invalid and differs, 50 is valid
// but differs, and 42 clears both bits. The mask 0x06 covers the invalid and the differs bit.
TEST_F(ParamControlTest, ValidationMarksInvalidAndChangedValues) {
  Open();
  VARIANT_BOOL valid = VARIANT_TRUE;
  SetText(IDC_Number, L"150");
  ASSERT_EQ(S_OK, control_->ValidateUpdateStatus(kNumber, &valid));
  EXPECT_EQ(VARIANT_FALSE, valid);
  EXPECT_EQ(QXFDT_PS_INVALID | QXFDT_PS_DIFFERS, Status(kNumber) & 0x06);
  SetText(IDC_Number, L"50");
  // Validation by id and by index updates the status bits as well, just as ValidateUpdateStatus
  // does.
  ASSERT_EQ(S_OK, control_->ValidateValueByID(kNumber, &valid));
  EXPECT_EQ(VARIANT_TRUE, valid);
  EXPECT_EQ(QXFDT_PS_DIFFERS, Status(kNumber) & 0x06);
  SetText(IDC_Number, L"42");
  ASSERT_EQ(S_OK, control_->ValidateValueByIndex(Index(kNumber), &valid));
  EXPECT_EQ(0u, Status(kNumber) & 0x06);
  // A text that does not read marks the entry invalid and still answers S_OK.
  SetText(IDC_Number, L"abc");
  ASSERT_EQ(S_OK, control_->ValidateUpdateStatus(kNumber, &valid));
  EXPECT_EQ(VARIANT_FALSE, valid);
  EXPECT_TRUE(Status(kNumber) & QXFDT_PS_INVALID);
  // Hidden: nothing is checked.
  control_->SetParameterStatusByID(kText, QXFDT_PS_HIDDEN | QXFDT_PS_WRITABLE);
  // Preset to true, so that the false below proves that the call wrote its answer even for an
  // entry it does not check.
  valid = VARIANT_TRUE;
  EXPECT_EQ(S_OK, control_->ValidateUpdateStatus(kText, &valid));
  EXPECT_EQ(VARIANT_FALSE, valid);
  EXPECT_EQ(E_INVALIDARG, control_->ValidateUpdateStatus(999, &valid));
  // A missing result pointer answers E_FAIL here, but E_POINTER from the typed validation further
  // down. Callers that compare codes must keep the two apart.
  EXPECT_EQ(E_FAIL, control_->ValidateUpdateStatus(kNumber, nullptr));
  // The typed validations check the entry's type first.
  valid = VARIANT_TRUE;
  // A number is no enumeration, and an enumeration is no bit enumeration. A wrong type is an error
  // that also sets the result to false.
  EXPECT_EQ(E_INVALIDARG, control_->ValidateEnumParamByIndex(Index(kNumber), &valid));
  EXPECT_EQ(VARIANT_FALSE, valid);
  EXPECT_EQ(E_INVALIDARG, control_->ValidateBitEnumParamByIndex(Index(kEnum), &valid));
  EXPECT_EQ(E_INVALIDARG, control_->ValidateValueByIndex(99, &valid));
  EXPECT_EQ(E_POINTER, control_->ValidateEnumParamByIndex(Index(kEnum), nullptr));
  EXPECT_EQ(S_OK, control_->ValidateEnumParamByIndex(Index(kEnum), &valid));
  EXPECT_EQ(VARIANT_TRUE, valid);
  EXPECT_EQ(S_OK, control_->ValidateBitEnumParamByIndex(Index(kBitsEdit), &valid));
  EXPECT_EQ(VARIANT_TRUE, valid);
}

// The return value reads the other way round from what one may expect: S_OK means that nothing
// invalid was found, E_FAIL that an invalid item was found and selected.
TEST_F(ParamControlTest, SelectInvalidParamFocusesTheFirstInvalidItem) {
  Open();
  EXPECT_EQ(S_OK, control_->SelectInvalidParam());
  SetText(IDC_Float, L"x");
  VARIANT_BOOL valid = VARIANT_TRUE;
  // SelectInvalidParam goes by the statuses the entries already hold, so the text must be
  // validated first to leave its invalid mark.
  ASSERT_EQ(S_OK, control_->ValidateUpdateStatus(kFloat, &valid));
  EXPECT_EQ(E_FAIL, control_->SelectInvalidParam());
  // The focus is waited for with messages pumped, not checked at once.
  EXPECT_TRUE(uitest::PumpUntil([&] { return GetFocus() == Item(IDC_Float); }, 2000));
  DWORD dwStart = 9, dwEnd = 0;
  SendMessageW(Item(IDC_Float), EM_GETSEL, reinterpret_cast<WPARAM>(&dwStart), reinterpret_cast<LPARAM>(&dwEnd));
  // The selection from 0 to 1 covers the whole text of one character. Starting dwStart at 9 proves
  // that the 0 was written.
  EXPECT_EQ(0u, dwStart);
  EXPECT_EQ(1u, dwEnd);
  // An invalid entry that is hidden or not writable is not selected.
  control_->SetParameterStatusByID(kFloat, QXFDT_PS_INVALID);
  EXPECT_EQ(S_OK, control_->SelectInvalidParam());
}

TEST_F(ParamControlTest, OfflineDialogWritesToTheDataSetAndNeverToTheDevice) {
  Open(QXFDT_DT_OFFLINE);
  SetText(IDC_Number, L"55");
  // In an offline dialog the request to write to the device is carried out on the data set and
  // still answers S_OK.
  EXPECT_EQ(S_OK, control_->WriteParamToDevice(kNumber));
  EXPECT_TRUE(handler_->deviceWrites.empty());
  EXPECT_TRUE(IsVariantEqual(CComVariant(55u), handler_->params[kNumber].value));
  // The shown and the stored value are both 55 now, so the differs mark is gone.
  EXPECT_EQ(0u, Status(kNumber) & QXFDT_PS_DIFFERS);
  // Invalid: nothing is written.
  SetText(IDC_Number, L"500");
  // 500 lies above the limit of 100. S_FALSE tells the caller that nothing was written, without
  // being a failure code.
  EXPECT_EQ(S_FALSE, control_->SetParamToDataSet(kNumber));
  EXPECT_TRUE(IsVariantEqual(CComVariant(55u), handler_->params[kNumber].value));
  // A text that does not read is never written.
  SetText(IDC_BitsEdit, L"A | Bogus");
  // One unknown name spoils the whole text: the stored 5 stays and no part of the entry is taken
  // over.
  EXPECT_EQ(S_FALSE, control_->SetParamToDataSet(kBitsEdit));
  EXPECT_TRUE(IsVariantEqual(CComVariant(5u), handler_->params[kBitsEdit].value));
  // Read-only in the DTM, or hidden here: nothing.
  handler_->params[kText].status = 0;
  // The status was changed in the fake handler alone and the control was not told. The refusal
  // shows that the DTM's own status counts at the time of the write.
  SetText(IDC_Text, L"new");
  EXPECT_EQ(S_FALSE, control_->SetParamToDataSet(kText));
  // Writable again in the DTM, so that the next refusal is due to the hidden entry alone.
  handler_->params[kText].status = QXFDT_PS_WRITABLE;
  control_->SetParameterStatusByID(kText, QXFDT_PS_HIDDEN | QXFDT_PS_WRITABLE);
  EXPECT_EQ(S_FALSE, control_->SetParamToDataSet(kText));
  EXPECT_TRUE(IsVariantEqual(CComVariant(L"hello"), handler_->params[kText].value));
  EXPECT_EQ(E_INVALIDARG, control_->SetParamToDataSet(999));
  EXPECT_TRUE(handler_->deviceWrites.empty());
}

TEST_F(ParamControlTest, OnlineDialogWritesToTheDeviceAndTheCache) {
  // Opening an online dialog reads missing device values, so tests that count reads or writes must
  // allow for what Open does.
  Open(QXFDT_DT_ONLINE);
  // The device value was not known: it was read from the device.
  EXPECT_EQ(std::vector<DWORD>{kDevice}, handler_->deviceReads);
  EXPECT_EQ(L"9", Text(IDC_Device));
  AsOperator();
  // The state must be online before EnableParamDisplays runs. Otherwise the device parameter would
  // be protected and the write below refused.
  control_->m_dwAxStatus = QXFDT_AX_ONLINE;
  ASSERT_EQ(S_OK, control_->EnableParamDisplays(TRUE));
  SetText(IDC_Device, L"12");
  VARIANT_BOOL valid = VARIANT_FALSE;
  ASSERT_EQ(S_OK, control_->ValidateUpdateStatus(kDevice, &valid));
  EXPECT_TRUE(Status(kDevice) & QXFDT_PS_DIFFERS);  // differs from the device's 9
  EXPECT_EQ(S_OK, control_->WriteParamToDevice(kDevice));
  ASSERT_EQ(1u, handler_->deviceWrites.size());
  EXPECT_EQ(static_cast<DWORD>(kDevice), handler_->deviceWrites[0].first);
  EXPECT_TRUE(IsVariantEqual(CComVariant(12u), handler_->deviceWrites[0].second));
  EXPECT_TRUE(IsVariantEqual(CComVariant(5u), handler_->params[kDevice].value));  // data set untouched
  SetText(IDC_Device, L"13");
  // The cache write changes the handler's online value; the device write above was recorded
  // separately.
  EXPECT_EQ(S_OK, control_->SetParamToDataSetCache(kDevice));
  EXPECT_TRUE(IsVariantEqual(CComVariant(13u), handler_->params[kDevice].online));
  // An online value that arrives is shown.
  handler_->params[kDevice].online = CComVariant(21u);
  // The handler and the message both carry 21, so this does not tell which of the two the item
  // takes its value from.
  ASSERT_EQ(S_OK, control_->ActiveXMessage(CComVariant(QXFDT_AXMSG_ONLINE_VALUE, VT_UI4),
                                           Addressed(kDevice, CComVariant(21u))));
  EXPECT_EQ(L"21", Text(IDC_Device));
}

// S_FALSE covers two outcomes, a write that was never tried and one that the device did not
// confirm. The attempted field tells them apart.
struct DeviceWriteCase {
  const char* name;
  const wchar_t* text;
  DWORD entryStatus;   // the page's status of the entry
  DWORD dtmStatus;     // the DTM's status of the parameter
  VARIANT_BOOL success;  // what the device write reports
  bool handler;
  HRESULT expected;
  bool attempted;      // the device was asked to write
};

// A write needs the entry shown and writable on the page, the parameter writable in the DTM and a
// value within its range. If one of these is missing, the answer is S_FALSE and the device is not
// asked.
TEST_F(ParamControlTest, DeviceWritesInAnOnlineDialogWriteOnlyWhatMayAndCanBeWritten) {
  const DWORD W = QXFDT_PS_WRITABLE;
  const DeviceWriteCase cases[] = {
      {"written", L"12", W, W, VARIANT_TRUE, true, S_OK, true},
      // A hidden entry is not even read: its unreadable text fails nothing.
      {"hidden", L"abc", W | QXFDT_PS_HIDDEN, W, VARIANT_TRUE, true, S_FALSE, false},
      {"read-only here", L"12", 0, W, VARIANT_TRUE, true, S_FALSE, false},
      {"read-only in the DTM", L"12", W, 0, VARIANT_TRUE, true, S_FALSE, false},
      {"invalid", L"500", W, W, VARIANT_TRUE, true, S_FALSE, false},
      {"device reports no success", L"12", W, W, VARIANT_FALSE, true, S_FALSE, true},
      {"no handler", L"12", W, W, VARIANT_TRUE, false, E_POINTER, false},
  };
  Open(QXFDT_DT_ONLINE);
  AsOperator();
  control_->m_dwAxStatus = QXFDT_AX_ONLINE;
  ASSERT_EQ(S_OK, control_->EnableParamDisplays(TRUE));
  // Keeps a reference, so that the row without a handler can empty the control's pointer and it
  // can be put back.
  CComPtr<IqxFdtParameterHandler4> spHandler = control_->m_spParamHandler;
  for (const DeviceWriteCase& c : cases) {
    control_->m_spParamHandler = c.handler ? spHandler : nullptr;
    // Emptied per row, because attempted is judged by whether this list has gained an entry.
    handler_->deviceWrites.clear();
    handler_->writeSuccess = c.success;
    // The two statuses are set by separate ways: the DTM's directly in the fake, the page's
    // through the control. A row can therefore refuse on one side alone.
    handler_->params[kNumber].status = c.dtmStatus;
    control_->SetParameterStatusByID(kNumber, c.entryStatus);
    SetText(IDC_Number, c.text);
    EXPECT_EQ(c.expected, control_->WriteParamToDevice(kNumber)) << c.name;
    EXPECT_EQ(c.attempted, !handler_->deviceWrites.empty()) << c.name;
  }
  // The last row left the pointer empty. It is restored so that the unknown id below is refused
  // for itself and not for a missing handler.
  control_->m_spParamHandler = spHandler;
  EXPECT_TRUE(IsVariantEqual(CComVariant(42u), handler_->params[kNumber].value));  // the data set untouched
  EXPECT_EQ(E_INVALIDARG, control_->WriteParamToDevice(999));
}

// Changes the stored value first and then sends the message, as the handler and the message must
// agree on the new value.
TEST_F(ParamControlTest, DataSetChangesReachEveryItemOfTheParameter) {
  Open(QXFDT_DT_OFFLINE);
  handler_->params[kEnum].value = CComVariant(BYTE(3));
  ASSERT_EQ(S_OK, control_->ActiveXMessage(CComVariant(QXFDT_AXMSG_VALUE_CHANGED, VT_UI4),
                                           Addressed(kEnum, CComVariant(BYTE(3)))));
  EXPECT_EQ(L"High", Text(IDC_EnumStatic));
  // Combo box positions count from 0, so value 3, shown as High, is the third choice at position
  // 2.
  EXPECT_EQ(2, SendMessageW(Item(IDC_EnumCombo), CB_GETCURSEL, 0, 0));
  // An online value in an offline dialog is not shown.
  handler_->params[kDevice].online = CComVariant(77u);
  ASSERT_EQ(S_OK, control_->ActiveXMessage(CComVariant(QXFDT_AXMSG_ONLINE_VALUE, VT_UI4),
                                           Addressed(kDevice, CComVariant(77u))));
  // The item keeps the data-set value 5 although 77 has arrived.
  EXPECT_EQ(L"5", Text(IDC_Device));
}

// The two items of kEnum are made to differ in their flags. A reload must still bring both to the
// same value, or one parameter would show two values on one page.
TEST_F(ParamControlTest, AReloadThatOneItemTakesShowsTheParameterInEveryItem) {
  Open(QXFDT_DT_MIXED);
  // A device parameter whose first item shows the data set in a mixed dialog.
  handler_->params[kEnum].kind = 1;
  // Set on the first entry alone; the entry of the combo box keeps its flags.
  control_->m_vecParInfo[Index(kEnum)].m_dwFlags = QXFDT_PF_DATASET_IN_MIXED;
  handler_->params[kEnum].value = CComVariant(BYTE(3));
  handler_->params[kEnum].status = QXFDT_PS_WRITABLE | QXFDT_PS_DIFFERS;
  ASSERT_EQ(S_OK, control_->GetParamFromDataSet(kEnum));
  EXPECT_EQ(L"High", Text(IDC_EnumStatic));
  EXPECT_EQ(2, SendMessageW(Item(IDC_EnumCombo), CB_GETCURSEL, 0, 0));
  // The DTM reports writable and differs, but just the writable bit is expected here after the
  // reload.
  EXPECT_EQ(QXFDT_PS_WRITABLE, control_->m_vecParInfo[Index(kEnum) + 1].m_dwStatus & 0x0F);
}

// An explicit read goes to the device even in an offline dialog and fills the online value with 9.
TEST_F(ParamControlTest, DeviceReadsReportTheirOutcome) {
  Open(QXFDT_DT_OFFLINE);
  EXPECT_TRUE(handler_->deviceReads.empty());  // an offline dialog shows the data set
  EXPECT_EQ(S_OK, control_->ReadParamFromDevice(kDevice));
  EXPECT_TRUE(IsVariantEqual(CComVariant(9u), handler_->params[kDevice].online));
  handler_->readSuccess = VARIANT_FALSE;
  // A read that the device does not confirm is a failure, unlike an unconfirmed write, which
  // answers S_FALSE.
  EXPECT_EQ(E_FAIL, control_->ReadParamFromDevice(kDevice));
  EXPECT_EQ(E_INVALIDARG, control_->ReadParamFromDevice(999));
}

// One answer of the handler to a started request, with the result and the report texts that must
// follow from it.
struct FireCase {
  const char* name;
  HRESULT started;
  HRESULT expected;
  const wchar_t* readReport;
  const wchar_t* writeReport;
};

// An empty BSTR may be a null pointer, which std::wstring must not be given; it is turned into an
// empty text of length 0.
std::wstring Report(const CParamTestControl& control) {
  return std::wstring(control.m_bsLastReport.m_str ? control.m_bsLastReport.m_str : L"",
                      control.m_bsLastReport.Length());
}

// Goes through the refusals in the order in which they can be provoked: no handler, no parameters,
// no map, then the handler's own answers. The report texts are compared character for character.
TEST_F(ParamControlTest, StartedDeviceRequestsAnswerWhatTheHandlerAnswers) {
  ATL::CComObject<CParamTestControl>* bare = nullptr;
  ASSERT_EQ(S_OK, ATL::CComObject<CParamTestControl>::CreateInstance(&bare));
  // A created object starts with a count of zero. This reference keeps the control, which is never
  // opened, alive until the Release below.
  bare->AddRef();
  EXPECT_EQ(E_POINTER, bare->FireReadDeviceParameter(0));
  EXPECT_EQ(L" Could not retrieve private interface of dtm!", Report(*bare));
  EXPECT_EQ(E_POINTER, bare->FireWriteDeviceParameter(0));
  // A map without entries, and no map at all.
  bare->m_spParamHandler = static_cast<IqxFdtParameterHandler4*>(handler_.p);
  const DWORD dwCount = bare->m_dwParamCount;
  // The map itself stays filled, so a count of zero is told apart from a missing map: S_FALSE
  // here, E_UNEXPECTED once the vector is empty.
  bare->m_dwParamCount = 0;
  EXPECT_EQ(S_FALSE, bare->FireReadDeviceParameter(0));
  EXPECT_EQ(L"No Parameter in Paramter Map!", Report(*bare));
  EXPECT_EQ(S_FALSE, bare->FireWriteDeviceParameter(0));
  EXPECT_EQ(L"No Parameter Map in Parameter Map!", Report(*bare));
  bare->m_dwParamCount = dwCount;
  std::vector<CActXParInfo> map;
  // The swap takes the entries out without copying them, and a second swap puts them back before
  // the control is released.
  map.swap(bare->m_vecParInfo);
  bare->m_dwParamCount = 0;
  EXPECT_EQ(E_UNEXPECTED, bare->FireReadDeviceParameter(0));
  EXPECT_EQ(L"No Parameter Map available!", Report(*bare));
  EXPECT_EQ(E_UNEXPECTED, bare->FireWriteDeviceParameter(0));
  EXPECT_EQ(L"No Parameter Map available!", Report(*bare));
  map.swap(bare->m_vecParInfo);
  bare->m_dwParamCount = dwCount;
  // None of the refusals got as far as the handler. This is checked before Open, since opening an
  // online dialog reads the device itself.
  EXPECT_TRUE(handler_->deviceReads.empty());
  EXPECT_TRUE(handler_->deviceWrites.empty());
  bare->Release();
  Open(QXFDT_DT_ONLINE);
  const FireCase cases[] = {
      {"accepted", S_OK, S_OK, L"", L""},
      {"refused", S_FALSE, S_FALSE, L"ReadDeviceParameter failed (hRes = 00000001)!",
       L"WriteDeviceParameter failed (hRes = 00000001)!"},
      {"failed", E_FAIL, E_FAIL, L"ReadDeviceParameter failed (hRes = 80004005)!",
       L"WriteDeviceParameter failed (hRes = 80004005)!"},
  };
  for (const FireCase& c : cases) {
    handler_->startedResult = c.started;
    // Emptied before each request, because an accepted one is expected to leave no report and an
    // older text would hide that.
    control_->m_bsLastReport.Empty();
    // The handler's answer is passed on unchanged. S_FALSE counts as a refusal and is reported
    // like a failure, with the code in eight hex digits.
    EXPECT_EQ(c.expected, control_->FireReadDeviceParameter(Index(kDevice))) << c.name;
    EXPECT_EQ(c.readReport, Report(*control_)) << c.name;
    control_->m_bsLastReport.Empty();
    EXPECT_EQ(c.expected, control_->FireWriteDeviceParameter(Index(kDevice))) << c.name;
    EXPECT_EQ(c.writeReport, Report(*control_)) << c.name;
  }
  // The count is the first index past the map.
  EXPECT_EQ(E_INVALIDARG, control_->FireReadDeviceParameter(control_->m_dwParamCount));
}

TEST_F(ParamControlTest, StartedWriteOfAValueThatDoesNotReadWritesNothing) {
  Open(QXFDT_DT_ONLINE);
  handler_->deviceWrites.clear();
  // Position -1 clears the selection of the list box, so there is no value to read.
  SendMessageW(Item(IDC_EnumList), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(S_FALSE, control_->FireWriteDeviceParameter(Index(kEnumList)));
  EXPECT_EQ(std::wstring(L"ReadParameterDisplayByID failed (hRes = 00000001)!"),
            std::wstring(control_->m_bsLastReport.m_str));
  SetText(IDC_Number, L"abc");
  // An unreadable text gives a failure code, whereas the missing selection above gave S_FALSE. In
  // both cases the device is not asked.
  EXPECT_TRUE(FAILED(control_->FireWriteDeviceParameter(Index(kNumber))));
  EXPECT_TRUE(handler_->deviceWrites.empty());
  // A value that reads is written.
  SendMessageW(Item(IDC_EnumList), LB_SETCURSEL, 0, 0);
  EXPECT_EQ(S_OK, control_->FireWriteDeviceParameter(Index(kEnumList)));
  ASSERT_EQ(1u, handler_->deviceWrites.size());
  // The first choice of the list stands for the value 1, so what is written is the enumeration
  // value and not the position 0.
  EXPECT_TRUE(IsVariantEqual(CComVariant(BYTE(1)), handler_->deviceWrites[0].second));
}

TEST_F(ParamControlTest, DataSetReloadNeedsTheInformationInterface) {
  Open();
  // The handler itself is still there; it just no longer offers its information interface.
  handler_->m_bInfo = false;
  EXPECT_EQ(E_FAIL, control_->GetParamFromDataSet(kNumber));
}

}  // namespace
}  // namespace qxparamtest

namespace qxparamtest {
namespace {

TEST_F(ParamControlTest, ThinAccessAnswersTheHandlerOrTheCheckedError) {
  Open();
  CComVariant vMin, vMax, vValue;
  ASSERT_EQ(S_OK, control_->GetParamRanges(kNumber, &vMin, &vMax));
  EXPECT_TRUE(IsVariantEqual(CComVariant(100u), vMax));
  // A missing result pointer is refused with E_POINTER, here and in the type and online-value
  // calls below.
  EXPECT_EQ(E_POINTER, control_->GetParamRanges(kNumber, &vMin, nullptr));
  VARTYPE vt = VT_EMPTY;
  ASSERT_EQ(S_OK, control_->GetParamType(kBytes, &vt));
  EXPECT_EQ(VT_ARRAY | VT_UI1, vt);
  EXPECT_EQ(E_POINTER, control_->GetParamType(kBytes, nullptr));
  // An empty variant is refused before it can replace the stored number.
  EXPECT_EQ(E_INVALIDARG, control_->SetParamValue(kNumber, CComVariant()));
  ASSERT_EQ(S_OK, control_->SetParamValue(kNumber, CComVariant(8u)));
  EXPECT_TRUE(IsVariantEqual(CComVariant(8u), handler_->params[kNumber].value));
  handler_->params[kDevice].online = CComVariant(4u);
  ASSERT_EQ(S_OK, control_->GetOnlineParamValue(kDevice, &vValue));
  EXPECT_TRUE(IsVariantEqual(CComVariant(4u), vValue));
  EXPECT_EQ(E_POINTER, control_->GetOnlineParamValue(kDevice, nullptr));
  EXPECT_TRUE(control_->IsAddressEqual(CComVariant(3u), CComVariant(3u)));
  EXPECT_FALSE(control_->IsAddressEqual(CComVariant(3u), CComVariant(4u)));
  EXPECT_EQ(S_OK, control_->SetDirty(TRUE));
  EXPECT_TRUE(control_->m_bDirty);
  EXPECT_EQ(-1, control_->GetParamIndex(999));
  // The id of the end mark is not found as a parameter either, so a search cannot return an index
  // past the real entries.
  EXPECT_EQ(-1, control_->GetParamIndex(QXFDT_PARID_END));
  EXPECT_EQ(E_INVALIDARG, control_->GetParamInfo(control_->m_dwParamCount));
  // Without the handler's information interface nothing is shown or asked.
  handler_->m_bInfo = false;
  EXPECT_FALSE(SUCCEEDED(control_->GetOnlineParamValue(kDevice, &vValue)));
  EXPECT_EQ(E_POINTER, control_->InitDisplayFromDataSet(0));
  // The call answers S_OK even though it does nothing, so a caller cannot tell from the result
  // that the page was left editable.
  EXPECT_EQ(S_OK, control_->EnableParamDisplays(FALSE));
  EXPECT_TRUE(control_->m_bEditable);  // nothing changed
}

}  // namespace
}  // namespace qxparamtest

namespace qxparamtest {
namespace {

// Two parameters of the test control moved into a parameter-group display.
class GroupedParamTest : public ParamControlTest {
 protected:
  // An id that none of the control's own items uses.
  static constexpr int kGroupID = 1050;
  // The order matters: the page must exist to host the group display, and the display must be
  // hosted before the entries are pointed at it.
  void OpenGrouped() {
    Open();
    ASSERT_EQ(S_OK, ATL::CComObject<CFakeGroupDisplay>::CreateInstance(&group_));
    group_->AddRef();
    ASSERT_NE(nullptr, HostGroupDisplay(page_, kGroupID, group_));
    // Changes the control's own entries and not the static map they came from, so other tests keep
    // their items.
    for (DWORD id : {kText, kPressure}) control_->m_vecParInfo[Index(id)].m_nCtrlID = kGroupID;
  }
  void TearDown() override {
    // The page goes first, while the display it hosts is still alive. The pointer is null if the
    // display was never created.
    ParamControlTest::TearDown();
    if (group_) group_->Release();
  }
  // Holds the one reference taken in OpenGrouped and given back in TearDown.
  ATL::CComObject<CFakeGroupDisplay>* group_ = nullptr;
};

TEST_F(GroupedParamTest, AGroupDisplayShowsMarksAndReadsItsParameters) {
  OpenGrouped();
  ASSERT_TRUE(control_->IsParamGroup(kGroupID));
  // The entry's control id now names the group, so value, status and reading all go through the
  // group display instead of a dialog item.
  ASSERT_EQ(S_OK, control_->DisplayParameterByID(kText, CComVariant(L"grouped")));
  EXPECT_TRUE(IsVariantEqual(CComVariant(L"grouped"), group_->shown[kText]));
  EXPECT_EQ(L"hello", Text(IDC_Text));  // the old item is no longer the entry's
  ASSERT_EQ(S_OK, control_->SetParameterStatusByID(kText, QXFDT_PS_WRITABLE | QXFDT_PS_DIFFERS));
  EXPECT_EQ(QXFDT_PS_WRITABLE | QXFDT_PS_DIFFERS, group_->statuses[kText]);
  HRESULT hr = E_UNEXPECTED;
  EXPECT_TRUE(IsVariantEqual(CComVariant(L"grouped"), Read(kText, &hr)));
  EXPECT_EQ(S_OK, hr);
  // A display that fails: the status is kept all the same, a read reads nothing.
  group_->result = E_FAIL;
  // Setting a status hides the display's failure from the caller, but showing a value passes it
  // on, as the last check here demands.
  EXPECT_EQ(S_OK, control_->SetParameterStatusByID(kText, QXFDT_PS_INVALID | QXFDT_PS_WRITABLE));
  EXPECT_EQ(QXFDT_PS_INVALID | QXFDT_PS_WRITABLE, Status(kText) & 0x0F);
  Read(kText, &hr);
  EXPECT_EQ(S_FALSE, hr);
  EXPECT_EQ(E_FAIL, control_->DisplayParameterByID(kText, CComVariant(L"x")));
}

// One row: what the display answers to the selection, and what SelectInvalidParam must make of it.
struct SelectCase {
  const char* name;
  HRESULT result;
  VARIANT_BOOL success;
  HRESULT expected;
};

TEST_F(GroupedParamTest, AGroupedEntrysMarkerIsRedrawnWithItsStatus) {
  OpenGrouped();
  // Refers into the vector, so it sees the changes made below; it holds as long as no entries are
  // added or removed.
  const CActXParInfo& number = control_->m_vecParInfo[Index(kNumber)];
  ASSERT_NE(nullptr, number.m_hMarkerWnd);
  control_->m_vecParInfo[Index(kNumber)].m_nCtrlID = kGroupID;
  // Lets pending drawing finish while the marker is still empty, so the exclamation mark seen
  // later comes from the new status.
  uitest::Pump();
  ASSERT_EQ(L"", uitest::TextOf(number.m_hMarkerWnd));
  ASSERT_EQ(S_OK, control_->SetParameterStatusByID(kNumber, QXFDT_PS_INVALID | QXFDT_PS_WRITABLE));
  EXPECT_EQ(QXFDT_PS_INVALID | QXFDT_PS_WRITABLE, group_->statuses[kNumber]);
  // The marker takes its text when it is drawn.
  EXPECT_TRUE(uitest::PumpUntil([&] { return uitest::TextOf(number.m_hMarkerWnd) == L"!"; }, 2000));
}

// The meaning of the result is kept for groups: E_FAIL for an item that was selected, S_OK if the
// group does not show it. A failure of the display is returned as it is.
TEST_F(GroupedParamTest, AnInvalidParameterOfAGroupIsSelectedThere) {
  OpenGrouped();
  const SelectCase cases[] = {
      {"selected", S_OK, VARIANT_TRUE, E_FAIL},
      {"not shown there", S_OK, VARIANT_FALSE, S_OK},
      {"display fails", E_ACCESSDENIED, VARIANT_TRUE, E_ACCESSDENIED},
  };
  for (const SelectCase& c : cases) {
    // The display works while the status is set; the result of the row then applies to the
    // selection alone.
    group_->result = S_OK;
    control_->SetParameterStatusByID(kPressure, QXFDT_PS_INVALID | QXFDT_PS_WRITABLE);
    group_->result = c.result;
    group_->selectSuccess = c.success;
    group_->selected.clear();
    EXPECT_EQ(c.expected, control_->SelectInvalidParam()) << c.name;
    // A failed display has recorded no selection, while one that succeeds was asked even if it
    // reports that the parameter is not shown.
    EXPECT_EQ(SUCCEEDED(c.result) ? std::vector<DWORD>{kPressure} : std::vector<DWORD>{}, group_->selected)
        << c.name;
  }
}

TEST_F(GroupedParamTest, AGroupDisplayIsTranslatedOncePerFilling) {
  OpenGrouped();
  // Zero starts a new filling. The control remembers the last group it met, so the second entry
  // with the same group id adds no translation and the count stays at 1.
  control_->m_nLastGroupCtrlID = 0;
  for (DWORD id : {kText, kPressure}) EXPECT_EQ(S_OK, control_->InitParamDisplay(Index(id)));
  EXPECT_EQ(1, group_->translations);
  // Forgetting the group makes the next entry translate it again, which brings the count to 2.
  control_->m_nLastGroupCtrlID = 0;
  EXPECT_EQ(S_OK, control_->InitParamDisplay(Index(kPressure)));
  EXPECT_EQ(2, group_->translations);
}

}  // namespace
}  // namespace qxparamtest
