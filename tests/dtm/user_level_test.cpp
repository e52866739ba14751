// The DTM's toolkit messages, the frame user's level with the write bits it
// allows, the operation phase and the time stamp of its documents.
#include <gtest/gtest.h>

#include "dtm_test_support.h"

namespace qxdtmtest {
namespace {

class UserLevelTest : public DtmTest {
 protected:
  bool Writable(DWORD id) {
    ParInfo info;
    EXPECT_EQ(S_OK, dtm_->GetItemById(id, &info));
    return (info.m_dwStatus & PS_USER_WRITABLE) != 0;
  }
  // The write bits of a parameter the user may write at level 2 (the tag),
  // of one never writable (990), and the level kept.
  std::string Outcome() {
    return std::string(Writable(QXFDT_PARID_TAG) ? "tag" : "-") + (Writable(QXFDT_PARID_DEVICE) ? "+990" : "") + " " +
           std::to_string(dtm_->m_dwUserLevel.load());
  }
};

TEST_F(UserLevelTest, ToolkitMessagesComeFromTheBuiltInTableWithoutATranslation) {
  const std::pair<DWORD, const wchar_t*> cases[] = {
      {2003, L"Error occured during lock of DTM data set"},
      {3001, L"There are active connections to the DTM.\nShall they be terminated now?"},
      {6002, L"Release DTM"},
      {1, nullptr},
  };
  for (const auto& [id, text] : cases) {
    CComBSTR message(L"stale");
    message.Empty();
    ASSERT_EQ(S_OK, dtm_->TranslateBaseDtmMessage(id, &message)) << id;
    if (text)
      EXPECT_STREQ(text, message.m_str) << id;
    else
      EXPECT_EQ(nullptr, message.m_str) << id;
  }
  EXPECT_EQ(E_POINTER, dtm_->TranslateBaseDtmMessage(2003, nullptr));
}

// Each row is a sequence of level words given to the DTM one after another;
// the write bits follow the last known level, whatever came before.
TEST_F(UserLevelTest, TheLevelWordsSetTheWriteBitsFromTheDefinitions) {
  struct SCase {
    std::vector<const wchar_t*> words;
    const char* expected;
  } cases[] = {
      {{L"observer"}, "- 1"},
      {{L"operator"}, "tag 2"},
      {{L"maintenance"}, "tag 4"},
      {{L"planningEngineer"}, "tag 8"},
      {{L"Operator"}, "- 1"},  // case matters: the level stays an observer's
      {{L""}, "- 1"},
      {{L"observer", L"operator"}, "tag 2"},  // a higher level gives the bit back
      {{L"planningEngineer", L"observer"}, "- 1"},
      {{L"planningEngineer", L"guest"}, "tag 8"},  // an unknown word keeps the level
      {{L"observer", L"guest", L"maintenance"}, "tag 4"},
  };
  for (const SCase& c : cases) {
    dtm_->m_dwUserLevel = FUR_OBSERVER;
    std::string trail;
    for (const wchar_t* word : c.words) {
      ASSERT_EQ(S_OK, dtm_->CheckUserLevel(CComVariant(word)));
      trail += qx::WideToUtf8(word) + ",";
    }
    EXPECT_EQ(c.expected, Outcome()) << trail;
  }
}

TEST_F(UserLevelTest, ALevelThatIsNoTextIsRefusedAndChangesNothing) {
  ASSERT_EQ(S_OK, dtm_->CheckUserLevel(CComVariant(L"operator")));
  EXPECT_EQ(E_INVALIDARG, dtm_->CheckUserLevel(CComVariant(8L)));
  EXPECT_EQ("tag 2", Outcome());
}

TEST_F(UserLevelTest, TheLevelReachesTheControls) {
  log_->Clear();
  ASSERT_EQ(S_OK, dtm_->CheckUserLevel(CComVariant(L"maintenance")));
  EXPECT_EQ(std::vector<std::string>{"IqxFdtActiveX4::ActiveXMessage I4:9988|UI4:4"},
            Calls(*log_, {"IqxFdtActiveX4::ActiveXMessage"}));
}

TEST_F(UserLevelTest, OperationPhaseWordsAreKeptAndOthersLeaveThePhase) {
  const std::pair<const wchar_t*, DWORD> cases[] = {
      {L"service", 8}, {L"", 8}, {L"runtime", 4}, {L"Runtime", 4}, {L"notSupported", 0}, {L"engineering", 1},
  };
  for (const auto& [word, phase] : cases) {
    ASSERT_EQ(S_OK, dtm_->CheckOperationPhase(CComVariant(word)));
    EXPECT_EQ(phase, dtm_->m_dwOperationPhase.load()) << qx::WideToUtf8(word);
  }
  EXPECT_EQ(E_INVALIDARG, dtm_->CheckOperationPhase(CComVariant(2L)));
  EXPECT_EQ(1u, dtm_->m_dwOperationPhase.load());
}

TEST_F(UserLevelTest, TimeStampsHaveTwoDigitFieldsAndNoZone) {
  std::tm t{};
  t.tm_year = 2014 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_STREQ(L"2014-03-03T09:05:07", CqxFFvovaDir::FormatTimeStamp(t).m_str);
  EXPECT_EQ(19u, CqxFFvovaDir::GetFormattedTimeStamp().Length());
}

}  // namespace
}  // namespace qxdtmtest
