// Blocking reads and writes through the owner's synchronous client, with the
// parameter's access notifications around the client call.
#include <functional>

#include "param_records.h"

namespace qxtest {
namespace {

// The access notifications of the parameters below write into the owner's log.
std::function<void(const std::string&)> g_note;
// What the opening read notification returns. A test sets a failure code here to see the read
// stop, and SetUp puts S_OK back because the global outlives the test.
HRESULT g_hrBeforeRead = S_OK;

// The action table holds plain function pointers without context, so the word is a template
// argument and the log is reached through g_note. kWord is also the slot of m_adwActionInfo the
// instance is put into.
template <int kWord>
HRESULT Notify(IqxFdtParameterHandler4*, DWORD dwParID) {
  // Indexed by slot: 1 and 2 before the client call, 4 and 5 after it. Slots 0 and 3 get no
  // function here, so their words stay empty.
  static const char* const kNames[] = {"", "before read", "before write", "", "after read", "after write"};
  // Without a current owner the call passes silently. With one, Notify<1> for parameter 11 logs
  // "Action before read 11".
  if (g_note) g_note(std::string("Action ") + kNames[kWord] + " " + std::to_string(dwParID));
  return kWord == 1 ? g_hrBeforeRead : S_OK;
}

// Parameters: 10 of the table (mode 0, though its status names both
// directions), 11 read and written by the device, 12 only read, 13 only
// written. Limits 0..100, value 5; the changed bit is set on all of them.
template <class TOwner>
void AddDeviceParameters(TOwner& owner) {
  // Pairs of id and mode; statuses runs parallel to it, so both need the same four entries in the
  // same order.
  const std::pair<DWORD, DWORD> defs[] = {{10, 0}, {11, 1}, {12, 1}, {13, 1}};
  // 0x10 is the read direction and 0x20 the write direction: 0x32 has both, 0x12 and 0x22 one
  // each. The remaining 0x02 is the changed bit.
  const DWORD statuses[] = {0x32, 0x32, 0x12, 0x22};
  for (size_t i = 0; i < 4; ++i) {
    ParInfo info = MakeParam(defs[i].first, VT_UI4, CComVariant(5u), defs[i].second, statuses[i]);
    // Detach moves the content into the record and leaves the temporary empty, so the temporary's
    // destructor frees nothing the record still holds.
    CComVariant(0u).Detach(&info.m_vMinValue);
    CComVariant(100u).Detach(&info.m_vMaxValue);
    info.m_adwActionInfo[1] = &Notify<1>;
    info.m_adwActionInfo[2] = &Notify<2>;
    info.m_adwActionInfo[4] = &Notify<4>;
    info.m_adwActionInfo[5] = &Notify<5>;
    // A failed ASSERT leaves this helper but not the calling test, which then runs on without
    // g_note being set for this owner.
    ASSERT_EQ(S_OK, owner->AddParameter(info));
  }
  // A raw pointer that holds no reference. The latest call decides whose log gets the notes, so a
  // test with two owners has to finish with the first before it adds parameters to the second.
  g_note = [p = owner.p](const std::string& text) { p->Record(text); };
  // Whatever building the table has logged must not stand before the entries a test expects.
  owner->ClearLog();
}

// Resets both globals around each test, so neither a failing notification nor a pointer to a past
// owner reaches the next one.
class BlockingAccess : public ParamTest {
 protected:
  void SetUp() override {
    ParamTest::SetUp();
    g_hrBeforeRead = S_OK;
  }
  void TearDown() override {
    g_note = nullptr;
    ParamTest::TearDown();
  }
  static constexpr DWORD kClients = fiCommClient | fiSyncCommClient;
};

// Only the handler's own entries and the client's calls: no value events.
const std::vector<std::string> kBlockingLog = {"Action", "Sync", "Comm", "DtmMessage", "ErrorDevParResponse", "OnError"};

// Mode and status decide the route together. Parameter 10 has mode 0 and 13 has no read direction,
// so both give S_OK with VARIANT_FALSE and an empty log, while 11 and 12 reach the client.
TEST_F(BlockingAccess, ReadsGoToTheDeviceOnlyForDeviceReadParameters) {
  struct Case {
    const char* what;
    DWORD dwInterfaces;
    DWORD dwParID;
    SDeviceAnswer answer;
    HRESULT hrExpected;
    VARIANT_BOOL vbExpected;
    std::vector<std::string> log;
  };
  // Each answer builds on the one before: quiet lets the call succeed, refused keeps S_OK but
  // reports VARIANT_FALSE, and failing returns an error code as well.
  SDeviceAnswer quiet;
  quiet.bRespond = false;
  SDeviceAnswer refused = quiet;
  refused.vbCallSuccess = VARIANT_FALSE;
  SDeviceAnswer failing = refused;
  failing.hrCall = E_ACCESSDENIED;
  // A refusal is still a completed call, so "after read" follows. An error code from the client
  // ends the read at once and is returned unchanged.
  const Case cases[] = {
      {"table parameter", kDtmInterfaces | kClients, 10, quiet, S_OK, VARIANT_FALSE, {}},
      {"write-only parameter", kDtmInterfaces | kClients, 13, quiet, S_OK, VARIANT_FALSE, {}},
      {"device read", kDtmInterfaces | kClients, 11, quiet, S_OK, VARIANT_TRUE,
       {"Action before read 11", "SyncRead UI4:11", "Action after read 11"}},
      {"read-only parameter", kDtmInterfaces | kClients, 12, quiet, S_OK, VARIANT_TRUE,
       {"Action before read 12", "SyncRead UI4:12", "Action after read 12"}},
      {"the device refuses", kDtmInterfaces | kClients, 11, refused, S_OK, VARIANT_FALSE,
       {"Action before read 11", "SyncRead UI4:11", "Action after read 11"}},
      {"the client fails: no closing notification", kDtmInterfaces | kClients, 11, failing, E_ACCESSDENIED,
       VARIANT_FALSE, {"Action before read 11", "SyncRead UI4:11"}},
      {"no synchronous client: no notification", kDtmInterfaces | fiCommClient, 11, quiet, E_FAIL, VARIANT_FALSE,
       {}},
      // The list step of the opening notification hands the communication client to list actions.
      {"no communication client", kDtmInterfaces | fiSyncCommClient, 11, quiet, E_POINTER, VARIANT_FALSE,
       {"Action before read 11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The interfaces are chosen when the owner is made, so each case needs its own.
    auto dtm = MakeDtmOwner(c.dwInterfaces);
    AddDeviceParameters(dtm);
    dtm->m_mapDevice[c.dwParID] = c.answer;
    // Starts as true, so an expected VARIANT_FALSE shows that the call itself wrote the flag, on
    // the error paths too.
    VARIANT_BOOL vbSuccess = VARIANT_TRUE;
    EXPECT_EQ(c.hrExpected, dtm->Handler4()->BlockingReadDeviceParameter(CComVariant(c.dwParID, VT_UI4), &vbSuccess));
    EXPECT_EQ(c.vbExpected, vbSuccess);
    EXPECT_EQ(c.log, dtm->Log(kBlockingLog));
  }
}

TEST_F(BlockingAccess, AFailingOpeningNotificationStopsTheRead) {
  auto channel = MakeChannelOwner(kClients);
  AddDeviceParameters(channel);
  // The code must come back unchanged, with neither a SyncRead nor an "after read" entry behind
  // the opening one.
  g_hrBeforeRead = E_ABORT;
  VARIANT_BOOL vbSuccess = VARIANT_TRUE;
  EXPECT_EQ(E_ABORT, channel->Handler4()->BlockingReadDeviceParameter(CComVariant(11u, VT_UI4), &vbSuccess));
  EXPECT_EQ(VARIANT_FALSE, vbSuccess);
  EXPECT_EQ((std::vector<std::string>{"Action before read 11"}), channel->Log(kBlockingLog));
}

TEST_F(BlockingAccess, IdsAreCheckedFirst) {
  struct Case {
    CComVariant vParID;
    bool bFlag;
    HRESULT hrRead;
    HRESULT hrWrite;
  };
  // The id is converted before the flag pointer is looked at: L"x" without a flag gives the type
  // mismatch, not E_INVALIDARG. L"10" converts to the table parameter 10, which both calls accept.
  const Case cases[] = {
      {CComVariant(0xFFFFFFFFu, VT_UI4), true, E_INVALIDARG, E_INVALIDARG},
      {CComVariant(11u, VT_UI4), false, E_INVALIDARG, E_INVALIDARG},
      {CComVariant(L"x"), true, DISP_E_TYPEMISMATCH, DISP_E_TYPEMISMATCH},
      {CComVariant(L"x"), false, DISP_E_TYPEMISMATCH, DISP_E_TYPEMISMATCH},
      {CComVariant(99u, VT_UI4), true, E_INVALIDARG, E_INVALIDARG},
      {CComVariant(L"10"), true, S_OK, S_OK},
  };
  auto dtm = MakeDtmOwner(kDtmInterfaces | kClients);
  AddDeviceParameters(dtm);
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.vParID) + (c.bFlag ? "" : " without flag"));
    VARIANT_BOOL vbSuccess = VARIANT_FALSE;
    EXPECT_EQ(c.hrRead, dtm->Handler4()->BlockingReadDeviceParameter(c.vParID, c.bFlag ? &vbSuccess : nullptr));
    EXPECT_EQ(c.hrWrite, dtm->Handler4()->BlockingWriteDeviceParameter(c.vParID, CComVariant(7u),
                                                                          c.bFlag ? &vbSuccess : nullptr));
  }
}

// The cases run in order on one owner and build on each other: a refused write expects the value
// that the case before it stored.
template <class TOwner>
void RunBlockingWriteCases(TOwner& owner, const std::vector<SWriteCase>& cases) {
  RunDeviceWriteCases(owner, &IqxFdtParameterHandler4::BlockingWriteDeviceParameter, kBlockingLog, cases);
}

// The I4 input is stored as UI4, and the changed bit that was set at the start is gone afterwards.
// 700 exceeds the limit of 100 and is stored all the same.
TEST_F(BlockingAccess, TableWritesStoreTheValueAsWritten) {
  auto dtm = MakeDtmOwner(kDtmInterfaces | kClients);
  AddDeviceParameters(dtm);
  RunBlockingWriteCases(dtm, {
      {"valid", 10, CComVariant(7), S_OK, VARIANT_TRUE, "UI4:7", 0, {}},
      {"invalid is stored with its verdict", 10, CComVariant(700), S_OK, VARIANT_TRUE, "UI4:700", 0, {}},
      {"a value of no number is refused", 10, CComVariant(L"abc"), E_FAIL, VARIANT_FALSE, "UI4:700", 0, {}},
  });
  // The refused "abc" came last, so the verdict on 700 must have survived it.
  EXPECT_EQ(PS_INVALID, Status(dtm, 10) & PS_INVALID);
}

// The table keeps 5 and the changed bit even when the device accepts the 7. The client gets the
// value as the caller passed it, I4 and not yet the parameter's UI4.
TEST_F(BlockingAccess, OnlineDeviceWritesGoToTheDevice) {
  auto dtm = MakeDtmOwner(kDtmInterfaces | kClients);
  AddDeviceParameters(dtm);
  SDeviceAnswer quiet;
  quiet.bRespond = false;
  dtm->m_mapDevice[11] = quiet;
  RunBlockingWriteCases(dtm, {{"written", 11, CComVariant(7), S_OK, VARIANT_TRUE, "UI4:5", PS_CHANGED,
                       {"Action before write 11", "SyncWrite UI4:11 I4:7", "Action after write 11"}}});
  dtm->m_mapDevice[11].vbCallSuccess = VARIANT_FALSE;
  RunBlockingWriteCases(dtm, {{"refused by the device", 11, CComVariant(7), S_OK, VARIANT_FALSE, "UI4:5", PS_CHANGED,
                       {"Action before write 11", "SyncWrite UI4:11 I4:7", "Action after write 11"}}});
  // The answer is changed in place, so the refusal set above still holds when the error code joins
  // it.
  dtm->m_mapDevice[11].hrCall = E_ACCESSDENIED;
  RunBlockingWriteCases(dtm, {{"the client fails: no closing notification", 11, CComVariant(7), E_ACCESSDENIED,
                       VARIANT_FALSE, "UI4:5", PS_CHANGED, {"Action before write 11", "SyncWrite UI4:11 I4:7"}}});
  // A parameter the device only reads is a table parameter for writes.
  RunBlockingWriteCases(dtm, {{"read-only parameter", 12, CComVariant(7), S_OK, VARIANT_TRUE, "UI4:7", 0, {}}});

  auto noClient = MakeDtmOwner(kDtmInterfaces | fiCommClient);
  AddDeviceParameters(noClient);
  RunBlockingWriteCases(noClient, {{"no synchronous client", 11, CComVariant(7), E_FAIL, VARIANT_FALSE, "UI4:5", PS_CHANGED,
                            {}}});
}

TEST_F(BlockingAccess, OfflineDeviceWritesAreKeptAsChanges) {
  auto dtm = MakeDtmOwner(kDtmInterfaces | kClients);
  // In this state a write to parameter 11 goes to the table instead: no client call and no
  // notification. The changed bit stays, even for an equal value, since the device has not
  // received it.
  dtm->m_eDtmState = dsCONFIGURED;
  AddDeviceParameters(dtm);
  const std::vector<SWriteCase> cases = {
      {"stored, to be downloaded", 11, CComVariant(7), S_OK, VARIANT_TRUE, "UI4:7", PS_CHANGED, {}},
      {"an equal value stays a change", 11, CComVariant(7), S_OK, VARIANT_TRUE, "UI4:7", PS_CHANGED, {}},
      {"a value of no number is refused", 11, CComVariant(L"abc"), E_FAIL, VARIANT_FALSE, "UI4:7", PS_CHANGED, {}},
  };
  RunBlockingWriteCases(dtm, cases);
  // A channel never writes to the device itself.
  auto channel = MakeChannelOwner(kClients);
  // The channel runs the same cases with its state left as made, and must give the same results.
  AddDeviceParameters(channel);
  RunBlockingWriteCases(channel, cases);
}

}  // namespace
}  // namespace qxtest
