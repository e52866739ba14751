// The FF device dialogs against the simulated devices: link settings, PD
// tag and node address; each write shows in the next read.
#include <cstring>
#include <set>

#include "BlockProfiles.h"
#include "FFDialogs.h"
#include "FFFrames.h"
#include "ff_fixture.h"
#include "kernel/utf.h"

namespace browsertest {
namespace {


class FFDialogs : public FFBrowser {
 protected:
  void Online(const std::function<void(HWND)>& linkMaster = [](HWND dlg) { Click(dlg, IDOK); }) {
    PlugSegment(DefaultSegment());
    Open();
    ASSERT_TRUE(GoOnline(linkMaster));
    ASSERT_TRUE(Identified());
  }
};

TEST_F(FFDialogs, LinkMasterSettingsAreValidatedSavedAndSent) {
  int refusals = 0;
  Online([&](HWND dlg) {
    // "Default" keeps the address typed.
    SetItem(dlg, 1133, L"17");
    SetItem(dlg, 1139, L"99");
    Click(dlg, IDC_LINK_DEFAULT);
    EXPECT_EQ(L"17", uitest::TextOf(GetDlgItem(dlg, 1133)));
    EXPECT_EQ(L"8", uitest::TextOf(GetDlgItem(dlg, 1139)));
    // A value out of range is refused and the dialog stays.
    SetItem(dlg, 1140, L"12");
    uitest::DialogRobot inner;
    inner.Then(IsMessageBox, [&](HWND box) {
      ++refusals;
      Click(box, IDOK);
    });
    Click(dlg, IDOK);
    EXPECT_TRUE(inner.Done());
    EXPECT_TRUE(IsWindowVisible(dlg));
    SetItem(dlg, 1140, L"11");
    Click(dlg, IDOK);
  });
  EXPECT_EQ(1, refusals);
  // The interface took address 17 and the settings are in the registry.
  CFFDeviceNode* link = ById("Velkor Technologies - qxFF USB");
  ASSERT_NE(nullptr, link);
  EXPECT_EQ(17, link->m_nAddress);
  const FFLinkSettings saved = Channel()->LoadSettings();
  EXPECT_EQ(17u, saved.DeviceAddr);
  EXPECT_EQ(11u, saved.MaxResponseDelay);
  EXPECT_EQ(8u, saved.SlotTime);
}

TEST_F(FFDialogs, ChangeNodeIdTakesAddressesFrom16To255Only) {
  struct Case {
    const wchar_t* text;
    bool refused;
  } cases[] = {{L"15", true}, {L"256", true}, {L"16", false}};
  for (const Case& c : cases) {
    CChangeNodeIdDlg dialog(20);
    bool refused = false;
    uitest::DialogRobot robot;
    robot.OnDialog(L"Change Node ID", [&](HWND dlg) {
      SetItem(dlg, IDC_NEW_ADDRESS, c.text);
      uitest::DialogRobot inner;
      inner.Then(IsMessageBox, [&](HWND box) {
        refused = true;
        Click(box, IDOK);
      });
      Click(dlg, IDOK);
      if (refused) Click(dlg, IDCANCEL);
    });
    const INT_PTR result = dialog.DoModal();
    EXPECT_EQ(c.refused, refused) << qx::WideToUtf8(c.text);
    EXPECT_EQ(c.refused ? IDCANCEL : IDOK, result);
  }
  // "Clear Address" disables the field and needs no address.
  CChangeNodeIdDlg dialog(20);
  bool disabled = false;
  uitest::DialogRobot robot;
  robot.OnDialog(L"Change Node ID", [&](HWND dlg) {
    Click(dlg, IDC_CLEAR_ADDRESS);
    disabled = !IsWindowEnabled(GetDlgItem(dlg, IDC_NEW_ADDRESS));
    SetItem(dlg, IDC_NEW_ADDRESS, L"1");
    Click(dlg, IDOK);
  });
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(dialog.m_bClearAddress);
}

TEST_F(FFDialogs, APdTagIsTypedUpTo32CharactersAndCutToItsFieldWithoutSplittingOne) {
  Online();
  CFFDeviceNode* fresh = ById("00ABCD0001-PT-0000000105");
  ASSERT_NE(nullptr, fresh);
  // 33 keys give 32 characters.
  uitest::DialogRobot typing;
  typing.OnDialog(L"Change PD-Tag", [](HWND dlg) {
    HWND edit = GetDlgItem(dlg, IDC_PD_TAG);
    SetWindowTextW(edit, L"");
    for (int i = 0; i < 33; ++i) QxUiKey(edit, 'A' + i % 26, MK_SHIFT);
  });
  // The keys are taken by the dialog's loop before the next look.
  typing.OnDialog(L"Change PD-Tag", [](HWND dlg) {
    EXPECT_EQ(std::wstring(L"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF"), Item(dlg, IDC_PD_TAG));
    Click(dlg, IDCANCEL);
  });
  fresh->OnCommand(ID_PD_TAG);
  ASSERT_TRUE(typing.Done());
  EXPECT_EQ(std::string(32, ' '), fresh->m_strPdTag);
  // 31 letters and an e acute are 33 bytes: the e acute goes whole.
  uitest::DialogRobot robot;
  robot.OnDialog(L"Change PD-Tag", [](HWND dlg) {
    SetItem(dlg, IDC_PD_TAG, (std::wstring(31, L'T') + L"\u00e9").c_str());
    Click(dlg, IDOK);
  });
  fresh->OnCommand(ID_PD_TAG);
  ASSERT_TRUE(robot.Done());
  EXPECT_EQ(std::string(31, 'T') + " ", fresh->m_strPdTag);
  // Whole characters that fit stay: 30 letters and the e acute are 32 bytes.
  EXPECT_EQ(std::string(30, 'T') + "\xc3\xa9", fff::CutUtf8(std::string(30, 'T') + "\xc3\xa9", 32));
  EXPECT_EQ("ab", fff::CutUtf8("ab\xe2\x82\xac", 4));  // a 3-byte character across the cut
}

TEST_F(FFDialogs, APdTagSetOnAFreshDeviceAndChangedOnAnotherShowsInTheNextRead) {
  Online();
  CFFDeviceNode* fresh = ById("00ABCD0001-PT-0000000105");
  ASSERT_NE(nullptr, fresh);
  EXPECT_EQ(std::string(32, ' '), fresh->m_strPdTag);
  EXPECT_TRUE(fresh->CanExecute(ID_PD_TAG));
  EXPECT_FALSE(fresh->CanExecute(ID_NODE_ADDRESS));  // a blank tag cannot get an address
  CFFDeviceNode* atTwenty = ById("00ABCD0001-PT-0000000101");
  ASSERT_NE(nullptr, atTwenty);
  EXPECT_FALSE(atTwenty->CanExecute(ID_PD_TAG));
  uitest::DialogRobot robot;
  robot.OnDialog(L"Change PD-Tag", [](HWND dlg) {
    EXPECT_EQ(L"00ABCD0001-PT-0000000105", uitest::TextOf(GetDlgItem(dlg, IDC_DEVICE_ID)));
    SetItem(dlg, IDC_PD_TAG, L"PT-105");
    Click(dlg, IDOK);
  });
  fresh->OnCommand(ID_PD_TAG);
  ASSERT_TRUE(robot.Done());
  // Initialised at 249 with its tag: the old one cleared, the new one set.
  CFFDeviceNode* tagged = ById("00ABCD0003-LT-0000000104");
  ASSERT_NE(nullptr, tagged);
  uitest::DialogRobot second;
  second.OnDialog(L"Change PD-Tag", [](HWND dlg) {
    EXPECT_EQ(L"LT-104", uitest::TextOf(GetDlgItem(dlg, IDC_PD_TAG)));
    SetItem(dlg, IDC_PD_TAG, L"LT-104B");
    Click(dlg, IDOK);
  });
  tagged->OnCommand(ID_PD_TAG);
  ASSERT_TRUE(second.Done());
  ASSERT_TRUE(uitest::PumpUntil([&] { return !tagged->m_bPdTagPending; }));
  const DWORD start = GetTickCount();
  uitest::PumpUntil([&] { return GetTickCount() - start > 200; });
  ASSERT_TRUE(Reread());
  fresh = ById("00ABCD0001-PT-0000000105");
  tagged = ById("00ABCD0003-LT-0000000104");
  ASSERT_NE(nullptr, fresh);
  ASSERT_NE(nullptr, tagged);
  EXPECT_EQ("PT-105", Trimmed(fresh->m_strPdTag));
  EXPECT_EQ("LT-104B", Trimmed(tagged->m_strPdTag));
}

TEST_F(FFDialogs, ANewNodeAddressMovesTheDeviceThroughADefaultAddressAndShowsInTheNextRead) {
  Online();
  CFFDeviceNode* device = ById("00ABCD0002-FT-0000000102");
  ASSERT_NE(nullptr, device);
  ASSERT_EQ(21, device->m_nAddress);
  uitest::DialogRobot robot;
  robot.OnDialog(L"Change Node ID", [](HWND dlg) {
    EXPECT_EQ(L"21", uitest::TextOf(GetDlgItem(dlg, IDC_NEW_ADDRESS)));
    SetItem(dlg, IDC_NEW_ADDRESS, L"30");
    Click(dlg, IDOK);
  });
  device->OnCommand(ID_NODE_ADDRESS);
  ASSERT_TRUE(robot.Done());
  EXPECT_TRUE(device->m_bAddressPending);
  // Cleared, it comes back at a default address, is moved to 30 and enabled there.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !device->m_bAddressPending; }, 8000));
  ASSERT_TRUE(Reread());
  device = ById("00ABCD0002-FT-0000000102");
  ASSERT_NE(nullptr, device);
  EXPECT_EQ(30, device->m_nAddress);
}

TEST_F(FFDialogs, ANodeAddressTheBusRefusesIsToldAndTheDeviceShowsWhereItAnswers) {
  Online();
  // In this order on the one segment. A taken address and the interface's
  // own are refused before the clear, so FT-102 keeps 21; 252 is no
  // permanent address: cleared to a default address (250), the device is
  // refused the move there and stays.
  struct Case {
    const char* what;
    const wchar_t* address;
    const wchar_t* message;
    BYTE answersAt;
  } cases[] = {
      {"taken by PT-101", L"20", L"Set Address failed: node ID 20 is in use", 21},
      {"the interface's own", L"16", L"Set Address failed: node ID 16 is the interface's own", 21},
      {"not a permanent address", L"252", L"Set Address failed: reject from remote user", 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFFDeviceNode* device = ById("00ABCD0002-FT-0000000102");
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(std::vector<std::wstring>{c.message}, ChangeNodeId(device, c.address));
    // Shown where it answers, and every address once; the next live list agrees.
    auto expectShown = [&](const char* when) {
      CFFDeviceNode* shownDevice = ById("00ABCD0002-FT-0000000102");
      ASSERT_NE(nullptr, shownDevice) << when;
      EXPECT_EQ(c.answersAt, shownDevice->m_nAddress) << when;
      EXPECT_FALSE(shownDevice->m_bAddressPending) << when;
      std::set<std::wstring> shown;
      for (const CString& id : Column(Channel(), 0)) EXPECT_TRUE(shown.insert(id.GetString()).second) << when;
    };
    expectShown("at once");
    ASSERT_TRUE(Reread());
    expectShown("in the next live list");
  }
}

}  // namespace
}  // namespace browsertest

namespace browsertest {
namespace {

// The rows of a block's parameter view, read to the end: name, type, contents.
std::vector<std::vector<std::wstring>> ParameterRows(CFFBlockNode* block) {
  std::vector<std::vector<std::wstring>> rows;
  uitest::DialogRobot robot;
  robot.OnDialog(block->m_strName.GetString(), [&](HWND dlg) {
    DialogEndsOnFatalFailure ends(dlg);
    auto* view = static_cast<CViewObjectDlg*>(CWnd::FromHandle(dlg));
    // A whole block's read is slow under the sanitizers.
    ASSERT_TRUE(uitest::PumpUntil([&] { return !view->Reading(); }, 30000));
    HWND list = GetDlgItem(dlg, IDC_PARAMETER_LIST);
    for (int r = 0; r < ListView_GetItemCount(list); ++r) {
      std::vector<std::wstring> row;
      for (int c = 0; c < 3; ++c) {
        wchar_t t[128] = {};
        ListView_GetItemText(list, r, c, t, 128);
        row.push_back(t);
      }
      rows.push_back(row);
    }
    Click(dlg, IDOK);
  });
  block->OnCommand(ID_BLOCK_PARAMETER);
  EXPECT_TRUE(robot.Done());
  return rows;
}

TEST_F(FFDialogs, TheParameterViewShowsEveryParameterOfABlockWithItsTypeAndValue) {
  Online();
  CFFDeviceNode* device = ById("00ABCD0001-PT-0000000101");
  ASSERT_NE(nullptr, device);
  device->OnCommand(ID_BLOCK_STRUCTURE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !device->Reading(); }));
  auto* ai = static_cast<CFFBlockNode*>(device->ChildAt(2));
  ASSERT_NE(nullptr, ai);
  const auto rows = ParameterRows(ai);
  ASSERT_EQ(37u, rows.size());
  EXPECT_EQ((std::vector<std::wstring>{L"ST_REV", L"Unsigned16", L"0000"}), rows[1]);
  EXPECT_EQ((std::vector<std::wstring>{L"ALERT_KEY", L"Unsigned8", L"01"}), rows[4]);
  EXPECT_EQ((std::vector<std::wstring>{L"BLOCK_ERR", L"Bit String", L"00000000-00000000"}), rows[6]);
  EXPECT_EQ((std::vector<std::wstring>{L"PV", L"Record", L"1.250000, status=80"}), rows[7]);
  EXPECT_EQ(L"Record", rows[0][1]);
  EXPECT_EQ(0u, rows[0][2].find(L"'PT-101 AI"));
  EXPECT_TRUE(NoIdsHeld());
}

// A device whose object dictionary carries no names: standard blocks show
// their profile's parameter names, a maker's own block numbers its rows.
TEST_F(FFDialogs, WithoutNamesInTheDeviceTheParameterViewShowsTheProfilesNames) {
  PlugSegment(R"(interface serial=1000001
station address=22 tag="XX-201" id="00ABCD0009-XX-0000000201" od-names=no
  block resource tag="XX RB"
  block transducer tag="XX TB" value=2.5
  block ai tag="XX AI" value=7.5
  block ai tag="XX PID" profile=0x0108
  block ai tag="XX AR" profile=0x0127
)");
  ASSERT_TRUE(OnlineAndIdentified());
  CFFDeviceNode* device = ById("00ABCD0009-XX-0000000201");
  ASSERT_NE(nullptr, device);
  device->OnCommand(ID_BLOCK_STRUCTURE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !device->Reading(); }));
  ASSERT_NE(nullptr, device->ChildAt(4));
  struct Row {
    int index;
    const wchar_t* name;
    const wchar_t* type;
    const wchar_t* contents;  // null: not compared
  };
  struct Case {
    int block;
    size_t rows;
    std::vector<Row> expected;
  } cases[] = {
      {0, 42, {{0, L"RESOURCE_BLOCK", L"Record", nullptr},
               {1, L"ST_REV", L"Unsigned16", L"0000"},
               {10, L"MANUFAC_ID", L"Unsigned32", L"0000ABCD"},
               {41, L"ITK_VER", L"Unsigned16", L"0005"}}},
      {1, 29, {{0, L"parameter 0", L"Record", nullptr},
               {1, L"parameter 1", L"Unsigned16", L"0000"},
               {9, L"parameter", L"Unsigned16[1]", nullptr},
               {14, L"parameter 14", L"Record", L"2.500000, status=80"}}},
      {2, 37, {{0, L"ANALOG_INPUT_BLOCK", L"Record", nullptr},
               {2, L"TAG_DESC", L"Octet String", nullptr},
               {5, L"MODE_BLK", L"Record", nullptr},
               {7, L"PV", L"Record", L"7.500000, status=80"},
               {36, L"LO_LO_ALM", L"Record", nullptr}}},
      {3, 37, {{0, L"PID_BLOCK", L"Record", nullptr},
               {8, L"SP", L"Record", nullptr},
               {24, L"RESET", L"Floating Point", nullptr},
               {36, L"ROUT_OUT", L"Record", nullptr}}},
      {4, 37, {{0, L"ARITHMETIC_BLOCK", L"Record", nullptr},
               {9, L"PRE_OUT", L"Record", nullptr},
               {29, L"ARITH_TYPE", L"Unsigned8", nullptr}}},
  };
  for (const Case& c : cases) {
    auto* block = static_cast<CFFBlockNode*>(device->ChildAt(c.block));
    ASSERT_NE(nullptr, block);
    SCOPED_TRACE(qx::WideToUtf8(block->m_strName.GetString()));
    const auto rows = ParameterRows(block);
    ASSERT_EQ(c.rows, rows.size());
    for (const Row& r : c.expected) {
      SCOPED_TRACE(r.index);
      EXPECT_EQ(r.name, rows[r.index][0]);
      EXPECT_EQ(r.type, rows[r.index][1]);
      if (r.contents) {
        EXPECT_EQ(r.contents, rows[r.index][2]);
      }
    }
  }
  EXPECT_TRUE(NoIdsHeld());
}

// Every profile's list is as long as its parameter count, starts with the
// block record and names each parameter once.
TEST(BlockProfiles, EveryListCoversItsBlockAndNothingBeyond) {
  ASSERT_EQ(25, BlockProfileCount());
  for (int n = 0; n < BlockProfileCount(); ++n) {
    const WORD profile = BlockProfileCode(n);
    SCOPED_TRACE(profile);
    const WORD count = ProfileParameterCount(profile);
    ASSERT_GT(count, 7);
    std::set<std::string> names;
    for (WORD i = 0; i < count; ++i) {
      const BlockParameter* p = FindBlockParameter(i, profile);
      ASSERT_NE(nullptr, p) << i;
      EXPECT_TRUE(names.insert(p->name).second) << p->name;
      EXPECT_TRUE(p->code == 7 || p->code == 8 || p->code == 9) << p->name;
      EXPECT_NE(0, p->size) << p->name;
      EXPECT_LE(std::strlen(p->name), 32u) << p->name;
    }
    EXPECT_EQ(9, FindBlockParameter(0, profile)->code);
    EXPECT_EQ(64, FindBlockParameter(0, profile)->type);
    EXPECT_STREQ("ST_REV", FindBlockParameter(1, profile)->name);
    EXPECT_EQ(nullptr, FindBlockParameter(count, profile));
  }
  // The examples of the published AI definition.
  struct Known {
    WORD index;
    const char* name;
    WORD type;
    BYTE code;
    BYTE size;
  } ai[] = {{1, "ST_REV", 6, 7, 2}, {2, "TAG_DESC", 10, 7, 32}, {5, "MODE_BLK", 69, 9, 4}, {7, "PV", 65, 9, 5}};
  for (const Known& k : ai) {
    const BlockParameter* p = FindBlockParameter(k.index, 0x0101);
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ(k.name, p->name);
    EXPECT_EQ(k.type, p->type);
    EXPECT_EQ(k.code, p->code);
    EXPECT_EQ(k.size, p->size);
  }
  // RB2 shares the resource block's list; a maker's own or unknown profile has none.
  EXPECT_EQ(FindBlockParameter(10, 0x010B), FindBlockParameter(10, 0x0133));
  EXPECT_EQ(nullptr, FindBlockParameter(1, 0x8101));
  EXPECT_EQ(nullptr, FindBlockParameter(1, 0x0199));
}

TEST(BlockProfiles, BlocksAreNamedByProfileAndTheRevisionsHighByte) {
  struct Case {
    WORD profile, revision;
    const wchar_t* name;
  } cases[] = {
      {0x0101, 0x0001, L"Analog Input (AI)"},
      {0x0101, 0x0101, L"Enhanced Analog Input (AI)"},
      {0x0101, 0xFF00, L"Enhanced Analog Input (AI)"},
      {0x0133, 0x0000, L"Resource 2 (RB2)"},
      {0x0131, 0x0200, L"Enhanced Multiple Analog Output (MAO)"},
      // A maker's own profile, whatever the revision.
      {0x8001, 0x0000, L"custom block (8001)"},
      {0x8001, 0x0101, L"custom block (8001)"},
      {0xFFFF, 0x0101, L"custom block (FFFF)"},
      // Not in the dictionary: the words keep their blanks.
      {0x0199, 0x0001, L"unknown block (0199)"},
      {0x0199, 0x0100, L"unknown enhanced block (0199)"},
      {0x0000, 0x0000, L"unknown block (0000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.profile << "/" << c.revision);
    EXPECT_EQ(CString(c.name), MakeBlockName(c.profile, c.revision));
  }
}

}  // namespace
}  // namespace browsertest
