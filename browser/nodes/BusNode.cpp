/*
 * Keeps the nodes in linked child lists and reports changes to them through CNodeViews. AddChild
 * links a node; InsertChildrenIntoTree then asks for the tree items and lets each child build its
 * own children. Close takes the subtree down again, deepest nodes first, and has to run before a
 * node with children is deleted, because the destructor leaves them alone. By default a node
 * builds no children and refuses every command until a derived class overrides this.
 */
#include "BusNode.h"

#include "NodeViews.h"
#include "resource.h"

// By image index.
const UINT CBusNode::kKindTable[23] = {
    IDI_KIND_ROOT,        IDI_KIND_BOARD_ISA,         IDI_KIND_BOARD_PCMCIA,   IDI_KIND_BOARD_USB,
    IDI_KIND_BOARD_PCI,   IDI_KIND_TRELBOX,           IDI_KIND_FF_USB,         IDI_KIND_MODULE_DP1,
    IDI_KIND_MODULE_DP2,  IDI_KIND_MODULE_IO,         IDI_KIND_MODULE_IO2,     IDI_KIND_MODULE_DP_MONITOR,
    IDI_KIND_MODULE_MONITOR, IDI_KIND_MODULE_PA1,     IDI_KIND_MODULE_PA2,     IDI_KIND_MODULE_PA2I,
    IDI_KIND_MODULE_PA4,  IDI_KIND_MODULE_UNKNOWN,    IDI_KIND_CHANNEL,        IDI_KIND_DP_MASTER,
    IDI_KIND_FIELD_DEVICE, IDI_KIND_DP_PA_LINK,       IDI_KIND_BLOCK};

BYTE CBusNode::GetKindIcon(UINT kind) {
  for (int i = 22; i >= 0; --i)
    if (kKindTable[i] == kind) return static_cast<BYTE>(i);
  return 255;
}

CBusNode::CBusNode(LPCWSTR name, UINT kind) : m_strName(name), m_nIconIndex(GetKindIcon(kind)), m_nKind(kind) {}

// The hint goes out while m_hTreeItem is still set, so a view can find the item by it. The derived
// part is already gone here: virtual calls made on the node now reach the CBusNode versions.
CBusNode::~CBusNode() {
  CNodeViews::Tell(kHintNodeGoing, this);
  m_hTreeItem = nullptr;
}

CString CBusNode::GetColumnHeader(BYTE) { return CString(); }

CString CBusNode::GetColumnText(BYTE column) { return column == 0 ? m_strName : CString(); }

CBusNode* CBusNode::FindByTreeItem(HTREEITEM item) {
  // Iterative over siblings, so a long child list costs no stack.
  for (CBusNode* node = this; node; node = node->m_pNextSibling) {
    if (item && node->m_hTreeItem == item) return node;
    if (node->m_pFirstChild)
      if (CBusNode* found = node->m_pFirstChild->FindByTreeItem(item)) return found;
  }
  return nullptr;
}

// Adding A, B and C in turn leaves the list as C, B, A, so ChildAt(0) is then C.
CBusNode* CBusNode::AddChild(CBusNode* node) {
  node->m_pParent = this;
  node->m_pNextSibling = m_pFirstChild;
  m_pFirstChild = node;
  CNodeViews::Tell(kHintChildrenChanged, this);
  return node;
}

void CBusNode::InsertChildrenIntoTree() {
  for (CBusNode* child = m_pFirstChild; child; child = child->m_pNextSibling) {
    // The child's own item is asked for first, because items for what BuildChildren adds go under
    // it.
    CNodeViews::Tell(kHintNodeInserted, child);
    child->BuildChildren();
  }
}

void CBusNode::BuildChildren() {}

BOOL CBusNode::Expand() { return m_bEnterable; }

void CBusNode::OnContextMenu(CWnd*, int, int) {}

// The next sibling is read after the child's Poll returns, so a child must not be deleted from
// within its own Poll.
void CBusNode::Poll() {
  // The first child, then the next sibling: each child list is walked in order.
  for (CBusNode* child = m_pFirstChild; child; child = child->m_pNextSibling) child->Poll();
}

void CBusNode::Close() {
  CNodeViews::Tell(kHintTreeChangeBegins, this);
  while (CBusNode* child = m_pFirstChild) {
    child->Close();
    // Unlinked before the delete, so a view told by the destructor no longer meets the child in
    // this list, while the child's m_pParent still leads here.
    m_pFirstChild = child->m_pNextSibling;
    delete child;
  }
  CNodeViews::Tell(kHintTreeChangeEnds, this);
  CNodeViews::Tell(kHintChildrenChanged, this);
}

void CBusNode::OnCommand(UINT) {}

UINT CBusNode::CanExecute(UINT) { return 0; }

void CBusNode::EnableMenuItems(CMenu* menu) {
  const UINT count = menu->GetMenuItemCount();
  for (UINT i = 0; i < count; ++i) {
    // Separators ask with 0 and sub-menus with 0xFFFFFFFF; a sub-menu's own
    // items are greyed as well, or a command that is never allowed looks
    // allowed there.
    const UINT id = menu->GetMenuItemID(static_cast<int>(i));
    menu->EnableMenuItem(i, MF_BYPOSITION | (CanExecute(id) ? MF_ENABLED : MF_GRAYED));
    if (CMenu* sub = id == 0xFFFFFFFF ? menu->GetSubMenu(static_cast<int>(i)) : nullptr) EnableMenuItems(sub);
  }
}

void CBusNode::TrackContextMenu(CWnd* window, int x, int y, int popup) {
  CMenu menu;
  if (!menu.LoadMenu(IDR_CONTEXTMENUS)) return;
  CMenu* sub = menu.GetSubMenu(popup);
  if (sub) {
    sub->SetDefaultItem(0, TRUE);
    EnableMenuItems(sub);
    // Returns once the menu is dismissed; the chosen command goes to `window` as a message, not
    // directly to this node.
    sub->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_LEFTALIGN, x, y, window);
  }
  menu.DestroyMenu();
}

CBusNode* CBusNode::ChildAt(int n) const {
  if (n < 0) return nullptr;
  CBusNode* child = m_pFirstChild;
  for (int i = 0; child && i < n; ++i) child = child->m_pNextSibling;
  return child;
}

bool CBusNode::IsAncestorOf(const CBusNode* node) const {
  for (const CBusNode* p = node ? node->m_pParent : nullptr; p; p = p->m_pParent)
    if (p == this) return true;
  return false;
}
