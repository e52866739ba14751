// "SysListView32": rows of texts with images and item data, columns, the
// icon, small-icon, list and report views over one model, selection and
// activation notifications, hit tests.
#include <QAbstractTableModel>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QStackedLayout>
#include <QTreeView>

#include "controls.h"
#include "gdi.h"
#include "imagelist.h"

namespace qx::ui {
namespace {

// What the model keeps for one item. Selection and focus are not here but in the shared selection
// model; ListState::StateOf joins the two. texts may be shorter than the column count, and a
// missing entry reads as empty.
struct Row {
  std::vector<QString> texts;
  int image = 0;
  // Sub-item n sits at position n - 1, as the item's own image is in the field above.
  std::vector<int> subImages;  // images of sub-items 1..n (LVS_EX_SUBITEMIMAGES)
  // Includes the state image number in bits 12 to 15, which serves as the check box: 0x1000 is
  // unchecked, 0x2000 checked.
  UINT state = 0;  // LVIS_ bits other than selection and focus
  LPARAM param = 0;
};

// The defaults hold when LVM_INSERTCOLUMN leaves a field out of its mask.
struct Column {
  QString text;
  int width = 100;
  int fmt = LVCFMT_LEFT;
};

struct ListState;

// Holds the rows and columns that both views draw from. The vectors are open to the handlers, but
// adding or removing entries must go through the methods below, which tell the views before and
// after. Whoever edits a row in place has to announce it with RowChanged.
class ListModel : public QAbstractTableModel {
 public:
  // The state is needed for the view style, the extended style and the image lists, which decide
  // what data() and flags() answer. It must live as long as the model is asked.
  explicit ListModel(ListState* s) : s_(s) {}
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Model changes, announced to the views.
  void InsertRow(int at, Row row) {
    // The begin call must come before the vector changes and the end call after, so that the views
    // and the selection shift their indexes in step. The position may be 0 up to the row count.
    beginInsertRows(QModelIndex(), at, at);
    rows.insert(rows.begin() + at, std::move(row));
    endInsertRows();
  }
  void RemoveRow(int at) {
    // Expects an existing row. The selection model drops the row between the begin and end calls.
    beginRemoveRows(QModelIndex(), at, at);
    rows.erase(rows.begin() + at);
    endRemoveRows();
  }
  void Clear() {
    beginResetModel();
    rows.clear();
    endResetModel();
  }
  void InsertColumn(int at, Column c) {
    if (columns.empty()) {  // column 0 always exists for the views: it becomes this one
      columns.push_back(std::move(c));
      // The views counted one column before and count one now, so this is a changed header, not an
      // insertion. Texts that rows already hold at position 0 become this column's.
      emit headerDataChanged(Qt::Horizontal, 0, 0);
      return;
    }
    beginInsertColumns(QModelIndex(), at, at);
    columns.insert(columns.begin() + at, std::move(c));
    // Shifts the texts from the new column on. Inserting at 1 turns {a, b} into {a, empty, b}; at
    // 2 the row stays as it is, since its missing text reads as empty anyway.
    for (Row& r : rows)
      if (static_cast<size_t>(at) < r.texts.size()) r.texts.insert(r.texts.begin() + at, QString());
    endInsertColumns();
  }
  void RemoveColumn(int at) {
    // Removing the last column leaves the count the views see at 1, so again just the header
    // changes. The rows keep their texts, which the icon and list views still show.
    if (columns.size() == 1) {
      columns.clear();
      emit headerDataChanged(Qt::Horizontal, 0, 0);
      return;
    }
    beginRemoveColumns(QModelIndex(), at, at);
    columns.erase(columns.begin() + at);
    // Rows too short to have a text in this column have nothing to remove.
    for (Row& r : rows)
      if (static_cast<size_t>(at) < r.texts.size()) r.texts.erase(r.texts.begin() + at);
    endRemoveColumns();
  }
  void RowChanged(int at) { emit dataChanged(index(at, 0), index(at, columnCount(QModelIndex()) - 1)); }
  void AllChanged() {
    // An empty list has no valid index to name, so nothing is announced.
    if (!rows.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows.size()) - 1, columnCount({}) - 1));
  }

  // A row's position here is its item index in the messages.
  std::vector<Row> rows;
  // May be empty although columnCount then still says 1, so check its size before indexing.
  std::vector<Column> columns;

 private:
  ListState* s_;
};

// Two views over one model and one selection model: changing the view style keeps rows, selection
// and focus. ApplyListStyle refreshes view and singleSelection from the window's style.
struct ListState : ControlState {
  QFrame* frame = nullptr;
  QStackedLayout* stack = nullptr;
  QTreeView* report = nullptr;
  QListView* icons = nullptr;
  ListModel* model = nullptr;
  QItemSelectionModel* selection = nullptr;
  // Handles the program passed in. This code reads them and gives the old one back when another is
  // set, but does not destroy them.
  HIMAGELIST normal = nullptr;
  HIMAGELIST small = nullptr;
  HIMAGELIST stateImages = nullptr;
  DWORD extended = 0;
  DWORD view = LVS_ICON;
  bool singleSelection = false;  // LVS_SINGLESEL

  // One QListView serves the icon, small-icon and list styles; the report style has its own
  // widget.
  QAbstractItemView* Current() const {
    return view == LVS_REPORT ? static_cast<QAbstractItemView*>(report) : icons;
  }
  int Count() const { return static_cast<int>(model->rows.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  QModelIndex Index(int row) const { return model->index(row, 0); }
  // The full LVIS_ state: the row's stored bits, plus selection and focus as the selection model
  // has them now. The row must exist. The two added bits do not get into Row::state, since
  // SetState filters them out.
  UINT StateOf(int row) const {
    UINT state = model->rows[static_cast<size_t>(row)].state;
    if (selection->isRowSelected(row, QModelIndex())) state |= LVIS_SELECTED;
    if (selection->currentIndex().row() == row && selection->currentIndex().isValid()) state |= LVIS_FOCUSED;
    return state;
  }
};

// A sub-item's image in the report view: shown only with
// LVS_EX_SUBITEMIMAGES and once one was set.
QVariant SubItemImage(const ListState& s, const Row& r, size_t column) {
  // With two images stored, columns 1 and 2 pass and column 3 gets none.
  if (!(s.extended & LVS_EX_SUBITEMIMAGES) || column == 0 || column > r.subImages.size()) return QVariant();
  const QPixmap p = ImageListPixmap(s.small, r.subImages[column - 1]);
  return p.isNull() ? QVariant() : QVariant(p);
}

// Rows have no children. Without the parent test the tree view would find the whole list again
// under each row.
int ListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

// At least one column, so that a list without any, as icon lists usually are, still shows its
// items' texts.
int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(columns.size()));
}

// Answers the views from the row vectors at the moment they ask. Nothing is cached, so a change in
// the state shows once the views are told to ask again.
QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= rows.size()) return QVariant();
  const Row& r = rows[static_cast<size_t>(index.row())];
  const size_t column = static_cast<size_t>(index.column());
  switch (role) {
    case Qt::DisplayRole: return column < r.texts.size() ? r.texts[column] : QString();
    case Qt::DecorationRole: {
      if (column != 0) return SubItemImage(*s_, r, column);
      // The large images belong to the icon view; the other three use the small ones.
      const QPixmap p = ImageListPixmap(s_->view == LVS_ICON ? s_->normal : s_->small, r.image);
      // An empty answer in place of a null pixmap tells the view there is no decoration.
      return p.isNull() ? QVariant() : QVariant(p);
    }
    case Qt::TextAlignmentRole: {
      // Column formats matter in the report alone. The other views keep their own alignment.
      if (s_->view != LVS_REPORT || column >= columns.size()) return QVariant();
      const int fmt = columns[column].fmt & LVCFMT_JUSTIFYMASK;
      return int((fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) |
                 Qt::AlignVCenter);
    }
    case Qt::CheckStateRole:
      if (column != 0 || !(s_->extended & LVS_EX_CHECKBOXES)) return QVariant();
      // State image 2 is the checked box: 0x2000 >> 12 is 2. Image 1, or none at all, reads as
      // unchecked.
      return ((r.state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? Qt::Checked : Qt::Unchecked;
    default: return QVariant();
  }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Column 0 of a list without columns exists for the views but has no entry here, so it gets no
  // title.
  if (orientation != Qt::Horizontal || section < 0 || static_cast<size_t>(section) >= columns.size())
    return QVariant();
  if (role == Qt::DisplayRole) return columns[static_cast<size_t>(section)].text;
  if (role == Qt::TextAlignmentRole) {
    const int fmt = columns[static_cast<size_t>(section)].fmt & LVCFMT_JUSTIFYMASK;
    return int((fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) |
               Qt::AlignVCenter);
  }
  return QVariant();
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // With this flag the view draws the box and passes a click on it to setData.
  if (index.column() == 0 && (s_->extended & LVS_EX_CHECKBOXES)) f |= Qt::ItemIsUserCheckable;
  return f;
}

// Called by the view when the user clicks a check box. Other roles are refused, so texts do not
// change this way.
bool ListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || static_cast<size_t>(index.row()) >= rows.size()) return false;
  Row& r = rows[static_cast<size_t>(index.row())];
  const UINT image = value.toInt() == Qt::Checked ? 2 : 1;
  // Replaces the state image bits and leaves the others. Checking a row with state 0x1004 gives
  // 0x2004.
  r.state = (r.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(image);
  RowChanged(index.row());
  return true;
}

// Reports a state change with the item's data, by which programs often know their items. For a row
// that no longer exists lParam stays 0.
void NotifyItemChanged(const WindowPtr& w, int row, UINT oldState, UINT newState) {
  NMLISTVIEW nm{};
  nm.iItem = row;
  nm.uOldState = oldState;
  nm.uNewState = newState;
  nm.uChanged = LVIF_STATE;
  if (auto* s = w->State<ListState>(); s && s->Valid(row)) nm.lParam = s->model->rows[static_cast<size_t>(row)].param;
  NotifyParent(w, &nm.hdr, LVN_ITEMCHANGED);
}

// Turns the selection model's change into one LVN_ITEMCHANGED per row. The signal comes after the
// change, so StateOf gives the new state and the old one has to be derived from it.
void SelectionChanged(HWND hwnd, const QItemSelection& selected, const QItemSelection& deselected) {
  WindowPtr w = Find(hwnd);
  auto* s = w && !w->destroyed ? w->State<ListState>() : nullptr;
  if (!s) return;
  // Rows are gathered before anyone is notified, deselected ones first. An index comes for each
  // column, so taking column 0 gives a row once.
  std::vector<int> rows;
  for (const QModelIndex& i : deselected.indexes())
    if (i.column() == 0) rows.push_back(i.row());
  for (const QModelIndex& i : selected.indexes())
    if (i.column() == 0) rows.push_back(i.row());
  for (int row : rows) {
    // The parent may delete items while it handles an earlier notification.
    if (!s->Valid(row)) continue;
    const UINT now = s->StateOf(row);
    // Each of these rows had its selection flipped, so the old state differs in that bit: a new
    // state of 3 (selected and focused) gives an old one of 1.
    NotifyItemChanged(w, row, now ^ LVIS_SELECTED, now);
  }
}

// Sends one notification for the row that lost the focus and one for the row that gained it.
// StateOf already shows the result, so the old state adds the focus bit for the first and takes it
// away for the second.
void FocusChanged(HWND hwnd, const QModelIndex& current, const QModelIndex& previous) {
  WindowPtr w = Find(hwnd);
  auto* s = w && !w->destroyed ? w->State<ListState>() : nullptr;
  if (!s) return;
  if (previous.isValid() && s->Valid(previous.row()))
    NotifyItemChanged(w, previous.row(), s->StateOf(previous.row()) | LVIS_FOCUSED, s->StateOf(previous.row()));
  if (current.isValid() && s->Valid(current.row()))
    NotifyItemChanged(w, current.row(), s->StateOf(current.row()) & ~LVIS_FOCUSED, s->StateOf(current.row()));
}

// Brings both views in line with the window's style and image lists. It runs at creation, on
// LVM_SETVIEW and on LVM_SETIMAGELIST as well as for style changes, so it must be fit to run again
// and set each property that differs between styles.
void ApplyListStyle(const WindowPtr& w) {
  auto* s = w->State<ListState>();
  if (!s) return;
  // Set before the rest, as the code below and the model's answers depend on it.
  s->view = w->style & LVS_TYPEMASK;
  s->singleSelection = (w->style & LVS_SINGLESEL) != 0;
  ApplyFrame(s->frame, w->style, w->exStyle);
  const auto mode = (w->style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                               : QAbstractItemView::ExtendedSelection;
  // Both views get the mode, since the hidden one may be shown later.
  s->report->setSelectionMode(mode);
  s->icons->setSelectionMode(mode);
  s->report->header()->setVisible(!(w->style & LVS_NOCOLUMNHEADER));
  s->report->header()->setSectionsClickable(!(w->style & LVS_NOSORTHEADER));
  QListView* l = s->icons;
  switch (s->view) {
    case LVS_ICON:
      l->setViewMode(QListView::IconMode);
      l->setFlow(QListView::LeftToRight);
      l->setIconSize(s->normal ? ImageListSize(s->normal) : QSize(32, 32));
      // Leaves room beside and below the image for a wrapped label. 32-pixel images give cells of
      // 76 by 72, 48-pixel ones 108 by 88.
      l->setGridSize(QSize(std::max(l->iconSize().width() * 2 + 12, 76), l->iconSize().height() + 40));
      l->setWordWrap(true);
      break;
    case LVS_SMALLICON:
      l->setViewMode(QListView::ListMode);
      l->setFlow(QListView::LeftToRight);
      l->setIconSize(s->small ? ImageListSize(s->small) : QSize(16, 16));
      // An empty size drops the fixed grid that the icon style may have set before.
      l->setGridSize(QSize());
      l->setSpacing(2);
      break;
    default:  // LVS_LIST: columns of small icons, top to bottom
      l->setViewMode(QListView::ListMode);
      l->setFlow(QListView::TopToBottom);
      l->setIconSize(s->small ? ImageListSize(s->small) : QSize(16, 16));
      l->setGridSize(QSize());
      l->setSpacing(1);
      break;
  }
  // Items continue in a new row or column at the edge, are laid out again when the view is
  // resized, and cannot be dragged by the user.
  l->setWrapping(true);
  l->setResizeMode(QListView::Adjust);
  l->setMovement(QListView::Static);
  s->report->setIconSize(s->small ? ImageListSize(s->small) : QSize(16, 16));
  QWidget* shown = s->view == LVS_REPORT ? static_cast<QWidget*>(s->report) : s->icons;
  QWidget* hidden = shown == s->report ? static_cast<QWidget*>(s->icons) : s->report;
  // Asked before the switch, because hiding the view takes the focus away from it.
  const bool hadFocus = hidden->hasFocus();
  s->stack->setCurrentWidget(shown);
  // The focus goes to the view that shows, whichever style is set, and a
  // press of a mouse button on it takes the keyboard as on the frame
  // (whose policy the toolkit hands only to the proxy of the moment).
  s->frame->setFocusProxy(shown);
  shown->setFocusPolicy(s->frame->focusPolicy());
  if (hadFocus) shown->setFocus(Qt::OtherFocusReason);
  // Images and alignment depend on the view style, so the views must ask for them again.
  s->model->AllChanged();
}

// Builds a frame that holds both views in a stack. The model, the selection model and the layout
// belong to the frame and go with it; adding the views to the stack makes them its children too.
QWidget* Create(const WindowPtr& w, QWidget* parent) {
  auto state = std::make_unique<ListState>();
  ListState* s = state.get();
  s->frame = new QFrame(parent);
  // Windows' list view takes the keyboard on a press of a mouse button in
  // every view, a tab stop or not (the style then makes it StrongFocus).
  s->frame->setFocusPolicy(Qt::ClickFocus);
  s->stack = new QStackedLayout(s->frame);
  s->stack->setContentsMargins(0, 0, 0, 0);
  s->model = new ListModel(s);
  s->model->setParent(s->frame);
  s->selection = new QItemSelectionModel(s->model, s->frame);
  // A tree view made to look like a flat table: no branches and nothing to expand.
  s->report = new QTreeView;
  s->report->setRootIsDecorated(false);
  s->report->setItemsExpandable(false);
  // Lets the view measure one row and use that height for all, which matters in long lists.
  s->report->setUniformRowHeights(true);
  s->report->setAllColumnsShowFocus(true);
  s->report->setFrameShape(QFrame::NoFrame);
  // Keeps the last column at the width the program set instead of filling the view.
  s->report->header()->setStretchLastSection(false);
  s->icons = new QListView;
  s->icons->setFrameShape(QFrame::NoFrame);
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(s->report), static_cast<QAbstractItemView*>(s->icons)}) {
    v->setModel(s->model);
    // Has to follow setModel, which gives the view a new selection model of its own. Sharing one
    // is what makes both views show the same selection.
    v->setSelectionModel(s->selection);
    // StateOf asks whether a whole row is selected, so a click must select all of its columns.
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setFocusProxy(nullptr);
    s->stack->addWidget(v);
  }
  const HWND hwnd = w->handle;
  QObject::connect(s->selection, &QItemSelectionModel::selectionChanged,
                   [hwnd](const QItemSelection& a, const QItemSelection& b) { SelectionChanged(hwnd, a, b); });
  QObject::connect(s->selection, &QItemSelectionModel::currentChanged,
                   [hwnd](const QModelIndex& c, const QModelIndex& p) { FocusChanged(hwnd, c, p); });
  // A click on a header names the column in iSubItem and no item. It does not arise with
  // LVS_NOSORTHEADER, which makes the sections unclickable.
  QObject::connect(s->report->header(), &QHeaderView::sectionClicked, [hwnd](int section) {
    WindowPtr c = Find(hwnd);
    if (!c || c->destroyed) return;
    NMLISTVIEW nm{};
    nm.iItem = -1;
    nm.iSubItem = section;
    NotifyParent(c, &nm.hdr, LVN_COLUMNCLICK);
  });
  QFrame* frame = s->frame;
  // Must come before ApplyListStyle, which finds the state through the window.
  w->control = std::move(state);
  ApplyListStyle(w);
  return frame;
}

// Both viewports are named, as either view can be the one that shows.
std::vector<QWidget*> ListInputs(const WindowPtr& w) {
  auto* s = w->State<ListState>();
  if (!s) return {w->widget.data()};
  return {s->report->viewport(), s->icons->viewport()};
}

// max counts the terminator: "report" into room for 4 gives "rep". A null buffer or one without
// room is left alone.
void CopyText(const QString& text, LPWSTR out, int max) {
  if (!out || max <= 0) return;
  const std::wstring t = FromQString(text);
  const size_t n = std::min(t.size(), static_cast<size_t>(max - 1));
  t.copy(out, n);
  out[n] = 0;
}

// Changes the state bits named in mask and sends each to where it is kept: selection and focus to
// the selection model, whose signals notify the parent, and the rest into the row. The row must
// exist.
void SetState(ListState& s, int row, UINT state, UINT mask) {
  Row& r = s.model->rows[static_cast<size_t>(row)];
  const UINT kept = mask & ~(LVIS_SELECTED | LVIS_FOCUSED);
  // Bits outside the mask survive. State 0x1004 with mask 0xF000 and new state 0x2000 becomes
  // 0x2004.
  r.state = (r.state & ~kept) | (state & kept);
  if (mask & LVIS_SELECTED) {
    // A single-selection list has one selected row: selecting one deselects the other.
    QItemSelectionModel::SelectionFlags how = QItemSelectionModel::Deselect;
    if (state & LVIS_SELECTED) how = s.singleSelection ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select;
    // The Rows flag widens the index in column 0 to the full row, without which isRowSelected
    // would not count it in a list of several columns.
    s.selection->select(s.Index(row), how | QItemSelectionModel::Rows);
  }
  if (mask & LVIS_FOCUSED) {
    // NoUpdate moves the focus and leaves the selection alone. Taking the focus from a row that
    // does not have it changes nothing.
    if (state & LVIS_FOCUSED)
      s.selection->setCurrentIndex(s.Index(row), QItemSelectionModel::NoUpdate);
    else if (s.selection->currentIndex().row() == row)
      s.selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  // Just the bits held in the row need announcing; the selection model tells the views of its own
  // changes.
  if (kept) s.model->RowChanged(row);
}

// Expects a sub-item of 1 or more. Setting sub-item 3 in a row without any grows the list to
// three, with no image for 1 and 2.
void SetSubItemImage(Row& r, int subItem, int image) {
  const size_t at = static_cast<size_t>(subItem - 1);
  if (r.subImages.size() <= at) r.subImages.resize(at + 1, I_IMAGENONE);
  r.subImages[at] = image;
}

int SubItemImageOf(const Row& r, int subItem) {
  const size_t at = static_cast<size_t>(subItem - 1);
  return at < r.subImages.size() ? r.subImages[at] : I_IMAGENONE;
}

// LVM_FINDITEMW: by item data, or by the text of column 0 (whole or its
// start), from the item after start; LVFI_WRAP goes on from the top.
int FindItem(const ListState& s, int start, const LVFINDINFOW* find) {
  // Without one of these flags there is nothing to compare. LVFI_PARAM wins over the text flags
  // when both are given.
  if (!find || !(find->flags & (LVFI_PARAM | LVFI_STRING | LVFI_PARTIAL))) return -1;
  const QString text = (find->flags & (LVFI_STRING | LVFI_PARTIAL)) && find->psz ? ToQString(find->psz) : QString();
  auto matches = [&](int i) {
    const Row& r = s.model->rows[static_cast<size_t>(i)];
    if (find->flags & LVFI_PARAM) return r.param == find->lParam;
    const QString own = r.texts.empty() ? QString() : r.texts[0];
    if (find->flags & LVFI_PARTIAL) return own.startsWith(text, Qt::CaseInsensitive);
    return own.compare(text, Qt::CaseInsensitive) == 0;
  };
  // Start itself is skipped, and -1 searches from the top.
  const int first = std::max(start + 1, 0);
  for (int i = first; i < s.Count(); ++i)
    if (matches(i)) return i;
  // The second pass covers what the first left out, start included: of five items with start 2 it
  // looks at 3, 4, then 0, 1, 2. The minimum keeps a start beyond the end inside the list.
  if (find->flags & LVFI_WRAP)
    for (int i = 0; i < std::min(first, s.Count()); ++i)
      if (matches(i)) return i;
  return -1;
}

// LVS_EX_GRIDLINES: a line under every row and beside every cell.
void ApplyGridLines(ListState& s) {
  // The rule for selected items names the palette's highlight colours, so a selected row keeps
  // them once the style sheet draws the items. An empty sheet goes back to the plain look.
  s.report->setStyleSheet((s.extended & LVS_EX_GRIDLINES)
                              ? QStringLiteral("QTreeView::item { border-right: 1px solid #d4d4d4; "
                                               "border-bottom: 1px solid #d4d4d4; } "
                                               "QTreeView::item:selected { background: palette(highlight); "
                                               "color: palette(highlighted-text); }")
                              : QString());
}

// Copies the fields named in the mask into a row that the callers have checked. Image, data and
// state of the item itself apply for sub-item 0, while a sub-item takes a text and an image.
void SetItem(ListState& s, int row, const LVITEMW& item) {
  Row& r = s.model->rows[static_cast<size_t>(row)];
  if (item.mask & LVIF_TEXT) {
    const size_t sub = static_cast<size_t>(std::max(item.iSubItem, 0));
    // A row with one text that gets sub-item 3 grows to four, with 1 and 2 empty.
    if (r.texts.size() <= sub) r.texts.resize(sub + 1);
    r.texts[sub] = ToQString(item.pszText ? item.pszText : L"");
  }
  if (item.iSubItem > 0 && (item.mask & LVIF_IMAGE)) SetSubItemImage(r, item.iSubItem, item.iImage);
  if (item.iSubItem == 0) {
    if (item.mask & LVIF_IMAGE) r.image = item.iImage;
    if (item.mask & LVIF_PARAM) r.param = item.lParam;
  }
  // The state comes last: setting it can notify the parent, which should find the other fields in
  // place and may itself change the rows. The reference r is not used after that.
  s.model->RowChanged(row);
  if ((item.mask & LVIF_STATE) && item.iSubItem == 0) SetState(s, row, item.state, item.stateMask);
}

// Finds the place, inserts a row with its text, then fills in the rest and tells the parent.
// Returns the index the item got, which can differ from the one asked for, or -1 for a sub-item.
int Insert(const WindowPtr& w, ListState& s, const LVITEMW* item) {
  if (!item || item->iSubItem != 0) return -1;
  // An index past the end appends: 1000 in a list of three gives 3. Programs use this to add
  // without counting.
  int at = std::clamp(item->iItem, 0, s.Count());
  const QString text = (item->mask & LVIF_TEXT) && item->pszText ? ToQString(item->pszText) : QString();
  // A sorted list ignores the index asked for. LVS_SORTASCENDING wins if both styles are set.
  if (w->style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
    const bool up = w->style & LVS_SORTASCENDING;
    at = 0;
    while (at < s.Count()) {
      const auto& t = s.model->rows[static_cast<size_t>(at)].texts;
      const int c = QString::compare(t.empty() ? QString() : t[0], text, Qt::CaseInsensitive);
      // Stops at the first text beyond the new one, so equal texts keep their order of insertion:
      // "b" into a, B, c ascending goes to 2.
      if (up ? c > 0 : c < 0) break;
      ++at;
    }
  }
  Row row;
  row.texts.push_back(text);
  s.model->InsertRow(at, std::move(row));
  LVITEMW rest = *item;
  // The text is in the row already, so SetItem is left with the image, data and state.
  rest.mask &= ~LVIF_TEXT;
  SetItem(s, at, rest);
  NMLISTVIEW nm{};
  nm.iItem = at;
  NotifyParent(w, &nm.hdr, LVN_INSERTITEM);
  return at;
}

// Looks at the rows after start, so -1 begins at the top and a caller can pass the last result
// back to go through all matches. With both flags a row must be selected and focused; with
// neither, the next row is the answer.
int NextItem(const ListState& s, int start, UINT flags) {
  for (int i = std::max(start + 1, 0); i < s.Count(); ++i) {
    const UINT state = s.StateOf(i);
    if ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED)) continue;
    if ((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED)) continue;
    return i;
  }
  return -1;
}

// Fills in the caller's structure and returns the item, or -1. The output fields are reset first,
// so no old values remain when nothing is hit.
int HitTest(const WindowPtr& w, ListState& s, LVHITTESTINFO* info, bool subItem) {
  if (!info) return -1;
  info->iItem = -1;
  info->iSubItem = 0;
  const SIZE client = ClientSizeOf(*w);
  info->flags = 0;
  if (info->pt.x < 0) info->flags |= LVHT_TOLEFT;
  if (info->pt.x >= client.cx) info->flags |= LVHT_TORIGHT;
  if (info->pt.y < 0) info->flags |= LVHT_ABOVE;
  if (info->pt.y >= client.cy) info->flags |= LVHT_BELOW;
  // Outside the client area the flags say on which side, two of them at a corner, and the view is
  // not asked.
  if (info->flags) return -1;
  QAbstractItemView* v = s.Current();
  // indexAt takes positions in the viewport, which can lie apart from the client area's origin, as
  // under the report's header.
  const QPoint p = FromClient(*w, v->viewport(), QPoint(info->pt.x, info->pt.y));
  const QModelIndex index = v->indexAt(p);
  if (!index.isValid()) {
    info->flags = LVHT_NOWHERE;
    return -1;
  }
  info->iItem = index.row();
  if (subItem) info->iSubItem = index.column();
  const QRect r = v->visualRect(s.model->index(index.row(), 0));
  // Left of this edge counts as the image. A row starting at 0 with 16-pixel images has it at 20,
  // so x = 19 hits the icon and x = 20 the label.
  const int iconEdge = r.left() + v->iconSize().width() + 4;
  info->flags = (s.view != LVS_ICON && p.x() < iconEdge) ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
  // In the icon view the image stands above its label, so the height decides.
  if (s.view == LVS_ICON && p.y() < r.top() + v->iconSize().height() + 2) info->flags = LVHT_ONITEMICON;
  return index.row();
}

// Makes the data for the click notifications. A click on empty space has item -1 and no item data.
NMITEMACTIVATE Activation(const WindowPtr& w, ListState& s, LPARAM lParam) {
  NMITEMACTIVATE nm{};
  LVHITTESTINFO hit{{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, 0, -1, 0, 0};
  nm.iItem = HitTest(w, s, &hit, true);
  nm.iSubItem = hit.iSubItem;
  nm.ptAction = hit.pt;
  if (s.Valid(nm.iItem)) nm.lParam = s.model->rows[static_cast<size_t>(nm.iItem)].param;
  return nm;
}

// Needed after each change in the number of columns, since the header gives new sections a width
// of its own and the others may have moved.
void ApplyColumnWidths(ListState& s) {
  for (size_t i = 0; i < s.model->columns.size(); ++i)
    s.report->setColumnWidth(static_cast<int>(i), s.model->columns[i].width);
}

// ---- message handlers, one per message (or per group of alike messages) ----

LRESULT OnInsertColumn(ListState& s, int at, const LVCOLUMNW* c) {
  if (!c) return -1;
  Column col;
  if ((c->mask & LVCF_TEXT) && c->pszText) col.text = ToQString(c->pszText);
  if (c->mask & LVCF_WIDTH) col.width = c->cx;
  if (c->mask & LVCF_FMT) col.fmt = c->fmt;
  at = std::clamp(at, 0, static_cast<int>(s.model->columns.size()));
  s.model->InsertColumn(at, col);
  ApplyColumnWidths(s);
  return at;
}

LRESULT OnDeleteColumn(ListState& s, int column) {
  if (column < 0 || static_cast<size_t>(column) >= s.model->columns.size()) return FALSE;
  s.model->RemoveColumn(column);
  ApplyColumnWidths(s);
  return TRUE;
}

LRESULT OnGetColumn(ListState& s, int column, LVCOLUMNW* c) {
  if (!c || column < 0 || static_cast<size_t>(column) >= s.model->columns.size()) return FALSE;
  const Column& col = s.model->columns[static_cast<size_t>(column)];
  if (c->mask & LVCF_TEXT) CopyText(col.text, c->pszText, c->cchTextMax);
  // The view is asked rather than the column record, as the user may have dragged the header since
  // the width was set.
  if (c->mask & LVCF_WIDTH) c->cx = s.report->columnWidth(column);
  if (c->mask & LVCF_FMT) c->fmt = col.fmt;
  if (c->mask & LVCF_SUBITEM) c->iSubItem = column;
  return TRUE;
}

LRESULT OnSetColumn(ListState& s, int column, const LVCOLUMNW* c) {
  if (!c || column < 0 || static_cast<size_t>(column) >= s.model->columns.size()) return FALSE;
  Column& col = s.model->columns[static_cast<size_t>(column)];
  if ((c->mask & LVCF_TEXT) && c->pszText) col.text = ToQString(c->pszText);
  if (c->mask & LVCF_WIDTH) col.width = c->cx;
  if (c->mask & LVCF_FMT) col.fmt = c->fmt;
  emit s.model->headerDataChanged(Qt::Horizontal, column, column);
  ApplyColumnWidths(s);
  return TRUE;
}

LRESULT OnSetColumnWidth(ListState& s, int column, int cx) {
  // Column 0 is accepted even in a list without columns, as the views have one then too.
  if (column < 0 || static_cast<size_t>(column) >= std::max<size_t>(s.model->columns.size(), 1)) return FALSE;
  if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) {
    // The view measures the contents. The result is recorded so that the next ApplyColumnWidths
    // does not undo it.
    s.report->resizeColumnToContents(column);
    if (static_cast<size_t>(column) < s.model->columns.size())
      s.model->columns[static_cast<size_t>(column)].width = s.report->columnWidth(column);
  } else if (static_cast<size_t>(column) < s.model->columns.size()) {
    s.model->columns[static_cast<size_t>(column)].width = cx;
    ApplyColumnWidths(s);
  }
  return TRUE;
}

LRESULT OnGetColumnWidth(const ListState& s, int column) { return column >= 0 ? s.report->columnWidth(column) : 0; }

LRESULT OnSetItem(ListState& s, const LVITEMW* item) {
  if (!item || !s.Valid(item->iItem)) return FALSE;
  SetItem(s, item->iItem, *item);
  return TRUE;
}

LRESULT OnGetItem(const ListState& s, LVITEMW* item) {
  if (!item || !s.Valid(item->iItem)) return FALSE;
  const Row& r = s.model->rows[static_cast<size_t>(item->iItem)];
  if (item->mask & LVIF_TEXT) {
    const size_t sub = static_cast<size_t>(std::max(item->iSubItem, 0));
    CopyText(sub < r.texts.size() ? r.texts[sub] : QString(), item->pszText, item->cchTextMax);
  }
  if (item->mask & LVIF_IMAGE) item->iImage = item->iSubItem > 0 ? SubItemImageOf(r, item->iSubItem) : r.image;
  if (item->mask & LVIF_PARAM) item->lParam = r.param;
  // The caller gets just the state bits it asked for.
  if (item->mask & LVIF_STATE) item->state = s.StateOf(item->iItem) & item->stateMask;
  return TRUE;
}

// LVM_SETITEMTEXT promises just the sub-item and the text, so a new structure is filled with those
// two. The caller's mask and other fields may hold anything.
LRESULT OnSetItemText(ListState& s, int row, const LVITEMW* item) {
  if (!item || !s.Valid(row)) return FALSE;
  LVITEMW text{};
  text.mask = LVIF_TEXT;
  text.iSubItem = item->iSubItem;
  text.pszText = item->pszText;
  SetItem(s, row, text);
  return TRUE;
}

LRESULT OnGetItemText(const ListState& s, int row, LVITEMW* item) {
  if (!item || !s.Valid(row)) return 0;
  const Row& r = s.model->rows[static_cast<size_t>(row)];
  const size_t sub = static_cast<size_t>(std::max(item->iSubItem, 0));
  CopyText(sub < r.texts.size() ? r.texts[sub] : QString(), item->pszText, item->cchTextMax);
  // Counts what fitted, not the full text: "report" into room for 4 returns 3.
  return item->pszText ? static_cast<LRESULT>(wcslen(item->pszText)) : 0;
}

// The parent hears of it while the row still exists, with the item's data, so that it can free
// what belongs to it.
LRESULT OnDeleteItem(const WindowPtr& w, ListState& s, int row) {
  if (!s.Valid(row)) return FALSE;
  NMLISTVIEW nm{};
  nm.iItem = row;
  nm.lParam = s.model->rows[static_cast<size_t>(row)].param;
  NotifyParent(w, &nm.hdr, LVN_DELETEITEM);
  // The parent may have destroyed the window or removed rows while it was notified, so both are
  // checked again.
  if (!IsWindow(w->handle) || !s.Valid(row)) return FALSE;
  s.model->RemoveRow(row);
  return TRUE;
}

LRESULT OnDeleteAllItems(const WindowPtr& w, ListState& s) {
  NMLISTVIEW nm{};
  nm.iItem = -1;
  // A nonzero answer means the parent wants no notification for the single items.
  if (!NotifyParent(w, &nm.hdr, LVN_DELETEALLITEMS))
    for (int i = 0; i < s.Count(); ++i) {
      NMLISTVIEW one{};
      one.iItem = i;
      one.lParam = s.model->rows[static_cast<size_t>(i)].param;
      NotifyParent(w, &one.hdr, LVN_DELETEITEM);
    }
  if (!IsWindow(w->handle)) return FALSE;
  // Done while the rows exist, so the parent still gets the changes of selection and focus. The
  // model's reset would drop both without a signal.
  s.selection->clear();
  s.model->Clear();
  return TRUE;
}

LRESULT OnSetItemState(ListState& s, int row, const LVITEMW* item) {
  if (!item) return FALSE;
  if (row == -1) {
    // Every row at once cannot be the one selected row.
    if (s.singleSelection && (item->stateMask & item->state & LVIS_SELECTED)) return FALSE;
    // The count is read at every turn, because a notification can make the parent change the list.
    for (int i = 0; i < s.Count(); ++i) SetState(s, i, item->state, item->stateMask);
    return TRUE;
  }
  if (!s.Valid(row)) return FALSE;
  SetState(s, row, item->state, item->stateMask);
  return TRUE;
}

LRESULT OnGetItemState(const ListState& s, int row, UINT mask) { return s.Valid(row) ? (s.StateOf(row) & mask) : 0; }

LRESULT OnSetImageList(const WindowPtr& w, ListState& s, WPARAM which, HIMAGELIST list) {
  // Any kind other than normal and small goes to the state images.
  HIMAGELIST* slot = which == LVSIL_NORMAL ? &s.normal : which == LVSIL_SMALL ? &s.small : &s.stateImages;
  HIMAGELIST old = *slot;
  *slot = list;
  // Icon and grid sizes come from the image lists, so they are worked out anew.
  ApplyListStyle(w);
  return reinterpret_cast<LRESULT>(old);
}

LRESULT OnGetImageList(const ListState& s, WPARAM which) {
  return reinterpret_cast<LRESULT>(which == LVSIL_NORMAL ? s.normal : which == LVSIL_SMALL ? s.small : s.stateImages);
}

LRESULT OnArrange(ListState& s) {
  s.icons->doItemsLayout();
  return TRUE;
}

LRESULT OnEnsureVisible(ListState& s, int row) {
  if (!s.Valid(row)) return FALSE;
  s.Current()->scrollTo(s.Index(row));
  return TRUE;
}

LRESULT OnGetItemRect(const WindowPtr& w, ListState& s, int row, RECT* rect) {
  if (!rect || !s.Valid(row)) return FALSE;
  QAbstractItemView* v = s.Current();
  QRect r = v->visualRect(s.Index(row));
  // The rectangle of column 0 covers that cell alone. In the report the item reaches to the right
  // edge of the last column.
  if (s.view == LVS_REPORT) r.setRight(v->visualRect(s.model->index(row, s.model->columnCount({}) - 1)).right());
  // QRect::right() is the last pixel inside, while a RECT ends one past it; adding width and
  // height to the corner gives the right form.
  const QPoint tl = ToClient(*w, v->viewport(), r.topLeft());
  *rect = RECT{tl.x(), tl.y(), tl.x() + r.width(), tl.y() + r.height()};
  return TRUE;
}

// Row -1, for a point without an item, becomes 0.
LRESULT OnGetTopIndex(const ListState& s) { return std::max(s.Current()->indexAt(QPoint(2, 2)).row(), 0); }

LRESULT OnGetCountPerPage(const ListState& s) {
  // An empty list gives -1 here, so at least 1 avoids a division by zero or a negative count. A
  // height of 300 with rows of 17 makes 17 full rows.
  const int height = std::max(s.report->sizeHintForRow(0), 1);
  return s.report->viewport()->height() / height;
}

LRESULT OnUpdate(ListState& s, int row) {
  s.model->RowChanged(std::clamp(row, 0, std::max(s.Count() - 1, 0)));
  return TRUE;
}

LRESULT OnSetExtendedStyle(ListState& s, WPARAM mask, LPARAM style) {
  const DWORD old = s.extended;
  // A mask of 0 means all bits. Otherwise the bits outside it stay: 0x21 with mask 4 and style 4
  // becomes 0x25.
  const DWORD changed = mask ? static_cast<DWORD>(mask) : 0xFFFFFFFFu;
  s.extended = (s.extended & ~changed) | (static_cast<DWORD>(style) & changed);
  if ((old ^ s.extended) & LVS_EX_GRIDLINES) ApplyGridLines(s);
  // Check boxes and sub-item images depend on these bits, so all rows are asked for again.
  s.model->AllChanged();
  return old;
}

LRESULT OnSetView(const WindowPtr& w, WPARAM view) {
  // The LV_VIEW_ numbers 0 to 3 equal the LVS_ type values for the same views, so they can go into
  // the style as they are. The tile view, 4, is refused.
  if (view > LV_VIEW_LIST) return -1;
  w->style = (w->style & ~LVS_TYPEMASK) | static_cast<DWORD>(view);
  ApplyListStyle(w);
  return 1;
}

// LVM_SETBKCOLOR, LVM_SETTEXTBKCOLOR, LVM_SETTEXTCOLOR.
LRESULT OnSetColor(ListState& s, UINT msg, COLORREF color) {
  // Both views are coloured, so the colours stay when the view style changes. The two background
  // messages set the same palette entry, and the later one holds.
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(s.report), static_cast<QAbstractItemView*>(s.icons)}) {
    QPalette p = v->palette();
    p.setColor(msg == LVM_SETTEXTCOLOR ? QPalette::Text : QPalette::Base, ToQColor(color));
    v->setPalette(p);
  }
  return TRUE;
}

LRESULT OnLButtonUp(const WindowPtr& w, ListState& s, WPARAM wParam, LPARAM lParam) {
  // The default goes first, so the selection is up to date when the parent handles NM_CLICK.
  const LRESULT r = DefWindowProcW(w->handle, WM_LBUTTONUP, wParam, lParam);
  NMITEMACTIVATE nm = Activation(w, s, lParam);
  NotifyParent(w, &nm.hdr, NM_CLICK);
  return r;
}

LRESULT OnLButtonDblClk(const WindowPtr& w, ListState& s, WPARAM wParam, LPARAM lParam) {
  DefWindowProcW(w->handle, WM_LBUTTONDBLCLK, wParam, lParam);
  NMITEMACTIVATE nm = Activation(w, s, lParam);
  NotifyParent(w, &nm.hdr, NM_DBLCLK);
  return 0;
}

// Unless NM_RCLICK is handled, the default makes WM_CONTEXTMENU.
LRESULT OnRButtonUp(const WindowPtr& w, ListState& s, WPARAM wParam, LPARAM lParam) {
  // Here the parent is asked first, since its answer decides whether the default runs. The handle
  // is copied beforehand for the test that the window still exists.
  NMITEMACTIVATE nm = Activation(w, s, lParam);
  const HWND hwnd = w->handle;
  if (!NotifyParent(w, &nm.hdr, NM_RCLICK) && IsWindow(hwnd)) return DefWindowProcW(hwnd, WM_RBUTTONUP, wParam, lParam);
  return 0;
}

LRESULT OnKeyDown(const WindowPtr& w, WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = w->handle;
  NMLVKEYDOWN kd{};
  kd.wVKey = static_cast<WORD>(wParam);
  NotifyParent(w, &kd.hdr, LVN_KEYDOWN);
  // Enter becomes NM_RETURN, after LVN_KEYDOWN, and does not reach the default. Other keys go on
  // to it if the window outlived the notification.
  if (wParam == VK_RETURN) {
    NMHDR nm{};
    NotifyParent(w, &nm, NM_RETURN);
    return 0;
  }
  return IsWindow(hwnd) ? DefWindowProcW(hwnd, WM_KEYDOWN, wParam, lParam) : 0;
}

// Casts each message's parameters for its handler. Windows without a ListState and messages not
// listed go to the default procedure.
LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hwnd);
  auto* s = w ? w->State<ListState>() : nullptr;
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  const int row = static_cast<int>(static_cast<INT_PTR>(wParam));  // the item or column most messages name
  switch (msg) {
    case LVM_INSERTCOLUMNW: return OnInsertColumn(*s, row, reinterpret_cast<const LVCOLUMNW*>(lParam));
    case LVM_DELETECOLUMN: return OnDeleteColumn(*s, row);
    case LVM_GETCOLUMNW: return OnGetColumn(*s, row, reinterpret_cast<LVCOLUMNW*>(lParam));
    case LVM_SETCOLUMNW: return OnSetColumn(*s, row, reinterpret_cast<const LVCOLUMNW*>(lParam));
    // GET_X_LPARAM reads the low word as signed, so the special widths -1 and -2 arrive intact.
    case LVM_SETCOLUMNWIDTH: return OnSetColumnWidth(*s, row, GET_X_LPARAM(lParam));
    case LVM_GETCOLUMNWIDTH: return OnGetColumnWidth(*s, row);
    case LVM_INSERTITEMW: return Insert(w, *s, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_SETITEMW: return OnSetItem(*s, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMW: return OnGetItem(*s, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMTEXTW: return OnSetItemText(*s, row, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMTEXTW: return OnGetItemText(*s, row, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_DELETEITEM: return OnDeleteItem(w, *s, row);
    case LVM_DELETEALLITEMS: return OnDeleteAllItems(w, *s);
    case LVM_GETITEMCOUNT: return s->Count();
    case LVM_GETNEXTITEM: return NextItem(*s, row, LOWORD(lParam));
    case LVM_FINDITEMW: return FindItem(*s, row, reinterpret_cast<const LVFINDINFOW*>(lParam));
    case LVM_SETITEMSTATE: return OnSetItemState(*s, row, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMSTATE: return OnGetItemState(*s, row, static_cast<UINT>(lParam));
    case LVM_GETSELECTEDCOUNT: return static_cast<LRESULT>(s->selection->selectedRows().size());
    case LVM_HITTEST: return HitTest(w, *s, reinterpret_cast<LVHITTESTINFO*>(lParam), false);
    case LVM_SUBITEMHITTEST: return HitTest(w, *s, reinterpret_cast<LVHITTESTINFO*>(lParam), true);
    case LVM_SETIMAGELIST: return OnSetImageList(w, *s, wParam, reinterpret_cast<HIMAGELIST>(lParam));
    case LVM_GETIMAGELIST: return OnGetImageList(*s, wParam);
    case LVM_ARRANGE: return OnArrange(*s);
    case LVM_ENSUREVISIBLE: return OnEnsureVisible(*s, row);
    case LVM_GETITEMRECT: return OnGetItemRect(w, *s, row, reinterpret_cast<RECT*>(lParam));
    case LVM_GETTOPINDEX: return OnGetTopIndex(*s);
    case LVM_GETCOUNTPERPAGE: return OnGetCountPerPage(*s);
    case LVM_UPDATE: return OnUpdate(*s, row);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: return OnSetExtendedStyle(*s, wParam, lParam);
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->extended;
    case LVM_SETVIEW: return OnSetView(w, wParam);
    case LVM_GETVIEW: return w->style & LVS_TYPEMASK;
    case LVM_SETBKCOLOR:
    case LVM_SETTEXTBKCOLOR:
    case LVM_SETTEXTCOLOR: return OnSetColor(*s, msg, static_cast<COLORREF>(lParam));
    // The header is part of the report widget and has no window handle to give.
    case LVM_GETHEADER: return 0;
    case WM_LBUTTONUP: return OnLButtonUp(w, *s, wParam, lParam);
    case WM_LBUTTONDBLCLK: return OnLButtonDblClk(w, *s, wParam, lParam);
    case WM_RBUTTONUP: return OnRButtonUp(w, *s, wParam, lParam);
    case WM_KEYDOWN: return OnKeyDown(w, wParam, lParam);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

// The same table as the other controls', with ApplyListStyle as the hook for style changes and
// none for the text.
const ControlOps& ListViewOps() {
  static const ControlOps ops{Create, ListProc, nullptr, ApplyListStyle, ListInputs};
  return ops;
}

}  // namespace qx::ui
