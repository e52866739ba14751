// The main window: its parts, its menus in both languages, and commands as
// the user gives them (clicks, keys, menus) routed to the selected node.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "DeviceNode.h"
#include "browser_fixture.h"

namespace browsertest {
namespace {

std::vector<std::wstring> MenuTexts(HMENU menu) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    texts.push_back(text);
  }
  return texts;
}

// What a tracked context menu offered, read by the popup hook.
struct OfferedMenu {
  bool shown = false;
  std::vector<std::pair<UINT, bool>> items;  // id, enabled
  UINT choose = 0;
};

UINT CALLBACK Offered(HMENU menu, HWND, void* context) {
  auto* offered = static_cast<OfferedMenu*>(context);
  offered->shown = true;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id == 0) continue;
    offered->items.push_back({id, !(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED)});
  }
  return offered->choose;
}

TEST_F(Browser, TheWindowHasItsTitleMenuToolBarStatusBarAndTwoPanes) {
  PlugInterface("1000001");
  Open();
  EXPECT_EQ(L"Nimbrel - Fieldbus Browser", uitest::TextOf(Frame()->m_hWnd));
  EXPECT_EQ((std::vector<std::wstring>{L"&File", L"&Hardware", L"&Edit", L"&View", L"&?"}),
            MenuTexts(GetMenu(Frame()->m_hWnd)));
  // Tool bar 128: its buttons in order, separators as 0.
  const HWND bar = Frame()->m_wndToolBar.m_hWnd;
  std::vector<int> ids;
  for (int i = 0; i < static_cast<int>(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0)); ++i) {
    TBBUTTON b{};
    SendMessageW(bar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
    ids.push_back((b.fsStyle & TBSTYLE_SEP) ? 0 : b.idCommand);
  }
  EXPECT_EQ((std::vector<int>{32771, 0, 32808, 32809, 0, 59409, 59408, 59410, 59411, 0, 57664}), ids);
  // The idle update: the parent command is off on the root, search has no handler at all.
  app_->OnIdle(0);
  EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONENABLED, 32771, 0));
  EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONENABLED, 32809, 0));
  EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONENABLED, 32808, 0));
  EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONCHECKED, 59409, 0));  // the list starts with large icons
  EXPECT_EQ(L"Ready", std::wstring(Frame()->m_wndStatusBar.GetPaneText(0)));
  // The panes: the tree and the list views with their classes and styles.
  wchar_t cls[32];
  GetClassNameW(Tree()->m_hWnd, cls, 32);
  EXPECT_STREQ(L"SysTreeView32", cls);
  GetClassNameW(List()->m_hWnd, cls, 32);
  EXPECT_STREQ(L"SysListView32", cls);
  EXPECT_EQ(static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_BORDER), Tree()->GetStyle() & (WS_CHILD | WS_VISIBLE | WS_BORDER));
  EXPECT_TRUE(Tree()->GetStyle() & TVS_HASBUTTONS);
  EXPECT_TRUE(Tree()->GetStyle() & TVS_HASLINES);
  EXPECT_TRUE(List()->GetStyle() & LVS_SINGLESEL);
  EXPECT_EQ(static_cast<DWORD>(LVS_ICON), List()->GetStyle() & LVS_TYPEMASK);
  CRect tree;
  Tree()->GetWindowRect(&tree);
  EXPECT_EQ(100, tree.Width());  // the left pane's initial width
}

TEST_F(Browser, MenusComeInTheInterfaceLanguage) {
  SetThreadUILanguage(1031);
  PlugInterface("1000001");
  Open();
  EXPECT_EQ((std::vector<std::wstring>{L"&Datei", L"&Hardware", L"&Bearbeiten", L"&Ansicht", L"&?"}),
            MenuTexts(GetMenu(Frame()->m_hWnd)));
  OfferedMenu offered;
  QxUiSetPopupMenuHook(Offered, &offered);
  CBusNode* usb = Root()->m_pFirstChild;
  const CPoint at = ItemPoint(usb);
  QxUiClick(Tree()->m_hWnd, at.x, at.y, MK_RBUTTON, FALSE);
  QxUiSetPopupMenuHook(nullptr, nullptr);
  EXPECT_TRUE(offered.shown);
  EXPECT_EQ(L"Bereit", std::wstring(Frame()->m_wndStatusBar.GetPaneText(0)));
}

TEST_F(Browser, SelectingANodeInTheTreeShowsItsChildrenWithItsColumns) {
  PlugInterface("1000001");
  SetDword(Board(3), L"PortAddress", 0x300);
  Open();
  CBusNode* board = Root()->ChildAt(0);
  ASSERT_EQ(CString(L"Device 3 (ISA)"), board->m_strName);
  auto* probe = static_cast<ProbeNode*>(board->AddChild(new ProbeNode(L"a child")));
  (void)probe;
  const CPoint at = ItemPoint(board);
  QxUiClick(Tree()->m_hWnd, at.x, at.y, MK_LBUTTON, FALSE);
  EXPECT_EQ(board, Doc()->m_pSelectedNode);
  EXPECT_EQ((std::vector<CString>{L"Channel", L"Status", L"Baudrate"}), ListHeaders());
  // The board's four channels, with the child the test added first.
  EXPECT_EQ((std::vector<CString>{L"a child", L"Channel 0", L"Channel 1", L"Channel 2", L"Channel 3"}), ListColumn(0));
  EXPECT_EQ((std::vector<CString>{L"", L"offline", L"offline", L"offline", L"offline"}), ListColumn(1));
  EXPECT_EQ((std::vector<CString>{L"", L"n.a.", L"n.a.", L"n.a.", L"n.a."}), ListColumn(2));
  EXPECT_TRUE(Tree()->GetTreeCtrl().GetItemState(board->m_hTreeItem, TVIS_BOLD) & TVIS_BOLD);
  EXPECT_FALSE(Tree()->GetTreeCtrl().GetItemState(Root()->m_hTreeItem, TVIS_BOLD) & TVIS_BOLD);
  // A child added to the selected node shows in the list at once.
  board->AddChild(new ProbeNode(L"another"));
  EXPECT_EQ((std::vector<CString>{L"another", L"a child", L"Channel 0", L"Channel 1", L"Channel 2", L"Channel 3"}),
            ListColumn(0));
  // Backspace selects the parent; on the root it is disabled and does nothing.
  QxUiKey(Tree()->m_hWnd, VK_BACK, 0);
  RunAppMessages();
  EXPECT_EQ(Root(), Doc()->m_pSelectedNode);
  EXPECT_EQ(ListColumn(0).size(), ChildNames(Root()).size());
  QxUiKey(Tree()->m_hWnd, VK_BACK, 0);
  RunAppMessages();
  EXPECT_EQ(Root(), Doc()->m_pSelectedNode);
}

TEST_F(Browser, RefreshGoesToTheSelectedNodeOnlyWhenItCanRenewItsLiveList) {
  PlugInterface("1000001");
  Open();
  auto* busy = static_cast<ProbeNode*>(Root()->AddChild(new ProbeNode(L"channel", 133)));
  busy->enabled = {ID_NEW_LIVELIST};
  auto* quiet = static_cast<ProbeNode*>(Root()->AddChild(new ProbeNode(L"device")));
  for (ProbeNode* node : {quiet, busy}) {
    Doc()->m_pSelectedNode = node;
    // F5 as the accelerator gives it: a disabled command is not carried out.
    QxUiKey(Tree()->m_hWnd, VK_F5, 0);
    RunAppMessages();
  }
  EXPECT_TRUE(quiet->commands.empty());
  EXPECT_EQ((std::vector<UINT>{ID_NEW_LIVELIST}), busy->commands);
}

TEST_F(Browser, TheContextMenuOffersWhatTheNodeCanDoAndTheChoiceReachesIt) {
  SetDword(Board(3), L"PortAddress", 0x300);
  PlugInterface("1000001");
  Open();
  struct Case {
    int child;
    std::vector<std::pair<UINT, bool>> items;
  } cases[] = {
      // The ISA board: Initialise (it has channels), Reset (not initialised), Properties.
      {0, {{ID_DEVICE_INITIALISE, true}, {ID_DEVICE_RESET, false}, {ID_NODE_PROPERTIES, true}}},
      // The USB interface: Initialise, no Reset until it is open, Properties.
      {1, {{ID_DEVICE_INITIALISE, true}, {ID_DEVICE_RESET, false}, {ID_NODE_PROPERTIES, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child);
    OfferedMenu offered;
    QxUiSetPopupMenuHook(Offered, &offered);
    const CPoint at = ItemPoint(Root()->ChildAt(c.child));
    QxUiClick(Tree()->m_hWnd, at.x, at.y, MK_RBUTTON, FALSE);
    QxUiSetPopupMenuHook(nullptr, nullptr);
    EXPECT_TRUE(offered.shown);
    EXPECT_EQ(c.items, offered.items);
    EXPECT_EQ(Root()->ChildAt(c.child), Doc()->m_pSelectedNode);  // the right click selected it
  }
  // The root has no menu of its own.
  OfferedMenu none;
  QxUiSetPopupMenuHook(Offered, &none);
  const CPoint rootAt = ItemPoint(Root());
  QxUiClick(Tree()->m_hWnd, rootAt.x, rootAt.y, MK_RBUTTON, FALSE);
  QxUiSetPopupMenuHook(nullptr, nullptr);
  EXPECT_FALSE(none.shown);
  // A chosen command comes to the node through the view, from the queue; the
  // probe is in the list only, and its row's menu is the list's.
  auto* probe = static_cast<ProbeNode*>(Root()->AddChild(new ProbeNode(L"probe")));
  probe->enabled = {ID_DEVICE_INITIALISE};
  OfferedMenu choose;
  choose.choose = ID_DEVICE_INITIALISE;
  QxUiSetPopupMenuHook(Offered, &choose);
  Doc()->m_pSelectedNode = Root();
  Doc()->UpdateAllViews(nullptr);
  CListCtrl& list = List()->GetListCtrl();
  list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  CRect row;
  ASSERT_TRUE(list.GetItemRect(0, &row, 0));
  QxUiClick(List()->m_hWnd, row.CenterPoint().x, row.CenterPoint().y, MK_RBUTTON, FALSE);
  QxUiSetPopupMenuHook(nullptr, nullptr);
  RunAppMessages();
  EXPECT_EQ((std::vector<UINT>{ID_DEVICE_INITIALISE}), probe->commands);
}

// The items of a context menu's sub-menu, enabled or greyed as the node says.
struct SubMenuItems {
  std::vector<std::pair<UINT, bool>> items;  // id, enabled
};
UINT CALLBACK OfferedSubMenu(HMENU menu, HWND, void* context) {
  auto* offered = static_cast<SubMenuItems*>(context);
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    HMENU sub = GetSubMenu(menu, i);
    if (!sub) continue;
    for (int j = 0; j < GetMenuItemCount(sub); ++j)
      offered->items.push_back({GetMenuItemID(sub, j),
                                !(GetMenuState(sub, static_cast<UINT>(j), MF_BYPOSITION) & MF_GRAYED)});
  }
  return 0;
}

TEST_F(Browser, ASubMenusItemsAreGreyedAsTheNodeSays) {
  PlugInterface("1000001");
  Open();
  // A node with the FF device's menu: its "NMIB" sub-menu holds two commands
  // it can do and "Dlme Basic Objects", which it never can.
  struct FFMenuNode : ProbeNode {
    FFMenuNode() : ProbeNode(L"device") {}
    void OnContextMenu(CWnd* window, int x, int y) override { TrackContextMenu(window, x, y, 7); }
  };
  auto* node = new FFMenuNode;
  node->enabled = {ID_BLOCK_STRUCTURE, ID_SMIB, 0xFFFFFFFF, ID_STACK_CAPABILITIES, ID_VCR_LIST};
  Root()->AddChild(node);
  SubMenuItems offered;
  QxUiSetPopupMenuHook(OfferedSubMenu, &offered);
  node->OnContextMenu(List(), 10, 10);
  QxUiSetPopupMenuHook(nullptr, nullptr);
  EXPECT_EQ((std::vector<std::pair<UINT, bool>>{
                {ID_STACK_CAPABILITIES, true}, {ID_VCR_LIST, true}, {ID_DLME_BASIC_OBJECTS, false}}),
            offered.items);
}

TEST_F(Browser, DoubleClickingAListRowThatExpandsShowsItsChildren) {
  PlugInterface("1000001");
  Open();
  auto* node = static_cast<ProbeNode*>(Root()->AddChild(new ProbeNode(L"enterable")));
  node->m_bEnterable = 1;
  node->m_nColumnCount = 1;
  node->AddChild(new ProbeNode(L"inside"));
  Root()->AddChild(new ProbeNode(L"closed"));
  ASSERT_EQ((std::vector<CString>{L"closed", L"enterable", L"qxFF USB: 1000001"}), ListColumn(0));
  CListCtrl& list = List()->GetListCtrl();
  auto doubleClick = [&](int rowIndex) {
    CRect row;
    ASSERT_TRUE(list.GetItemRect(rowIndex, &row, 0));
    QxUiClick(List()->m_hWnd, row.CenterPoint().x, row.CenterPoint().y, MK_LBUTTON, TRUE);
  };
  doubleClick(0);  // not enterable: nothing happens
  EXPECT_EQ(Root(), Doc()->m_pSelectedNode);
  doubleClick(1);
  EXPECT_EQ(node, Doc()->m_pSelectedNode);
  EXPECT_EQ((std::vector<CString>{L"inside"}), ListColumn(0));
  EXPECT_EQ(1u, ListHeaders().size());
}

TEST_F(Browser, ARowIsOnlyEverTheNodeThatExists) {
  PlugInterface("1000001");
  Open();
  auto* node = static_cast<ProbeNode*>(Root()->AddChild(new ProbeNode(L"probe")));
  EXPECT_EQ(node, List()->NodeOfRow(0));
  EXPECT_EQ(nullptr, List()->NodeOfRow(2));
  EXPECT_EQ(nullptr, List()->NodeOfRow(-1));
  // Rows the list shows longer than the children exist lead nowhere.
  CListCtrl& list = List()->GetListCtrl();
  list.InsertItem(2, L"stale row");
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(nullptr, List()->SelectedRowNode());
  List()->SendMessage(WM_COMMAND, ID_NODE_PROPERTIES);  // a command on it does nothing
  EXPECT_TRUE(node->commands.empty());
}

TEST_F(Browser, TheViewCommandsSwitchTheListAndShowWhichIsOn) {
  PlugInterface("1000001");
  Open();
  struct Case {
    UINT command;
    DWORD style;
    bool arrange;
  } cases[] = {{ID_VIEW_DETAILS, LVS_REPORT, false},
               {ID_VIEW_LIST, LVS_LIST, false},
               {ID_VIEW_SMALLICON, LVS_SMALLICON, true},
               {ID_VIEW_LARGEICON, LVS_ICON, true}};
  const HWND bar = Frame()->m_wndToolBar.m_hWnd;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Frame()->SendMessage(WM_COMMAND, c.command);
    EXPECT_EQ(c.style, List()->GetStyle() & LVS_TYPEMASK);
    app_->OnIdle(0);
    for (UINT other : {ID_VIEW_SMALLICON, ID_VIEW_LARGEICON, ID_VIEW_LIST, ID_VIEW_DETAILS})
      EXPECT_EQ(other == c.command, SendMessageW(bar, TB_ISBUTTONCHECKED, other, 0) != 0) << other;
    // Arranging the icons is offered in the icon styles only.
    struct Probe : CCmdUI {
      BOOL enabled = FALSE;
      void Enable(BOOL on) override {
        enabled = on;
        m_bEnableChanged = TRUE;
      }
    } probe;
    probe.m_nID = ID_VIEW_LINEUP;
    probe.DoUpdate(Frame(), TRUE);
    EXPECT_EQ(c.arrange, probe.enabled != FALSE);
  }
}

// The tool bar shows the list style as its pressed button. With an empty
// list the icon and list styles look alike but for the pressed button: each
// gives the window a picture of its own, the same style the same picture.
TEST_F(Browser, TheToolBarShowsTheCurrentListStylePressed) {
  PlugInterface("1000001");
  Open();
  Doc()->m_pSelectedNode = Root()->AddChild(new ProbeNode(L"empty"));
  Doc()->UpdateAllViews(nullptr);
  const HWND bar = Frame()->m_wndToolBar.m_hWnd;
  auto picture = [&](UINT command, int n) {
    Frame()->SendMessage(WM_COMMAND, command);
    app_->OnIdle(0);
    QxUiProcessEvents();
    const std::filesystem::path path = std::filesystem::path(dir_) / ("bar" + std::to_string(n) + ".png");
    EXPECT_TRUE(QxUiSaveScreenshot(bar, path.wstring().c_str(), nullptr, 0));
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const UINT styles[] = {ID_VIEW_LARGEICON, ID_VIEW_SMALLICON, ID_VIEW_LIST};
  std::vector<std::string> pictures;
  for (UINT style : styles) pictures.push_back(picture(style, static_cast<int>(pictures.size())));
  for (size_t i = 0; i < pictures.size(); ++i) {
    ASSERT_FALSE(pictures[i].empty());
    for (size_t j = i + 1; j < pictures.size(); ++j) EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
  }
  EXPECT_EQ(pictures[0], picture(ID_VIEW_LARGEICON, 9));
  // A click on the pressed button leaves it pressed: the style stays.
  CRect button;
  ASSERT_TRUE(SendMessageW(bar, TB_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&button)));  // Large Icons
  QxUiClick(bar, button.CenterPoint().x, button.CenterPoint().y, MK_LBUTTON, FALSE);
  RunAppMessages();
  EXPECT_EQ(static_cast<DWORD>(LVS_ICON), List()->GetStyle() & LVS_TYPEMASK);
  EXPECT_EQ(pictures[0], picture(ID_VIEW_LARGEICON, 10));
}

TEST_F(Browser, TabAndF6MoveTheFocusToTheOtherPane) {
  PlugInterface("1000001");
  Open();
  Tree()->SetFocus();
  EXPECT_EQ(Tree()->m_hWnd, GetFocus());
  EXPECT_EQ(Tree(), Frame()->GetActiveView());
  QxUiKey(Tree()->m_hWnd, VK_TAB, 0);
  RunAppMessages();
  EXPECT_EQ(List()->m_hWnd, GetFocus());
  EXPECT_EQ(List(), Frame()->GetActiveView());
  QxUiKey(List()->m_hWnd, VK_F6, MK_SHIFT);
  RunAppMessages();
  EXPECT_EQ(Tree()->m_hWnd, GetFocus());
}

}  // namespace
}  // namespace browsertest
