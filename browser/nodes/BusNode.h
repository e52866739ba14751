// The node base of the browser's tree: every object the browser shows (the
// root, interfaces, gateways, masters, channels, devices, blocks) is a node
// that owns its children, puts them into the tree view, supplies the list's
// columns and rows, answers menu commands and takes part in the poll walk.
#pragma once

#include "mfc/afxcview.h"

class CBusNode {
 public:
  // The node's icon index comes from its kind (GetKindIcon).
  CBusNode(LPCWSTR name, UINT kind);
  CBusNode(const CBusNode&) = delete;
  CBusNode& operator=(const CBusNode&) = delete;

  // Deletes the node's tree item; the children are Close's.
  virtual ~CBusNode();
  virtual CString GetColumnHeader(BYTE column);
  virtual CString GetColumnText(BYTE column);
  // This node or the first one below or after it whose tree item is `item`;
  // a node without a tree item never matches.
  virtual CBusNode* FindByTreeItem(HTREEITEM item);
  // Puts `node` at the front of the child list.
  virtual CBusNode* AddChild(CBusNode* node);
  virtual void InsertChildrenIntoTree();
  virtual void BuildChildren();
  virtual BOOL Expand();
  virtual void OnContextMenu(CWnd* window, int x, int y);
  virtual void Poll();
  // Closes and deletes every child.
  virtual void Close();
  virtual void OnCommand(UINT id);
  virtual UINT CanExecute(UINT id);
  virtual void TrackContextMenu(CWnd* window, int x, int y, int popup);
  // Enables each item of `menu` and of its sub-menus by CanExecute.
  void EnableMenuItems(CMenu* menu);

  // The kind table: the position of `kind`, 255 when it is not in it.
  static BYTE GetKindIcon(UINT kind);
  static const UINT kKindTable[23];

  // The n-th child in list order, null when there are fewer.
  CBusNode* ChildAt(int n) const;
  bool IsAncestorOf(const CBusNode* node) const;

  CString m_strName;
  BYTE m_nIconIndex;
  BYTE m_bEnterable = 0;
  BYTE m_nColumnCount = 0;
  HTREEITEM m_hTreeItem = nullptr;
  CBusNode* m_pParent = nullptr;
  CBusNode* m_pFirstChild = nullptr;
  CBusNode* m_pNextSibling = nullptr;
  UINT m_nKind;
};
