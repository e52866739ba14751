// The list's keyboard as a user has it: a press of a mouse button on a row
// gives the list the keyboard in every view, and its keys then act on its
// rows (Up, Enter, the Menu key, Shift+F10), whatever order the keys are let
// go in. The mouse and the keys reach the toolkit as the window system hands
// it a user's, at a user's pace, through the application's message loop.
#include "browser_fixture.h"
#include "user_steps.h"

namespace browsertest {
namespace {

// A row that counts what the list asks of its node.
class RowProbe : public ProbeNode {
 public:
  using ProbeNode::ProbeNode;
  BOOL Expand() override {
    ++expands;
    return FALSE;
  }
  void OnContextMenu(CWnd* window, int x, int y) override {
    ++menus;
    ProbeNode::OnContextMenu(window, x, y);  // the real menu
  }
  int expands = 0;
  int menus = 0;
};

// A node in the tree with twelve rows of one width in the list, shown in
// the view of `command`, the tree having the keyboard.
class ListKeys : public Browser {
 protected:
  static constexpr int kRows = 12;

  void SetUp() override {
    Browser::SetUp();
    PlugInterface("1000001");
    Open();
    parent_ = static_cast<ProbeNode*>(Root()->AddChild(new ProbeNode(L"parent")));
    parent_->m_hTreeItem = Tree()->InsertNodeItem(parent_, Root()->m_hTreeItem);
    Tree()->GetTreeCtrl().Expand(Root()->m_hTreeItem, TVE_EXPAND);
    for (int i = kRows - 1; i >= 0; --i) {  // a new child comes first
      const CString name = CString(L"Row ") + static_cast<wchar_t>(L'A' + i);
      rows_[i] = static_cast<RowProbe*>(parent_->AddChild(new RowProbe(name)));
    }
    Doc()->m_pSelectedNode = parent_;
    Doc()->UpdateAllViews(nullptr);
    uitest::Pump();
  }

  // The tree gets the keyboard from a click on the selected node; then the
  // list shows the view of `command`, as the tool bar's button does it.
  void ShowView(UINT command) {
    Script s;
    AddClick(s, 50, Step::LeftDown, Tree()->m_hWnd, ItemPoint(parent_));
    RunApp(s);
    ASSERT_EQ(Tree()->m_hWnd, ::GetFocus());
    Frame()->SendMessage(WM_COMMAND, command);
    uitest::Pump();
  }

  void RunApp(Script& s) {
    RunScript(s, [this](const std::function<bool()>& done, DWORD ms) { return RunAppUntil(done, ms); });
    // What the last steps queued is handled too.
    RunAppUntil([] { return false; }, 50);
  }

  CListCtrl& ListCtrl() const { return List()->GetListCtrl(); }
  CRect RowRect(int row) const {
    CRect rect;
    EXPECT_TRUE(ListCtrl().GetItemRect(row, &rect, 0));
    return rect;
  }
  // The nearest row straight above `row` in the view's layout, -1 for none.
  int RowAbove(int row) const {
    const CRect r = RowRect(row);
    int best = -1;
    for (int i = 0; i < kRows; ++i) {
      const CRect o = RowRect(i);
      if (i == row || o.bottom > r.top || o.right <= r.left || o.left >= r.right) continue;
      if (best < 0 || o.bottom > RowRect(best).bottom) best = i;
    }
    return best;
  }
  // The first row that has a row above it.
  int RowWithOneAbove() const {
    for (int i = 0; i < kRows; ++i)
      if (RowAbove(i) >= 0) return i;
    return -1;
  }
  int SelectedRow() const { return ListCtrl().GetNextItem(-1, LVNI_SELECTED); }
  std::vector<int> MenusPerRow() const {
    std::vector<int> menus;
    for (RowProbe* r : rows_) menus.push_back(r->menus);
    return menus;
  }
  void ClearCounts() {
    for (RowProbe* r : rows_) r->menus = r->expands = 0;
  }

  ProbeNode* parent_ = nullptr;
  RowProbe* rows_[kRows] = {};
};

// Shift+F10 as a user types it most often: Shift let go 8 ms before F10.
void AddShiftF10(Script& s, DWORD t, HWND window) {
  s.steps.push_back({t, Step::KeyDown, window, {}, VK_SHIFT, 0});
  s.steps.push_back({t + 120, Step::KeyDown, window, {}, VK_F10, MK_SHIFT});
  s.steps.push_back({t + 220, Step::KeyUp, window, {}, VK_SHIFT, MK_SHIFT});
  s.steps.push_back({t + 228, Step::KeyUp, window, {}, VK_F10, 0});
}

// In each view, the tree having the keyboard, a left click on a row gives
// the list the keyboard: Up selects the row above, Enter opens that row,
// and the Menu key and Shift+F10 open that row's menu.
TEST_F(ListKeys, AClickGivesTheListTheKeyboardInEveryViewAndItsKeysActOnTheRows) {
  const struct {
    const char* view;
    UINT command;
    DWORD style;
  } views[] = {{"Large Icons", ID_VIEW_LARGEICON, LVS_ICON},
               {"Small Icons", ID_VIEW_SMALLICON, LVS_SMALLICON},
               {"List", ID_VIEW_LIST, LVS_LIST},
               {"Details", ID_VIEW_DETAILS, LVS_REPORT}};
  for (const auto& v : views) {
    SCOPED_TRACE(v.view);
    ClearCounts();
    ShowView(v.command);
    ASSERT_EQ(v.style, ListCtrl().GetStyle() & LVS_TYPEMASK);
    const int clicked = RowWithOneAbove();
    ASSERT_GE(clicked, 0) << "every row on one line";
    const int above = RowAbove(clicked);
    const HWND list = ListCtrl().m_hWnd;
    Script s;
    AddClick(s, 50, Step::LeftDown, list, RowRect(clicked).CenterPoint());
    AddKey(s, 300, list, VK_UP);
    AddKey(s, 500, list, VK_RETURN);
    AddKey(s, 700, list, VK_APPS);
    s.steps.push_back({800, Step::Look});
    s.steps.push_back({850, Step::CloseMenu});
    AddShiftF10(s, 1000, list);
    s.steps.push_back({1300, Step::Look});
    s.steps.push_back({1350, Step::CloseMenu});
    RunApp(s);
    EXPECT_EQ(list, ::GetFocus());
    EXPECT_EQ(parent_, Doc()->m_pSelectedNode) << "a key went to the tree";
    EXPECT_EQ(above, SelectedRow());
    EXPECT_EQ(1, rows_[above]->expands);
    std::vector<int> menus(kRows, 0);
    menus[above] = 2;
    EXPECT_EQ(menus, MenusPerRow());
    EXPECT_EQ(2, s.menusSeen);
  }
}

// Shift+F10 opens the selected row's menu once, whichever of Shift and F10
// is let go first, and also when the thread handles the keys only after
// all four reached the toolkit (typed ahead of a busy thread); the keys let
// go meanwhile are up afterwards. A right click gave the list the keyboard
// first.
TEST_F(ListKeys, ShiftF10OpensTheRowsMenuOnceWhicheverKeyIsLetGoFirst) {
  ShowView(ID_VIEW_LARGEICON);
  const HWND list = ListCtrl().m_hWnd;
  const int row = 2;
  Script s;
  AddClick(s, 50, Step::RightDown, list, RowRect(row).CenterPoint());
  s.steps.push_back({200, Step::Look});
  s.steps.push_back({250, Step::CloseMenu});
  RunApp(s);
  ASSERT_EQ(list, ::GetFocus());
  ASSERT_EQ(row, SelectedRow());
  ASSERT_EQ(1, rows_[row]->menus);
  const struct {
    const char* order;
    DWORD shiftUp;  // ms after Shift went down
    DWORD f10Up;
  } orders[] = {{"Shift let go 8 ms before F10", 220, 228},
                {"F10 let go 80 ms before Shift", 300, 220},
                {"Shift and F10 let go at once", 220, 220},
                {"all four keys before the thread handles one", 0, 0}};
  for (const auto& o : orders) {
    SCOPED_TRACE(o.order);
    ClearCounts();
    Script keys;
    const DWORD f10Down = o.f10Up ? 120 : 0;
    keys.steps.push_back({50, Step::KeyDown, list, {}, VK_SHIFT, 0});
    keys.steps.push_back({50 + f10Down, Step::KeyDown, list, {}, VK_F10, MK_SHIFT});
    // Steps due at one tick run in the order listed.
    Step shiftUp{50 + o.shiftUp, Step::KeyUp, list, {}, VK_SHIFT, MK_SHIFT};
    Step f10Up{50 + o.f10Up, Step::KeyUp, list, {}, VK_F10, 0};
    if (o.f10Up < o.shiftUp) {
      f10Up.modifiers = MK_SHIFT;
      keys.steps.push_back(f10Up);
      keys.steps.push_back(shiftUp);
    } else {
      keys.steps.push_back(shiftUp);
      keys.steps.push_back(f10Up);
    }
    keys.steps.push_back({450, Step::Look});
    keys.steps.push_back({500, Step::CloseMenu});
    RunApp(keys);
    EXPECT_EQ(1, keys.menusSeen);
    std::vector<int> menus(kRows, 0);
    menus[row] = 1;
    EXPECT_EQ(menus, MenusPerRow());
    // Keys let go while the menu had the keyboard are up as of now.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_F10), 0);
  }
}

}  // namespace
}  // namespace browsertest
