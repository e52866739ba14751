// The FF side of the browser over the simulated USB interface: the
// interface and channel nodes, the live list and identification, the
// block-structure walk, and what goes wrong on the way.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "Drivers.h"
#include "FFDialogs.h"
#include "FFFrames.h"
#include "ff_fixture.h"
#include "support/sim_driver.h"

namespace browsertest {
namespace {

TEST_F(FFBrowser, TheChannelListsTheSegmentsDevicesWithTheirTags) {
  PlugSegment(DefaultSegment());
  Open();
  ASSERT_NE(nullptr, Interface());
  EXPECT_EQ(L"qxFF USB", Interface()->GetColumnText(1));
  ASSERT_NE(nullptr, Channel());
  EXPECT_EQ(L"Channel 0", Channel()->m_strName);
  EXPECT_EQ(L"offline", Channel()->GetColumnText(1));
  ASSERT_TRUE(GoOnline());
  ASSERT_TRUE(Identified());
  EXPECT_EQ(L"online", Channel()->GetColumnText(1));
  EXPECT_EQ((std::vector<CString>{L"16", L"20", L"21", L"35", L"248", L"249"}), Column(Channel(), 0));
  std::vector<CString> tags;
  for (const CString& t : Column(Channel(), 1)) tags.push_back(CString(t).TrimRight());
  EXPECT_EQ((std::vector<CString>{L"qxFF USB SIM", L"PT-101", L"FT-102", L"TT-103", L"", L"LT-104"}), tags);
  EXPECT_EQ(CString(L"00ABCD0002-FT-0000000102"), CString(Device(21)->GetColumnText(2)).TrimRight());
  // The list shows them when the channel is selected.
  Select(Channel());
  EXPECT_EQ((std::vector<CString>{L"node ID", L"PD-TAG", L"Device ID"}), ListHeaders());
  EXPECT_EQ(6u, ListColumn(0).size());
  // The interface's own node has every command disabled.
  EXPECT_TRUE(Device(16)->IsOwnInterface());
  EXPECT_EQ(0u, Device(16)->CanExecute(ID_BLOCK_STRUCTURE));
  // The link settings went to the registry.
  EXPECT_EQ(L"Software\\Velkor Technologies\\Nimbrel\\" + InterfaceName(), Channel()->SettingsKey());
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, Channel()->SettingsKey(), 0, KEY_READ, &key));
  RegCloseKey(key);
}

TEST_F(FFBrowser, GoingOfflineAndResettingTheInterfaceRemoveTheDevices) {
  PlugSegment(DefaultSegment());
  ASSERT_TRUE(OnlineAndIdentified());
  // A second Initialise of an open interface does nothing and shows nothing.
  const int32_t handle = Channel()->m_hDriver;
  Interface()->OnCommand(ID_DEVICE_INITIALISE);
  EXPECT_EQ(handle, Channel()->m_hDriver);
  // Offline: the confirmation of address 0 removes every device.
  EXPECT_TRUE(Channel()->CanExecute(ID_GO_OFFLINE));
  Channel()->OnCommand(ID_GO_OFFLINE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return Channel()->m_pFirstChild == nullptr; }));
  EXPECT_EQ(L"offline", Channel()->GetColumnText(1));
  EXPECT_TRUE(Channel()->CanExecute(ID_CHANNEL_INITIALISE));
  // Reset answered with Cancel changes nothing; with OK it closes the handle.
  EXPECT_TRUE(Interface()->CanExecute(ID_DEVICE_RESET));
  for (int answer : {IDCANCEL, IDOK}) {
    uitest::DialogRobot robot;
    robot.AnswerMessageBox(L"this action will reset the current state of this device.", answer);
    Interface()->OnCommand(ID_DEVICE_RESET);
    EXPECT_TRUE(robot.Done());
    EXPECT_EQ(answer == IDOK ? 0 : handle, Channel()->m_hDriver);
  }
  EXPECT_FALSE(Interface()->CanExecute(ID_DEVICE_RESET));
  EXPECT_EQ(Channel(), Interface()->ChildAt(0));  // the channel node stays
}

TEST_F(FFBrowser, ADevicesBlocksAreReadAndNamedByProfile) {
  PlugSegment(DefaultSegment());
  ASSERT_TRUE(OnlineAndIdentified());
  CFFDeviceNode* device = Device(21);
  ASSERT_NE(nullptr, device);
  Select(Channel());
  List()->GetListCtrl().SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  List()->SendMessage(WM_COMMAND, ID_BLOCK_STRUCTURE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !device->Reading(); }));
  EXPECT_EQ((std::vector<CString>{L"FT-102 RB", L"FT-102 TB", L"FT-102 AI1", L"FT-102 AI2"}), ChildNames(device));
  EXPECT_EQ((std::vector<CString>{L"Enhanced Resource (RB)", L"custom block (8001)", L"Enhanced Analog Input (AI)",
                                  L"Enhanced Analog Input (AI)"}),
            Column(device, 1));
  EXPECT_EQ((std::vector<CString>{L"42", L"29", L"37", L"37"}), Column(device, 3));
  // The request id went back.
  EXPECT_TRUE(NoIdsHeld());
  // Selected as the list's double click does it: the blocks are its rows.
  EXPECT_EQ(device, Doc()->m_pSelectedNode);
  EXPECT_EQ((std::vector<CString>{L"Block", L"Type", L"Index", L"Blocklength"}), ListHeaders());
  EXPECT_EQ(4u, ListColumn(0).size());
}

TEST(FFFrames, TheLiveListWalksEveryPolledAddressOnce) {
  struct Case {
    BYTE first, count;
    std::vector<BYTE> bits;  // addresses whose bit is set
    size_t bitCount;         // addresses the bitmap covers
  };
  const Case cases[] = {
      {40, 180, {255, 220, 39, 16}, 60},  // the defaults: 255-220 and 39-16
      {250, 10, {249, 16}, 234},          // a range past 255 ends there; no wrap to 0
      {0, 0, {255, 16}, 240},             // no unpolled range
      {16, 240, {}, 0},                   // everything unpolled
  };
  for (const Case& c : cases) {
    // Set the bit of each address the walk reaches, by its position.
    std::vector<BYTE> order;
    for (int a = 255; a >= 16; --a)
      if (!(c.count && a >= c.first && a <= std::min(255, c.first + c.count - 1))) order.push_back(static_cast<BYTE>(a));
    ASSERT_EQ(c.bitCount, order.size());
    BYTE frame[256] = {0x85, 0, 0, 0, 0, c.first, c.count};
    for (BYTE address : c.bits) {
      const size_t bit = static_cast<size_t>(std::find(order.begin(), order.end(), address) - order.begin());
      frame[7 + bit / 8] |= static_cast<BYTE>(0x80 >> (bit % 8));
    }
    EXPECT_EQ(c.bits, fff::LiveListNodes(frame)) << int(c.first) << "+" << int(c.count);
    // Every bit set: every polled address once, none twice.
    std::fill(frame + 7, frame + 256, 0xFF);
    EXPECT_EQ(order, fff::LiveListNodes(frame));
  }
}

TEST(FFFrames, DeviceLengthsAreBoundedByThePdu) {
  // Read data: the length byte may not run past the PDU.
  const BYTE longForm[] = {0x2F, 5, 1, 2, 3, 4, 5};
  fff::Bytes data;
  EXPECT_TRUE(fff::ReadData({longForm, 7}, &data, true));
  EXPECT_EQ(5u, data.size);
  EXPECT_FALSE(fff::ReadData({longForm, 6}, &data, true));
  const BYTE shortForm[] = {0x23, 1, 2, 3};
  EXPECT_FALSE(fff::ReadData({shortForm, 4}, &data, true));
  EXPECT_TRUE(fff::ReadData({shortForm, 4}, &data, false));
  EXPECT_FALSE(fff::ReadData({shortForm, 3}, &data, false));
  // A PDU length past the frame is cut to the frame.
  BYTE frame[256] = {0xAC, 0, 1, 255};
  EXPECT_EQ(252u, fff::PduOf(frame).size);
  // A text field without a terminator ends at its width.
  const BYTE tag[4] = {'A', 'B', 'C', 'D'};
  EXPECT_EQ("ABC", fff::FieldText(tag, 3));
}

TEST(FFFrames, ObjectDescriptionsAndValuesStayWithinThePdu) {
  // A simple variable whose name runs past its description has no name.
  std::vector<BYTE> pdu = {0xC2, 0x81, 14, 0, 7, 7, 0, 6, 2, 0, 0, 0x80, 0, 0, 0, 0, 0};
  fff::ObjectDescription d;
  ASSERT_TRUE(fff::ParseObjectDescription({pdu.data(), pdu.size()}, 32, &d));
  EXPECT_EQ(7, d.code);
  EXPECT_EQ(6, d.type);
  EXPECT_EQ("", d.name);
  // A description longer than the PDU is refused.
  pdu[2] = 40;
  EXPECT_FALSE(fff::ParseObjectDescription({pdu.data(), pdu.size()}, 32, &d));
  // A structure whose element count runs past its description keeps what fits.
  const BYTE structure[] = {0xC2, 0x81, 10, 0, 64, 6, 9, 0, 5, 1, 0, 8, 4};
  ASSERT_TRUE(fff::ParseObjectDescription({structure, sizeof structure}, 0, &d));
  EXPECT_EQ(2u, d.elements.size());
  // A value shorter than its type shows "???".
  const BYTE two[] = {1, 2};
  EXPECT_EQ("???", fff::FormatValue(4, {two, 2}));
  EXPECT_EQ("0102", fff::FormatValue(6, {two, 2}));
  EXPECT_EQ("???", fff::TypeName(22));
  EXPECT_EQ("01; 02; ???", fff::FormatRecord({{5, 1}, {5, 1}, {5, 1}}, {two, 2}));
}

TEST(FFFrames, TheBlockDirectoryChecksEveryPositionAndCount) {
  auto item = [](std::vector<uint16_t> words) {
    std::vector<BYTE> pdu = {0x2F, static_cast<BYTE>(words.size() * 2)};
    for (uint16_t w : words) {
      pdu.push_back(static_cast<BYTE>(w >> 8));
      pdu.push_back(static_cast<BYTE>(w));
    }
    return pdu;
  };
  struct Case {
    std::vector<uint16_t> words;
    bool ok;
    size_t entries;
  };
  const Case cases[] = {
      {{1, 1, 0, 4, 7, 3, 13, 1, 15, 1, 17, 2, 300, 42, 400, 29, 500, 37, 600, 37}, true, 4},
      {{1, 1, 0, 4, 7, 3, 13, 1, 15, 1, 17, 9, 300, 42, 400, 29, 500, 37, 600, 37}, false, 0},  // count too big
      {{1, 1, 0, 1, 99, 1, 0, 0}, false, 0},                                                     // reference outside
      {{1, 1, 0, 1, 7, 1, 0, 1}, false, 0},                                                      // start 0
  };
  for (const Case& c : cases) {
    fff::BlockDirectory directory;
    const auto pdu = item(c.words);
    ASSERT_TRUE(directory.Append({pdu.data(), pdu.size()}));
    std::vector<fff::BlockEntry> entries;
    EXPECT_EQ(c.ok, directory.Entries(&entries));
    EXPECT_EQ(c.entries, entries.size());
  }
  // Words beyond the directory's room are refused, not written.
  fff::BlockDirectory directory;
  const auto full = item(std::vector<uint16_t>(120, 1));
  size_t appended = 0;
  while (directory.Append({full.data(), full.size()}) && appended < 100) ++appended;
  EXPECT_EQ(12u, appended);
  EXPECT_LE(directory.size(), fff::kMaxDirectoryWords);
}

TEST_F(FFBrowser, AnUnpluggedInterfaceIsMarkedLostOnceAndNoLongerPolled) {
  PlugSegment(DefaultSegment());
  ASSERT_TRUE(OnlineAndIdentified());
  uitest::DialogRobot robot;
  robot.AnswerMessageBox((InterfaceName() + L": the connection to the interface is lost.").GetString(), IDOK);
  ASSERT_EQ(0, QxSimUsb_Unplug(Serial().c_str()));
  ASSERT_TRUE(uitest::PumpUntil([&] { return robot.Done(); }));
  EXPECT_TRUE(Channel()->m_bLost);
  EXPECT_EQ(0, Channel()->m_hDriver);
  EXPECT_EQ(nullptr, Channel()->m_pFirstChild);
  EXPECT_EQ(L"offline", Channel()->GetColumnText(1));
  // No second message.
  const DWORD start = GetTickCount();
  uitest::PumpUntil([&] { return GetTickCount() - start > 200; });
  EXPECT_EQ(1u, robot.Seen().size());
}

TEST_F(FFBrowser, ALiveListDuringABlockWalkFreesTheWalksIdAndMovesTheSelection) {
  PlugSegment(DefaultSegment());
  ASSERT_TRUE(OnlineAndIdentified());
  CFFDeviceNode* device = Device(20);
  Select(device);
  device->OnCommand(ID_BLOCK_STRUCTURE);
  ASSERT_TRUE(device->Reading());
  // The walk's first answer in, then a new live list replaces every device.
  ASSERT_TRUE(uitest::PumpUntil([&] { return device->m_nStep >= 1; }));
  Channel()->SendGetLiveList();
  ASSERT_TRUE(uitest::PumpUntil([&] { return Doc()->m_pSelectedNode == Channel(); }));
  EXPECT_TRUE(NoIdsHeld());
  ASSERT_TRUE(Identified());
  // A new walk on the new node runs to its end.
  device = Device(20);
  device->OnCommand(ID_BLOCK_STRUCTURE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !device->Reading(); }));
  EXPECT_EQ((std::vector<CString>{L"PT-101 RB", L"PT-101 TB", L"PT-101 AI"}), ChildNames(device));
}

TEST_F(FFBrowser, ReadingAgainWhileAReadRunsEndsTheFirstAndKeepsOneId) {
  PlugSegment(DefaultSegment());
  ASSERT_TRUE(OnlineAndIdentified());
  CFFDeviceNode* device = Device(21);
  device->OnCommand(ID_BLOCK_STRUCTURE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return device->m_nStep >= 3; }));
  device->OnCommand(ID_BLOCK_STRUCTURE);
  int held = 0;
  for (BYTE id = 1; id <= 9; ++id) held += Channel()->RequesterOf(id) == device;
  EXPECT_EQ(1, held);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !device->Reading(); }));
  EXPECT_EQ(4u, ChildNames(device).size());
}

TEST_F(FFBrowser, WithEveryRequestIdTakenTheWalkShowsAMessageAndSendsNothing) {
  PlugSegment(DefaultSegment());
  ASSERT_TRUE(OnlineAndIdentified());
  for (int i = 0; i < 9; ++i) ASSERT_NE(0, Channel()->AllocRequestSlot(Device(35)));
  EXPECT_EQ(0, Channel()->AllocRequestSlot(Device(35)));
  uitest::DialogRobot robot;
  robot.AnswerMessageBox(kNoRequestId, IDOK);
  Device(20)->OnCommand(ID_BLOCK_STRUCTURE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return robot.Done(); }));
  EXPECT_FALSE(Device(20)->Reading());
  // The device going frees every id it held.
  const DWORD before = Channel()->m_nLiveLists;
  Channel()->SendGetLiveList();
  ASSERT_TRUE(uitest::PumpUntil([&] { return Channel()->m_nLiveLists > before; }));
  ASSERT_TRUE(Identified());
  EXPECT_NE(0, Channel()->AllocRequestSlot(Device(20)));
}

TEST_F(FFBrowser, ADeviceThatLeavesEndsItsWalkAndALostIdentifyAnswerStopsNoOne) {
  simdrv::TestDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_EQ("", driver.Plug("", DefaultSegment()));
  // Every identify answer of station 20 is lost (one lost answer alone is
  // asked again by the walk after the live list, and 20 is then identified,
  // sooner or later than 249, as the machine's load has it).
  driver.WithCore("1000001", [](qxsim::InterfaceCore& core, qxsim::SimTime) {
    core.Faults().SetForStation(20, {.drop = true});
  });
  Open();
  ASSERT_TRUE(GoOnline());
  // Everyone after 20 is identified all the same; 20 stays unidentified.
  ASSERT_TRUE(uitest::PumpUntil([&] { return Device(249) && !Device(249)->m_strDeviceId.empty(); }));
  EXPECT_EQ(" ", Device(20)->m_strPdTag);
  EXPECT_FALSE(Device(21)->m_strDeviceId.empty());
  // Station 21 leaves as the walk's read reaches it: the walk ends and frees its id.
  CFFDeviceNode* device = Device(21);
  device->OnCommand(ID_BLOCK_STRUCTURE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return device->m_nStep >= 2; }));
  driver.WithCore("1000001", [](qxsim::InterfaceCore& core, qxsim::SimTime now) {
    core.SetStationPresent("00ABCD0002-FT-0000000102", false, now);
  });
  ASSERT_TRUE(uitest::PumpUntil([&] { return Device(21) == nullptr || !Device(21)->Reading(); }));
  EXPECT_TRUE(NoIdsHeld());
}

TEST_F(FFBrowser, ADeviceReportedElsewhereIsMovedBackOnlyWhileOurAddressChangeRuns) {
  simdrv::TestDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_EQ("", driver.Plug("", DefaultSegment()));
  ASSERT_TRUE(OnlineAndIdentified());
  // An identify answer that reports FT-102 at 40, as if someone else had moved it.
  auto report = [&](BYTE node) {
    driver.WithCore("1000001", [node](qxsim::InterfaceCore& core, qxsim::SimTime now) {
      qxsim::Frame frame{};
      frame[0] = 0x94;
      frame[2] = node;
      fff::PutText32(frame.data() + 4, "FT-102");
      fff::PutText32(frame.data() + 36, "00ABCD0002-FT-0000000102");
      core.InjectReport(frame, now);
    });
  };
  CFFDeviceNode* device = ById("00ABCD0002-FT-0000000102");
  report(40);
  ASSERT_TRUE(uitest::PumpUntil([&] { return device->m_nAddress == 40; }));
  // Our own change pending: the device is moved to the address we gave it.
  device->m_bAddressPending = 1;
  device->m_nAddress = 30;
  int moves = 0;
  driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime) {
    core.SetReplyHook([&](const qxsim::Frame& command, qxsim::Frame&) {
      if (command[0] == 0x12 && command[1] == 30 && command[2] == 41) ++moves;
    });
  });
  report(41);
  ASSERT_TRUE(uitest::PumpUntil([&] { return moves == 1; }));
  EXPECT_EQ(30, device->m_nAddress);
  driver.WithCore("1000001", [](qxsim::InterfaceCore& core, qxsim::SimTime) { core.SetReplyHook(nullptr); });
}

TEST_F(FFBrowser, AMoveOrAnEnableTheBusRefusesIsToldAndTheDeviceShowsWhereItAnswers) {
  simdrv::TestDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_EQ("", driver.Plug("", DefaultSegment()));
  ASSERT_TRUE(OnlineAndIdentified());
  // The enable at 30, which ends FT-102's move there, is refused.
  driver.WithCore("1000001", [](qxsim::InterfaceCore& core, qxsim::SimTime) {
    core.SetReplyHook([](const qxsim::Frame& command, qxsim::Frame& reply) {
      if (command[0] != qxff::kSmEnableNode || command[qxff::kSmNodeAt] != 30) return;
      reply[qxff::kStatusAt] = qxff::kStatusNegative;
      reply[qxff::kSmResultAt] = qxff::kSmResultInvalidState;
    });
  });
  // In this order: the refused clear leaves FT-102 at 21, where it was; the
  // refused enable leaves it at 30; the move from there to 31, a free
  // address, is refused at the default address (250) it was cleared to,
  // where it stays.
  struct Case {
    const char* what;
    const wchar_t* address;
    const wchar_t* message;
    BYTE answersAt;
    BYTE refused;  // the service the bus refuses once, 0: none (the enable's hook)
  } cases[] = {
      {"the clear address", L"32", L"Clear Address failed: reject from remote user", 21, qxff::kSmClearAddress},
      {"the enable", L"30", L"Enable Node failed, response code: invalid state", 30, 0},
      {"the set address", L"31", L"Set Address failed: reject from remote user", 250, qxff::kSmSetAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.refused)
      driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime) {
        core.Faults().SetForCode(c.refused, {.status = qxff::kStatusNegative, .remaining = 1});
      });
    CFFDeviceNode* device = ById("00ABCD0002-FT-0000000102");
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(std::vector<std::wstring>{c.message}, ChangeNodeId(device, c.address));
    EXPECT_EQ(c.answersAt, device->m_nAddress);
    EXPECT_FALSE(device->m_bAddressPending);
    ASSERT_TRUE(Reread());
    device = ById("00ABCD0002-FT-0000000102");
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(c.answersAt, device->m_nAddress);
  }
  driver.WithCore("1000001", [](qxsim::InterfaceCore& core, qxsim::SimTime) { core.SetReplyHook(nullptr); });
}

TEST_F(FFBrowser, ADeviceAnsweringANulFilledTagCountsAsIdentifiedAndIsAskedOnce) {
  simdrv::TestDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_EQ("", driver.Plug("", DefaultSegment()));
  // Station 20 answers identify with NULs for tag and id, station 21 with NULs for its tag only.
  std::atomic<int> identifies[256] = {}, enables[256] = {};
  driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime) {
    core.SetReplyHook([&](const qxsim::Frame& command, qxsim::Frame& reply) {
      const BYTE node = command[qxff::kSmNodeAt];
      if (command[0] == qxff::kSmEnableNode) ++enables[node];
      if (command[0] != qxff::kSmIdentify) return;
      ++identifies[node];
      if (node == 20) std::fill(reply.begin() + qxff::kSmPdTagAt, reply.begin() + qxff::kSmPdTagFlagAt, 0);
      if (node == 21) std::fill(reply.begin() + qxff::kSmPdTagAt, reply.begin() + qxff::kSmDeviceIdAt, 0);
    });
  });
  ASSERT_TRUE(OnlineAndIdentified());
  // The devices after them were identified too, and nothing is asked again.
  EXPECT_EQ("LT-104", Trimmed(Device(249)->m_strPdTag));
  const DWORD start = GetTickCount();
  uitest::PumpUntil([&] { return GetTickCount() - start > 300; });
  const std::string blanks(32, ' ');
  EXPECT_EQ(blanks, Device(20)->m_strPdTag);
  EXPECT_EQ(blanks, Device(20)->m_strDeviceId);
  EXPECT_EQ(blanks, Device(21)->m_strPdTag);
  EXPECT_EQ("00ABCD0002-FT-0000000102", Trimmed(Device(21)->m_strDeviceId));
  // Asked as often as a device that answers with its tag (35), not again and again.
  ASSERT_LE(identifies[35].load(), 2);
  for (BYTE node : {20, 21}) {
    EXPECT_EQ(identifies[35].load(), identifies[node].load()) << int(node);
    EXPECT_EQ(enables[35].load(), enables[node].load()) << int(node);
    // A device without a tag cannot be given an address.
    EXPECT_EQ(0u, Device(node)->CanExecute(ID_NODE_ADDRESS)) << int(node);
  }
  driver.WithCore("1000001", [](qxsim::InterfaceCore& core, qxsim::SimTime) { core.SetReplyHook(nullptr); });
}

TEST_F(FFBrowser, RefusedReportsShowTheirMessageOrAskAgain) {
  simdrv::TestDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_EQ("", driver.Plug("", DefaultSegment()));
  ASSERT_TRUE(OnlineAndIdentified());
  // The commands the channel writes from now on: code and node.
  std::mutex lock;
  std::vector<std::pair<BYTE, BYTE>> sent;
  driver.WithCore("1000001", [&](qxsim::InterfaceCore& core, qxsim::SimTime) {
    core.SetReplyHook([&](const qxsim::Frame& command, qxsim::Frame&) {
      std::lock_guard<std::mutex> hold(lock);
      sent.emplace_back(command[0], command[qxff::kSmNodeAt]);
    });
  });
  // Identification's last exchanges (enable node) end first.
  auto count = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return sent.size();
  };
  size_t seen = count();
  DWORD quietSince = GetTickCount();
  ASSERT_TRUE(uitest::PumpUntil([&] {
    if (count() != seen) seen = count(), quietSince = GetTickCount();
    return GetTickCount() - quietSince > 200;
  }));
  struct Case {
    const char* what;
    BYTE code, status, node, result;
    const wchar_t* message;               // nullptr: none
    std::vector<std::pair<BYTE, BYTE>> commands;  // the first written in answer
  };
  const Case cases[] = {
      {"link parameters invalid", 0x84, 4, 0, 0, L"invalid parameters", {}},
      {"link parameters refused", 0x84, 21, 0, 0, L"setting link parameters failed", {}},
      {"tag set in the wrong state", 0x91, 0, 35, 1, L"Set PD-Tag failed, response code: invalid state", {}},
      {"tag set rejected", 0x91, 0, 35, 2, L"Set PD-Tag failed: reject from remote user", {}},
      {"tag set refused in the wrong state", 0x91, 14, 35, 1, L"Set PD-Tag failed, response code: invalid state", {}},
      {"tag set refused", 0x91, 14, 35, 2, L"Set PD-Tag failed: reject from remote user", {}},
      {"tag set not answered", 0x91, 21, 35, 0, nullptr, {}},
      {"address set rejected", 0x92, 14, 35, 2, L"Set Address failed: reject from remote user", {}},
      {"address set in the wrong state", 0x92, 0, 35, 1, L"Set Address failed, response code: invalid state", {}},
      {"address set not answered", 0x92, 21, 35, 0, nullptr, {}},
      {"an enable that ends no address change of ours", 0x96, 14, 35, 2, nullptr, {}},
      {"address clear in the wrong state: identified anew", 0x93, 14, 35, 1, nullptr, {{0x14, 35}}},
      {"address clear rejected", 0x93, 14, 35, 2, nullptr, {}},
      {"live list busy: asked again", 0x85, 17, 0, 0, nullptr, {{0x05, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> hold(lock);
      sent.clear();
    }
    uitest::DialogRobot robot;
    robot.Then(IsMessageBox, [](HWND box) { Click(box, IDOK); });
    BYTE frame[fff::kFrameSize] = {c.code, c.status, c.node};
    frame[qxff::kSmResultAt] = c.result;
    Channel()->DispatchReport(frame);
    if (c.message) {
      ASSERT_TRUE(uitest::PumpUntil([&] { return robot.Done(); }));
      EXPECT_EQ(std::vector<std::wstring>{c.message}, robot.Seen());
    } else {
      const DWORD start = GetTickCount();
      uitest::PumpUntil([&] { return GetTickCount() - start > 100; });
      EXPECT_TRUE(robot.Seen().empty());
    }
    std::lock_guard<std::mutex> hold(lock);
    // What answers to those commands bring on (enable node, identification) is not the case's.
    if (!c.commands.empty() && sent.size() > c.commands.size()) sent.resize(c.commands.size());
    EXPECT_EQ(c.commands, sent);
  }
  driver.WithCore("1000001", [](qxsim::InterfaceCore& core, qxsim::SimTime) { core.SetReplyHook(nullptr); });
}

TEST(FFOpenErrors, EachErrorOfOpeningHasItsMessageInTheInterfaceLanguage) {
  struct Case {
    int32_t error;
    LANGID language;
    const wchar_t* text;
  } cases[] = {
      {2, 1033, L"Failure: Device not found, maybe it is not attached to the system."},
      {15, 1033, L"Failure: Device is already in use."},
      {0, 1033, L"Failure while initialising the device."},
      {4, 1033, L"Failure while initialising the device."},
      {9, 1033, L"Failure while initialising the device."},
      {-1, 1033, L"Failure while initialising the device."},
      {2, 1031, L"Fehler: Ger\u00e4t nicht gefunden, m\u00f6glicherweise ist es nicht angeschlossen."},
      {15, 1031, L"Fehler: Ger\u00e4t befindet sich bereits in Benutzung."},
      {4, 1031, L"Initialisierung des Ger\u00e4tes fehlgeschlagen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    SetThreadUILanguage(c.language);
    EXPECT_EQ(CString(c.text), OpenErrorMessage(c.error));
  }
  SetThreadUILanguage(0);
}

TEST_F(FFBrowser, ALibraryLackingOneFunctionListsNoInterfaceAndIsNeverCalled) {
  // A qxFFdrv without qxFF_CloseDevice, with an interface plugged in it.
  qxtest::ModulePathFirst path(std::string(qxtest::TestDriverDir()) + "-no-close");
  HMODULE module = LoadLibraryA("qxFFdrv");
  ASSERT_NE(nullptr, module);
  EXPECT_EQ(nullptr, GetProcAddress(module, "qxFF_CloseDevice"));
  ASSERT_NE(nullptr, GetProcAddress(module, "qxFF_EnumerateDevices"));
  const auto plug = reinterpret_cast<PFN_qxsimdrv_Plug>(GetProcAddress(module, "qxsimdrv_Plug"));
  const auto calls = reinterpret_cast<PFN_qxsimdrv_DriverCalls>(GetProcAddress(module, "qxsimdrv_DriverCalls"));
  const auto reset = reinterpret_cast<PFN_qxsimdrv_Reset>(GetProcAddress(module, "qxsimdrv_Reset"));
  ASSERT_TRUE(plug && calls && reset);
  char error[256] = {};
  ASSERT_EQ(0, plug("", DefaultSegment().c_str(), error, sizeof error)) << error;
  SetDword(Board(3), L"PortAddress", 0x300);
  Open();
  EXPECT_EQ(std::vector<CString>{L"Device 3 (ISA)"}, ChildNames(Root()));
  EXPECT_FALSE(g_FFDriver.EnumerateDevices || g_FFDriver.OpenDevice || g_FFDriver.WriteCommand ||
               g_FFDriver.ReadReport || g_FFDriver.CloseDevice);
  // Polled for a while: still no call.
  const DWORD start = GetTickCount();
  uitest::PumpUntil([&] { return GetTickCount() - start > 100; });
  EXPECT_EQ(0, calls());
  reset();
  FreeLibrary(module);
}

TEST_F(FFBrowser, AnInterfaceThatCannotBeOpenedSaysWhyAndStaysClosed) {
  simdrv::TestDriver driver;
  ASSERT_TRUE(driver.ok());
  ASSERT_EQ("", driver.Plug("", DefaultSegment()));
  Open();
  ASSERT_NE(nullptr, Interface());
  // Open elsewhere: in use; then gone: not found.
  int32_t error = 0;
  const int32_t elsewhere = driver.OpenDevice("qxFF USB: 1000001", &error);
  ASSERT_GT(elsewhere, 0);
  const wchar_t* const texts[] = {L"Failure: Device is already in use.",
                                  L"Failure: Device not found, maybe it is not attached to the system."};
  for (const wchar_t* text : texts) {
    SCOPED_TRACE(qx::WideToUtf8(text));
    uitest::DialogRobot robot;
    robot.AnswerMessageBox(text, IDOK);
    Interface()->OnCommand(ID_DEVICE_INITIALISE);
    EXPECT_TRUE(robot.Done());
    EXPECT_EQ(0, Channel()->m_hDriver);
    EXPECT_FALSE(Interface()->m_bInitialised);
    EXPECT_FALSE(Interface()->CanExecute(ID_DEVICE_RESET));
    if (text == texts[0]) {
      driver.CloseDevice(elsewhere);
      ASSERT_TRUE(driver.Unplug("1000001"));
    }
  }
}

}  // namespace
}  // namespace browsertest
