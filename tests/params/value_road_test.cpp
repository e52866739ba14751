// The value road: what the owner hears, and in which order, when a value,
// a cache value or a status changes.
#include "param_owner_fake.h"

namespace qxtest {
namespace {

class ValueRoad : public ParamTest {};

constexpr DWORD kId = 7;

template <class TObject>
struct FakeOf;
template <class TFake>
struct FakeOf<ATL::CComObject<TFake>> {
  using type = TFake;
};

// A VT_UI4 parameter "Seven" holding 1, with recording access actions.
template <class TOwner>
void AddSeven(TOwner& owner, DWORD dwMode, BOOL bPersistent) {
  ParInfo info;
  info.m_dwMode = dwMode;
  info.m_dwParID = kId;
  info.m_bsName = SysAllocString(L"Seven");
  info.m_vtType = VT_UI4;
  info.m_vValue.vt = VT_UI4;
  info.m_vValue.ulVal = 1;
  info.m_bPersistent = bPersistent;
  for (int i = 0; i < QXFDT_PARAM_ACTION_COUNT; ++i)
    info.m_adwActionInfo[i] = RecordingActions<typename FakeOf<TOwner>::type>()[i];
  ASSERT_EQ(S_OK, owner.AddParameter(info));
  owner.m_bLogRelationRuns = true;
  owner.ClearLog();
}

template <class TOwner>
DWORD StatusOf(TOwner& owner, DWORD dwParID = kId) {
  ParInfo info;
  EXPECT_EQ(S_OK, owner.GetParamAttributes(dwParID, PARATTR_STATUS, &info));
  return info.m_dwStatus;
}

enum EWay { kSet, kInit };

struct RoadCase {
  const char* what;
  bool dtm;
  DWORD interfaces;
  DWORD mode;
  BOOL persistent;
  EWay way;
  DWORD newValue;
  bool uploadActive;
  std::vector<std::string> log;
  DWORD status;  // afterwards
};

const std::string kFired9985 = "AxMessage UI4:9985 ARRAY(VARIANT)[UI4:7,UI4:5]";

const RoadCase kRoadCases[] = {
    {"persistent DTM parameter of mode 0",
     true, kDtmInterfaces, 0, 1, kSet, 5, false,
     {"VariableEvent Seven UI4:1 -> UI4:5", "DelaySave TRUE", "Action 5 7 UI4:1 0x71", "Action 6 7 UI4:5 0x71",
      kFired9985, "StorageState TRUE", "DelaySave FALSE", "Relations 7 3"},
     0x171},
    {"persistent DTM parameter of mode 1: the data set changes right after the store",
     true, kDtmInterfaces, 1, 1, kSet, 5, false,
     {"VariableEvent Seven UI4:1 -> UI4:5", "DelaySave TRUE", "Action 5 7 UI4:1 0x471", "AxMessage I4:9999 UI2:1",
      "Action 6 7 UI4:5 0x471", kFired9985, "StorageState TRUE", "DelaySave FALSE", "Relations 7 3"},
     0x571},
    {"an equal value is only announced",
     true, kDtmInterfaces, 0, 1, kSet, 1, false,
     {"AxMessage UI4:9985 ARRAY(VARIANT)[UI4:7,UI4:1]"},
     0x71},
    {"an initial value does not mark the data set",
     true, kDtmInterfaces, 0, 1, kInit, 5, false,
     {"VariableEvent Seven UI4:1 -> UI4:5", "DelaySave TRUE", "Action 5 7 UI4:1 0x71", "Action 6 7 UI4:5 0x71",
      kFired9985, "DelaySave FALSE", "Relations 7 3"},
     0x71},
    {"a non-persistent parameter delays no save and changes no storage state",
     true, kDtmInterfaces, 0, 0, kSet, 5, false,
     {"VariableEvent Seven UI4:1 -> UI4:5", "Action 5 7 UI4:1 0x71", "Action 6 7 UI4:5 0x71", kFired9985,
      "Relations 7 3"},
     0x171},
    {"during the DTM's upload the after-change action is left out",
     true, kDtmInterfaces, 0, 1, kSet, 5, true,
     {"VariableEvent Seven UI4:1 -> UI4:5", "DelaySave TRUE", "Action 5 7 UI4:1 0x71", kFired9985,
      "StorageState TRUE", "DelaySave FALSE", "Relations 7 3"},
     0x171},
    {"a DTM without a container announces nothing",
     true, fiDtmEvents, 0, 1, kSet, 5, false,
     {"VariableEvent Seven UI4:1 -> UI4:5", "DelaySave TRUE", "Action 5 7 UI4:1 0x71", "Action 6 7 UI4:5 0x71",
      "StorageState TRUE", "DelaySave FALSE", "Relations 7 3"},
     0x171},
    {"a channel without a container: no delayed save, no announcement",
     false, 0, 0, 1, kSet, 5, false,
     {"VariableEvent Seven UI4:1 -> UI4:5", "Action 5 7 UI4:1 0x71", "Action 6 7 UI4:5 0x71", "StorageState TRUE",
      "Relations 7 3"},
     0x171},
    {"a channel of mode 1 changes its data-set state silently",
     false, 0, 1, 1, kSet, 5, false,
     {"VariableEvent Seven UI4:1 -> UI4:5", "Action 5 7 UI4:1 0x471", "Action 6 7 UI4:5 0x471", "StorageState TRUE",
      "Relations 7 3"},
     0x571},
    {"a channel's equal value without a container: nothing at all",
     false, 0, 0, 1, kSet, 1, false,
     {},
     0x71},
    {"a channel's initial value",
     false, 0, 0, 1, kInit, 5, false,
     {"VariableEvent Seven UI4:1 -> UI4:5", "Action 5 7 UI4:1 0x71", "Action 6 7 UI4:5 0x71", "Relations 7 3"},
     0x71},
};

template <class TOwner>
void RunRoad(TOwner& owner, const RoadCase& c) {
  AddSeven(owner, c.mode, c.persistent);
  owner.m_bUploadActive = c.uploadActive;
  CComVariant vId(kId, VT_UI4), vValue(static_cast<int>(c.newValue));
  HRESULT hRes = c.way == kSet ? owner.Handler4()->SetParameterValue(vId, vValue)
                               : owner.Impl()->InitParameterValue(vId, vValue);
  EXPECT_EQ(S_OK, hRes);
  EXPECT_EQ(c.log, owner.Log());
  EXPECT_EQ(c.status, StatusOf(owner));
  CComVariant vStored;
  EXPECT_EQ(S_OK, owner.Handler4()->GetParameterValue(vId, &vStored));
  EXPECT_EQ("UI4:" + std::to_string(c.newValue), Describe(vStored));
}

TEST_F(ValueRoad, OwnerHearsOfAChangeInOrder) {
  for (const RoadCase& c : kRoadCases) {
    SCOPED_TRACE(c.what);
    if (c.dtm) {
      auto dtm = MakeDtmOwner(c.interfaces);
      RunRoad(*dtm, c);
      EXPECT_EQ(0, dtm->m_nDelayCount);
      EXPECT_FALSE(dtm->m_bDelayUnbalanced);
    } else {
      auto channel = MakeChannelOwner(c.interfaces);
      RunRoad(*channel, c);
    }
  }
}

// An access action that changes the parameter's status between the read of
// the record and the transient mark keeps its change.
TEST_F(ValueRoad, StatusChangesOfTheActionsAreKept) {
  for (DWORD dwKind : {5u, 6u}) {
    SCOPED_TRACE(dwKind);
    auto dtm = MakeDtmOwner(0);
    AddSeven(*dtm, 0, 1);
    dtm->m_fnOnAction = [&](DWORD dwActionKind, DWORD dwParID) {
      if (dwActionKind == dwKind) dtm->SetParameterStatus(dwParID, StatusOf(*dtm, dwParID) | PS_CHANGED);
    };
    EXPECT_EQ(S_OK, dtm->Handler4()->SetParameterValue(CComVariant(kId, VT_UI4), CComVariant(5)));
    EXPECT_EQ(0x71u | PS_CHANGED | PS_TRANSIENT, StatusOf(*dtm));
  }
}

TEST_F(ValueRoad, ValuesAreConvertedToTheParameterType) {
  auto dtm = MakeDtmOwner();
  ParInfo info;
  info.m_dwParID = 3;
  info.m_vtType = VT_UI1;
  info.m_vValue.vt = VT_UI1;
  ASSERT_EQ(S_OK, dtm->AddParameter(info));
  EXPECT_EQ(S_OK, dtm->Handler4()->SetParameterValue(CComVariant(L"3"), CComVariant(7)));
  CComVariant value;
  EXPECT_EQ(S_OK, dtm->Handler4()->GetParameterValue(CComVariant(3u, VT_UI4), &value));
  EXPECT_EQ("UI1:7", Describe(value));
  dtm->ClearLog();
  EXPECT_EQ(DISP_E_OVERFLOW, dtm->Handler4()->SetParameterValue(CComVariant(3u, VT_UI4), CComVariant(300)));
  EXPECT_EQ(DISP_E_TYPEMISMATCH, dtm->Handler4()->SetParameterValue(CComVariant(L"x"), CComVariant(8)));
  EXPECT_TRUE(dtm->Log().empty());
  EXPECT_EQ(S_OK, dtm->Handler4()->GetParameterValue(CComVariant(3u, VT_UI4), &value));
  EXPECT_EQ("UI1:7", Describe(value));
}

TEST_F(ValueRoad, WhatIsNoParameterIsRefused) {
  auto dtm = MakeDtmOwner();
  CComVariant value;
  struct {
    CComVariant id;
    HRESULT expected;
  } cases[] = {
      {CComVariant(0xFFFFFFFFu, VT_UI4), E_INVALIDARG},
      {CComVariant(8u, VT_UI4), E_INVALIDARG},
      {CComVariant(L"x"), DISP_E_TYPEMISMATCH},
      {CComVariant(-1), E_INVALIDARG},  // the id 0xFFFFFFFF
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.expected, dtm->Handler4()->SetParameterValue(c.id, CComVariant(1))) << Describe(c.id);
    EXPECT_EQ(c.expected, dtm->Handler4()->GetParameterValue(c.id, &value)) << Describe(c.id);
  }
  EXPECT_EQ(E_INVALIDARG, dtm->Handler4()->GetParameterValue(CComVariant(8u, VT_UI4), nullptr));
  EXPECT_TRUE(dtm->Log().empty());
}

TEST_F(ValueRoad, TheCacheValueIsAnnouncedAndNeverReadAsTheValue) {
  auto dtm = MakeDtmOwner();
  AddSeven(*dtm, 0, 1);
  EXPECT_EQ(S_OK, dtm->SetParameterValueCache(kId, CComVariant(L"9")));
  EXPECT_EQ((std::vector<std::string>{"AxMessage UI4:9997 ARRAY(VARIANT)[UI4:7,UI4:9]", "Relations 7 3"}),
            dtm->Log());
  CComVariant value;
  EXPECT_EQ(S_OK, dtm->Handler4()->GetParameterValue(CComVariant(kId, VT_UI4), &value));
  EXPECT_EQ("UI4:1", Describe(value));
  ParInfo info;
  EXPECT_EQ(S_OK, dtm->GetParamAttributes(kId, PARATTR_CACHEVALUE, &info));
  EXPECT_EQ("UI4:9", Describe(info.m_vCacheValue));
  // A failed announcement is the cache path's failure, and the relations do not run.
  dtm->ClearLog();
  dtm->m_hrFireActiveXMessage = E_UNEXPECTED;
  EXPECT_EQ(E_UNEXPECTED, dtm->SetParameterValueCache(kId, CComVariant(10)));
  EXPECT_EQ(std::vector<std::string>{"AxMessage UI4:9997 ARRAY(VARIANT)[UI4:7,UI4:10]"}, dtm->Log());
}

TEST_F(ValueRoad, AFailedAnnouncementOfAChangeIsOnlyLogged) {
  auto dtm = MakeDtmOwner();
  AddSeven(*dtm, 0, 1);
  dtm->m_hrFireActiveXMessage = E_UNEXPECTED;
  EXPECT_EQ(S_OK, dtm->Handler4()->SetParameterValue(CComVariant(kId, VT_UI4), CComVariant(5)));
  // The equal value's announcement is all that call does, so its failure is returned.
  EXPECT_EQ(E_UNEXPECTED, dtm->Handler4()->SetParameterValue(CComVariant(kId, VT_UI4), CComVariant(5)));
}

TEST_F(ValueRoad, AStatusIsReplacedWholeAndAnnounced) {
  auto dtm = MakeDtmOwner();
  AddSeven(*dtm, 1, 1);
  EXPECT_EQ(0x471u, StatusOf(*dtm));
  EXPECT_EQ(S_OK, dtm->SetParameterStatus(kId, 0));
  EXPECT_EQ(0u, StatusOf(*dtm));
  EXPECT_EQ(std::vector<std::string>{"AxMessage UI4:9994 ARRAY(VARIANT)[UI4:7,EMPTY]"}, dtm->Log());
  EXPECT_EQ(E_INVALIDARG, dtm->SetParameterStatus(0xFFFFFFFF, 0));
  EXPECT_EQ(E_INVALIDARG, dtm->SetParameterStatus(8, 0));
  auto channel = MakeChannelOwner();
  AddSeven(*channel, 0, 1);
  EXPECT_EQ(S_OK, channel->SetParameterStatus(kId, 5));
  EXPECT_EQ(5u, StatusOf(*channel));
  EXPECT_TRUE(channel->Log().empty());
}

}  // namespace
}  // namespace qxtest
