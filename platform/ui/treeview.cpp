// "SysTreeView32": items with images, bold state and item data, selection
// and expansion notifications, hit tests.
#include <QHeaderView>
#include <QTreeWidget>
#include <atomic>
#include <unordered_map>

#include "controls.h"
#include "gdi.h"
#include "imagelist.h"

namespace qx::ui {
namespace {

struct TreeState;

class TreeItem : public QTreeWidgetItem {
 public:
  TreeItem(TreeState* state, HTREEITEM handle) : state_(state), handle(handle) {}
  QVariant data(int column, int role) const override;
  void Changed() { emitDataChanged(); }

  TreeState* state_;
  HTREEITEM handle;
  int image = 0;
  int selectedImage = 0;
  UINT state = 0;  // TVIS_ bits kept by the item itself (bold, cut, drop-highlighted, overlay, state image)
  LPARAM param = 0;
};

struct TreeState : ControlState {
  QTreeWidget* tree = nullptr;
  HIMAGELIST images = nullptr;
  HIMAGELIST stateImages = nullptr;
  std::unordered_map<HTREEITEM, TreeItem*> items;
  int quietExpand = 0;  // expansion by message sends no notification
  UINT pendingAction = TVC_UNKNOWN;

  TreeItem* Item(HTREEITEM h) const {
    auto it = items.find(h);
    return it == items.end() ? nullptr : it->second;
  }
};

std::atomic<uintptr_t> g_nextItem{0x50010};

QVariant TreeItem::data(int column, int role) const {
  if (role == Qt::DecorationRole && column == 0 && state_->images) {
    QIcon icon;
    const QPixmap normal = ImageListPixmap(state_->images, image);
    if (normal.isNull()) return QVariant();
    icon.addPixmap(normal, QIcon::Normal);
    const QPixmap selected = ImageListPixmap(state_->images, selectedImage);
    if (!selected.isNull()) icon.addPixmap(selected, QIcon::Selected);
    return icon;
  }
  if (role == Qt::FontRole && column == 0 && (state & TVIS_BOLD)) {
    QFont f = treeWidget() ? treeWidget()->font() : QFont();
    f.setBold(true);
    return f;
  }
  return QTreeWidgetItem::data(column, role);
}

TVITEMW Describe(const TreeItem* item, const TreeState& s) {
  TVITEMW tv{};
  if (!item) return tv;
  tv.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  tv.hItem = item->handle;
  tv.lParam = item->param;
  tv.iImage = item->image;
  tv.iSelectedImage = item->selectedImage;
  tv.state = item->state | (item->isExpanded() ? TVIS_EXPANDED : 0) |
             (s.tree->currentItem() == item ? TVIS_SELECTED : 0);
  tv.stateMask = 0xFFFF;
  return tv;
}

void SelectionChanged(HWND hwnd, QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  WindowPtr w = Find(hwnd);
  auto* s = w && !w->destroyed ? w->State<TreeState>() : nullptr;
  if (!s) return;
  NMTREEVIEWW nm{};
  nm.action = s->pendingAction;
  nm.itemOld = Describe(static_cast<TreeItem*>(previous), *s);
  nm.itemNew = Describe(static_cast<TreeItem*>(current), *s);
  NotifyParent(w, &nm.hdr, TVN_SELCHANGED);
}

void ExpansionChanged(HWND hwnd, QTreeWidgetItem* item, bool expanded) {
  WindowPtr w = Find(hwnd);
  auto* s = w && !w->destroyed ? w->State<TreeState>() : nullptr;
  if (!s || s->quietExpand) return;
  NMTREEVIEWW nm{};
  nm.action = expanded ? TVE_EXPAND : TVE_COLLAPSE;
  nm.itemNew = Describe(static_cast<TreeItem*>(item), *s);
  NotifyParent(w, &nm.hdr, TVN_ITEMEXPANDED);
}

void ApplyTreeStyle(const WindowPtr& w) {
  auto* s = w->State<TreeState>();
  if (!s) return;
  s->tree->setRootIsDecorated((w->style & TVS_HASBUTTONS) && (w->style & TVS_LINESATROOT));
  s->tree->setItemsExpandable(true);
  ApplyFrame(s->tree, w->style, w->exStyle);
}

QWidget* Create(const WindowPtr& w, QWidget* parent) {
  auto state = std::make_unique<TreeState>();
  auto* tree = new QTreeWidget(parent);
  tree->setColumnCount(1);
  tree->header()->hide();
  // Items are as wide as their text, and a narrow tree scrolls sideways
  // rather than cutting them short, as Windows' tree does.
  tree->header()->setStretchLastSection(false);
  tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tree->setTextElideMode(Qt::ElideNone);
  tree->setExpandsOnDoubleClick(false);  // the control's NM_DBLCLK decides
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setUniformRowHeights(true);
  tree->setIconSize(QSize(16, 16));
  const HWND hwnd = w->handle;
  QObject::connect(tree, &QTreeWidget::currentItemChanged,
                   [hwnd](QTreeWidgetItem* c, QTreeWidgetItem* p) { SelectionChanged(hwnd, c, p); });
  QObject::connect(tree, &QTreeWidget::itemExpanded, [hwnd](QTreeWidgetItem* i) { ExpansionChanged(hwnd, i, true); });
  QObject::connect(tree, &QTreeWidget::itemCollapsed,
                   [hwnd](QTreeWidgetItem* i) { ExpansionChanged(hwnd, i, false); });
  state->tree = tree;
  w->control = std::move(state);
  ApplyTreeStyle(w);
  return tree;
}

std::vector<QWidget*> TreeInputs(const WindowPtr& w) {
  auto* s = w->State<TreeState>();
  return {s ? s->tree->viewport() : w->widget.data()};
}

void CopyItemText(const TreeItem* item, TVITEMW* tv) {
  if (!tv->pszText || tv->cchTextMax <= 0) return;
  const std::wstring text = FromQString(item->text(0));
  const size_t n = std::min(text.size(), static_cast<size_t>(tv->cchTextMax - 1));
  text.copy(tv->pszText, n);
  tv->pszText[n] = 0;
}

void SetItem(TreeState& s, TreeItem* item, const TVITEMW& tv) {
  if (tv.mask & TVIF_TEXT) item->setText(0, ToQString(tv.pszText ? tv.pszText : L""));
  if (tv.mask & TVIF_IMAGE) item->image = tv.iImage;
  if (tv.mask & TVIF_SELECTEDIMAGE) item->selectedImage = tv.iSelectedImage;
  if (tv.mask & TVIF_PARAM) item->param = tv.lParam;
  if (tv.mask & TVIF_CHILDREN)
    item->setChildIndicatorPolicy(tv.cChildren ? QTreeWidgetItem::ShowIndicator
                                               : QTreeWidgetItem::DontShowIndicatorWhenChildless);
  if (tv.mask & TVIF_STATE) {
    const UINT kept = tv.stateMask & ~(TVIS_EXPANDED | TVIS_SELECTED);
    item->state = (item->state & ~kept) | (tv.state & kept);
    if (tv.stateMask & TVIS_EXPANDED) {
      ++s.quietExpand;
      item->setExpanded(tv.state & TVIS_EXPANDED);
      --s.quietExpand;
    }
    if ((tv.stateMask & TVIS_SELECTED) && (tv.state & TVIS_SELECTED)) s.tree->setCurrentItem(item);
  }
  item->Changed();  // image, bold state
}

LRESULT Insert(TreeState& s, const TVINSERTSTRUCTW* ins) {
  if (!ins) return 0;
  TreeItem* parent = nullptr;
  if (ins->hParent && ins->hParent != TVI_ROOT) {
    parent = s.Item(ins->hParent);
    if (!parent) return 0;
  }
  const HTREEITEM handle = reinterpret_cast<HTREEITEM>(g_nextItem.fetch_add(4));
  auto* item = new TreeItem(&s, handle);
  SetItem(s, item, ins->item);
  const int count = parent ? parent->childCount() : s.tree->topLevelItemCount();
  auto childAt = [&](int i) { return parent ? parent->child(i) : s.tree->topLevelItem(i); };
  int at = count;
  if (ins->hInsertAfter == TVI_FIRST) {
    at = 0;
  } else if (ins->hInsertAfter == TVI_SORT) {
    at = 0;
    while (at < count && QString::compare(childAt(at)->text(0), item->text(0), Qt::CaseInsensitive) <= 0) ++at;
  } else if (ins->hInsertAfter && ins->hInsertAfter != TVI_LAST) {
    if (TreeItem* after = s.Item(ins->hInsertAfter)) {
      const int i = parent ? parent->indexOfChild(after) : s.tree->indexOfTopLevelItem(after);
      if (i >= 0) at = i + 1;
    }
  }
  s.items.emplace(handle, item);
  if (parent)
    parent->insertChild(at, item);
  else
    s.tree->insertTopLevelItem(at, item);
  if ((ins->item.mask & TVIF_STATE) && (ins->item.stateMask & TVIS_EXPANDED)) {
    ++s.quietExpand;
    item->setExpanded(ins->item.state & TVIS_EXPANDED);
    --s.quietExpand;
  }
  return reinterpret_cast<LRESULT>(handle);
}

void Forget(const WindowPtr& w, TreeState& s, TreeItem* item) {
  for (int i = item->childCount(); i-- > 0;) Forget(w, s, static_cast<TreeItem*>(item->child(i)));
  NMTREEVIEWW nm{};
  nm.itemOld = Describe(item, s);
  NotifyParent(w, &nm.hdr, TVN_DELETEITEM);
  s.items.erase(item->handle);
}

// The selection leaves an item that is about to go, while the item is still
// whole, as Windows moves it: to the next sibling, else the parent, else the
// previous sibling (TVN_SELCHANGED with TVC_UNKNOWN).
void MoveSelectionOutOf(TreeState& s, QTreeWidgetItem* going) {
  bool inside = false;
  for (QTreeWidgetItem* i = s.tree->currentItem(); i && !inside; i = i->parent()) inside = i == going;
  if (!inside) return;
  QTreeWidgetItem* parent = going->parent();
  const int index = parent ? parent->indexOfChild(going) : s.tree->indexOfTopLevelItem(going);
  const int count = parent ? parent->childCount() : s.tree->topLevelItemCount();
  auto at = [&](int i) -> QTreeWidgetItem* {
    if (i < 0 || i >= count) return nullptr;
    return parent ? parent->child(i) : s.tree->topLevelItem(i);
  };
  QTreeWidgetItem* next = at(index + 1);
  if (!next) next = parent;
  if (!next) next = at(index - 1);
  s.pendingAction = TVC_UNKNOWN;
  s.tree->setCurrentItem(next);
}

BOOL Delete(const WindowPtr& w, TreeState& s, HTREEITEM handle) {
  if (!handle || handle == TVI_ROOT) {
    if (s.tree->currentItem()) s.tree->setCurrentItem(nullptr);
    while (s.tree->topLevelItemCount() > 0) {
      auto* top = static_cast<TreeItem*>(s.tree->topLevelItem(0));
      Forget(w, s, top);
      delete top;
    }
    return TRUE;
  }
  TreeItem* item = s.Item(handle);
  if (!item) return FALSE;
  MoveSelectionOutOf(s, item);
  if (w->destroyed) return TRUE;  // the notification's receiver destroyed the tree
  Forget(w, s, item);
  delete item;
  return TRUE;
}

HTREEITEM Next(const TreeState& s, UINT code, HTREEITEM from) {
  TreeItem* item = s.Item(from);
  QTreeWidget* t = s.tree;
  auto handleOf = [](QTreeWidgetItem* i) { return i ? static_cast<TreeItem*>(i)->handle : nullptr; };
  auto sibling = [&](int delta) -> QTreeWidgetItem* {
    if (!item) return nullptr;
    QTreeWidgetItem* p = item->parent();
    const int i = (p ? p->indexOfChild(item) : t->indexOfTopLevelItem(item)) + delta;
    const int count = p ? p->childCount() : t->topLevelItemCount();
    if (i < 0 || i >= count) return nullptr;
    return p ? p->child(i) : t->topLevelItem(i);
  };
  switch (code) {
    case TVGN_ROOT: return handleOf(t->topLevelItem(0));
    case TVGN_NEXT: return handleOf(sibling(1));
    case TVGN_PREVIOUS: return handleOf(sibling(-1));
    case TVGN_PARENT: return item ? handleOf(item->parent()) : nullptr;
    case TVGN_CHILD:
      if (!from || from == TVI_ROOT) return handleOf(t->topLevelItem(0));
      return item ? handleOf(item->child(0)) : nullptr;
    case TVGN_CARET: return handleOf(t->currentItem());
    case TVGN_FIRSTVISIBLE: return handleOf(t->itemAt(1, 1));
    case TVGN_NEXTVISIBLE: return item ? handleOf(t->itemBelow(item)) : nullptr;
    case TVGN_PREVIOUSVISIBLE: return item ? handleOf(t->itemAbove(item)) : nullptr;
    case TVGN_LASTVISIBLE: {
      QTreeWidgetItem* last = t->topLevelItem(t->topLevelItemCount() - 1);
      while (last && last->isExpanded() && last->childCount() > 0) last = last->child(last->childCount() - 1);
      return handleOf(last);
    }
    default: return nullptr;
  }
}

LRESULT HitTest(const WindowPtr& w, TreeState& s, TVHITTESTINFO* info) {
  if (!info) return 0;
  info->hItem = nullptr;
  const SIZE client = ClientSizeOf(*w);
  const POINT pt = info->pt;
  info->flags = 0;
  if (pt.x < 0) info->flags |= TVHT_TOLEFT;
  if (pt.x >= client.cx) info->flags |= TVHT_TORIGHT;
  if (pt.y < 0) info->flags |= TVHT_ABOVE;
  if (pt.y >= client.cy) info->flags |= TVHT_BELOW;
  if (info->flags) return 0;
  QWidget* viewport = s.tree->viewport();
  const QPoint p = FromClient(*w, viewport, QPoint(pt.x, pt.y));
  auto* item = static_cast<TreeItem*>(s.tree->itemAt(p));
  if (!item) {
    info->flags = TVHT_NOWHERE;
    return 0;
  }
  info->hItem = item->handle;
  const QRect r = s.tree->visualItemRect(item);
  const int iconWidth = s.images ? s.tree->iconSize().width() + 4 : 0;
  QFont font = s.tree->font();
  font.setBold(item->state & TVIS_BOLD);
  const QFontMetrics fm(font);
  const int textRight = r.left() + iconWidth + fm.horizontalAdvance(item->text(0)) + 8;
  if (p.x() < r.left())
    info->flags = TVHT_ONITEMINDENT;
  else if (p.x() < r.left() + iconWidth)
    info->flags = TVHT_ONITEMICON;
  else if (p.x() < textRight)
    info->flags = TVHT_ONITEMLABEL;
  else
    info->flags = TVHT_ONITEMRIGHT;
  return reinterpret_cast<LRESULT>(item->handle);
}

// What the mouse message hits, for notifications that name no item.
TreeItem* ItemAt(const WindowPtr& w, TreeState& s, LPARAM lParam) {
  TVHITTESTINFO info{{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, 0, nullptr};
  HitTest(w, s, &info);
  return s.Item(info.hItem);
}

// ---- message handlers, one per message ----

LRESULT OnExpand(TreeState& s, UINT action, HTREEITEM handle) {
  TreeItem* item = s.Item(handle);
  if (!item) return FALSE;
  ++s.quietExpand;
  switch (action & 3) {
    case TVE_EXPAND: item->setExpanded(true); break;
    case TVE_COLLAPSE: item->setExpanded(false); break;
    case TVE_TOGGLE: item->setExpanded(!item->isExpanded()); break;
    default: break;
  }
  --s.quietExpand;
  return TRUE;
}

LRESULT OnSetIndent(TreeState& s, int indent) {
  s.tree->setIndentation(indent);
  return 0;
}

LRESULT OnSetImageList(TreeState& s, WPARAM which, HIMAGELIST list) {
  HIMAGELIST& slot = which == TVSIL_STATE ? s.stateImages : s.images;
  HIMAGELIST old = slot;
  slot = list;
  if (which == TVSIL_NORMAL && slot) s.tree->setIconSize(ImageListSize(slot));
  s.tree->viewport()->update();
  return reinterpret_cast<LRESULT>(old);
}

LRESULT OnSelectItem(TreeState& s, WPARAM how, HTREEITEM handle) {
  TreeItem* item = s.Item(handle);
  if (handle && !item) return FALSE;
  s.pendingAction = TVC_UNKNOWN;
  if (how == TVGN_CARET) {
    if (item)
      s.tree->setCurrentItem(item);
    else
      s.tree->setCurrentItem(nullptr);
  } else if (how == TVGN_FIRSTVISIBLE && item) {
    s.tree->scrollToItem(item, QAbstractItemView::PositionAtTop);
  }
  return TRUE;
}

LRESULT OnGetItem(TreeState& s, TVITEMW* tv) {
  TreeItem* item = tv ? s.Item(tv->hItem) : nullptr;
  if (!item) return FALSE;
  const TVITEMW d = Describe(item, s);
  if (tv->mask & TVIF_TEXT) CopyItemText(item, tv);
  if (tv->mask & TVIF_IMAGE) tv->iImage = d.iImage;
  if (tv->mask & TVIF_SELECTEDIMAGE) tv->iSelectedImage = d.iSelectedImage;
  if (tv->mask & TVIF_PARAM) tv->lParam = d.lParam;
  if (tv->mask & TVIF_STATE) tv->state = d.state & tv->stateMask;
  if (tv->mask & TVIF_CHILDREN) tv->cChildren = item->childCount() > 0 ? 1 : 0;
  return TRUE;
}

LRESULT OnSetItem(TreeState& s, const TVITEMW* tv) {
  TreeItem* item = tv ? s.Item(tv->hItem) : nullptr;
  if (!item) return FALSE;
  SetItem(s, item, *tv);
  return TRUE;
}

LRESULT OnGetItemState(TreeState& s, HTREEITEM handle, UINT mask) {
  TreeItem* item = s.Item(handle);
  return item ? (Describe(item, s).state & mask) : 0;
}

LRESULT OnEnsureVisible(TreeState& s, HTREEITEM handle) {
  TreeItem* item = s.Item(handle);
  if (!item) return FALSE;
  ++s.quietExpand;
  for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
  --s.quietExpand;
  s.tree->scrollToItem(item);
  return TRUE;
}

// The item comes in the rectangle's first bytes.
LRESULT OnGetItemRect(const WindowPtr& w, TreeState& s, RECT* rect) {
  TreeItem* item = rect ? s.Item(*reinterpret_cast<HTREEITEM*>(rect)) : nullptr;
  if (!item) return FALSE;
  QRect r = s.tree->visualItemRect(item);
  if (r.isEmpty()) return FALSE;
  const QPoint topLeft = ToClient(*w, s.tree->viewport(), r.topLeft());
  r.moveTopLeft(topLeft);
  *rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  return TRUE;
}

LRESULT OnGetVisibleCount(const TreeState& s) {
  const int row = std::max(s.tree->sizeHintForRow(0), 1);
  return s.tree->viewport()->height() / row;
}

LRESULT OnSortChildren(TreeState& s, HTREEITEM handle) {
  TreeItem* item = s.Item(handle);
  if (item)
    item->sortChildren(0, Qt::AscendingOrder);
  else
    s.tree->sortItems(0, Qt::AscendingOrder);
  return TRUE;
}

LRESULT OnLButtonDown(const WindowPtr& w, TreeState& s, WPARAM wParam, LPARAM lParam) {
  s.pendingAction = TVC_BYMOUSE;
  return DefWindowProcW(w->handle, WM_LBUTTONDOWN, wParam, lParam);
}

LRESULT OnRButtonDown(TreeState& s) {
  s.pendingAction = TVC_BYMOUSE;
  return 0;  // the right button selects nothing here
}

LRESULT OnLButtonUp(const WindowPtr& w, TreeState& s, WPARAM wParam, LPARAM lParam) {
  const LRESULT r = DefWindowProcW(w->handle, WM_LBUTTONUP, wParam, lParam);
  s.pendingAction = TVC_UNKNOWN;
  NMHDR nm{};
  NotifyParent(w, &nm, NM_CLICK);
  return r;
}

LRESULT OnRButtonUp(const WindowPtr& w, TreeState& s, WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = w->handle;
  s.pendingAction = TVC_UNKNOWN;
  NMHDR nm{};
  // Unless NM_RCLICK is handled, the default makes WM_CONTEXTMENU.
  if (!NotifyParent(w, &nm, NM_RCLICK) && IsWindow(hwnd)) return DefWindowProcW(hwnd, WM_RBUTTONUP, wParam, lParam);
  return 0;
}

LRESULT OnLButtonDblClk(const WindowPtr& w, TreeState& s, WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = w->handle;
  DefWindowProcW(hwnd, WM_LBUTTONDBLCLK, wParam, lParam);
  TreeItem* item = ItemAt(w, s, lParam);
  NMHDR nm{};
  if (!NotifyParent(w, &nm, NM_DBLCLK) && item && IsWindow(hwnd) && item->childCount() > 0) {
    item->setExpanded(!item->isExpanded());
  }
  return 0;
}

LRESULT OnKeyDown(const WindowPtr& w, TreeState& s, WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = w->handle;
  s.pendingAction = TVC_BYKEYBOARD;
  NMTVKEYDOWN kd{};
  kd.wVKey = static_cast<WORD>(wParam);
  NotifyParent(w, &kd.hdr, TVN_KEYDOWN);
  if (wParam == VK_RETURN) {
    NMHDR nm{};
    if (NotifyParent(w, &nm, NM_RETURN)) return 0;
  }
  if (!IsWindow(hwnd)) return 0;
  const LRESULT r = DefWindowProcW(hwnd, WM_KEYDOWN, wParam, lParam);
  if (WindowPtr again = Find(hwnd); again && !again->destroyed) s.pendingAction = TVC_UNKNOWN;
  return r;
}

LRESULT CALLBACK TreeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hwnd);
  auto* s = w ? w->State<TreeState>() : nullptr;
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  const auto item = reinterpret_cast<HTREEITEM>(lParam);  // the item most messages name
  switch (msg) {
    case TVM_INSERTITEMW: return Insert(*s, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam));
    case TVM_DELETEITEM: return Delete(w, *s, item);
    case TVM_EXPAND: return OnExpand(*s, static_cast<UINT>(wParam), item);
    case TVM_GETCOUNT: return static_cast<LRESULT>(s->items.size());
    case TVM_GETINDENT: return s->tree->indentation();
    case TVM_SETINDENT: return OnSetIndent(*s, static_cast<int>(wParam));
    case TVM_SETIMAGELIST: return OnSetImageList(*s, wParam, reinterpret_cast<HIMAGELIST>(lParam));
    case TVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? s->stateImages : s->images);
    case TVM_GETNEXTITEM: return reinterpret_cast<LRESULT>(Next(*s, static_cast<UINT>(wParam), item));
    case TVM_SELECTITEM: return OnSelectItem(*s, wParam, item);
    case TVM_GETITEMW: return OnGetItem(*s, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SETITEMW: return OnSetItem(*s, reinterpret_cast<const TVITEMW*>(lParam));
    case TVM_GETITEMSTATE: return OnGetItemState(*s, reinterpret_cast<HTREEITEM>(wParam), static_cast<UINT>(lParam));
    case TVM_HITTEST: return HitTest(w, *s, reinterpret_cast<TVHITTESTINFO*>(lParam));
    case TVM_ENSUREVISIBLE: return OnEnsureVisible(*s, item);
    case TVM_GETITEMRECT: return OnGetItemRect(w, *s, reinterpret_cast<RECT*>(lParam));
    case TVM_GETVISIBLECOUNT: return OnGetVisibleCount(*s);
    case TVM_SORTCHILDREN: return OnSortChildren(*s, item);
    case WM_LBUTTONDOWN: return OnLButtonDown(w, *s, wParam, lParam);
    case WM_RBUTTONDOWN: return OnRButtonDown(*s);
    case WM_LBUTTONUP: return OnLButtonUp(w, *s, wParam, lParam);
    case WM_RBUTTONUP: return OnRButtonUp(w, *s, wParam, lParam);
    case WM_LBUTTONDBLCLK: return OnLButtonDblClk(w, *s, wParam, lParam);
    case WM_KEYDOWN: return OnKeyDown(w, *s, wParam, lParam);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

const ControlOps& TreeViewOps() {
  static const ControlOps ops{Create, TreeProc, nullptr, ApplyTreeStyle, TreeInputs};
  return ops;
}

}  // namespace qx::ui
