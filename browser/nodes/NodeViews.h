// How nodes tell the views what changed: through the document of the
// program's tree view, as a hint to its UpdateAllViews. The tree view
// records itself here when it is initialised and leaves when it goes; before
// and after (and in a test without windows) nodes tell nobody. Nodes thus
// know the framework's document and views, never the program's own.
#pragma once

#include "mfc/afxwin.h"

class CBusNode;

// What changed (the lHint of UpdateAllViews; 0 is the framework's plain
// update: every view shows the document again).
enum ENodeHint : LPARAM {
  kHintNodeInserted = 1,  // the node wants its tree item, the last under its parent's item
  kHintNodeGoing,         // the node is deleted: its item goes, a selection of it moves to its parent
  kHintChildrenChanged,   // children were added to or removed from the node
  kHintTreeChangeBegins,  // node changes that delete items follow...
  kHintTreeChangeEnds,    // ...and are over: the selection is put right once
  kHintMessageBox,        // a message box to show once the poll walk has returned
};

// The hint's object: the node, or the message box's text and type.
class CNodeHint : public CObject {
 public:
  CBusNode* m_pNode = nullptr;
  LPCWSTR m_pszText = nullptr;
  UINT m_nType = MB_OK;
  BOOL m_bTaken = FALSE;  // a view took the message box to show it later
};

class CNodeViews {
 public:
  // The program's tree view (null when there is none).
  static void SetTreeView(CView* view);
  static CView* GetTreeView();

  // Tells every view of the tree view's document.
  static void Tell(ENodeHint hint, CBusNode* node);
  // The list shows the selected node again; the tree view, as the sender,
  // is left alone.
  static void UpdateList();
  // Every view shows the document again.
  static void UpdateAll();
  // A message box for code that runs inside the poll walk: it is shown once
  // the walk has returned, never inside it; at once when no view takes it.
  static void PostMessageBox(LPCWSTR text, UINT type = MB_OK);
};
