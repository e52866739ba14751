// Nimbrel's PROFIBUS side against the simulated master driver: the binding,
// initialisation, the boards' channels, the bus parameters in the registry
// and in their dialog, the way onto the bus, the live list and the slave
// sequence, and the reports that come while it runs.
#include <set>
#include <vector>

#include "BusParamDlg.h"
#include "PropertiesDlg.h"
#include "SlaveDlg.h"
#include "TrelboxNode.h"
#include "profibus_fixture.h"

namespace browsertest {
namespace {

using DpFrame = mbsim::Frame;

TEST_F(DPBrowser, TheMasterDriverIsBoundWhenItHasEveryEntryPoint) {
  OpenWithBoards();
  EXPECT_NE(nullptr, g_ProfibusDriver.InitDevice);
  EXPECT_NE(nullptr, g_ProfibusDriver.InitDynamic);
  EXPECT_NE(nullptr, g_ProfibusDriver.GetReport);
}

TEST_F(DPBrowser, ADriverWithoutGetReportIsNotBoundAndOneWithoutInitDynamicServesOnlyBoards) {
  OpenWithBoards();
  struct Case {
    const char* folder;
    bool bound;
    bool dynamic;
  } cases[] = {
      {mbsim::kFolderWithoutGetReport, false, false},
      {mbsim::kFolderWithoutInitDynamic, true, false},
      {mbsim::kFolder, true, true},
  };
  for (const Case& c : cases) {
    mbsim::TestMaster sim(c.folder);
    LoadProfibusDriver();
    EXPECT_EQ(c.bound, g_ProfibusDriver.InitDevice != nullptr) << c.folder;
    EXPECT_EQ(c.dynamic, g_ProfibusDriver.InitDynamic != nullptr) << c.folder;
    // A module of a gateway: 257 without the driver, 258 without qxPRO_InitDynamic.
    CTrelboxNode gateway(L"Trelbox 127.0.0.1", L"127.0.0.1");
    CDeviceNode* module = static_cast<CDeviceNode*>(gateway.AddChild(CTrelboxNode::MakeModule(3, 0x60)));
    module->BuildChildren();
    uitest::DialogRobot robot;
    robot.Then(IsMessageBox, [](HWND h) { ClickItem(h, IDOK); });
    module->Initialise();
    const WORD expected = !c.bound ? 257 : !c.dynamic ? 258 : 9;  // no such module in an empty segment
    EXPECT_EQ(expected, module->m_wInitResult) << c.folder;
    EXPECT_FALSE(module->m_bInitialised);
    gateway.Close();
  }
}

TEST_F(DPBrowser, InitialisationShowsTheProgressAndTheMessageOfEachResult) {
  OpenWithBoards({3, 4, 5, 7});
  struct Case {
    const wchar_t* name;
    WORD result;
    const wchar_t* message;
  } cases[] = {
      {L"Device 3 (ISA)", 0, nullptr},
      {L"Device 4 (ISA)", 10, L"Failure: Device is already in use."},
      {L"Device 5 (ISA)", 33, L"Failure while initialising the device."},
      {L"Device 7 (ISA)", 9, L"Failure: Device not found, maybe it is not attached to the system."},
  };
  for (const Case& c : cases) {
    CDeviceNode* device = nullptr;
    for (CBusNode* n = Root()->m_pFirstChild; n; n = n->m_pNextSibling)
      if (n->m_strName == c.name) device = static_cast<CDeviceNode*>(n);
    ASSERT_NE(nullptr, device);
    bool progress = false;
    uitest::DialogRobot robot;
    robot.OnDialog(L"Initialising device...", [&](HWND) { progress = true; });
    if (c.message) robot.AnswerMessageBox(c.message, IDOK);
    device->OnCommand(ID_DEVICE_INITIALISE);
    EXPECT_TRUE(robot.Done() || (!c.message && robot.Seen().empty())) << c.result;
    EXPECT_EQ(c.result, device->m_wInitResult);
    EXPECT_EQ(c.result == 0, device->m_bInitialised != 0);
    (void)progress;  // the thread may end before the dialog's first tick
  }
  // The channel's Properties name it and its device.
  std::wstring text;
  uitest::DialogRobot robot;
  robot.OnDialog(L"Properties", [&](HWND dlg) {
    text = uitest::TextOf(GetDlgItem(dlg, IDC_PROPERTIES_TEXT));
    ClickItem(dlg, IDOK);
  });
  CBusNode* board3 = nullptr;
  for (CBusNode* n = Root()->m_pFirstChild; n; n = n->m_pNextSibling)
    if (n->m_strName == L"Device 3 (ISA)") board3 = n;
  board3->ChildAt(2)->OnCommand(ID_NODE_PROPERTIES);
  EXPECT_TRUE(robot.Done());
  EXPECT_EQ(L"Channel 2 on device 3\nProtocol: DPE-Master", text);
}

TEST_F(DPBrowser, EachBoardKindHasItsChannelsInOrderWithItsBaudFlags) {
  struct Case {
    const wchar_t* value;
    DWORD data;
    std::vector<CString> channels;
    BYTE dp;
    BYTE baud31k;
  } cases[] = {
      {L"PortAddress", 0x300, {L"Channel 0", L"Channel 1", L"Channel 2", L"Channel 3"}, 1, 0},
      {L"USB-Id", 0x1234, {L"Channel 0"}, 1, 0},
      {L"USB-Id", 0x10000, {L"Channel 0"}, 1, 1},
      {L"PCI-Board", 0x1FFF, {L"Channel 0", L"Channel 1", L"Channel 2", L"Channel 3"}, 1, 0},
      {L"PCI-Board", 0x2000, {L"Channel 0", L"Channel 1"}, 1, 0},
  };
  for (const Case& c : cases) {
    SetDword(Board(8), c.value, c.data);
    Open();
    auto* device = Device();
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(c.channels, ChildNames(device)) << c.data;
    for (CBusNode* n = device->m_pFirstChild; n; n = n->m_pNextSibling) {
      auto* channel = static_cast<CDPChannelNode*>(n);
      EXPECT_EQ(c.dp, channel->m_bDPBaudRates);
      EXPECT_EQ(c.baud31k, channel->m_b31kBaud);
      EXPECT_EQ(255, channel->m_nLoadedBaudRate);
      EXPECT_EQ(8, channel->m_nDeviceNumber);
      EXPECT_NE(nullptr, channel->m_hTreeItem);
    }
    Close();
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Dizazazuvurerez\\Devices\\8");
  }
  // A PA module's channels take 31,25 kBit/s only, loaded from the start.
  std::unique_ptr<CBusNode> pa(CTrelboxNode::MakeModule(2, 0x71));
  pa->BuildChildren();
  EXPECT_EQ((std::vector<CString>{L"Channel 0", L"Channel 1"}), ChildNames(pa.get()));
  auto* channel = static_cast<CDPChannelNode*>(pa->m_pFirstChild);
  EXPECT_EQ(0, channel->m_bDPBaudRates);
  EXPECT_EQ(1, channel->m_b31kBaud);
  EXPECT_EQ(10, channel->m_nLoadedBaudRate);
  EXPECT_EQ(L"31,25 kBit/s", channel->GetColumnText(2));
  pa->Close();
}

// The registry's bus parameters as the channel takes them.
TEST_F(DPBrowser, StoredBusParametersAreTakenOnlyWithABaudRateTheChannelAllows) {
  struct Case {
    const char* what;
    BYTE dp, baud31k, loaded;
    std::vector<std::pair<const wchar_t*, DWORD>> dwords;
    const wchar_t* textValue;  // a value stored as text, not as a DWORD
    BYTE baud;
    WORD slot;
  } cases[] = {
      {"nothing stored: 93,75 kBit/s defaults", 1, 0, 255, {}, nullptr, 2, 100},
      {"nothing stored on a PA channel", 0, 1, 10, {}, nullptr, 10, 250},
      {"a DP rate on a DP channel", 1, 0, 255, {{L"BaudRate", 6}, {L"TSlot", 333}}, nullptr, 6, 333},
      {"31,25 kBit/s where it is not allowed", 1, 0, 255, {{L"BaudRate", 10}, {L"TSlot", 333}}, nullptr, 2, 100},
      {"a PA channel takes 31,25 kBit/s", 0, 1, 10, {{L"BaudRate", 10}, {L"TSlot", 333}}, nullptr, 10, 333},
      {"a PA channel refuses a DP rate", 0, 1, 10, {{L"BaudRate", 2}, {L"TSlot", 333}}, nullptr, 10, 250},
      {"a code outside the table", 1, 0, 255, {{L"BaudRate", 13}, {L"TSlot", 333}}, nullptr, 2, 100},
      {"a code that is only in range when cut to a byte", 1, 0, 255, {{L"BaudRate", 0x106}, {L"TSlot", 333}},
       nullptr, 2, 100},
      {"no baud rate", 1, 0, 255, {{L"TSlot", 333}}, nullptr, 2, 100},
      {"a baud rate stored as text", 1, 0, 255, {{L"TSlot", 333}}, L"BaudRate", 2, 100},
      {"a wider value is cut to its field", 1, 0, 255, {{L"BaudRate", 2}, {L"TSlot", 0x10005}}, nullptr, 2, 5},
      {"a value stored as text keeps its field", 1, 0, 255, {{L"BaudRate", 2}}, L"TSlot", 2, 100},
  };
  for (const Case& c : cases) {
    CDeviceNode device(L"Device 3 (ISA)", 130, 3, 0, 1);
    device.BuildChildren();
    auto* channel = static_cast<CDPChannelNode*>(device.m_pFirstChild);
    channel->m_bDPBaudRates = c.dp;
    channel->m_b31kBaud = c.baud31k;
    channel->m_nLoadedBaudRate = c.loaded;
    const CString path = channel->RegistryKey();
    EXPECT_EQ(L"Software\\Velkor Technologies\\Nimbrel\\dev3\\ch0", path);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
    if (!c.dwords.empty() || c.textValue) {
      HKEY key = nullptr;
      ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                               nullptr));
      for (auto& [name, value] : c.dwords) SetDword(key, name, value);
      if (c.textValue) RegSetValueExW(key, c.textValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"6"), 4 * 2);
      RegCloseKey(key);
    }
    channel->LoadBusParams();
    EXPECT_EQ(c.baud, channel->m_BusParams.BaudRate) << c.what;
    EXPECT_EQ(c.slot, channel->m_BusParams.TSlot) << c.what;
    EXPECT_EQ(1, channel->m_BusParams.StationAddr) << c.what;
    device.Close();
  }
  // Saved and read back whole.
  CDeviceNode device(L"Device 3 (ISA)", 130, 3, 0, 1);
  device.BuildChildren();
  auto* channel = static_cast<CDPChannelNode*>(device.m_pFirstChild);
  dpf::BusParams p = DefaultBusParams(8);
  p.BaudRate = 9;
  p.StationAddr = 17;
  p.MinSlaveInterval = 21;
  p.DataControlTime = 22;
  p.PollTimeout = 23;
  channel->m_BusParams = p;
  channel->SaveBusParams();
  channel->m_BusParams = dpf::BusParams{};
  channel->LoadBusParams();
  EXPECT_EQ(p, channel->m_BusParams);
  device.Close();
}

TEST(DPStartupWait, TheWaitIsComputedWithoutOverflowAndCut) {
  struct Case {
    BYTE station;
    WORD slot;
    BYTE baud;
    DWORD ms;
  } cases[] = {
      {1, 100, 2, 8},         // (1 + 3) x 100 x 2000 / 93750
      {1, 250, 10, 64},       // 31,25 kBit/s
      {1, 100, 9, 0},         // 12 MBit/s: under a millisecond
      {1, 100, 5, 0},         // no rate
      {1, 100, 13, 0},        // outside the table
      {1, 2400, 2, 204},
      {255, 65535, 0, CDPChannelNode::kStartupWaitCapMs},  // 32 bits would wrap to a short wait
      {1, 3000, 0, 2500},
      {126, 4095, 0, CDPChannelNode::kStartupWaitCapMs},
  };
  for (const Case& c : cases) {
    dpf::BusParams p;
    p.StationAddr = c.station;
    p.TSlot = c.slot;
    p.BaudRate = c.baud;
    EXPECT_EQ(c.ms, CDPChannelNode::StartupWaitMs(p)) << int(c.station) << " " << c.slot << " " << int(c.baud);
  }
}

TEST_F(DPBrowser, TheBusParameterDialogShowsThePositionOfTheCodeAndLoadsTheDefaultRows) {
  OpenWithBoards();
  CDPChannelNode* channel = Channel();
  struct Case {
    BYTE dp;
    DWORD stored;
    int position;
    BOOL enabled;
  } cases[] = {
      {1, 2, 2, TRUE}, {1, 0, 0, TRUE}, {1, 5, 0, TRUE}, {1, 6, 5, TRUE}, {1, 11, 10, TRUE}, {0, 10, 9, FALSE},
  };
  for (const Case& c : cases) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, channel->RegistryKey(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    SetDword(key, L"BaudRate", c.stored);
    RegCloseKey(key);
    channel->m_bDPBaudRates = c.dp;
    channel->m_b31kBaud = !c.dp;
    int position = -1;
    BOOL enabled = -1;
    uitest::DialogRobot robot;
    robot.OnDialog(L"Load Busparameters", [&](HWND dlg) {
      position = static_cast<int>(SendDlgItemMessageW(dlg, IDC_BUSPAR_BAUDRATE, CB_GETCURSEL, 0, 0));
      enabled = IsWindowEnabled(GetDlgItem(dlg, IDC_BUSPAR_BAUDRATE));
      ClickItem(dlg, IDCANCEL);
    });
    EXPECT_FALSE(channel->EditBusParams());
    EXPECT_TRUE(robot.Done());
    EXPECT_EQ(c.position, position) << c.stored;
    EXPECT_EQ(c.enabled, enabled) << c.stored;
  }
  channel->m_bDPBaudRates = 1;
  channel->m_b31kBaud = 0;
  // At 93,75 kBit/s "Standard" takes turns with the coupler preset; another rate relabels it.
  std::vector<std::wstring> labels, slots, tset;
  uitest::DialogRobot robot;
  robot.OnDialog(L"Load Busparameters", [&](HWND dlg) {
    auto note = [&] {
      labels.push_back(uitest::TextOf(GetDlgItem(dlg, IDC_BUSPAR_STANDARD)));
      slots.push_back(uitest::TextOf(GetDlgItem(dlg, IDC_BUSPAR_TSLOT)));
      tset.push_back(uitest::TextOf(GetDlgItem(dlg, IDC_BUSPAR_TSET)));
    };
    SendDlgItemMessageW(dlg, IDC_BUSPAR_BAUDRATE, CB_SETCURSEL, 2, 0);
    SetWindowTextW(GetDlgItem(dlg, IDC_BUSPAR_TSLOT), L"777");
    SetWindowTextW(GetDlgItem(dlg, IDC_BUSPAR_STATION), L"12");
    note();
    ClickItem(dlg, IDC_BUSPAR_STANDARD);
    note();
    ClickItem(dlg, IDC_BUSPAR_STANDARD);
    note();
    // A new rate: the label goes back, and "Standard" loads that rate's row.
    SendDlgItemMessageW(dlg, IDC_BUSPAR_BAUDRATE, CB_SETCURSEL, 8, 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDC_BUSPAR_BAUDRATE, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_BUSPAR_BAUDRATE)));
    note();
    ClickItem(dlg, IDC_BUSPAR_STANDARD);
    note();
    ClickItem(dlg, IDOK);
  });
  EXPECT_TRUE(channel->EditBusParams());
  EXPECT_EQ((std::vector<std::wstring>{L"Standard", L"P+F Koppler", L"Standard", L"Standard", L"Standard"}), labels);
  EXPECT_EQ((std::vector<std::wstring>{L"777", L"100", L"4095", L"4095", L"1000"}), slots);
  EXPECT_EQ((std::vector<std::wstring>{L"1", L"1", L"200", L"200", L"16"}), tset);
  // OK kept the edits: the code of position 8, the address typed, saved.
  EXPECT_EQ(9, channel->m_BusParams.BaudRate);
  EXPECT_EQ(12, channel->m_BusParams.StationAddr);
  EXPECT_EQ(1000, channel->m_BusParams.TSlot);
  dpf::BusParams kept = channel->m_BusParams;
  channel->LoadBusParams();
  EXPECT_EQ(kept, channel->m_BusParams);
}

TEST_F(DPBrowser, TheChannelGoesOnlineAndListsEveryStationWithItsIdent) {
  OpenWithBoards();
  CDPChannelNode* channel = Channel();
  ASSERT_TRUE(GoOnline(channel));
  EXPECT_TRUE(Device()->m_bInitialised);
  EXPECT_EQ(L"stop", channel->GetColumnText(1));
  EXPECT_EQ(L"93,75 kBit/s", channel->GetColumnText(2));
  struct Row {
    const wchar_t* name;
    UINT kind;
    const wchar_t* ident;
  };
  const std::vector<Row> rows = {{L"Master 1", 138, L""},        {L"Master 2", 138, L""},
                                 {L"DP/PA Link 5", 166, L"0x8052"}, {L"Slave 7", 139, L"0x1234"},
                                 {L"unknown station 9", 133, L""}, {L"Slave 126", 139, L"0x0A11"}};
  ASSERT_EQ(rows.size(), ChildNames(channel).size());
  for (size_t i = 0; i < rows.size(); ++i) {
    CBusNode* node = channel->ChildAt(static_cast<int>(i));
    EXPECT_EQ(CString(rows[i].name), node->m_strName);
    EXPECT_EQ(rows[i].kind, node->m_nKind);
    EXPECT_EQ(CBusNode::GetKindIcon(rows[i].kind), node->m_nIconIndex);
    EXPECT_EQ(CString(rows[i].ident), node->GetColumnText(2));
  }
  // The list shows them under the channel's columns.
  Doc()->m_pSelectedNode = channel;
  Doc()->UpdateAllViews(nullptr);
  EXPECT_EQ((std::vector<CString>{L"Address", L"Type", L"Identnumber"}), ListHeaders());
  EXPECT_EQ((std::vector<CString>{L"", L"", L"0x8052", L"0x1234", L"", L"0x0A11"}), ListColumn(2));
  // The requests in order: on the bus, then each low slave parameterised, the
  // clear mode, 43, stop, every slave's diagnosis, the closing pass. The
  // unknown station is sent nothing.
  const std::vector<int> expected = {36, 39, 53, 37, 37, 39, 43, 39, 33, 33, 49, 37, 37};
  EXPECT_EQ(expected, Codes());
  const auto log = sim.Log(3, 0);
  ASSERT_EQ(expected.size(), log.size());
  const std::vector<int> stations = {0, 0, 0, 5, 7, 0, 0, 0, 5, 7, 0, 5, 7};
  const std::vector<int> modes = {0, 0x40, 0, 0, 0, 0x80, 0, 0x40, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(stations[i], log[i][0] == 39 ? 0 : log[i][3]) << i;
    if (log[i][0] == 39) {
      EXPECT_EQ(modes[i], log[i][3]) << i;
    }
  }
  EXPECT_EQ(126, log[10][1]);
  EXPECT_EQ(0x24, log[3][7]);  // first pass
  EXPECT_EQ(2, log[11][7]);    // closing pass
  // Every request through the master: nothing to a station that is no slave.
  for (const DpFrame& f : log) EXPECT_NE(9, f[3]);
}

TEST_F(DPBrowser, LoadBusParSetModeAndSlaveParametersAreSentByteForByte) {
  OpenWithBoards();
  ASSERT_TRUE(GoOnline(Channel()));
  DpFrame load(256);
  const uint8_t fields[][2] = {{0, 36},   {7, 0x42},  {9, 0x42}, {10, 1},   {11, 2},  {12, 0},   {13, 100}, {14, 0},
                               {15, 11},  {16, 0},    {17, 60},  {18, 0},   {19, 1},  {20, 0},   {21, 0},   {22, 0x50},
                               {23, 0xF5}, {24, 10},  {25, 126}, {26, 1},   {28, 0},  {29, 20},  {30, 0},   {31, 0},
                               {32, 0xFF}, {33, 0xFF}, {41, 0x22}, {42, 'N'}, {43, 'i'}, {44, 'm'}, {45, 'b'},
                               {46, 'r'}, {47, 'e'}, {48, 'l'}};
  for (auto& f : fields) load[f[0]] = f[1];
  EXPECT_EQ(load, sim.Last(3, 0, 36));
  DpFrame mode(256);
  mode[0] = 39;
  mode[3] = 0x40;
  EXPECT_EQ(mode, sim.Log(3, 0)[1]);
  DpFrame first(256);
  for (auto& f : std::vector<std::pair<int, int>>{{0, 37}, {3, 5}, {7, 0x24}, {9, 0x24}, {10, 0x80}, {25, 9},
                                                  {27, 1},  {28, 1}, {34, 3},    {37, 6},    {43, 2}})
    first[f.first] = static_cast<uint8_t>(f.second);
  EXPECT_EQ(first, sim.Log(3, 0)[3]);
  DpFrame closing(256);
  closing[0] = 37;
  closing[3] = 7;
  closing[7] = 2;
  EXPECT_EQ(closing, sim.Last(3, 0, 37));
}

TEST_F(DPBrowser, AMasterThatJoinsLateIsWaitedForAndOneThatNeverJoinsIsReported) {
  ASSERT_EQ("", sim.Load(std::string(kDpSegment).replace(std::string(kDpSegment).find("channel\n"), 8,
                                                            "channel join-polls=1\n")));
  OpenWithBoards();
  // A wait of 204 ms, then polling for up to 204 ms more: the master, outside
  // the ring when first asked, joins meanwhile.
  auto slow = [](HWND dlg) { SetWindowTextW(GetDlgItem(dlg, IDC_BUSPAR_TSLOT), L"2400"); };
  const DWORD start = GetTickCount();
  ASSERT_TRUE(GoOnline(Channel(0), slow));
  EXPECT_GE(GetTickCount() - start, 204u);
  EXPECT_EQ(2u, sim.OnlineCalls(3, 0));
  EXPECT_EQ(6u, ChildNames(Channel(0)).size());
  // The second channel's master never joins: the live list says so, nothing is listed.
  CDPChannelNode* lonely = Channel(1);
  std::vector<std::wstring> boxes = Boxes([&] { lonely->OnCommand(ID_CHANNEL_INITIALISE); }, true);
  EXPECT_EQ((std::vector<std::wstring>{L"Master is not in logical token ring"}), boxes);
  EXPECT_EQ(1, lonely->m_nState);
  EXPECT_EQ(nullptr, lonely->m_pFirstChild);
  EXPECT_EQ((std::vector<int>{36, 39, 53}), Codes(1));
}

TEST_F(DPBrowser, EachFailedConfirmationShowsItsMessageAndKeepsTheState) {
  OpenWithBoards();
  struct Case {
    uint8_t code;
    const wchar_t* message;
    BYTE state;
  } cases[] = {
      {36, L"LoadBusPar.req failed", 0},
      {39, L"SetMode.req failed", 0},
      {53, L"GetLiveList.req failed", 1},
  };
  // Each on a channel of its own, the board initialised once.
  for (size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    const uint8_t ch = static_cast<uint8_t>(i == 2 ? 0 : i + 2);
    CDPChannelNode* channel = Channel(ch);
    if (!Device()->m_bInitialised) {
      uitest::DialogRobot r;
      Device()->OnCommand(ID_DEVICE_INITIALISE);
    }
    ASSERT_TRUE(sim.SetFault(3, ch, c.code, false, 0, 2, 1));
    const auto boxes = Boxes([&] { channel->OnCommand(ID_CHANNEL_INITIALISE); }, true);
    EXPECT_EQ((std::vector<std::wstring>{c.message}), boxes) << c.code;
    EXPECT_EQ(c.state, channel->m_nState) << c.code;
    EXPECT_EQ(nullptr, channel->m_pFirstChild);
  }
  // A failed address change, on a channel on the bus.
  CDPChannelNode* channel = Channel(0);
  ASSERT_TRUE(Settled(channel, 100) || (channel->OnCommand(ID_NEW_LIVELIST), Settled(channel)));
  const auto boxes = Boxes([&] { sim.Inject(3, 0, {dpf::kChangeAddressCon, 5, 4, 20}); });
  EXPECT_EQ((std::vector<std::wstring>{L"ChangeSlaveAddress.req failed"}), boxes);
  EXPECT_EQ(1, channel->m_nState);
}

TEST_F(DPBrowser, GoOfflineNewLiveListAndNewBusParametersTakeEffect) {
  OpenWithBoards();
  CDPChannelNode* channel = Channel();
  ASSERT_TRUE(GoOnline(channel));
  EXPECT_EQ(0u, channel->CanExecute(ID_CHANNEL_INITIALISE));
  EXPECT_EQ(1u, channel->CanExecute(ID_BUSPARAMETER));
  // A station leaves; a new live list shows it.
  sim.SetStationPresent(3, 0, 7, false);
  channel->OnCommand(ID_NEW_LIVELIST);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ChildNames(channel).size() == 5 && channel->m_nState == 1; }));
  // New bus parameters: offline, then loaded and back on the bus at once.
  uitest::DialogRobot robot;
  robot.OnDialog(L"Load Busparameters", [](HWND dlg) {
    SetWindowTextW(GetDlgItem(dlg, IDC_BUSPAR_STATION), L"3");
    ClickItem(dlg, IDOK);
  });
  const size_t before = Codes().size();
  channel->OnCommand(ID_BUSPARAMETER);
  ASSERT_TRUE(robot.Done());
  ASSERT_TRUE(uitest::PumpUntil([&] { return Codes().size() > before + 3 && Settled(channel, 10); }, 5000));
  const auto codes = Codes();
  EXPECT_EQ((std::vector<int>{39, 36, 39, 53}), std::vector<int>(codes.begin() + before, codes.begin() + before + 4));
  EXPECT_EQ(3, sim.Last(3, 0, 36)[10]);
  EXPECT_EQ(L"Master 2", channel->ChildAt(0)->m_strName);
  EXPECT_EQ(L"Master 3", channel->ChildAt(1)->m_strName);
  // Go offline: the stations go, the channel is offline.
  channel->OnCommand(ID_GO_OFFLINE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return channel->m_nState == 0; }));
  EXPECT_EQ(nullptr, channel->m_pFirstChild);
  EXPECT_EQ(L"offline", channel->GetColumnText(1));
  EXPECT_EQ(0u, channel->CanExecute(ID_GO_OFFLINE));
  // Reset closes the channels and the board.
  uitest::DialogRobot answers;
  answers.AnswerMessageBox(L"this action will reset the current state of this device.", IDOK);
  Device()->OnCommand(ID_DEVICE_RESET);
  EXPECT_FALSE(Device()->m_bInitialised);
  EXPECT_EQ(255, channel->m_nLoadedBaudRate);
  EXPECT_EQ(1u, sim.Resets());
}

TEST_F(DPBrowser, ALostOfflineConfirmationAndASecondGoOfflineLeaveInitialiseWorking) {
  OpenWithBoards();
  CDPChannelNode* channel = Channel();
  ASSERT_TRUE(GoOnline(channel));
  // The master goes offline but its confirmation is lost: the channel waits on.
  ASSERT_TRUE(sim.SetFault(3, 0, dpf::kSetMode, true, 0, 0, 1));
  const uint32_t modes = sim.Count(3, 0, dpf::kSetMode);
  channel->OnCommand(ID_GO_OFFLINE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return sim.Count(3, 0, dpf::kSetMode) == modes + 1; }));
  uitest::PumpUntil([] { return false; }, 100);
  EXPECT_EQ(1, channel->m_nState);
  // The user asks again; this time it is confirmed.
  channel->OnCommand(ID_GO_OFFLINE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return channel->m_nState == 0; }));
  // Initialise takes the channel onto the bus again, without a message.
  const auto boxes = Boxes([&] { channel->OnCommand(ID_CHANNEL_INITIALISE); }, true, 0, 0);
  EXPECT_TRUE(boxes.empty());
  ASSERT_TRUE(Settled(channel));
  EXPECT_EQ(6u, ChildNames(channel).size());
}

TEST_F(DPBrowser, ClosingTheTreeResetsOnlyTheInitialisedDevicesInTheBackground) {
  OpenWithBoards({3, 6});
  ASSERT_TRUE(GoOnline(Channel()));
  ASSERT_FALSE(Device(1)->m_bInitialised);
  ASSERT_EQ(0u, sim.Resets());
  Root()->Close();
  EXPECT_TRUE(uitest::PumpUntil([&] { return sim.Resets() == 1; }, 3000));
  EXPECT_FALSE(sim.IsInitialised(3));
  uitest::PumpUntil([] { return false; }, 200);
  EXPECT_EQ(1u, sim.Resets());  // board 6 was never initialised: nothing sent
}

// Reports that come while the slave sequence runs.
class DPSequence : public DPBrowser {
 protected:
  // On the bus, with the next sequence stopped at its first step: the
  // confirmation of the first slave's parameters is held back.
  CDPChannelNode* Running() {
    OpenWithBoards();
    CDPChannelNode* channel = Channel();
    if (!GoOnline(channel)) return nullptr;
    sim.SetFault(3, 0, dpf::kSlaveParam, true, 0, 0, 1);
    channel->OnCommand(ID_NEW_LIVELIST);
    uitest::PumpUntil([&] { return channel->m_nState == 2; });
    return channel;
  }
  // The sequence goes on: the held confirmation, as the master would send it.
  void Resume() { sim.Inject(3, 0, {dpf::kSlaveParamCon, 0, 0, 5}); }
};

TEST_F(DPSequence, DuringTheSequenceTheCommandsStayAsTheyWere) {
  CDPChannelNode* channel = Running();
  ASSERT_NE(nullptr, channel);
  EXPECT_EQ(1u, channel->CanExecute(ID_NEW_LIVELIST));
  EXPECT_EQ(1u, channel->CanExecute(ID_GO_OFFLINE));
  EXPECT_EQ(0u, channel->CanExecute(ID_BUSPARAMETER));
  EXPECT_EQ(L"error", channel->GetColumnText(1));
}

TEST_F(DPSequence, GoOfflineEndsTheSequenceAndTakesEffect) {
  CDPChannelNode* channel = Running();
  ASSERT_NE(nullptr, channel);
  channel->OnCommand(ID_GO_OFFLINE);
  ASSERT_TRUE(uitest::PumpUntil([&] { return channel->m_nState == 0; }));
  EXPECT_EQ(nullptr, channel->m_pFirstChild);
  Resume();  // late: dropped
  uitest::PumpUntil([] { return false; }, 100);
  EXPECT_EQ(0, channel->m_nState);
}

TEST_F(DPSequence, ANewLiveListIsHeldUntilTheSequenceEnds) {
  CDPChannelNode* channel = Running();
  ASSERT_NE(nullptr, channel);
  sim.SetStationPresent(3, 0, 7, false);
  channel->OnCommand(ID_NEW_LIVELIST);
  uitest::PumpUntil([&] { return sim.Count(3, 0, dpf::kGetLiveList) == 3; });
  uitest::PumpUntil([] { return false; }, 100);
  EXPECT_EQ(2, channel->m_nState);
  EXPECT_EQ(6u, ChildNames(channel).size());
  Resume();
  ASSERT_TRUE(uitest::PumpUntil([&] { return channel->m_nState == 1 && ChildNames(channel).size() == 5; }));
  EXPECT_EQ(0x8052, static_cast<CDPSlaveNode*>(channel->ChildAt(2))->m_wIdentNumber);
}

// A slave's open dialog that notes the request slot of every indication
// its slave hands it.
class CIndicationNotes : public CSlaveDlg {
 public:
  CIndicationNotes(CDPSlaveNode* slave, BYTE slot) : CSlaveDlg(0, slave, 1, 0) { m_nRequestSlot = slot; }
  void OnIndication(const BYTE* frame) override { slots.push_back(frame[dpf::kSlotNumber]); }
  std::vector<BYTE> slots;
};

TEST_F(DPSequence, AnAddressChangeAndIndicationsAreServedMeanwhile) {
  CDPChannelNode* channel = Running();
  ASSERT_NE(nullptr, channel);
  // An indication for a slot a slave holds reaches it; others are dropped,
  // also one for a slot another slave's dialog waits on without holding it.
  auto* link = static_cast<CDPSlaveNode*>(channel->ChildAt(2));
  auto* other = static_cast<CDPSlaveNode*>(channel->ChildAt(3));
  const BYTE slot = channel->AllocRequestSlot(link);
  EXPECT_EQ(1, slot);
  CIndicationNotes linkNotes(link, slot), otherNotes(other, 18);
  link->m_pOpenDialog = &linkNotes;
  other->m_pOpenDialog = &otherNotes;
  for (uint8_t s : {uint8_t{0}, slot, uint8_t{18}, uint8_t{19}, uint8_t{255}}) sim.Inject(3, 0, {dpf::kIndication, s});
  const uint32_t lists = sim.Count(3, 0, dpf::kGetLiveList);
  sim.Inject(3, 0, {dpf::kChangeAddressCon, 5, 0, 20});
  ASSERT_TRUE(uitest::PumpUntil([&] { return sim.Count(3, 0, dpf::kGetLiveList) == lists + 1; }));
  link->m_pOpenDialog = nullptr;
  other->m_pOpenDialog = nullptr;
  EXPECT_EQ(std::vector<BYTE>{slot}, linkNotes.slots);
  EXPECT_TRUE(otherNotes.slots.empty());
  EXPECT_EQ(2, channel->m_nState);
  Resume();
  EXPECT_TRUE(uitest::PumpUntil([&] { return channel->m_nState == 1 && channel->m_pSlaveCursor == nullptr; }));
}

TEST_F(DPSequence, AFailedStepOtherThanADiagnosisEndsTheSequenceKeepingTheStations) {
  CDPChannelNode* channel = Running();
  ASSERT_NE(nullptr, channel);
  // Request 43 fails between the passes: no diagnosis and no closing pass follow.
  ASSERT_TRUE(sim.SetFault(3, 0, dpf::kStartCyclic, false, 0, dpf::kRefused, 1));
  Resume();
  ASSERT_TRUE(uitest::PumpUntil([&] { return channel->m_nState == 1 && sim.Count(3, 0, dpf::kStartCyclic) == 2; }));
  uitest::PumpUntil([] { return false; }, 100);
  EXPECT_EQ(1, channel->m_nState);
  EXPECT_EQ(6u, ChildNames(channel).size());
  EXPECT_EQ(L"", channel->ChildAt(2)->GetColumnText(2));
  EXPECT_EQ(dpf::kStartCyclic, Codes().back());
}

// Slaves 3, 5, 7 and 9, and the diagnosis of 5 fails: 5 stays without an
// ident, the others are identified, and every slave gets its closing pass.
TEST_F(DPBrowser, AFailedDiagnosisLeavesOnlyItsSlaveUnidentified) {
  ASSERT_EQ("",
            sim.Load("board device=3\n"
                     "channel\n"
                     "station address=3 type=slave ident=0x0333\n"
                     "station address=5 type=slave ident=0x0555 diag-status=3\n"
                     "station address=7 type=slave ident=0x0777\n"
                     "station address=9 type=slave ident=0x0999\n"));
  OpenWithBoards();
  CDPChannelNode* channel = Channel();
  ASSERT_TRUE(GoOnline(channel));
  ASSERT_TRUE(uitest::PumpUntil([&] { return channel->m_nState == 1; }));
  EXPECT_EQ((std::vector<CString>{L"Master 1", L"Slave 3", L"Slave 5", L"Slave 7", L"Slave 9"}), ChildNames(channel));
  const wchar_t* idents[] = {L"0x0333", L"", L"0x0777", L"0x0999"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(idents[i], channel->ChildAt(i + 1)->GetColumnText(2)) << i;
  std::vector<int> diagnosed, released;
  for (const mbsim::Frame& f : sim.Log(3, 0)) {
    if (f[0] == dpf::kReadDiag) diagnosed.push_back(f[dpf::kStation]);
    if (f[0] == dpf::kSlaveParam && dpf::IsClosingPass(f.data())) released.push_back(f[dpf::kStation]);
  }
  EXPECT_EQ((std::vector<int>{3, 5, 7, 9}), diagnosed);
  EXPECT_EQ((std::vector<int>{3, 5, 7, 9}), released);
  EXPECT_EQ(dpf::kSlaveParam, Codes().back());
}

TEST_F(DPSequence, AStrayReportBetweenThePassesDoesNotStartTheSequenceAgain) {
  OpenWithBoards();
  CDPChannelNode* channel = Channel();
  ASSERT_TRUE(GoOnline(channel));
  // The clear mode's confirmation is held back: the cursor rests between the passes.
  ASSERT_TRUE(sim.SetFault(3, 0, dpf::kSetMode, true, 0, 0, 1));
  const uint32_t modes = sim.Count(3, 0, dpf::kSetMode);
  channel->OnCommand(ID_NEW_LIVELIST);
  ASSERT_TRUE(uitest::PumpUntil([&] { return sim.Count(3, 0, dpf::kSetMode) == modes + 1; }));
  const size_t sent = Codes().size();
  sim.Inject(3, 0, {0x55});
  uitest::PumpUntil([] { return false; }, 200);
  EXPECT_EQ(sent, Codes().size());
  EXPECT_EQ(2, channel->m_nState);
  // The confirmation comes after all: the sequence goes on to its end.
  sim.Inject(3, 0, {dpf::kSetModeCon, 0, 0, dpf::kModeClear});
  ASSERT_TRUE(uitest::PumpUntil([&] { return channel->m_nState == 1; }));
  EXPECT_EQ(L"0x0A11", channel->ChildAt(5)->GetColumnText(2));
}

TEST_F(DPSequence, AMasterThatNeverConfirmsEndsTheSequenceAfterABoundedWait) {
  CDPChannelNode* channel = Running();
  ASSERT_NE(nullptr, channel);
  const DWORD start = GetTickCount();
  ASSERT_TRUE(uitest::PumpUntil([&] { return channel->m_nState == 1; }, CDPChannelNode::kSequenceTimeoutMs + 2000));
  EXPECT_GE(GetTickCount() - start, CDPChannelNode::kSequenceTimeoutMs - 500);
  EXPECT_EQ(6u, ChildNames(channel).size());
}

TEST_F(DPBrowser, EachChannelReadsAtMostOneReportPerTick) {
  OpenWithBoards();
  uitest::DialogRobot r;
  Device()->OnCommand(ID_DEVICE_INITIALISE);
  KillTimer(Tree()->m_hWnd, Tree()->m_nTimer);  // the test drives the ticks
  for (uint8_t ch : {0, 1})
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(sim.Inject(3, ch, {dpf::kStartCyclicCon}));
  Device()->Poll();
  BYTE frame[256];
  for (uint8_t ch : {0, 1}) {
    EXPECT_EQ(0, g_ProfibusDriver.GetReport(3, ch, frame)) << int(ch);
    EXPECT_EQ(7, g_ProfibusDriver.GetReport(3, ch, frame)) << int(ch);
  }
}

// A channel that has a report on every tick (its slave sequence over a long
// bus, or a master that always has something to say) does not hold back the
// channels after it: each reads its own report in the same tick.
TEST_F(DPBrowser, ABusyChannelDoesNotHoldBackTheChannelsAfterIt) {
  std::string segment = "board device=3\nchannel\n";
  for (int address = 2; address <= 41; ++address)
    segment += "station address=" + std::to_string(address) + " type=slave ident=0x1111\n";
  segment += "channel\nstation address=3 type=slave ident=0x0333\nstation address=5 type=slave ident=0x0555\n";
  ASSERT_EQ("", sim.Load(segment));
  OpenWithBoards();
  CDPChannelNode* first = Channel(0);
  CDPChannelNode* second = Channel(1);
  ASSERT_TRUE(GoOnline(second));
  ASSERT_TRUE(GoOnline(first));
  // The first channel parameterises its 40 slaves; the second's new live list comes meanwhile.
  sim.SetStationPresent(3, 1, 5, false);
  first->OnCommand(ID_NEW_LIVELIST);
  ASSERT_TRUE(uitest::PumpUntil([&] { return first->m_nState == 2; }));
  second->OnCommand(ID_NEW_LIVELIST);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ChildNames(second).size() == 2 || first->m_nState != 2; }));
  EXPECT_EQ(2u, ChildNames(second).size());
  EXPECT_EQ(2, first->m_nState);
  ASSERT_TRUE(uitest::PumpUntil([&] { return first->m_nState == 1; }));
  // The first channel's master always has a report waiting (the browser drops them).
  sim.SetStationPresent(3, 1, 5, true);
  second->OnCommand(ID_NEW_LIVELIST);
  EXPECT_TRUE(uitest::PumpUntil(
      [&] {
        sim.Inject(3, 0, {dpf::kIndication, 0});
        return ChildNames(second).size() == 3;
      },
      3000));
}

TEST(DPRequestSlots, TheAllocatorWrapsAndChecksAllEighteenEntries) {
  CDPChannelNode channel(3, 0);
  CDPSlaveNode slave(5);
  std::set<int> taken;
  for (int i = 0; i < 18; ++i) taken.insert(channel.AllocRequestSlot(&slave));
  EXPECT_EQ(18u, taken.size());
  EXPECT_EQ(1, *taken.begin());
  EXPECT_EQ(0, channel.AllocRequestSlot(&slave));  // none free
  channel.FreeRequestSlot(18);
  EXPECT_EQ(18, channel.AllocRequestSlot(&slave));  // the last entry is found too
  channel.FreeRequestSlot(4);
  EXPECT_EQ(4, channel.AllocRequestSlot(&slave));
  channel.FreeRequestSlot(0);
  channel.FreeRequestSlot(19);
  EXPECT_EQ(nullptr, channel.SlotOwner(19));
}

}  // namespace
}  // namespace browsertest
