// The open controls' refresh lists: each difference between a control's old
// and new list becomes one request to the DTM thread (6 start, 7 stop,
// 8 changed period), per control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qxFDT_RefreshLists.h"

namespace {

struct SStep {
  const wchar_t* control;
  std::vector<SParamUpdateInfo> list;
  const char* events;  // "event:id/period " each
};

std::string Apply(CqxFDT_RefreshLists& lists, const SStep& step) {
  std::string events;
  lists.Change(CComBSTR(step.control), step.list, [&](DWORD dwEvent, SParamUpdateInfo& entry) {
    events += std::to_string(dwEvent) + ":" + std::to_string(entry.m_dwParID) + "/" +
              std::to_string(entry.m_dwUpdate) + " ";
    return S_OK;
  });
  return events;
}

TEST(RefreshListsTest, EachDifferenceOfAControlsListBecomesOneRequest) {
  struct SCase {
    const char* name;
    std::vector<SStep> steps;
  } cases[] = {
      {"the same list twice asks once",
       {{L"c1", {{1, 500}, {2, 1000}}, "6:1/500 6:2/1000 "}, {L"c1", {{1, 500}, {2, 1000}}, ""}}},
      {"a changed period, an added and a dropped parameter",
       {{L"c1", {{1, 500}, {2, 1000}}, "6:1/500 6:2/1000 "},
        {L"c1", {{2, 200}, {3, 100}}, "8:2/200 6:3/100 7:1/500 "}}},
      {"an empty list ends the control's refresh in order",
       {{L"c1", {{4, 1}, {2, 2}, {9, 3}}, "6:4/1 6:2/2 6:9/3 "}, {L"c1", {}, "7:4/1 7:2/2 7:9/3 "},
        {L"c1", {{4, 1}}, "6:4/1 "}}},
      {"a control that never announced a list asks nothing", {{L"c9", {}, ""}}},
      {"two controls keep their own entries",
       {{L"c1", {{1, 500}}, "6:1/500 "}, {L"c2", {{1, 100}}, "6:1/100 "}, {L"c1", {}, "7:1/500 "},
        {L"c2", {{1, 100}}, ""}}},
      {"invoke ids differ by case", {{L"c1", {{1, 5}}, "6:1/5 "}, {L"C1", {{1, 5}}, "6:1/5 "}}},
      {"an id twice in the new list is matched to the first entry",
       {{L"c1", {{1, 5}, {1, 7}}, "6:1/5 8:1/7 "}, {L"c1", {{1, 7}}, ""}}},
  };
  for (const SCase& c : cases) {
    CqxFDT_RefreshLists lists;
    for (size_t i = 0; i < c.steps.size(); ++i) 
      EXPECT_EQ(c.steps[i].events, Apply(lists, c.steps[i])) << c.name << " " << i;
  }
}

TEST(RefreshListsTest, AnEmptyListForgetsTheControlAndAFailedRequestStillChangesTheList) {
  CqxFDT_RefreshLists lists;
  lists.Change(CComBSTR(L"c1"), {{1, 5}, {2, 6}}, [](DWORD, SParamUpdateInfo&) { return E_FAIL; });
  ASSERT_EQ(2u, lists.List(CComBSTR(L"c1")).size());
  EXPECT_EQ(1u, lists.ControlCount());
  lists.Change(CComBSTR(L"c1"), {}, [](DWORD, SParamUpdateInfo&) { return E_FAIL; });
  EXPECT_TRUE(lists.List(CComBSTR(L"c1")).empty());
  EXPECT_EQ(0u, lists.ControlCount());
}

}  // namespace
