// The tree view's mouse and command paths to the selected node: a double
// click expands the node under the cursor, and the commands the view handles
// itself reach the node before the view follows it.
#include "browser_fixture.h"

namespace browsertest {
namespace {

// A tree node that counts the Expand calls it gets.
class ExpandProbe : public ProbeNode {
 public:
  using ProbeNode::ProbeNode;
  BOOL Expand() override {
    ++expands;
    return FALSE;
  }
  int expands = 0;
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

}  // namespace
}  // namespace browsertest
