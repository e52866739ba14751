// The node tree and the root's enumeration of interfaces, boards and gateways.
#include "DeviceNode.h"
#include "FFInterfaceNode.h"
#include "TrelboxNode.h"
#include "browser_fixture.h"

namespace browsertest {
namespace {

TEST(KindTable, EveryKindHasItsPositionAndOthersHave255) {
  for (int i = 0; i < 23; ++i) EXPECT_EQ(i, CBusNode::GetKindIcon(CBusNode::kKindTable[i])) << i;
  for (UINT kind : {0u, 129u, 136u, 137u, 160u, 180u, 0xFFFFFFFFu}) EXPECT_EQ(255, CBusNode::GetKindIcon(kind)) << kind;
  EXPECT_EQ(18, CBusNode::GetKindIcon(133));  // channel
  EXPECT_EQ(22, CBusNode::GetKindIcon(159));  // block
}

TEST(NodeTree, ChildrenArePrependedAndFoundOnlyByTheirOwnItems) {
  CRootNode root;
  auto* a = static_cast<ProbeNode*>(root.AddChild(new ProbeNode(L"a")));
  auto* b = static_cast<ProbeNode*>(root.AddChild(new ProbeNode(L"b")));
  auto* deep = static_cast<ProbeNode*>(a->AddChild(new ProbeNode(L"deep")));
  EXPECT_EQ(b, root.m_pFirstChild);
  EXPECT_EQ(a, b->m_pNextSibling);
  EXPECT_EQ(&root, a->m_pParent);
  EXPECT_EQ(b, root.ChildAt(0));
  EXPECT_EQ(nullptr, root.ChildAt(2));
  EXPECT_EQ(nullptr, root.ChildAt(-1));
  // Nodes without a tree item (devices of the list) never match, not even a null item.
  EXPECT_EQ(nullptr, root.FindByTreeItem(nullptr));
  deep->m_hTreeItem = reinterpret_cast<HTREEITEM>(0x77);
  EXPECT_EQ(deep, root.FindByTreeItem(reinterpret_cast<HTREEITEM>(0x77)));
  deep->m_hTreeItem = nullptr;
  EXPECT_TRUE(root.IsAncestorOf(deep));
  EXPECT_FALSE(b->IsAncestorOf(deep));
  root.Close();
  EXPECT_EQ(nullptr, root.m_pFirstChild);
}

TEST(NodeTree, AGatewayAddressIsAddedOnceByItsExactName) {
  CRootNode root;
  CBusNode* first = root.AddTrelbox(L"127.0.0.8");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(CString(L"Trelbox 127.0.0.8"), first->m_strName);
  EXPECT_EQ(5, first->m_nIconIndex);
  EXPECT_EQ(nullptr, root.AddTrelbox(L"127.0.0.8"));
  // The same gateway written otherwise is another name, and another node.
  EXPECT_NE(nullptr, root.AddTrelbox(L"10.0.0.007"));
  ASSERT_NE(nullptr, root.m_pFirstChild->m_pNextSibling);
  EXPECT_EQ(CString(L"Trelbox 10.0.0.007"), root.m_pFirstChild->m_strName);  // children are prepended
  EXPECT_EQ(nullptr, root.m_pFirstChild->m_pNextSibling->m_pNextSibling);
  root.Close();
}

TEST(DeviceNodes, TheirRowsAndWhatTheirKindMakesOfThem) {
  struct Case {
    const wchar_t* name;
    UINT kind;
    BYTE device;
    DWORD serial;
    BYTE channels;
    const wchar_t* status;
    const wchar_t* serialText;
    BYTE expectedChannels;
    BYTE dpBaud;
    BYTE baud31k;
  } cases[] = {
      {L"Device 2 (ISA)", 130, 2, 0, 4, L"qxPRO", L"n.a.", 4, 1, 0},
      {L"Device 3 (USB)", 134, 3, 0x1234, 1, L"qxPRO", L"1234", 1, 1, 0},
      {L"Device 4 (USB)", 134, 4, 0x10000, 1, L"qxPRO", L"10000", 1, 1, 1},
      {L"Device 5 (PCI)", 135, 5, 0x1FFF, 4, L"qxPRO", L"1FFF", 4, 1, 0},
      {L"Device 6 (PCI)", 135, 6, 0x2000, 4, L"qxPRO", L"2000", 2, 1, 0},
      {L"Module 2 (PA)", 176, 255, 2, 4, L"4", L"0002", 4, 0, 1},
      {L"Module 3 (IO)", 171, 255, 3, 0, L"n.a.", L"0003", 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDeviceNode node(c.name, c.kind, c.device, c.serial, c.channels);
    EXPECT_EQ(CString(c.name), node.GetColumnText(0));
    EXPECT_EQ(CString(c.status), node.GetColumnText(1));
    EXPECT_EQ(CString(c.serialText), node.GetColumnText(2));
    EXPECT_EQ(c.expectedChannels, node.m_nChannelCount);
    EXPECT_EQ(c.dpBaud, node.m_bDPBaudRates);
    EXPECT_EQ(c.baud31k, node.m_b31kBaud);
    EXPECT_EQ(c.device == 255, node.m_bDynamic != 0);
    EXPECT_EQ(CString(L"Baudrate"), node.GetColumnHeader(2));
    EXPECT_EQ(c.expectedChannels != 0, node.CanExecute(ID_DEVICE_INITIALISE) != 0);
    EXPECT_EQ(0u, node.CanExecute(ID_DEVICE_RESET));  // until it is initialised
    EXPECT_EQ(1u, node.CanExecute(ID_NODE_PROPERTIES));
  }
  CFFInterfaceNode usb(L"qxFF USB: 1000001", 179, 0, 1);
  EXPECT_EQ(CString(L"qxFF USB"), usb.GetColumnText(1));
  EXPECT_EQ(CString(L"1000001"), usb.GetColumnText(2));
  EXPECT_EQ(CString(L"Channel"), usb.GetColumnHeader(0));
  EXPECT_EQ(2, usb.m_nColumnCount);
  CFFInterfaceNode ff4(L"Module 4 (FF4)", 176, 4, 4);
  EXPECT_EQ(CString(L"4"), ff4.GetColumnText(1));
  CFFInterfaceNode none(L"Module 5 (FF)", 177, 5, 0);
  EXPECT_EQ(CString(L"n.a."), none.GetColumnText(1));
}

TEST_F(Browser, TheRootListsBoardsAndGatewaysByDeviceNumberThenTheUsbInterfaces) {
  PlugInterface("1000001");
  SetText(Board(15), "RemoteMachine", std::string("10.0.0.9") + '\0');
  SetDword(Board(12), L"PortAddress", 0x300);
  HKEY both = Board(9);  // the first value that is there decides
  SetDword(both, L"PortAddress", 0x340);
  SetDword(both, L"USB-Id", 7);
  SetDword(Board(7), L"USB-Id", 0x12345);
  SetDword(Board(5), L"PCMCIA-Slot", 1);
  SetDword(Board(3), L"PCI-Board", 0x12345678);
  SetText(Board(1), "PortAddress", "not a number");  // a value of the wrong type counts as absent
  Board(0);
  Open();
  const std::vector<CString> expected = {L"Device 3 (PCI)", L"Device 5 (PCMCIA)", L"Device 7 (USB)",  L"Device 9 (ISA)",
                                         L"Device 12 (ISA)", L"Trelbox 10.0.0.9", L"qxFF USB: 1000001"};
  EXPECT_EQ(expected, ChildNames(Root()));
  auto* pci = static_cast<CDeviceNode*>(Root()->ChildAt(0));
  EXPECT_EQ(0x5678u, pci->m_dwSerial);  // the low 16 bits
  EXPECT_EQ(2, pci->m_nChannelCount);
  EXPECT_EQ(1, static_cast<CDeviceNode*>(Root()->ChildAt(2))->m_b31kBaud);
  // Each child is in the tree under the root, in the same order, with its kind's image.
  CTreeCtrl& tree = Tree()->GetTreeCtrl();
  HTREEITEM item = tree.GetChildItem(Root()->m_hTreeItem);
  for (CBusNode* node = Root()->m_pFirstChild; node; node = node->m_pNextSibling, item = tree.GetNextSiblingItem(item)) {
    ASSERT_EQ(node->m_hTreeItem, item);
    EXPECT_EQ(node->m_strName, tree.GetItemText(item));
    int image = -1, selected = -1;
    tree.GetItemImage(item, image, selected);
    EXPECT_EQ(node->m_nIconIndex, image);
  }
  // The list shows the root's children with the root's columns.
  EXPECT_EQ((std::vector<CString>{L"Device", L"Product name", L"Serial number"}), ListHeaders());
  EXPECT_EQ(expected, ListColumn(0));
  EXPECT_EQ((std::vector<CString>{L"qxPRO", L"qxPRO", L"qxPRO", L"qxPRO", L"qxPRO", L"zoDiz Aved", L"qxFF USB"}), ListColumn(1));
  EXPECT_EQ(CString(L"1000001"), ListColumn(2).back());
}

TEST_F(Browser, TwoUsbInterfacesAppearHigherEnumerationIndexFirst) {
  PlugInterface("2000001");
  PlugInterface("2000002");
  Open();
  ASSERT_EQ(2u, ChildNames(Root()).size());
  // The driver lists 2000001 as index 0; prepending puts index 1 first.
  EXPECT_EQ((std::vector<CString>{L"qxFF USB: 2000002", L"qxFF USB: 2000001"}), ChildNames(Root()));
}

TEST_F(Browser, WithNothingConfiguredItSaysSoAndShowsTheRootAlone) {
  uitest::DialogRobot robot;
  robot.AnswerMessageBox(L"no devices configured, start Quillcfg.exe", IDOK);
  Open();
  EXPECT_TRUE(robot.Done());
  EXPECT_EQ(nullptr, Root()->m_pFirstChild);
  EXPECT_EQ(nullptr, Tree()->GetTreeCtrl().GetChildItem(Root()->m_hTreeItem));
}

TEST_F(Browser, AnUnterminatedRemoteMachineIsCutAtItsLength) {
  // 100 bytes, the most there may be, stored without a terminator.
  const std::string address(100, '7');
  SetText(Board(4), "RemoteMachine", address);
  SetText(Board(2), "RemoteMachine", std::string("10.1.2.3"));  // short, unterminated too
  Open();
  EXPECT_EQ((std::vector<CString>{L"Trelbox 10.1.2.3", CString(L"Trelbox ") + CString(address.c_str())}),
            ChildNames(Root()));
}

}  // namespace
}  // namespace browsertest
