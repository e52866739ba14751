// Showing parameter values in every kind of dialog item and reading them
// back into the parameter's type.
#include <cmath>
#include <limits>

#include "param_test_support.h"

namespace qxparamtest {
namespace {

// One item of each window class is asked in its own way: edits and statics by text, the combo box
// and lists by selection, check boxes by check state, the progress bar by position.
TEST_F(ParamControlTest, OpeningShowsEveryParameterFromTheDataSet) {
  Open();
  EXPECT_EQ(L"42", Text(IDC_Number));
  EXPECT_EQ(L"mbar", Text(IDC_NumberUnit));
  EXPECT_EQ(L"LowLow", Text(IDC_EnumStatic));
  // Selections are zero-based, so 1 is the second of three entries. It is the same parameter that
  // the static above shows as "LowLow", since one parameter can have several items.
  EXPECT_EQ(1, SendMessageW(Item(IDC_EnumCombo), CB_GETCURSEL, 0, 0));
  EXPECT_EQ(3, SendMessageW(Item(IDC_EnumCombo), CB_GETCOUNT, 0, 0));
  // A has the value 1, B 4 and AB 5. The value 5 therefore shows all three names, because the bits
  // of each are contained in it.
  EXPECT_EQ(L"A | B | AB", Text(IDC_BitsStatic));
  EXPECT_EQ(L"A | B | AB", Text(IDC_BitsEdit));
  // The list of a bit enumeration leaves out the entry without bits.
  EXPECT_EQ(3, SendMessageW(Item(IDC_BitsList), LB_GETCOUNT, 0, 0));
  // LB_GETSELCOUNT answers LB_ERR for a single-selection list, so 3 also proves that the list
  // takes multiple selections.
  EXPECT_EQ(3, SendMessageW(Item(IDC_BitsList), LB_GETSELCOUNT, 0, 0));
  EXPECT_EQ(L"3.14", Text(IDC_Float));
  EXPECT_EQ(L"2.500", Text(IDC_Double));
  EXPECT_EQ(L"hello", Text(IDC_Text));
  // Each byte becomes two hex digits and a blank, the last byte included, so the trailing blank
  // belongs to the expected text.
  EXPECT_EQ(L"01 AB ", Text(IDC_Bytes));
  EXPECT_EQ(BST_CHECKED, SendMessageW(Item(IDC_Flag), BM_GETCHECK, 0, 0));
  EXPECT_EQ(BST_CHECKED, SendMessageW(Item(IDC_FlagByte), BM_GETCHECK, 0, 0));
  EXPECT_EQ(40, SendMessageW(Item(IDC_Level), PBM_GETPOS, 0, 0));
  EXPECT_EQ(L"7", Text(IDC_Pressure));
  EXPECT_EQ(L"bar", Text(IDC_PressureUnit));  // the unit parameter's enumeration name
  // This entry shows the enumeration's number and not its name; the read test below gets it back
  // as a plain int.
  EXPECT_EQ(L"3", Text(IDC_EnumScanned));
  EXPECT_EQ(2, SendMessageW(Item(IDC_EnumList), LB_GETCURSEL, 0, 0));
}

// Parameter id and item id are kept apart because a parameter such as kEnum is displayed in more
// than one item, and a row checks just one of them.
struct DisplayCase {
  const char* name;
  DWORD id;
  int item;
  CComVariant value;
  const wchar_t* text;
};

TEST_F(ParamControlTest, ValuesAreShownAsTexts) {
  Open();
  // A bit value shows every name whose bits are all set in it: 5 gives A (1), B (4) and AB (5),
  // while 4 lacks bit 1 and gives only B. Zero, an empty byte array and an empty variant all show
  // as empty text. The last row proves that a percent sign in a value is data and is not taken as
  // a format.
  const DisplayCase cases[] = {
      {"enumeration without entry", kEnum, IDC_EnumStatic, CComVariant(BYTE(9)), L"<Out of Range>"},
      {"enumeration", kEnum, IDC_EnumStatic, CComVariant(BYTE(1)), L"Low"},
      {"bit enumeration 0", kBitsStatic, IDC_BitsStatic, CComVariant(0u), L""},
      {"bit enumeration 5", kBitsStatic, IDC_BitsStatic, CComVariant(5u), L"A | B | AB"},
      {"bit enumeration 4", kBitsEdit, IDC_BitsEdit, CComVariant(4u), L"B"},
      {"bytes", kBytes, IDC_Bytes, Bytes({0x01, 0xAB}), L"01 AB "},
      {"no bytes", kBytes, IDC_Bytes, Bytes({}), L""},
      {"empty", kNumber, IDC_Number, CComVariant(), L""},
      {"number", kNumber, IDC_Number, CComVariant(7u), L"7"},
      {"float", kFloat, IDC_Float, CComVariant(1.5f), L"1.50"},
      {"text", kText, IDC_Text, CComVariant(L"a%sb"), L"a%sb"},
  };
  // The rows share one open page, so each display must fully replace the text left by the row
  // before it.
  for (const DisplayCase& c : cases) {
    EXPECT_EQ(S_OK, control_->DisplayParameterByID(c.id, c.value)) << c.name;
    EXPECT_EQ(std::wstring(c.text), Text(c.item)) << c.name;
  }
  // A value without entry also takes the combo box's selection away.
  ASSERT_EQ(S_OK, control_->DisplayParameterByID(kEnum, CComVariant(BYTE(9))));
  EXPECT_EQ(-1, SendMessageW(Item(IDC_EnumCombo), CB_GETCURSEL, 0, 0));
  // An id outside the map shows nothing and is no failure.
  EXPECT_EQ(S_OK, control_->DisplayParameterByID(999, CComVariant(1u)));
}

// The format belongs to the entry and the value to the call, so a row can pair a format with a
// value of a different kind.
struct FormatCase {
  const char* format;
  DWORD id;
  int item;
  CComVariant value;
  const wchar_t* text;  // null: the item keeps its text
};

TEST_F(ParamControlTest, AFormatIsAppliedOnlyToAValueOfItsKind) {
  Open();
  // A format is refused when printf would fetch something other than the one value passed: "%s"
  // would take the number 7 for a pointer, "%u %u" and "%*u" need a second argument, and "%n"
  // writes through a pointer. The length counts too, so "%ld" is refused for an int although both
  // have 32 bits on Windows. A format without any field is accepted and shown as it stands. 2.25
  // is exact in binary and lies midway between 2.2 and 2.3; the tie goes to the even digit, 2.2.
  const FormatCase cases[] = {
      {"%x", kNumber, IDC_Number, CComVariant(255u), L"ff"},
      {"Value %u%%", kNumber, IDC_Number, CComVariant(7u), L"Value 7%"},
      {"%hd", kNumber, IDC_Number, CComVariant(short(-3)), L"-3"},
      {"no field", kNumber, IDC_Number, CComVariant(7u), L"no field"},
      {"%s", kNumber, IDC_Number, CComVariant(7u), nullptr},
      {"%f", kNumber, IDC_Number, CComVariant(7), nullptr},
      {"%ld", kNumber, IDC_Number, CComVariant(7), nullptr},
      {"%u %u", kNumber, IDC_Number, CComVariant(7u), nullptr},
      {"%*u", kNumber, IDC_Number, CComVariant(7u), nullptr},
      {"%n", kNumber, IDC_Number, CComVariant(7u), nullptr},
      {"%", kNumber, IDC_Number, CComVariant(7u), nullptr},
      {"%.1f", kDouble, IDC_Double, CComVariant(2.25), L"2.2"},
      {"%5.1lf", kDouble, IDC_Double, CComVariant(2.5), L"  2.5"},
      {"%d", kDouble, IDC_Double, CComVariant(2.5), nullptr},
      {"%Lf", kDouble, IDC_Double, CComVariant(2.5), nullptr},
      {"%u", kFloat, IDC_Float, CComVariant(1.5f), nullptr},
      {"[%s]", kText, IDC_Text, CComVariant(L"a"), L"[a]"},
      {"%ls", kText, IDC_Text, CComVariant(L"a"), L"a"},
      {"%d", kText, IDC_Text, CComVariant(L"a"), nullptr},
      {"%s%s", kText, IDC_Text, CComVariant(L"a"), nullptr},
  };
  for (const FormatCase& c : cases) {
    // The format is written into the entry itself and stays there after the row, so code further
    // down must set the format it needs.
    control_->m_vecParInfo[Index(c.id)].m_szFormat = c.format;
    // The marker text tells a refused format, which leaves "before" standing, from one that
    // produced an empty text. The call answers S_OK in both cases.
    SetText(c.item, L"before");
    EXPECT_EQ(S_OK, control_->DisplayParameterByID(c.id, c.value)) << c.format;
    EXPECT_EQ(std::wstring(c.text ? c.text : L"before"), Text(c.item)) << c.format;
  }
  // Read back, a float keeps the shown precision only through a format that
  // prints one; any other keeps the number as typed.
  control_->m_vecParInfo[Index(kFloat)].m_szFormat = "%.1f";
  // 1.25 is a tie as well and prints as "1.2" with one decimal, so the value read is 1.2. The item
  // itself keeps "1.25", which is why the second read below needs no new text.
  SetText(IDC_Float, L"1.25");
  EXPECT_FLOAT_EQ(1.2f, Read(kFloat).fltVal);
  control_->m_vecParInfo[Index(kFloat)].m_szFormat = "%s";
  EXPECT_FLOAT_EQ(1.25f, Read(kFloat).fltVal);
}

TEST_F(ParamControlTest, NumbersUseTheLocaleDecimalSeparatorBothWays) {
  // The separators must be set before Open, because opening already formats the values that are
  // checked next.
  ASSERT_TRUE(QxSetLocaleSeparators(L",", L"."));
  Open();
  EXPECT_EQ(L"3,14", Text(IDC_Float));
  EXPECT_EQ(L"2,500", Text(IDC_Double));
  CComVariant v = Read(kFloat);
  ASSERT_EQ(VT_R4, v.vt);
  EXPECT_FLOAT_EQ(3.14f, v.fltVal);
  // The decimal point is still accepted while the locale uses a comma. 2.25 is exact in binary, so
  // both spellings must give the very same double.
  for (const wchar_t* text : {L"2,25", L"2.25"}) {
    SetText(IDC_Double, text);
    v = Read(kDouble);
    ASSERT_EQ(VT_R8, v.vt) << text;
    EXPECT_DOUBLE_EQ(2.25, v.dblVal) << text;
  }
}

// For a row with ok false the value is not looked at; only the result code counts.
struct ReadCase {
  const char* name;
  DWORD id;
  int item;
  const wchar_t* text;
  bool ok;  // S_OK expected; else a failure or S_FALSE
  CComVariant value;
};

TEST_F(ParamControlTest, TextsAreReadBackIntoTheParameterType) {
  Open();
  const float inf = std::numeric_limits<float>::infinity();
  // An odd last hex digit becomes the high half of its byte, so "1ab" gives 1A B0, and blanks or
  // colons between digits are skipped. "E2" counts as 1E2, which is 100. "1.234567" comes back as
  // 1.23 because the entry's format prints two decimals. Bit names are joined with OR and not
  // added: A | B | AB is 1 | 4 | 5 = 5. A name must match as a whole, so "Lo" is not "Low", and
  // one unknown name makes the whole text unreadable.
  const ReadCase cases[] = {
      {"number", kNumber, IDC_Number, L"77", true, CComVariant(77u)},
      {"empty number", kNumber, IDC_Number, L"", true, CComVariant(0u)},
      {"letters for a number", kNumber, IDC_Number, L"abc", false, CComVariant()},
      {"bytes as shown", kBytes, IDC_Bytes, L"01 AB ", true, Bytes({0x01, 0xAB})},
      {"odd digits", kBytes, IDC_Bytes, L"1ab", true, Bytes({0x1A, 0xB0})},
      {"separators", kBytes, IDC_Bytes, L"0a 1b:2", true, Bytes({0x0A, 0x1B, 0x20})},
      {"no hex", kBytes, IDC_Bytes, L"zz", false, CComVariant()},
      {"float", kFloat, IDC_Float, L"3.14", true, CComVariant(3.14f)},
      {"float comma", kFloat, IDC_Float, L"3,14", true, CComVariant(3.14f)},
      {"exponent alone", kFloat, IDC_Float, L"E2", true, CComVariant(100.0f)},
      {"precision shown", kFloat, IDC_Float, L"1.234567", true, CComVariant(1.23f)},
      {"infinity", kFloat, IDC_Float, L"1.#INF", true, CComVariant(inf)},
      {"minus infinity", kFloat, IDC_Float, L"-1.#INF", true, CComVariant(-inf)},
      {"letters for a float", kFloat, IDC_Float, L"abc", false, CComVariant()},
      {"text", kText, IDC_Text, L"x y", true, CComVariant(L"x y")},
      {"enumeration name", kEnum, IDC_EnumStatic, L"Low", true, CComVariant(BYTE(1))},
      {"enumeration unknown", kEnum, IDC_EnumStatic, L"Lo", false, CComVariant()},
      {"bits joined", kBitsEdit, IDC_BitsEdit, L"A | B | AB", true, CComVariant(5u)},
      {"bits whole names", kBitsEdit, IDC_BitsEdit, L"B", true, CComVariant(4u)},
      {"bits without blanks", kBitsEdit, IDC_BitsEdit, L"A|B", true, CComVariant(5u)},
      {"bits empty", kBitsEdit, IDC_BitsEdit, L"", true, CComVariant(0u)},
      {"bits unknown name", kBitsEdit, IDC_BitsEdit, L"A | Bogus", false, CComVariant()},
      {"scanned enumeration", kEnumScanned, IDC_EnumScanned, L"3", true, CComVariant(3)},
      {"scanned nothing", kEnumScanned, IDC_EnumScanned, L"x", false, CComVariant()},
  };
  for (const ReadCase& c : cases) {
    SetText(c.item, c.text);
    // The preset failure keeps an accepted row from passing when the read leaves the result
    // untouched.
    HRESULT hr = E_UNEXPECTED;
    CComVariant v = Read(c.id, &hr);
    if (!c.ok) {
      // Both a failure code and S_FALSE, the answer for a text that reads as no value, count as
      // refused here.
      EXPECT_NE(S_OK, hr) << c.name;
      continue;
    }
    ASSERT_EQ(S_OK, hr) << c.name;
    // The type is compared first, since it is part of the result: the enumeration must come back
    // as a byte and the scanned one as an int. It also decides which union member may be looked at
    // below.
    ASSERT_EQ(c.value.vt, v.vt) << c.name;
    // Infinities go to the exact comparison, because EXPECT_FLOAT_EQ treats infinity as almost
    // equal to the largest finite float. Byte arrays are compared by content.
    if (v.vt == VT_R4 && std::isfinite(v.fltVal))
      EXPECT_FLOAT_EQ(c.value.fltVal, v.fltVal) << c.name;
    else if (v.vt == (VT_ARRAY | VT_UI1))
      EXPECT_EQ(BytesOf(c.value), BytesOf(v)) << c.name;
    else
      EXPECT_TRUE(IsVariantEqual(c.value, v)) << c.name;
  }
}

TEST_F(ParamControlTest, BitEnumerationRoundTripsThroughListStaticAndEdit) {
  Open();
  // These are all the values the names can build from 1, 4 and 5. Zero is the edge case: no
  // selection in the list and an empty text in the other two, yet it must read as the value 0 and
  // not as no value.
  for (ULONG bits : {0u, 1u, 4u, 5u}) {
    for (DWORD id : {kBitsList, kBitsStatic, kBitsEdit}) {
      ASSERT_EQ(S_OK, control_->DisplayParameterByID(id, CComVariant(bits, VT_UI4)));
      HRESULT hr = E_UNEXPECTED;
      CComVariant v = Read(id, &hr);
      ASSERT_EQ(S_OK, hr) << id << " " << bits;
      ASSERT_EQ(VT_UI4, v.vt);
      EXPECT_EQ(bits, v.ulVal) << "parameter " << id;
    }
  }
}

TEST_F(ParamControlTest, ListsReadTheirSelection) {
  Open();
  // CB_SETCURSEL sends no CBN_SELCHANGE to the parent, so the read below depends on the selection
  // alone.
  SendMessageW(Item(IDC_EnumCombo), CB_SETCURSEL, 2, 0);
  CComVariant v;
  // Reading by id would take the parameter's first entry, the static. The combo box's entry
  // directly follows it, hence the index plus one.
  ASSERT_EQ(S_OK, control_->ReadEnumParameterDisplayByIndex(Index(kEnum) + 1, &v));
  // The result is the value of the chosen entry and not its position: position 2 holds the value
  // 3.
  EXPECT_TRUE(IsVariantEqual(CComVariant(BYTE(3)), v));
  SendMessageW(Item(IDC_EnumList), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  HRESULT hr = S_OK;
  Read(kEnumList, &hr);
  // A list without selection is no failure but S_FALSE, so a caller that tests only with FAILED
  // would miss it.
  EXPECT_EQ(S_FALSE, hr);
  SendMessageW(Item(IDC_EnumList), LB_SETCURSEL, 0, 0);
  EXPECT_TRUE(IsVariantEqual(CComVariant(BYTE(1)), Read(kEnumList)));
}

TEST_F(ParamControlTest, LongValuesRoundTripWhole) {
  Open();
  // The lengths here are far above those of the other tests, so a fixed small buffer on either
  // path would show up as a cut value.
  const std::wstring longText(1000, L'x');
  ASSERT_EQ(S_OK, control_->DisplayParameterByID(kText, CComVariant(longText.c_str())));
  EXPECT_EQ(longText, Text(IDC_Text));
  CComVariant v = Read(kText);
  ASSERT_EQ(VT_BSTR, v.vt);
  EXPECT_EQ(longText, std::wstring(v.bstrVal, SysStringLen(v.bstrVal)));
  std::vector<BYTE> bytes(300);
  // The cast wraps after 255, so the 300 bytes run from 0 to 255 and then from 0 to 43. Every byte
  // value occurs, zero included.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i);
  ASSERT_EQ(S_OK, control_->DisplayParameterByID(kBytes, Bytes(bytes)));
  // Three characters for each byte, two digits and a blank, make 300 * 3 = 900.
  EXPECT_EQ(900u, Text(IDC_Bytes).size());
  EXPECT_EQ(bytes, BytesOf(Read(kBytes)));
}

struct CheckCase {
  DWORD id;
  int item;
  UINT check;
  CComVariant value;
};

TEST_F(ParamControlTest, CheckBoxesReadIntoTheParameterType) {
  Open();
  // The same check gives different values by type: VT_BOOL holds -1 for true, whereas the byte
  // parameter must get 1.
  const CheckCase cases[] = {
      {kFlag, IDC_Flag, BST_CHECKED, CComVariant(true)},
      {kFlag, IDC_Flag, BST_UNCHECKED, CComVariant(false)},
      {kFlagByte, IDC_FlagByte, BST_CHECKED, CComVariant(BYTE(1))},
      {kFlagByte, IDC_FlagByte, BST_UNCHECKED, CComVariant(BYTE(0))},
  };
  for (const CheckCase& c : cases) {
    // BM_SETCHECK changes the state without a BN_CLICKED, so the read has to ask the box itself.
    SendMessageW(Item(c.item), BM_SETCHECK, c.check, 0);
    HRESULT hr = E_UNEXPECTED;
    CComVariant v = Read(c.id, &hr);
    ASSERT_EQ(S_OK, hr) << c.id;
    EXPECT_TRUE(IsVariantEqual(c.value, v)) << c.id << " " << c.check;
  }
  // A type that a check cannot become is a failure, never a value.
  handler_->params[kFlagByte].vt = VT_DISPATCH;
  // Preset to S_OK, so that the failure checked below can only come from the read.
  HRESULT hr = S_OK;
  Read(kFlagByte, &hr);
  EXPECT_TRUE(FAILED(hr));
}

// The readers take an entry index and can report through a flag whether the value lies in the
// enumeration. A text that names no entry gives S_FALSE and clears the flag; a null output or flag
// and an index past the entries are refused with an error code.
TEST_F(ParamControlTest, InRangeReadersValidateWhatTheyRead) {
  Open();
  CComVariant v;
  BOOL bInRange = TRUE;
  ASSERT_EQ(S_OK, control_->ReadEnumParameterDisplayByIndex(Index(kEnum), &v, &bInRange));
  EXPECT_TRUE(bInRange);
  SetText(IDC_BitsEdit, L"A");
  ASSERT_EQ(S_OK, control_->ReadBitEnumParameterDisplayByIndex(Index(kBitsEdit), &v, &bInRange));
  EXPECT_TRUE(bInRange);
  SetText(IDC_EnumStatic, L"nothing");
  EXPECT_EQ(S_FALSE, control_->ReadEnumParameterDisplayByIndex(Index(kEnum), &v, &bInRange));
  EXPECT_FALSE(bInRange);
  // Passing null for the flag is an error, while leaving the argument out, as in the last two
  // calls, is allowed.
  EXPECT_EQ(E_POINTER, control_->ReadEnumParameterDisplayByIndex(Index(kEnum), &v, nullptr));
  EXPECT_EQ(E_INVALIDARG, control_->ReadEnumParameterDisplayByIndex(99, &v, &bInRange));
  EXPECT_EQ(E_POINTER, control_->ReadBitEnumParameterDisplayByIndex(Index(kBitsEdit), nullptr, &bInRange));
  // A reader of the other type reads nothing.
  EXPECT_EQ(S_FALSE, control_->ReadEnumParameterDisplayByIndex(Index(kBitsEdit), &v));
  EXPECT_EQ(S_FALSE, control_->ReadBitEnumParameterDisplayByIndex(Index(kEnum), &v));
}

TEST_F(ParamControlTest, ControlKindsComeFromTheWindowClass) {
  Open();
  // The second number is the expected kind. Zero stands for no control: id 0, an id that no item
  // has and, below, a null window.
  const std::pair<int, int> kinds[] = {{IDC_Number, 2}, {IDC_EnumStatic, 1}, {IDC_EnumCombo, 4}, {IDC_BitsList, 5},
                                       {IDC_Flag, 6},   {IDC_Level, 18},     {0, 0},             {4242, 0}};
  for (const auto& k : kinds) EXPECT_EQ(k.second, control_->GetControlTypeByID(k.first)) << k.first;
  EXPECT_EQ(0, CParamTestControl::GetControlType(nullptr));
  EXPECT_TRUE(control_->IsCheckBox(IDC_Flag));
  // Check boxes and push buttons share the window class "Button", so the class name alone cannot
  // tell them apart.
  EXPECT_FALSE(control_->IsCheckBox(IDC_Apply));
  EXPECT_EQ(E_NOTIMPL, control_->SetOutputString(CComBSTR(L"x")));
}

TEST_F(ParamControlTest, TranslationRefillsEnumerationListsAndKeepsTheValue) {
  Open();
  // The combo box is deliberately set to the first entry while the static still shows the second.
  // The two displays now disagree, and the test can see which one wins.
  SendMessageW(Item(IDC_EnumCombo), CB_SETCURSEL, 0, 0);
  handler_->params[kEnum].enumRange = EnumRange({L"1;Niedrig", L"2;SehrNiedrig", L"3;Hoch"});
  // The entries are translated in index order, so the static is handled before the combo box of
  // the same parameter.
  for (DWORD i = 0; i < control_->m_dwParamCount; ++i) EXPECT_EQ(S_OK, control_->TranslateParamDisplay(i));
  // The static showed "LowLow" and is read first: every display of the
  // parameter now shows that value in the new language.
  EXPECT_EQ(L"SehrNiedrig", Text(IDC_EnumStatic));
  // CB_GETLBTEXT copies without knowing the buffer's size, so the buffer must stay longer than the
  // longest name in the list.
  wchar_t item[64] = {};
  SendMessageW(Item(IDC_EnumCombo), CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(std::wstring(L"Hoch"), item);
  // Back at position 1, the value 2 read from the static; the combo box's own choice of position 0
  // has been replaced.
  EXPECT_EQ(1, SendMessageW(Item(IDC_EnumCombo), CB_GETCURSEL, 0, 0));
  // A language change takes the parameter items as a whole: each item's
  // tooltip from its description, each enumeration list refilled.
  handler_->params[kEnum].enumRange = EnumRange({L"1;Bas", L"2;TresBas", L"3;Haut"});
  handler_->params[kEnum].description = CComVariant(L"Niveau");
  EXPECT_EQ(S_OK, control_->UpdateParameterControls());
  EXPECT_EQ(L"TresBas", Text(IDC_EnumStatic));
  SendMessageW(Item(IDC_EnumCombo), CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(std::wstring(L"Bas"), item);
  EXPECT_EQ(1, SendMessageW(Item(IDC_EnumCombo), CB_GETCURSEL, 0, 0));
  EXPECT_NE(nullptr, control_->GetTooltipWindow(Item(IDC_EnumStatic)));
  EXPECT_NE(nullptr, control_->GetTooltipWindow(Item(IDC_EnumCombo)));
  // Two, because only kEnum was given a description and it has two items, the static and the combo
  // box.
  EXPECT_EQ(2u, control_->TooltipCount());
}

// An entry without a control reads as no value: the items after it keep theirs.
TEST_F(ParamControlTest, TranslationKeepsTheChoiceWhenTheParametersFirstEntryHasNoControl) {
  Open();
  control_->m_vecParInfo[Index(kEnum)].m_nCtrlID = 0;  // the static's entry, first of kEnum
  SendMessageW(Item(IDC_EnumCombo), CB_SETCURSEL, 2, 0);
  handler_->params[kEnum].enumRange = EnumRange({L"1;Niedrig", L"2;SehrNiedrig", L"3;Hoch"});
  // With the static out of the way, the combo box's choice at position 2 is what must survive the
  // refill. Taking the missing item's reading for a value would overwrite it.
  for (DWORD i = 0; i < control_->m_dwParamCount; ++i) EXPECT_EQ(S_OK, control_->TranslateParamDisplay(i));
  wchar_t item[64] = {};
  SendMessageW(Item(IDC_EnumCombo), CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(std::wstring(L"Hoch"), item);
  EXPECT_EQ(2, SendMessageW(Item(IDC_EnumCombo), CB_GETCURSEL, 0, 0));
}

TEST_F(ParamControlTest, TranslationKeepsATextThatReadsAsNoValue) {
  Open();
  SetText(IDC_BitsEdit, L"A | Bogus");
  // The call still succeeds: a text that cannot be read is a normal state while the user is
  // typing.
  EXPECT_EQ(S_OK, control_->TranslateParamDisplay(Index(kBitsEdit)));
  // Not turned into the empty value 0: the user's text stays, still unreadable.
  EXPECT_EQ(L"A | Bogus", Text(IDC_BitsEdit));
  HRESULT hr = E_UNEXPECTED;
  Read(kBitsEdit, &hr);
  EXPECT_EQ(S_FALSE, hr);
  // A list without selection stays without one.
  SendMessageW(Item(IDC_EnumList), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(S_OK, control_->TranslateParamDisplay(Index(kEnumList)));
  EXPECT_EQ(-1, SendMessageW(Item(IDC_EnumList), LB_GETCURSEL, 0, 0));
}

TEST_F(ParamControlTest, ATextTooLongToFormatKeepsTheShownText) {
  Open();
  // An assertion, because the final check proves nothing unless this text was there before.
  ASSERT_EQ(L"hello", Text(IDC_Text));
  const std::wstring huge(QXFDT_FORMAT_MAX_CHARS + 16, L'x');
  // The result is S_OK although nothing new is shown, so a caller cannot learn from it that the
  // text was left out.
  EXPECT_EQ(S_OK, control_->DisplayParameterByID(kText, CComVariant(huge.c_str())));
  EXPECT_EQ(L"hello", Text(IDC_Text));
}

TEST_F(ParamControlTest, UnitsComeAsTextOrFromAUnitParameter) {
  Open();
  CComBSTR unit;
  EXPECT_EQ(S_OK, control_->GetUnitString(kNumber, &unit));
  EXPECT_EQ(std::wstring(L"mbar"), unit.m_str);
  // The string is freed first, since the next call writes through the raw pointer and the old
  // string would be lost.
  unit.Empty();
  EXPECT_EQ(S_FALSE, control_->GetUnitString(kText, &unit));
  // Without a unit the output is null, which also lets the variable be passed again without
  // emptying it.
  EXPECT_EQ(nullptr, unit.m_str);
  handler_->params[kUnitChoice].value = CComVariant(BYTE(7));  // no name: the number
  EXPECT_EQ(S_OK, control_->GetUnitString(kPressure, &unit));
  EXPECT_EQ(std::wstring(L"7"), unit.m_str);
  EXPECT_EQ(E_INVALIDARG, control_->GetUnitString(kPressure, nullptr));
}

}  // namespace
}  // namespace qxparamtest
