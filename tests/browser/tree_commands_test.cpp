// The tree view's mouse and command paths to the selected node: a double
// click expands the node under the cursor, and the commands the view handles
// itself reach the node before the view follows it.
#include <functional>

#include "browser_fixture.h"

namespace browsertest {
namespace {

// A tree node that counts the Expand calls it gets.
class ExpandProbe : public ProbeNode {
 public:
  using ProbeNode::ProbeNode;
  BOOL Expand() override {
    ++expands;
    if (onExpand) onExpand(*this);
    return FALSE;
  }
  int expands = 0;
  std::function<void(ExpandProbe&)> onExpand;
};

class TreeCommands : public Browser {
 protected:
  // A probe under the root, with a tree item of its own.
  ExpandProbe* AddProbe(LPCWSTR name) {
    auto* probe = static_cast<ExpandProbe*>(Root()->AddChild(new ExpandProbe(name)));
    probe->m_hTreeItem = Tree()->InsertNodeItem(probe, Root()->m_hTreeItem);
    Tree()->GetTreeCtrl().Expand(Root()->m_hTreeItem, TVE_EXPAND);
    return probe;
  }
  // The first point of a node's row that the tree's hit test places in `part`.
  CPoint PointOn(CBusNode* node, UINT part) {
    CTreeCtrl& tree = Tree()->GetTreeCtrl();
    CRect row;
    EXPECT_TRUE(tree.GetItemRect(node->m_hTreeItem, &row, FALSE));
    for (int x = row.left; x < row.right; ++x) {
      UINT flags = 0;
      if (tree.HitTest(CPoint(x, row.CenterPoint().y), &flags) == node->m_hTreeItem && (flags & part))
        return CPoint(x + 2, row.CenterPoint().y);
    }
    ADD_FAILURE() << "no such point on the row";
    return row.CenterPoint();
  }
  void Select(CBusNode* node) {
    Doc()->m_pSelectedNode = node;
    Doc()->UpdateAllViews(nullptr);
  }
  // A left double click at a point of the tree, with the cursor there as a user's is.
  void DoubleClick(CPoint at) {
    CPoint screen = at;
    Tree()->ClientToScreen(&screen);
    SetCursorPos(screen.x, screen.y);
    QxUiClick(Tree()->m_hWnd, at.x, at.y, MK_LBUTTON, TRUE);
    uitest::Pump();
  }
};

TEST_F(TreeCommands, ADoubleClickExpandsTheNodeUnderTheCursorAndOnEmptySpaceNothing) {
  PlugInterface("1000001");
  Open();
  ExpandProbe* probe = AddProbe(L"probe");
  CTreeCtrl& tree = Tree()->GetTreeCtrl();
  DoubleClick(PointOn(probe, TVHT_ONITEMLABEL));
  EXPECT_EQ(probe, Doc()->m_pSelectedNode);
  EXPECT_EQ(1, probe->expands);
  // Beside the item's text and below the last item: the selected probe is not expanded.
  CRect client;
  tree.GetClientRect(&client);
  struct Case {
    const char* where;
    CPoint at;
  } cases[] = {
      {"right of the text", PointOn(probe, TVHT_ONITEMRIGHT)},
      {"below the items", CPoint(client.left + 4, client.bottom - 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    UINT flags = 0;
    const HTREEITEM hit = tree.HitTest(c.at, &flags);
    ASSERT_FALSE(hit && (flags & TVHT_ONITEM)) << "not empty space";
    DoubleClick(c.at);
    EXPECT_EQ(probe, Doc()->m_pSelectedNode);
    EXPECT_EQ(1, probe->expands);
  }
}

TEST_F(TreeCommands, InitialiseExpandsTheSelectedNodeAndUpdatesTheList) {
  PlugInterface("1000001");
  Open();
  ExpandProbe* probe = AddProbe(L"channel");
  Select(probe);
  EXPECT_TRUE(ListColumn(0).empty());
  // A child that comes without telling the views: only the command's update shows it.
  probe->onExpand = [](ExpandProbe& node) {
    auto* child = new ProbeNode(L"device");
    child->m_pParent = &node;
    node.m_pFirstChild = child;
  };
  Tree()->SendMessage(WM_COMMAND, ID_CHANNEL_INITIALISE);
  EXPECT_EQ(1, probe->expands);
  EXPECT_TRUE(probe->commands.empty());
  EXPECT_EQ(std::vector<CString>{L"device"}, ListColumn(0));
}

TEST_F(TreeCommands, ExpandGoesToTheSelectedNodeThenOpensItsItem) {
  PlugInterface("1000001");
  Open();
  ExpandProbe* probe = AddProbe(L"interface");
  auto* child = static_cast<ProbeNode*>(probe->AddChild(new ProbeNode(L"channel")));
  child->m_hTreeItem = Tree()->InsertNodeItem(child, probe->m_hTreeItem);
  CTreeCtrl& tree = Tree()->GetTreeCtrl();
  Select(probe);
  EXPECT_FALSE(tree.GetItemState(probe->m_hTreeItem, TVIS_EXPANDED) & TVIS_EXPANDED);
  Tree()->SendMessage(WM_COMMAND, ID_NODE_EXPAND);
  EXPECT_EQ(std::vector<UINT>{ID_NODE_EXPAND}, probe->commands);
  EXPECT_EQ(0, probe->expands);
  EXPECT_TRUE(tree.GetItemState(probe->m_hTreeItem, TVIS_EXPANDED) & TVIS_EXPANDED);
  // Without a selected node nothing happens.
  Doc()->m_pSelectedNode = nullptr;
  Tree()->SendMessage(WM_COMMAND, ID_NODE_EXPAND);
  Tree()->SendMessage(WM_COMMAND, ID_CHANNEL_INITIALISE);
  EXPECT_EQ(1u, probe->commands.size());
  EXPECT_EQ(0, probe->expands);
}

}  // namespace
}  // namespace browsertest
