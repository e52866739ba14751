// Trelbox gateways on loopback: the address text, discovery by address and
// by serial number, the module scan, an FF module's channel, and gateways
// that do not answer or stop answering.
#include <netinet/in.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <atomic>
#include <memory>
#include <thread>

#include "FFChannelNode.h"
#include "FFDeviceNode.h"
#include "FFInterfaceNode.h"
#include "DPChannelNode.h"
#include "TrelboxNode.h"
#include "kernel/utf.h"
#include "browser_fixture.h"
#include "support/mb_sim.h"
#include "support/trelbox_process.h"

namespace browsertest {
namespace {

class TrelboxBrowser : public Browser {
 protected:
  void TearDown() override {
    Browser::TearDown();
    sim_.Stop();
    for (const char* v : {"QXFF_TRELBOX_BROADCAST", "QXFF_TRELBOX_UDP_PORT", "QXFF_TRELBOX_TCP_PORT"}) unsetenv(v);
  }
  // An empty USB interface, so that the tree has a node at start.
  void OpenBrowser() {
    PlugInterface("1000001");
    Open();
  }
  // A loopback address of this test program's own: the driver locks an open
  // gateway channel by its name for every process.
  static std::string Address() {
    const unsigned pid = static_cast<unsigned>(getpid());
    return "127.77." + std::to_string(pid / 250 % 250 + 1) + "." + std::to_string(pid % 250 + 1);
  }
  static CString WAddress() { return CString(Address().c_str()); }
  static DWORD IpOf(const std::string& address) { return inet_addr(address.c_str()); }
  void StartGateway(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--address", Address(), "--udp-port", "0", "--tcp-port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(sim_.Start(args));
    sim_.Configure();
  }
  CTrelboxNode* AddGateway(const wchar_t* address) {
    auto* root = static_cast<CRootNode*>(Root());
    auto* node = static_cast<CTrelboxNode*>(root->AddTrelbox(address));
    if (node) node->m_hTreeItem = Tree()->InsertNodeItem(node, root->m_hTreeItem);
    return node;
  }
  qxtest::TrelboxProcess sim_;
};

TEST(TrelboxAddress, TheTextIsASerialNumberAnAddressOrNeither) {
  struct Case {
    const wchar_t* text;
    DWORD serial;
    DWORD ip;
  } cases[] = {
      {L"1234", 0x1234, 0},
      {L"ABC0", 0xABC0, 0},
      {L"abc0", 0, 0},        // lower case is not how the serial is written
      {L"01234", 0, 0},       // nor with a leading zero
      {L"127.0.0.1", 0, 0x0100007F},
      {L"127.0.0.01", 0, 0},  // a leading zero in an octet
      {L"gateway.local", 0, 0},
      {L"", 0, 0},
  };
  for (const Case& c : cases) {
    CTrelboxNode node(L"Trelbox", c.text);
    EXPECT_EQ(c.serial, node.m_dwSerialNumber) << qx::WideToUtf8(c.text);
    EXPECT_EQ(c.ip, node.m_dwIPAddress) << qx::WideToUtf8(c.text);
  }
}

TEST(TrelboxModules, EachTypeMakesItsNodeKindAndChannels) {
  struct Case {
    BYTE type;
    bool ff;
    UINT kind;
    BYTE channels;
  } cases[] = {
      {0x7B, true, 176, 4},  {0x78, true, 177, 1},  {0x61, false, 170, 2}, {0x73, false, 176, 4},
      {0x3B, false, 171, 0}, {0x3F, false, 172, 0}, {0x6B, false, 171, 0},     {0x6F, false, 172, 0},
      {0x0F, false, 172, 0}, {0x88, false, 173, 0}, {0x91, false, 174, 0},     {0x99, false, 174, 0},
      {0x01, false, 169, 0}, {0x62, false, 169, 0}, {0xFF, false, 169, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    std::unique_ptr<CBusNode> node(CTrelboxNode::MakeModule(3, c.type));
    auto* device = dynamic_cast<CDeviceNode*>(node.get());
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(c.ff, dynamic_cast<CFFInterfaceNode*>(device) != nullptr);
    EXPECT_EQ(c.kind, device->m_nKind);
    EXPECT_EQ(c.channels, device->m_nChannelCount);
    EXPECT_EQ(3u, device->m_dwSerial);  // the slot
    if (c.kind == 169) EXPECT_EQ(L"Module 3 (unknown)", device->m_strName);
    else EXPECT_EQ(0, device->m_strName.Find(L"Module 3 (")) << qx::WideToUtf8(device->m_strName.GetString());
  }
  EXPECT_EQ(nullptr, CTrelboxNode::MakeModule(3, 0));  // an empty slot
}

TEST_F(TrelboxBrowser, AGatewayWithEverySlotEmptyIsEnterableWithoutChildren) {
  StartGateway({"--modules", "-----"});
  OpenBrowser();
  CTrelboxNode* gateway = AddGateway(WAddress());
  ASSERT_NE(nullptr, gateway);
  EXPECT_TRUE(gateway->Expand());
  EXPECT_TRUE(gateway->m_bEnterable);
  EXPECT_EQ(nullptr, gateway->m_pFirstChild);
  EXPECT_EQ(0x1234u, gateway->m_dwSerialNumber);
}

TEST_F(TrelboxBrowser, AGatewayFoundByAddressLearnsItsSerialAndListsItsModules) {
  StartGateway();
  OpenBrowser();
  CTrelboxNode* gateway = AddGateway(WAddress());
  ASSERT_NE(nullptr, gateway);
  gateway->OnCommand(ID_NODE_EXPAND);
  EXPECT_EQ(0x1234u, gateway->m_dwSerialNumber);
  EXPECT_EQ(L"1234", gateway->GetColumnText(2));
  EXPECT_EQ((std::vector<CString>{L"Module 1 (zoVur FF4)", L"Module 2 (zoVur FF2)", L"Module 3 (zoVur FF2-I)",
                                  L"Module 4 (zoVur FF1)"}),
            ChildNames(gateway));
  auto* ff4 = dynamic_cast<CFFInterfaceNode*>(gateway->ChildAt(0));
  ASSERT_NE(nullptr, ff4);
  EXPECT_EQ(L"4", ff4->GetColumnText(1));
  EXPECT_EQ((std::vector<CString>{L"Channel 0", L"Channel 1", L"Channel 2", L"Channel 3"}), ChildNames(ff4));
  EXPECT_EQ(0u, ff4->CanExecute(ID_DEVICE_RESET));
  EXPECT_EQ(0u, ff4->CanExecute(ID_DEVICE_INITIALISE));
  // Properties show what was learned.
  std::wstring text;
  uitest::DialogRobot robot;
  robot.OnDialog(L"zoDizAved", [&](HWND dlg) {
    text = uitest::TextOf(GetDlgItem(dlg, IDC_PROPERTIES_TEXT));
    SendMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
  });
  gateway->OnCommand(ID_NODE_PROPERTIES);
  ASSERT_TRUE(robot.Done());
  EXPECT_EQ(L"zoDiz Aved, modular Ethernet gateway\nIP-Address: " + std::wstring(WAddress()) + L"\nSerial number: 1234",
            text);
  // A second expand asks nothing: the gateway may be gone by now.
  sim_.Stop();
  EXPECT_TRUE(gateway->Expand()) << "it asked the gateway that has gone";
}

// A node's Properties box, its text measured as the box measured it: the
// text's static holds every line of it at its width.
void ExpectPropertiesWhole(CBusNode* node) {
  ASSERT_NE(nullptr, node);
  SCOPED_TRACE(qx::WideToUtf8(node->m_strName.GetString()));
  std::wstring text;
  RECT box{}, measured{}, client{}, placed{};
  uitest::DialogRobot robot;
  robot.Then([](HWND h) { return GetDlgItem(h, IDC_PROPERTIES_TEXT) != nullptr; },
             [&](HWND dlg) {
               HWND label = GetDlgItem(dlg, IDC_PROPERTIES_TEXT);
               text = uitest::TextOf(label);
               GetClientRect(label, &box);
               GetClientRect(dlg, &client);
               GetWindowRect(label, &placed);
               MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&placed), 2);
               HDC dc = GetDC(label);
               HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
               measured = RECT{0, 0, box.right, 0};
               DrawTextW(dc, text.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
               SelectObject(dc, old);
               ReleaseDC(label, dc);
               SendMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0);
             });
  node->OnCommand(ID_NODE_PROPERTIES);
  ASSERT_TRUE(robot.Done());
  EXPECT_FALSE(text.empty());
  EXPECT_LE(measured.right, box.right);
  EXPECT_LE(measured.bottom, box.bottom) << "the last lines of the text are cut off";
  EXPECT_LE(placed.bottom, client.bottom);
}

TEST_F(TrelboxBrowser, EveryPropertiesBoxShowsItsWholeText) {
  StartGateway({"--serial", "0x1234", "--modules", "x----"});
  OpenBrowser();
  CTrelboxNode* gateway = AddGateway(WAddress());
  ASSERT_NE(nullptr, gateway);
  ASSERT_TRUE(gateway->Expand());
  CBusNode* usb = nullptr;
  for (CBusNode* c = Root()->m_pFirstChild; c; c = c->m_pNextSibling)
    if (dynamic_cast<CFFInterfaceNode*>(c)) usb = c;
  ASSERT_NE(nullptr, usb);
  // The USB interface and its channel, the gateway (its serial number on the
  // last line) and its FF module.
  for (CBusNode* node : {usb, usb->ChildAt(0), static_cast<CBusNode*>(gateway), gateway->ChildAt(0)})
    ExpectPropertiesWhole(node);
}

TEST_F(TrelboxBrowser, AGatewayFoundBySerialLearnsItsAddress) {
  StartGateway({"--serial", "0xBEEF", "--modules", "-x`p-"});
  OpenBrowser();
  CTrelboxNode* gateway = AddGateway(L"BEEF");
  ASSERT_NE(nullptr, gateway);
  ASSERT_TRUE(gateway->Expand());
  EXPECT_EQ(IpOf(Address()), gateway->m_dwIPAddress);
  // An FF module, a PROFIBUS DP module and a PA module, each with its channels.
  ASSERT_EQ((std::vector<CString>{L"Module 2 (zoVur FF1)", L"Module 3 (zoVur DP1)", L"Module 4 (zoVur PA1)"}),
            ChildNames(gateway));
  EXPECT_NE(nullptr, dynamic_cast<CFFInterfaceNode*>(gateway->ChildAt(0)));
  EXPECT_EQ(nullptr, dynamic_cast<CFFInterfaceNode*>(gateway->ChildAt(1)));
  EXPECT_EQ(168u, gateway->ChildAt(1)->m_nKind);
  EXPECT_EQ((std::vector<CString>{L"Channel 0"}), ChildNames(gateway->ChildAt(1)));
  EXPECT_EQ((std::vector<CString>{L"Channel 0"}), ChildNames(gateway->ChildAt(2)));
}

TEST_F(TrelboxBrowser, ADPModuleGetsItsDeviceNumberAndItsChannelGoesOnline) {
  mbsim::TestMaster master;
  ASSERT_TRUE(master.ok());
  ASSERT_EQ("", master.Load("module gateway=" + Address() + " slot=3\nchannel\n"
                            "station address=4 type=slave ident=0x4711\n"));
  StartGateway({"--modules", "-x`p-"});
  OpenBrowser();
  CTrelboxNode* gateway = AddGateway(WAddress());
  ASSERT_TRUE(gateway->Expand());
  auto* module = dynamic_cast<CDeviceNode*>(gateway->ChildAt(1));
  ASSERT_NE(nullptr, module);
  EXPECT_EQ(255, module->m_nDeviceNumber);
  auto* channel = dynamic_cast<CDPChannelNode*>(module->m_pFirstChild);
  ASSERT_NE(nullptr, channel);
  EXPECT_EQ(L"Software\\Velkor Technologies\\Nimbrel\\trelbox1234\\mod3\\ch0", channel->RegistryKey());
  uitest::DialogRobot robot;
  robot.OnDialog(L"Load Busparameters", [](HWND dlg) { SendMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0); });
  channel->OnCommand(ID_CHANNEL_INITIALISE);
  ASSERT_TRUE(robot.Done());
  EXPECT_TRUE(module->m_bInitialised);
  EXPECT_EQ(16, module->m_nDeviceNumber);
  EXPECT_EQ(16, channel->m_nDeviceNumber);
  ASSERT_TRUE(uitest::PumpUntil([&] { return channel->m_nState == 1 && channel->m_pFirstChild; }));
  ASSERT_TRUE(uitest::PumpUntil([&] { return ChildNames(channel).size() == 2 && channel->ChildAt(1)->GetColumnText(2) == L"0x4711"; }));
  EXPECT_EQ((std::vector<CString>{L"Master 1", L"Slave 4"}), ChildNames(channel));
  // The PA module of an empty slot in the master's segment is not found.
  auto* pa = dynamic_cast<CDeviceNode*>(gateway->ChildAt(2));
  uitest::DialogRobot failure;
  failure.AnswerMessageBox(L"Failure: Device not found", IDOK);
  pa->OnCommand(ID_DEVICE_INITIALISE);
  EXPECT_TRUE(failure.Done());
  EXPECT_EQ(9, pa->m_wInitResult);
}

TEST_F(TrelboxBrowser, AGatewayThatNeverAnswersEndsTheWaitAndCanBeTriedAgain) {
  StartGateway({"--fail", "silent-udp"});
  OpenBrowser();
  CTrelboxNode* gateway = AddGateway(WAddress());
  uitest::DialogRobot robot;
  robot.AnswerMessageBox(L"zoDiz Aved mit IP-Adresse " + std::wstring(WAddress()) + L" nicht erreichbar", IDOK);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(gateway->Expand());
  const DWORD took = GetTickCount() - start;
  ASSERT_TRUE(uitest::PumpUntil([&] { return robot.Done(); }));
  EXPECT_GE(took, CTrelboxNode::kWaitMs - 100);
  EXPECT_LT(took, CTrelboxNode::kWaitMs + 1500);
  EXPECT_EQ(nullptr, gateway->m_pFirstChild);
  EXPECT_FALSE(gateway->m_bEnterable);
  // By serial, the same.
  CTrelboxNode* bySerial = AddGateway(L"1234");
  uitest::DialogRobot again;
  again.AnswerMessageBox(L"zoDiz Aved mit Seriennummer 1234 nicht erreichbar", IDOK);
  EXPECT_FALSE(bySerial->Expand());
  ASSERT_TRUE(uitest::PumpUntil([&] { return again.Done(); }));
}

TEST_F(TrelboxBrowser, AStreamOfForeignAnswersDoesNotHoldTheWindowPastOneWait) {
  // A fake gateway on loopback that answers every request with text that is
  // no serial number, every 20 ms, for longer than a wait.
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = IpOf(Address());
  ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at));
  socklen_t length = sizeof at;
  getsockname(s, reinterpret_cast<sockaddr*>(&at), &length);
  setenv("QXFF_TRELBOX_UDP_PORT", std::to_string(ntohs(at.sin_port)).c_str(), 1);
  timeval tv{0, 100000};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::atomic<bool> stop{false};
  std::thread chatter([&] {
    char request[64];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    bool asked = false;
    for (int i = 0; i < 400 && !stop; ++i) {  // at most 8 s
      if (!asked) asked = recvfrom(s, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) > 0;
      if (asked) {
        sendto(s, "not-a-serial", 12, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  });
  OpenBrowser();
  CTrelboxNode* gateway = AddGateway(WAddress());
  uitest::DialogRobot robot;
  robot.AnswerMessageBox(L"zoDiz Aved mit IP-Adresse " + std::wstring(WAddress()) + L" nicht erreichbar", IDOK);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(gateway->Expand());
  const DWORD took = GetTickCount() - start;
  stop = true;
  chatter.join();
  close(s);
  ASSERT_TRUE(uitest::PumpUntil([&] { return robot.Done(); }));
  EXPECT_LT(took, CTrelboxNode::kWaitMs + 1000);
}

TEST_F(TrelboxBrowser, AnFFModulesChannelThatCannotBeOpenedSaysWhyAndStaysClosed) {
  StartGateway();
  OpenBrowser();
  CTrelboxNode* gateway = AddGateway(WAddress());
  ASSERT_TRUE(gateway->Expand());
  auto* channel = dynamic_cast<CFFChannelNode*>(gateway->ChildAt(3)->ChildAt(0));
  ASSERT_NE(nullptr, channel);
  // The gateway goes down after the scan: "Initialise..." says why, as a USB
  // interface's does. Whatever window comes is closed, so that a Link Master
  // Settings dialog (an open that succeeded) cannot hold the test.
  sim_.Stop();
  std::vector<std::wstring> windows;
  uitest::DialogRobot robot;
  robot.Then([](HWND) { return true; },
             [&](HWND h) {
               windows.push_back(IsMessageBox(h) ? uitest::TextOf(GetDlgItem(h, QX_MB_TEXT_ID)) : uitest::TextOf(h));
               SendMessageW(GetDlgItem(h, IsMessageBox(h) ? IDOK : IDCANCEL), BM_CLICK, 0, 0);
             });
  channel->OnCommand(ID_CHANNEL_INITIALISE);
  EXPECT_TRUE(robot.Done());
  EXPECT_EQ(std::vector<std::wstring>{L"Failure: The gateway does not answer."}, windows);
  EXPECT_EQ(0, channel->m_hDriver);
  EXPECT_FALSE(channel->m_bOnline);
  EXPECT_TRUE(channel->CanExecute(ID_CHANNEL_INITIALISE));
}

TEST_F(TrelboxBrowser, AnFFModulesChannelBrowsesTheSegmentAndALostGatewayStopsItsPolling) {
  StartGateway();
  OpenBrowser();
  CTrelboxNode* gateway = AddGateway(WAddress());
  ASSERT_TRUE(gateway->Expand());
  auto* channel = dynamic_cast<CFFChannelNode*>(gateway->ChildAt(3)->ChildAt(0));
  ASSERT_NE(nullptr, channel);
  EXPECT_EQ(L"Software\\Velkor Technologies\\Nimbrel\\trelbox1234\\mod4\\ch0", channel->SettingsKey());
  uitest::DialogRobot robot;
  robot.OnDialog(L"Link Master Settings", [](HWND dlg) { SendMessageW(GetDlgItem(dlg, IDOK), BM_CLICK, 0, 0); });
  EXPECT_TRUE(channel->Expand());
  ASSERT_TRUE(robot.Done());
  ASSERT_TRUE(uitest::PumpUntil([&] {
    int identified = 0;
    for (CBusNode* c = channel->m_pFirstChild; c; c = c->m_pNextSibling)
      identified += !static_cast<CFFDeviceNode*>(c)->m_strDeviceId.empty();
    return identified >= 5;
  }, 10000));
  // The gateway goes away: the channel is marked lost once and left alone.
  uitest::DialogRobot lost;
  lost.Then([](HWND box) { return GetDlgItem(box, QX_MB_TEXT_ID) != nullptr; },
            [](HWND box) { SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0); });
  sim_.Stop();
  ASSERT_TRUE(uitest::PumpUntil([&] { return channel->m_bLost != 0; }, 15000));
  ASSERT_TRUE(uitest::PumpUntil([&] { return lost.Done(); }));
  EXPECT_EQ(0, channel->m_hDriver);
  EXPECT_EQ(nullptr, channel->m_pFirstChild);
}

}  // namespace
}  // namespace browsertest
