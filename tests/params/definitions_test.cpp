// Parameter definitions: what AddEntry makes of its texts and numbers, the
// definitions of the DTM and the channel, and InitParameterValue.
#include <cstdint>

#include "param_owner_fake.h"
#include "qxFDT_OwnerParameters.h"

namespace qxtest {
namespace {

class Definitions : public ParamTest {};

// Returns a copy, so later changes to the table do not show in it. A missing id fails the test but
// still returns the default record, whose id is 0xFFFFFFFF; ASSERT cannot be used in a function
// that returns a value.
ParInfo Record(CParamCollection& table, DWORD dwParID) {
  ParInfo info;
  EXPECT_EQ(S_OK, table.GetItemById(dwParID, &info)) << dwParID;
  return info;
}

// One row for a record after its construction. The value columns hold what Describe prints, type
// first, so a right number in the wrong type fails as well.
struct DefinitionCase {
  DWORD id;
  const char* name;
  VARTYPE type;
  const char* min;
  const char* max;
  const char* def;
  const char* value;
  BOOL persistent;
  DWORD status;
  DWORD attr0400;
};

// Limits of texts and arrays are lengths, made texts by the record.
const DefinitionCase kDtmDefinitions[] = {
    {1, "Tag", VT_BSTR, "BSTR:0", "BSTR:0", "BSTR:", "BSTR:qxFF VovaDIR", 1, 113, 2},
    {2, "SystemLabel", VT_BSTR, "BSTR:0", "BSTR:0", "BSTR:", "BSTR:qxFF VovaDIR", 0, 113, 2},
    {990, "Device", VT_BSTR, "BSTR:0", "BSTR:0", "BSTR:", "BSTR:qxFF VovaDIR", 0, 16, 1},
    {991, "DeviceType", VT_BSTR, "BSTR:0", "BSTR:0", "BSTR:", "BSTR:FF H1", 0, 16, 1},
    {1001, "Scan Active", VT_UI4, "UI4:0", "UI4:0", "UI4:0", "UI4:0", 0, 113, 2},
    {1002, "SystemTag of new deviceDTM", VT_BSTR, "BSTR:0", "BSTR:1000000", "BSTR:",
     "BSTR:Show hidden ActiveX only when asked to do so!", 0, 113, 2},
    {1003, "Selected Device Address", VT_UI1, "UI1:0", "UI1:255", "UI1:0", "UI1:0", 0, 113, 2},
    // An array parameter keeps its length limits as numbers.
    {1004, "Bus Parameters", VT_ARRAY | VT_VARIANT, "UI4:0", "UI4:0", "ARRAY(VARIANT)[]", "ARRAY(VARIANT)[]", 1, 113,
     2},
    {1005, "Selected qxFF device", VT_BSTR, "BSTR:0", "BSTR:0", "BSTR:", "BSTR:", 1, 113, 2},
};

// Compares the columns of the row and, beyond them, fixed expectations that hold for the
// definitions checked here: mode 0, no address, no unit, no actions. A new definition that uses
// one of these needs a further column first.
void ExpectDefinition(CParamCollection& table, const DefinitionCase& c) {
  SCOPED_TRACE(c.id);
  ParInfo info = Record(table, c.id);
  EXPECT_EQ(c.id, info.m_dwParID);
  EXPECT_EQ(0u, info.m_dwMode);
  EXPECT_EQ(c.name, NarrowText(info.m_bsName));
  // No definition gives a display name, so the record takes over the name.
  EXPECT_EQ(c.name, NarrowText(info.m_bsDisplayName));
  EXPECT_EQ(0u, info.m_dwNameID);
  EXPECT_EQ(c.type, info.m_vtType);
  EXPECT_EQ(c.min, Describe(info.m_vMinValue));
  EXPECT_EQ(c.max, Describe(info.m_vMaxValue));
  EXPECT_EQ(c.def, Describe(info.m_vDefaultValue));
  // The cache starts as the default, not as the current value. For parameter 1 it is an empty text
  // although the value is not.
  EXPECT_EQ(c.def, Describe(info.m_vCacheValue));
  EXPECT_EQ(c.value, Describe(info.m_vValue));
  EXPECT_EQ(c.persistent, info.m_bPersistent);
  EXPECT_EQ(c.status, info.m_dwStatus);
  EXPECT_EQ(c.attr0400, info.m_dwAttr0400);
  EXPECT_EQ("EMPTY", Describe(info.m_vAddress));
  EXPECT_EQ(0u, info.m_dwAttr0800);
  EXPECT_EQ(0u, info.m_dwAttr2000);
  EXPECT_EQ(0u, info.m_dwExtra);
  EXPECT_EQ(VALTYPE_DEFAULT, info.m_wValueType);
  EXPECT_EQ("EMPTY", Describe(info.m_vEnumRange));
  EXPECT_EQ("EMPTY", Describe(info.m_vUnit));
  for (PFN_QXFDT_PARAM_ACTION pfn : info.m_adwActionInfo) EXPECT_EQ(nullptr, pfn);
}

TEST_F(Definitions, TheDtmDefinesItsNineParametersInIdOrder) {
  auto dtm = MakeDtmOwner();
  // A table of the test's own: the definitions go into the collection passed in, and the owner
  // supplies the texts and takes the log.
  CParamCollection table;
  // Starts at -1, so that the count must have been written by the call.
  LONG lCount = -1;
  EXPECT_EQ(S_OK, qxFDT_DefineDtmParameters(dtm->Impl(), &table, &lCount));
  EXPECT_EQ(9, lCount);
  for (const DefinitionCase& c : kDtmDefinitions) ExpectDefinition(table, c);
  // No definition has an address, which is no error.
  EXPECT_EQ(std::vector<std::string>{}, dtm->Log());
}

TEST_F(Definitions, TheChannelDefinesItsTag) {
  auto channel = MakeChannelOwner();
  EXPECT_EQ(S_OK, qxFDT_DefineChannelParameters(channel->Impl(), channel->Table()));
  LONG lCount = 0;
  // The channel's definition function reports no count, so the table is asked.
  EXPECT_EQ(S_OK, channel->Table()->Count(&lCount));
  EXPECT_EQ(1, lCount);
  // Both length limits are 0. Equal limits other than 0 would replace the default and the value by
  // zero bytes; with 0 the text stays.
  ExpectDefinition(*channel->Table(), {1000, "qxFF Channel Tag", VT_BSTR, "BSTR:0", "BSTR:0", "BSTR:qxFF Channel",
                                       "BSTR:qxFF Channel", 1, 113, 2});
  EXPECT_EQ(std::vector<std::string>{}, channel->Log());
}

// An address is kept as a VT_UI4 number, a negative one with its bits as
// the conversion gives them; no address (-1) is none, silently; both forms.
TEST_F(Definitions, AddressesKeepTheirBitsAndNoAddressIsNone) {
  // The number's bits are kept as they are: -2 becomes 4294967296 - 2 = 4294967294. 0 is a real
  // address, and -1 alone leaves the member empty.
  struct SCase {
    LONG lAddress;
    const char* address;
    const char* report;  // "" for none
  } cases[] = {
      {17, "UI4:17", ""},
      {0, "UI4:0", ""},
      {-1, "EMPTY", ""},
      {-2, "UI4:4294967294", ""},
      {INT32_MIN, "UI4:2147483648", ""},
  };
  for (const SCase& c : cases) {
    // The types of the limits choose the AddEntry overload, texts or doubles, and both must treat
    // the address alike.
    for (bool bText : {true, false}) {
      SCOPED_TRACE(std::to_string(c.lAddress) + (bText ? " text" : " number"));
      auto dtm = MakeDtmOwner();
      CParamCollection table;
      if (bText)
        dtm->AddEntry(&table, 0, 5, c.lAddress, "P", 0, VT_BSTR, "", "", "", "x", 1, 113, 2);
      else
        dtm->AddEntry(&table, 0, 5, c.lAddress, "P", 0, VT_UI4, 0.0, 10.0, 1.0, 2.0, 0, 113, 2);
      EXPECT_EQ(c.address, Describe(Record(table, 5).m_vAddress));
      // An empty report text means that the log must be empty, not that it holds an empty entry.
      EXPECT_EQ(*c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{}, dtm->Log());
    }
  }
}

TEST_F(Definitions, ASecondDefinitionOfAnIdIsIgnored) {
  auto dtm = MakeDtmOwner();
  CParamCollection table;
  dtm->AddEntry(&table, 0, 1, -1, "Tag", 0, VT_BSTR, "", "", "", "first", 1, 113, 2);
  // Differs from the first in mode, name, type, limits and status, so a member taken over from it
  // would be noticed. Its mode 1 must not set the pending bit on the first record either.
  dtm->AddEntry(&table, 1, 1, -1, "Other", 0, VT_UI4, 0.0, 9.0, 1.0, 1.0, 0, 16, 1);
  ParInfo info = Record(table, 1);
  EXPECT_EQ("Tag", NarrowText(info.m_bsName));
  EXPECT_EQ("BSTR:first", Describe(info.m_vValue));
  EXPECT_EQ(113u, info.m_dwStatus);
}

TEST_F(Definitions, WithoutACollectionNothingIsKept) {
  auto dtm = MakeDtmOwner();
  // A null collection is accepted and makes the call do nothing, without a log entry.
  dtm->AddEntry(nullptr, 0, 1, -2, "Tag", 0, VT_BSTR, "", "", "", "x", 1, 113, 2);
  EXPECT_TRUE(dtm->Log().empty());
  LONG lCount = -1;
  EXPECT_EQ(S_OK, qxFDT_DefineDtmParameters(dtm->Impl(), nullptr, &lCount));
  // The count tells how many parameters the collection holds, not how many definitions were run
  // through, so without one it is 0.
  EXPECT_EQ(0, lCount);
}

// The first four texts go into AddEntry, the expected ones come from Describe. expectDefault also
// stands for the cache value.
struct TextCase {
  const char* what;
  VARTYPE type;
  const char* min;
  const char* max;
  const char* def;
  const char* value;
  const char* expectMin;
  const char* expectMax;
  const char* expectDefault;
  const char* expectValue;
  // 113 is the status passed in; PS_NOT_VALIDATED joins it when a text that counts could not be
  // read.
  DWORD expectStatus;
};

// For texts and byte arrays the limits are lengths. Limits 4 and 4 fix the length, so "abc" and
// "x" give way to four zero bytes, shown as 00000000. Hex text is read two digits a byte: "0A0b"
// gives 10 and 11, while "0G" leaves the default empty and sets PS_NOT_VALIDATED. For numeric
// types the limit texts are skipped, so "x" as the minimum of a UI1 leaves the status at 113.
const TextCase kTextCases[] = {
    {"equal length limits make a value of zero bytes", VT_BSTR, "4", "4", "abc", "x", "BSTR:4", "BSTR:4",
     "BSTR:00000000", "BSTR:00000000", 113},
    {"equal limits of zero leave the values", VT_BSTR, "0", "0", "abc", "x", "BSTR:0", "BSTR:0", "BSTR:abc", "BSTR:x",
     113},
    {"equal limits that are no number leave the values", VT_BSTR, "n", "n", "abc", "x", "BSTR:n", "BSTR:n", "BSTR:abc",
     "BSTR:x", 113 | PS_NOT_VALIDATED},
    {"byte array of fixed length", VT_ARRAY | VT_UI1, "2", "2", "", "", "UI4:2", "UI4:2", "ARRAY(UI1)[UI1:0,UI1:0]",
     "ARRAY(UI1)[UI1:0,UI1:0]", 113},
    {"byte array from hex text", VT_ARRAY | VT_UI1, "0", "8", "0A0b", "FF", "UI4:0", "UI4:8",
     "ARRAY(UI1)[UI1:10,UI1:11]", "ARRAY(UI1)[UI1:255]", 113},
    {"bad hex text", VT_ARRAY | VT_UI1, "0", "8", "0G", "", "UI4:0", "UI4:8", "EMPTY", "ARRAY(UI1)[]",
     113 | PS_NOT_VALIDATED},
    {"length limits that are no numbers fall back to the type", VT_BSTR, "x", "y", "", "", "BSTR:x", "BSTR:y", "BSTR:",
     "BSTR:", 113 | PS_NOT_VALIDATED},
    // Only lengths are read from limit texts: other limits are 0 of the type.
    {"numbers from texts", VT_UI4, "1", "100", "5", "7", "UI4:0", "UI4:0", "UI4:5", "UI4:7", 113},
    {"empty texts are zero", VT_I4, "", "", "", "", "I4:0", "I4:0", "I4:0", "I4:0", 113},
    {"a default that is no number becomes zero", VT_UI4, "0", "9", "abc", "3", "UI4:0", "UI4:0", "UI4:0", "UI4:3",
     113 | PS_NOT_VALIDATED},
    {"a value that does not fit becomes zero", VT_UI1, "0", "9", "1", "300", "UI1:0", "UI1:0", "UI1:1", "UI1:0",
     113 | PS_NOT_VALIDATED},
    {"limits of numbers are not read", VT_UI1, "x", "9", "1", "2", "UI1:0", "UI1:0", "UI1:1", "UI1:2", 113},
    {"booleans", VT_BOOL, "", "", "", "True", "BOOL:0", "BOOL:0", "BOOL:0", "BOOL:-1", 113},
    {"an array of variants", VT_ARRAY | VT_VARIANT, "", "", "", "5", "UI4:0", "UI4:0", "ARRAY(VARIANT)[]",
     "ARRAY(VARIANT)[BSTR:5]", 113},
};

TEST_F(Definitions, TextsBecomeValuesOfTheType) {
  auto dtm = MakeDtmOwner();
  // Each case gets an id and a table of its own, since a second definition of an id would be
  // ignored.
  DWORD id = 100;
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.what);
    CParamCollection table;
    dtm->AddEntry(&table, 0, ++id, 0, "P", 0, c.type, c.min, c.max, c.def, c.value, 0, 113, 2);
    ParInfo info = Record(table, id);
    EXPECT_EQ(c.expectMin, Describe(info.m_vMinValue));
    EXPECT_EQ(c.expectMax, Describe(info.m_vMaxValue));
    EXPECT_EQ(c.expectDefault, Describe(info.m_vDefaultValue));
    // The cache follows the default after its conversion, also where the default was replaced by
    // zero or left empty.
    EXPECT_EQ(c.expectDefault, Describe(info.m_vCacheValue));
    EXPECT_EQ(c.expectValue, Describe(info.m_vValue));
    EXPECT_EQ(c.expectStatus, info.m_dwStatus);
  }
}

// The limits have no expected texts here: they matter through the status they lead to.
struct NumberCase {
  const char* what;
  VARTYPE type;
  double min, max, def, value;
  const char* expectDefault;
  const char* expectValue;
  DWORD expectStatus;
};

// A number outside the limits is kept and marked: the 10 above a maximum of 9 stays 10. A number
// the type cannot hold becomes 0, as 300 does in a UI1. Limits are compared only if they differ,
// so 99 passes with 10 and 10, but -1 in an unsigned type is marked even with 0 and 0.
const NumberCase kNumberCases[] = {
    {"within the limits", VT_UI1, 0, 255, 1, 2, "UI1:1", "UI1:2", 113},
    {"a value that does not fit", VT_UI1, 0, 255, 0, 300, "UI1:0", "UI1:0", 117},
    {"equal limits are not compared", VT_UI4, 10, 10, 0, 99, "UI4:0", "UI4:99", 113},
    {"a minimum above the maximum", VT_UI4, 5, 1, 3, 3, "UI4:3", "UI4:3", 113 | PS_INVALID},
    {"a default below the minimum", VT_I4, 5, 9, 4, 5, "I4:4", "I4:5", 113 | PS_INVALID},
    {"a value above the maximum", VT_I4, 5, 9, 5, 10, "I4:5", "I4:10", 113 | PS_INVALID},
    {"a negative number in an unsigned type", VT_UI4, 0, 0, -1, 0, "UI4:0", "UI4:0", 113 | PS_INVALID},
    {"floating point", VT_R8, -1.5, 1.5, 0.5, -0.5, "R8:0.500000", "R8:-0.500000", 113},
    {"a number as text", VT_BSTR, 0, 0, 7, 8, "BSTR:7", "BSTR:8", 113},
};

TEST_F(Definitions, NumbersBecomeValuesOfTheType) {
  auto dtm = MakeDtmOwner();
  DWORD id = 100;
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.what);
    CParamCollection table;
    dtm->AddEntry(&table, 0, ++id, 0, "P", 0, c.type, c.min, c.max, c.def, c.value, 0, 113, 2);
    ParInfo info = Record(table, id);
    EXPECT_EQ(c.expectDefault, Describe(info.m_vDefaultValue));
    EXPECT_EQ(c.expectValue, Describe(info.m_vValue));
    EXPECT_EQ(c.expectStatus, info.m_dwStatus);
  }
}

// Serves as a recognisable address: the test compares the pointer and does not run the action.
HRESULT NoAction(IqxFdtParameterHandler4*, DWORD) { return S_OK; }

TEST_F(Definitions, EveryArgumentReachesItsMember) {
  auto dtm = MakeDtmOwner();
  CParamCollection table;
  // The empty text ends the list, so "2;Never" behind it must not appear. AddEntry gets no count,
  // which makes this terminator necessary.
  const LPCSTR entries[] = {"0;Off", "1;On", "", "2;Never"};
  // Slot 2 alone is set, so an array copied with an offset would show up.
  PFN_QXFDT_PARAM_ACTION actions[QXFDT_PARAM_ACTION_COUNT] = {nullptr, nullptr, &NoAction, nullptr, nullptr, nullptr};
  // Neighbouring arguments of the same type get different values, 7 to 10 and texts of their own,
  // so two that were swapped on the way to the record would be found.
  dtm->AddEntry(&table, 1, 42, 3, "Switch", 0, VT_UI4, "0", "1", "1", "0", 0, 16, 7, 8, "text 1000", 9,
                "text 8000", VALTYPE_ENUMERATION, entries, 1000, "update(1)", actions, "The switch", 10,
                "attr 400000", "<props/>");
  ParInfo info = Record(table, 42);
  EXPECT_EQ(1u, info.m_dwMode);
  // The 16 is the argument; the pending bit comes from the table, because the mode is 1.
  EXPECT_EQ(16u | PS_DEVICE_PENDING, info.m_dwStatus);
  EXPECT_EQ("UI4:3", Describe(info.m_vAddress));
  EXPECT_EQ(7u, info.m_dwAttr0400);
  EXPECT_EQ(8u, info.m_dwAttr0800);
  EXPECT_EQ("text 1000", NarrowText(info.m_bsAttr1000));
  EXPECT_EQ(9u, info.m_dwAttr2000);
  EXPECT_EQ("text 8000", NarrowText(info.m_bsText8000));
  EXPECT_EQ(VALTYPE_ENUMERATION, info.m_wValueType);
  EXPECT_EQ("ARRAY(BSTR)[BSTR:0;Off,BSTR:1;On]", Describe(info.m_vEnumRange));
  // The unit is passed as a plain number and arrives as a VARIANT of type VT_UI4.
  EXPECT_EQ("UI4:1000", Describe(info.m_vUnit));
  EXPECT_EQ("BSTR:update(1)", Describe(info.m_vRelation));
  EXPECT_EQ(&NoAction, info.m_adwActionInfo[2]);
  EXPECT_EQ(nullptr, info.m_adwActionInfo[0]);
  EXPECT_EQ("The switch", NarrowText(info.m_bsDisplayName));
  EXPECT_EQ(10u, info.m_dwExtra);
  EXPECT_EQ("BSTR:attr 400000", Describe(info.m_vAttr400000));
  EXPECT_EQ("BSTR:<props/>", Describe(info.m_vAttr800000));
}

TEST_F(Definitions, TextArgumentsAreUtf8) {
  auto dtm = MakeDtmOwner();
  CParamCollection table;
  // The narrow literals have to reach AddEntry as UTF-8 bytes, so this file's encoding matters.
  // The emoji lies outside the 16-bit range and takes two UTF-16 units in the BSTR, which must
  // come back as one character.
  dtm->AddEntry(&table, 0, 1, 0, "Grüße", 0, VT_BSTR, "", "", "€", "😀", 1, 113, 2);
  ParInfo info = Record(table, 1);
  EXPECT_EQ(L"Grüße", std::wstring(info.m_bsName));
  EXPECT_EQ("BSTR:€", Describe(info.m_vDefaultValue));
  EXPECT_EQ("BSTR:😀", Describe(info.m_vValue));
}

// InitParameterValue: a stored or imported value enters without marking the
// data set as changed.
TEST_F(Definitions, InitParameterValueRefusesWhatIsNoParameter) {
  auto dtm = MakeDtmOwner();
  qxFDT_DefineDtmParameters(dtm->Impl(), dtm->Table(), nullptr);
  // The definitions' own entries are dropped, so that the empty log below speaks for the refused
  // calls alone.
  dtm->ClearLog();
  struct {
    CComVariant id;
    HRESULT expected;
  } cases[] = {
      {CComVariant(0xFFFFFFFFu, VT_UI4), E_INVALIDARG},
      {CComVariant(4711u, VT_UI4), E_INVALIDARG},
      {CComVariant(L"x"), DISP_E_TYPEMISMATCH},
  };
  for (auto& c : cases) EXPECT_EQ(c.expected, dtm->InitParameterValue(c.id, CComVariant(L"new"))) << Describe(c.id);
  EXPECT_TRUE(dtm->Log().empty());
  CComVariant value;
  // None of the refused calls may have fallen back to another parameter: the tag still has the
  // value of its definition.
  EXPECT_EQ(S_OK, dtm->Handler4()->GetParameterValue(CComVariant(1u, VT_UI4), &value));
  EXPECT_EQ("BSTR:qxFF VovaDIR", Describe(value));
}

TEST_F(Definitions, InitParameterValueConvertsToTheType) {
  auto dtm = MakeDtmOwner();
  qxFDT_DefineDtmParameters(dtm->Impl(), dtm->Table(), nullptr);
  // Both arguments are converted: the id from text to 1003, and the I4 number 7 to the parameter's
  // UI1.
  EXPECT_EQ(S_OK, dtm->InitParameterValue(CComVariant(L"1003"), CComVariant(7)));
  CComVariant value;
  EXPECT_EQ(S_OK, dtm->Handler4()->GetParameterValue(CComVariant(1003u, VT_UI4), &value));
  EXPECT_EQ("UI1:7", Describe(value));
  // 300 exceeds the 255 of a UI1. Here the caller gets the conversion's error, whereas AddEntry
  // puts 0 in place of such a value and marks the status.
  EXPECT_EQ(DISP_E_OVERFLOW, dtm->InitParameterValue(CComVariant(1003u, VT_UI4), CComVariant(300)));
}

}  // namespace
}  // namespace qxtest
