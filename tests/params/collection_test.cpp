// The parameter table: records, their construction and copies, and the
// table's operations with their refusals.
#include <thread>

#include "param_owner_fake.h"
#include "qxFDT_OwnerParameters.h"

namespace qxtest {
namespace {

class Collection : public ParamTest {};

// A plain record as the table keeps it.
ParInfo Plain(DWORD dwParID, DWORD dwMode = 0, DWORD dwStatus = PS_STANDARD, DWORD dwValue = 0) {
  // The fresh record's value is VT_EMPTY and a VT_UI4 owns no memory, so type and number can be
  // written straight into it. Name, limits and address stay empty.
  ParInfo info;
  info.m_dwParID = dwParID;
  info.m_dwMode = dwMode;
  info.m_dwStatus = dwStatus;
  info.m_vtType = VT_UI4;
  info.m_vValue.vt = VT_UI4;
  info.m_vValue.ulVal = dwValue;
  return info;
}

// A record built from field values, as a definition builds it.
ParInfo Built(DWORD dwParID, LPCWSTR pszName, DWORD dwNameID, VARTYPE vtType, const CComVariant& vMin,
              const CComVariant& vDefault, LPCWSTR pszDisplayName = nullptr) {
  // The maximum is the I4 number 5 for every record built here; the constructor converts it to the
  // record's type, for example to UI1:5.
  CComVariant vEmpty, vMax(5);
  CComBSTR bsName(pszName), bsDisplayName(pszDisplayName);
  // vDefault is passed twice, as the default and as the current value, so a default that cannot be
  // converted empties both.
  return ParInfo(0, dwParID, vEmpty, bsName, dwNameID, vtType, vMin, vMax, vDefault, vDefault, 1, PS_STANDARD, 2, 0,
                 nullptr, 0, nullptr, VALTYPE_DEFAULT, vEmpty, vEmpty, vEmpty, nullptr, bsDisplayName, 0, vEmpty,
                 vEmpty);
}

TEST_F(Collection, ADefaultRecordIsNoParameter) {
  ParInfo info;
  EXPECT_EQ(0u, info.m_dwMode);
  // This id means "none" throughout: GetIndexById returns the same number for an id it does not
  // find, and the parameter calls refuse it. The highest usable id is therefore 0xFFFFFFFE.
  EXPECT_EQ(0xFFFFFFFFu, info.m_dwParID);
  EXPECT_EQ(nullptr, info.m_bsName);
  EXPECT_EQ(VT_EMPTY, info.m_vtType);
  EXPECT_EQ(1, info.m_bPersistent);
  EXPECT_EQ(113u, info.m_dwStatus);
  EXPECT_EQ(1u, info.m_dwAttr0400);
  EXPECT_EQ("EMPTY", Describe(info.m_vValue));
  EXPECT_EQ("EMPTY", Describe(info.m_vAttr800000));
}

// The second add also returns S_OK, so a caller cannot tell from the result that its record was
// dropped. Nothing is merged: value, status and mode all stay those of the first.
TEST_F(Collection, AddingAnIdAgainKeepsTheFirstRecord) {
  CParamCollection table;
  EXPECT_EQ(S_OK, table.AddParameter(Plain(1, 0, 0x71, 5)));
  EXPECT_EQ(S_OK, table.AddParameter(Plain(1, 1, 0x10, 6)));
  ParInfo info;
  EXPECT_EQ(S_OK, table.GetItemById(1, &info));
  EXPECT_EQ("UI4:5", Describe(info.m_vValue));
  EXPECT_EQ(0x71u, info.m_dwStatus);
  EXPECT_EQ(0u, info.m_dwMode);
}

TEST_F(Collection, ARecordOfMode1IsPendingForTheDevice) {
  CParamCollection table;
  EXPECT_EQ(S_OK, table.AddParameter(Plain(2, 1, 0x10)));
  ParInfo info;
  EXPECT_EQ(S_OK, table.GetItemById(2, &info));
  // 0x10 as given plus 0x400, the pending bit that the table adds when a record of mode 1 first
  // enters.
  EXPECT_EQ(0x410u, info.m_dwStatus);
  // Neither a second add nor setting the mode adds the bit again.
  EXPECT_EQ(S_OK, table.SetParamAttributes(2, PARATTR_STATUS, Plain(2, 0, 0x10)));
  EXPECT_EQ(S_OK, table.AddParameter(Plain(2, 1, 0x10)));
  EXPECT_EQ(S_OK, table.SetParamAttributes(2, PARATTR_MODE, Plain(2, 1)));
  EXPECT_EQ(S_OK, table.GetItemById(2, &info));
  EXPECT_EQ(0x10u, info.m_dwStatus);
  EXPECT_EQ(1u, info.m_dwMode);
}

TEST_F(Collection, ItemsFollowAscendingIds) {
  CParamCollection table;
  // Added out of order on purpose. 0xFFFFFFFE has to come last, which holds only if ids are
  // compared as unsigned numbers; as a signed number it would be -2 and come first.
  for (DWORD id : {30u, 10u, 0xFFFFFFFEu, 20u}) table.AddParameter(Plain(id));
  LONG lCount = 0;
  EXPECT_EQ(S_OK, table.Count(&lCount));
  EXPECT_EQ(4, lCount);
  const DWORD order[] = {10, 20, 30, 0xFFFFFFFE};
  for (LONG i = 0; i < 4; ++i) {
    ParInfo info;
    EXPECT_EQ(S_OK, table.Item(i, &info));
    EXPECT_EQ(order[i], info.m_dwParID);
    // Item and GetIndexById are inverse to each other as long as the membership does not change.
    EXPECT_EQ(static_cast<DWORD>(i), table.GetIndexById(order[i]));
  }
  // Removing 10 moves 20 from index 1 to index 0. An index is therefore no lasting handle; the id
  // is.
  EXPECT_EQ(S_OK, table.DeleteParameter(10));
  ParInfo first;
  EXPECT_EQ(S_OK, table.Item(0, &first));
  EXPECT_EQ(20u, first.m_dwParID);
  EXPECT_EQ(0u, table.GetIndexById(20));
  EXPECT_EQ(0xFFFFFFFFu, table.GetIndexById(10));
  EXPECT_FALSE(table.HasParameter(10));
  EXPECT_TRUE(table.HasParameter(0xFFFFFFFE));
}

TEST_F(Collection, WhatIsNotThereIsRefused) {
  CParamCollection table;
  table.AddParameter(Plain(1));
  ParInfo info;
  VARIANT value;
  // A VARIANT has to be initialised before its address is handed to a call that may clear or
  // overwrite it.
  VariantInit(&value);
  LONG lCount = 0;
  // Three kinds of refusal share one code: an id or index that is not there, a null output
  // pointer, and an action kind outside 1 to 6. All calls run before the first result is compared.
  const HRESULT results[] = {
      table.Item(1, &info),
      table.Item(-1, &info),
      table.Item(0, nullptr),
      table.GetItemById(2, &info),
      table.GetItemById(1, nullptr),
      table.DeleteParameter(2),
      table.Count(nullptr),
      table.GetParamValue(2, &value),
      table.GetParamValue(1, nullptr),
      table.SetParamValue(2, CComVariant(1)),
      table.GetParamAttributes(2, PARATTR_ALL, &info),
      table.GetParamAttributes(1, PARATTR_ALL, nullptr),
      table.SetParamAttributes(2, PARATTR_ALL, Plain(2)),
      table.InvokeParamAction(2, 5, nullptr),
      table.InvokeParamAction(1, 0, nullptr),
      table.InvokeParamAction(1, 7, nullptr),
  };
  // The index in the message names the failing call, counted from 0: 5 is DeleteParameter(2).
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(E_INVALIDARG, results[i]) << i;
  // The refused calls must have left the one record in place. After Clear even index 0, valid
  // until then, is refused.
  EXPECT_EQ(S_OK, table.Count(&lCount));
  EXPECT_EQ(1, lCount);
  EXPECT_EQ(S_OK, table.Clear());
  EXPECT_EQ(S_OK, table.Count(&lCount));
  EXPECT_EQ(0, lCount);
  EXPECT_EQ(E_INVALIDARG, table.Item(0, &info));
}

TEST_F(Collection, TheValueIsStoredAsItComes) {
  CParamCollection table;
  table.AddParameter(Plain(1));
  // The record's type is VT_UI4, yet the text stays a BSTR. The table does not convert;
  // InitParameterValue and the handler's calls do that before they store.
  EXPECT_EQ(S_OK, table.SetParamValue(1, CComVariant(L"5")));
  CComVariant value;
  EXPECT_EQ(S_OK, table.GetParamValue(1, &value));
  EXPECT_EQ("BSTR:5", Describe(value));
}

TEST_F(Collection, MasksSelectTheirMembersOnly) {
  CParamCollection table;
  ParInfo stored = Built(1, L"Tag", 0, VT_UI4, CComVariant(1), CComVariant(3));
  stored.m_dwMode = 4;
  // A VARIANT's old content is released before its type is overwritten in place; otherwise a
  // content that owns memory would be lost.
  VariantClear(&stored.m_vAddress);
  stored.m_vAddress.vt = VT_UI4;
  stored.m_vAddress.ulVal = 9;
  table.AddParameter(stored);

  // Filled with values that differ from the stored record, so a member copied without its mask bit
  // shows up.
  ParInfo target = Plain(77, 2, 5, 8);
  EXPECT_EQ(S_OK, table.GetParamAttributes(1, 0, &target));
  EXPECT_EQ(77u, target.m_dwParID);
  EXPECT_EQ(2u, target.m_dwMode);
  EXPECT_EQ("UI4:8", Describe(target.m_vValue));

  // The three lowest bits select mode, address and name. Everything else in the target keeps its
  // content, the id included: it stays 77 although record 1 was read.
  EXPECT_EQ(S_OK, table.GetParamAttributes(1, 0x7, &target));
  EXPECT_EQ(4u, target.m_dwMode);
  EXPECT_EQ("UI4:9", Describe(target.m_vAddress));
  EXPECT_EQ("Tag", NarrowText(target.m_bsName));
  EXPECT_EQ(77u, target.m_dwParID);
  EXPECT_EQ(5u, target.m_dwStatus);
  EXPECT_EQ("UI4:8", Describe(target.m_vValue));
  EXPECT_EQ(nullptr, target.m_bsDisplayName);

  // Bits above the attributes select nothing; the id is never stored.
  ParInfo other = Plain(99, 7, 0, 42);
  // The source also carries id 99, mode 7 and status 0. None of them may reach the record, because
  // the value's bit is the only one here that selects anything.
  EXPECT_EQ(S_OK, table.SetParamAttributes(1, 0xFF000000u | PARATTR_VALUE, other));
  ParInfo after;
  EXPECT_EQ(S_OK, table.GetItemById(1, &after));
  EXPECT_EQ(1u, after.m_dwParID);
  EXPECT_EQ(4u, after.m_dwMode);
  EXPECT_EQ("UI4:42", Describe(after.m_vValue));
  EXPECT_EQ(113u, after.m_dwStatus);
}

TEST_F(Collection, RecordsHandedOutAreCopies) {
  CParamCollection table;
  table.AddParameter(Built(1, L"Tag", 0, VT_BSTR, CComVariant(L"0"), CComVariant(L"abc")));
  ParInfo copy;
  EXPECT_EQ(S_OK, table.GetItemById(1, &copy));
  // Writes through the handed-out buffers. If the copy shared them with the table, the next read
  // would return the changed letters.
  copy.m_bsName[0] = L'X';
  copy.m_vValue.bstrVal[0] = L'X';
  ParInfo again;
  EXPECT_EQ(S_OK, table.GetItemById(1, &again));
  EXPECT_EQ("Tag", NarrowText(again.m_bsName));
  EXPECT_EQ("BSTR:abc", Describe(again.m_vValue));
  ParInfo assigned;
  assigned = again;
  const ParInfo& self = assigned;
  // Self-assignment must not release the texts before they are copied.
  assigned = self;
  EXPECT_EQ("BSTR:abc", Describe(assigned.m_vValue));
  // Different pointers for equal texts: the assignment has to duplicate a BSTR, as two records
  // must not own the same one.
  EXPECT_NE(again.m_bsName, assigned.m_bsName);
}

TEST_F(Collection, ConstructionConvertsAndNames) {
  // A default that overflows the type is no value; a limit that does not
  // convert keeps what it was.
  ParInfo bytes = Built(1, L"Byte", 0, VT_UI1, CComVariant(L"x"), CComVariant(L"300"));
  EXPECT_EQ("EMPTY", Describe(bytes.m_vDefaultValue));
  EXPECT_EQ("EMPTY", Describe(bytes.m_vCacheValue));
  EXPECT_EQ("EMPTY", Describe(bytes.m_vValue));
  EXPECT_EQ("BSTR:x", Describe(bytes.m_vMinValue));
  EXPECT_EQ("UI1:5", Describe(bytes.m_vMaxValue));

  ParInfo tag = Built(2, L"Tag", 0, VT_BSTR, CComVariant(), CComVariant(L"v"));
  EXPECT_EQ("Tag", NarrowText(tag.m_bsDisplayName));
  ParInfo shown = Built(3, L"Tag", 0, VT_BSTR, CComVariant(), CComVariant(L"v"), L"Shown");
  EXPECT_EQ("Shown", NarrowText(shown.m_bsDisplayName));
}

struct NameCase {
  DWORD nameId;
  // A null stands for the overlong string, whose expected text is computed in the test.
  const wchar_t* expected;
};

TEST_F(Collection, ANameIdLoadsTheNameFromTheStringTable) {
  // 1 + 298 + 1 = 300 characters. Cut to 255 it is the L and 254 times o; the closing g is lost.
  const std::wstring longName = L"L" + std::wstring(298, L'o') + L"g";
  const NameCase cases[] = {
      {4711, L"Loaded Name"},
      {4712, L"Größe"},
      {4713, nullptr},        // at most 255 characters
      {4799, L"Given Name"},  // no such string: the given name stays
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.nameId);
    // The given name is passed in every case, so a loaded name has to replace it. The display name
    // is left out and must follow the name that results, not the given one.
    ParInfo info = Built(1, L"Given Name", c.nameId, VT_UI4, CComVariant(), CComVariant());
    const std::wstring expected = c.expected ? c.expected : longName.substr(0, 255);
    EXPECT_EQ(expected, std::wstring(info.m_bsName));
    EXPECT_EQ(expected, std::wstring(info.m_bsDisplayName));
    EXPECT_EQ(c.nameId, info.m_dwNameID);
  }
}

HRESULT FailingAction(IqxFdtParameterHandler4*, DWORD) { return E_ABORT; }
// Succeeds for id 1 alone, so S_OK from the table shows that the parameter's id was passed on to
// the action.
HRESULT PassingAction(IqxFdtParameterHandler4*, DWORD dwParID) { return dwParID == 1 ? S_OK : E_FAIL; }

TEST_F(Collection, ActionsRunByKind) {
  CParamCollection table;
  ParInfo info = Plain(1);
  info.m_adwActionInfo[0] = &PassingAction;  // before a value change: kind 5
  info.m_adwActionInfo[3] = &FailingAction;  // after a value change: kind 6
  table.AddParameter(info);
  EXPECT_EQ(S_OK, table.InvokeParamAction(1, 5, nullptr));
  EXPECT_EQ(E_ABORT, table.InvokeParamAction(1, 6, nullptr));
  // A valid kind with an empty slot is no error: S_FALSE says there was nothing to run, whereas
  // kinds 0 and 7 give E_INVALIDARG. A failing action's own code is returned unchanged.
  for (DWORD dwKind : {1u, 2u, 3u, 4u}) EXPECT_EQ(S_FALSE, table.InvokeParamAction(1, dwKind, nullptr)) << dwKind;
}

TEST_F(Collection, UpdateInfosAreFoundByTheirFirstEntry) {
  std::vector<SParamUpdateInfo> infos = {{5, 1}, {7, 2}, {5, 3}};
  // A start value that no entry has as its index, so a hit must have written it. For the duplicate
  // id 5 the answer is 0, not 2.
  DWORD dwIndex = 99;
  EXPECT_TRUE(FindParamUpdateInfo(infos, 5, &dwIndex));
  EXPECT_EQ(0u, dwIndex);
  EXPECT_TRUE(FindParamUpdateInfo(infos, 7, &dwIndex));
  EXPECT_EQ(1u, dwIndex);
  EXPECT_FALSE(FindParamUpdateInfo(infos, 6, &dwIndex));
  EXPECT_FALSE(FindParamUpdateInfo({}, 5, &dwIndex));
}

// The frame's thread reads while the owner's worker changes values and the
// table's membership: each operation sees a whole record.
TEST_F(Collection, TheTableServesTwoThreadsAtOnce) {
  auto dtm = MakeDtmOwner();
  qxFDT_DefineDtmParameters(dtm->Impl(), dtm->Table(), nullptr);
  constexpr int kRounds = 400;
  // The lambda refers to locals of the test, so the thread has to be joined before they go out of
  // scope.
  std::thread worker([&] {
    // COM is initialised per thread, and the CoUninitialize at the end balances this call.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (int i = 0; i < kRounds; ++i) {
      // The remainder stays below 200 and so fits the parameter's UI1 type.
      dtm->Handler4()->SetParameterValue(CComVariant(1003u, VT_UI4), CComVariant(i % 200));
      dtm->Handler4()->SetParameterValue(CComVariant(1u, VT_UI4), CComVariant(std::to_wstring(i).c_str()));
      dtm->SetParameterStatus(1001, static_cast<DWORD>(i));
      // The id added in round i is deleted in round i + 4: round 0 adds 5000, and round 4 deletes
      // 5000 + 7 % 7. The first deletions find nothing and are refused, which is not checked.
      dtm->AddParameter(Plain(5000 + static_cast<DWORD>(i % 7)));
      dtm->DeleteParameter(5000 + static_cast<DWORD>((i + 3) % 7));
    }
    CoUninitialize();
  });
  int nSeen = 0;
  for (int i = 0; i < kRounds; ++i) {
    CComVariant value, name, count, id;
    if (SUCCEEDED(dtm->Info()->GetParameterAttribute(CComVariant(1u, VT_UI4), CComVariant(PARATTR_VALUE, VT_UI4),
                                                     &value)))
      nSeen += value.vt == VT_BSTR;
    dtm->Info()->GetParameterAttribute(CComVariant(1003u, VT_UI4), CComVariant(PARATTR_NAME, VT_UI4), &name);
    EXPECT_EQ("BSTR:Selected Device Address", Describe(name));
    dtm->Info()->GetParameterCount(&count);
    // Nine defined parameters are always present, and the ids from 5000 on sort behind them, so
    // the indexes 0 to 8 stay valid whatever the worker does.
    dtm->Info()->GetParameterIdByIndex(CComVariant(i % 9), &id);
    dtm->Handler4()->GetParameterValue(CComVariant(1003u, VT_UI4), &value);
    // The worker passes I4 numbers, but the value is converted before it is stored, so no moment
    // exists at which a reader sees another type.
    EXPECT_EQ(VT_UI1, value.vt);
  }
  worker.join();
  // Every read of parameter 1 must have succeeded and found a text, be it the defined one or one
  // of the worker's.
  EXPECT_EQ(kRounds, nSeen);
  CComVariant value;
  EXPECT_EQ(S_OK, dtm->Handler4()->GetParameterValue(CComVariant(1u, VT_UI4), &value));
  // The worker's last round wrote "399". Reading it after the join makes the result certain.
  EXPECT_EQ("BSTR:" + std::to_string(kRounds - 1), Describe(value));
  EXPECT_EQ(0, dtm->m_nDelayCount);
}

}  // namespace
}  // namespace qxtest
