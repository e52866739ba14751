// "ComboBox" and "ListBox": lists of strings with item data.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QStyleFactory>

#include "controls.h"

namespace qx::ui {
namespace {

// Role under which both controls keep an item's data. An item that was given none reads back as 0,
// because an invalid QVariant converts to 0.
constexpr int kDataRole = Qt::UserRole;

// Serves the messages that carry no buffer size, so the caller must have room for the text and its
// terminator, as told by the matching length message. "abc" writes four characters and returns 3.
// A null buffer gets just the length.
LRESULT CopyText(const QString& text, LPARAM buffer) {
  auto* out = reinterpret_cast<LPWSTR>(buffer);
  const std::wstring t = FromQString(text);
  if (!out) return static_cast<LRESULT>(t.size());
  t.copy(out, t.size());
  out[t.size()] = 0;
  return static_cast<LRESULT>(t.size());
}

// Where a sorted list puts a new string: before the first that is greater,
// without regard to case.
template <typename TextAt>
int SortedPosition(int count, const QString& text, TextAt textAt) {
  // The strict comparison puts an equal string after those already there: "b" into Apple, B, c
  // gives 2. With no greater string the new one goes to the end. The scan does not check that the
  // list is in order.
  for (int i = 0; i < count; ++i)
    if (QString::compare(textAt(i), text, Qt::CaseInsensitive) > 0) return i;
  return count;
}

// Searches from the item after start, wraps past the end and looks at start itself last. With five
// items and start 3 the order is 4, 0, 1, 2, 3. Both controls share it by passing a function that
// reads item i.
template <typename TextAt>
int FindString(int count, int start, const QString& text, bool exact, TextAt textAt) {
  if (count == 0) return -1;
  // A start of -1 or one outside the list begins at item 0. The last item as start gives first ==
  // count, which the modulo below turns into 0.
  const int first = (start < -1 || start >= count) ? 0 : start + 1;
  for (int n = 0; n < count; ++n) {
    const int i = (first + n) % count;
    const QString t = textAt(i);
    // Case is ignored both ways. "ab" finds "About" as a prefix, but not when an exact match is
    // asked for.
    if (exact ? QString::compare(t, text, Qt::CaseInsensitive) == 0 : t.startsWith(text, Qt::CaseInsensitive))
      return i;
  }
  return -1;
}

// ---- ComboBox ----

// The drop-down list is always a list under the field that shows as many
// rows as it is told: some styles would make it a menu over the field that
// grows to the screen's height.
class ListPopupStyle : public QProxyStyle {
 public:
  // QProxyStyle takes ownership of the style it is given, so it gets a new instance of the
  // application's style by name. Handing it QApplication::style() itself would give away the style
  // the rest of the program uses.
  ListPopupStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // 0 asks for a list popup in place of a menu-like one. That lets the row limit set in
    // showPopup decide the height.
    if (hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// A combo box whose dropped list is as tall as the height its window was
// placed with, less the field's, as Win32's: the rows beyond it scroll.
class ComboWidget : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Whole height the window was placed with, field and list together, in pixels. ApplyComboHeight
  // sets it; while it is 0 the list opens with one row.
  int placedHeight = 0;

  // How many rows the dropped list shows.
  int VisibleRows() const {
    // sizeHintForRow gives -1 for an empty list, so the font's height steps in as the row height.
    const int row = std::max(view()->sizeHintForRow(0), fontMetrics().height());
    const int frame = 2 * view()->frameWidth() + 2;
    // Placed at 200 with a field of 24, a frame of 4 and rows of 16, the list shows (200 - 24 - 4)
    // / 16 = 10 rows. A placed height no larger than the field makes the quotient zero or
    // negative, and the result is then 1.
    return std::max(1, (placedHeight - height() - frame) / std::max(row, 1));
  }
  void showPopup() override {
    // Worked out at each opening, since the font, the items and the placed height can change in
    // between. It must come before the base call, which sizes the popup by this limit.
    setMaxVisibleItems(VisibleRows());
    QComboBox::showPopup();
  }
};

// Hung on the window as its control state. The message handlers reach the widget through it.
struct ComboState : ControlState {
  ComboWidget* combo = nullptr;
  bool created = false;
};

// Builds the widget, wires the user's actions to parent notifications and hands the state to the
// window. The state is stored last, so until then ComboProc treats the window as one without a
// combo box.
QWidget* CreateCombo(const WindowPtr& w, QWidget* parent) {
  auto state = std::make_unique<ComboState>();
  auto* combo = new ComboWidget(parent);
  static auto* listPopup = new ListPopupStyle;  // kept for the life of the process, as the widgets may be
  combo->setStyle(listPopup);
  // The low two bits are a number, not flags: CBS_SIMPLE is 1, CBS_DROPDOWN 2 and CBS_DROPDOWNLIST
  // 3. Testing them one bit at a time would take 3 for an editable box.
  const DWORD type = w->style & 3;
  combo->setEditable(type == CBS_DROPDOWN || type == CBS_SIMPLE);
  // Otherwise Enter in the edit field would add the typed text as an item the program did not put
  // there.
  combo->setInsertPolicy(QComboBox::NoInsert);
  // The template's height is the dropped list's; the field keeps its own.
  combo->setMaximumHeight(combo->sizeHint().height());
  const HWND hwnd = w->handle;
  // The activated signal comes from the user's choice, not from setCurrentIndex. So CB_SETCURSEL
  // and CB_SELECTSTRING notify nobody, and no counter like the list box's is needed. The handle is
  // looked up anew at each signal, because the window may be gone by then.
  QObject::connect(combo, &QComboBox::activated, [hwnd] {
    if (WindowPtr c = Find(hwnd); c && !c->destroyed) {
      NotifyParentCommand(c, CBN_SELENDOK);
      NotifyParentCommand(c, CBN_SELCHANGE);
    }
  });
  // There is an edit field only after setEditable(true), so this has to follow that call.
  // textEdited reports typing but not setEditText, which keeps WM_SETTEXT from sending edit
  // notifications.
  if (combo->lineEdit())
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, [hwnd] {
      if (WindowPtr c = Find(hwnd); c && !c->destroyed) {
        NotifyParentCommand(c, CBN_EDITUPDATE);
        NotifyParentCommand(c, CBN_EDITCHANGE);
      }
    });
  state->combo = combo;
  w->control = std::move(state);
  return combo;
}

// Just records the height; it takes effect when the list next opens.
void ApplyComboHeight(const WindowPtr& w, int height) {
  if (auto* s = w->State<ComboState>()) s->combo->placedHeight = height;
}

// Brings the window's text into the edit field. A box that is not editable shows its items alone,
// so the text is left out there.
void ApplyComboText(const WindowPtr& w) {
  auto* s = w->State<ComboState>();
  if (s && s->combo->isEditable()) s->combo->setEditText(ToQString(w->text));
}

// ---- combo box message handlers, one per message (or per group of alike messages) ----

QString ComboTextAt(const QComboBox* c, int i) { return c->itemText(i); }

// Also turns away -1, which several messages use for "no item".
bool ComboValid(const QComboBox* c, int index) { return index >= 0 && index < c->count(); }

// CB_ADDSTRING and CB_INSERTSTRING.
LRESULT OnComboAddString(const WindowPtr& w, QComboBox* c, UINT msg, int index, LPCWSTR string) {
  const int count = c->count();
  const QString text = ToQString(string);
  int at = msg == CB_INSERTSTRING ? index : count;
  // Sorting applies to CB_ADDSTRING alone: CB_INSERTSTRING puts the string where it is told, even
  // in a sorted box.
  if (msg == CB_ADDSTRING && (w->style & CBS_SORT))
    at = SortedPosition(count, text, [c](int i) { return ComboTextAt(c, i); });
  // An index outside 0..count appends. With three items, both -1 and 7 give 3.
  if (at < 0 || at > count) at = count;
  c->insertItem(at, text);
  return at;
}

// Returns how many items are left, not the index removed.
LRESULT OnComboDeleteString(QComboBox* c, int index) {
  if (!ComboValid(c, index)) return CB_ERR;
  c->removeItem(index);
  return c->count();
}

LRESULT OnComboResetContent(QComboBox* c) {
  c->clear();
  return 0;
}

// An index out of range clears the selection and returns CB_ERR. That includes -1, the usual way
// to clear it, so CB_ERR here does not mean that nothing happened.
LRESULT OnComboSetCurSel(QComboBox* c, int index) {
  const bool valid = ComboValid(c, index);
  c->setCurrentIndex(valid ? index : -1);
  return valid ? index : CB_ERR;
}

LRESULT OnComboGetLbText(const QComboBox* c, int index, LPARAM buffer) {
  return ComboValid(c, index) ? CopyText(c->itemText(index), buffer) : CB_ERR;
}

// Measures the converted text, so the result is the length CopyText returns, without the
// terminator.
LRESULT OnComboGetLbTextLen(const QComboBox* c, int index) {
  return ComboValid(c, index) ? static_cast<LRESULT>(FromQString(c->itemText(index)).size()) : CB_ERR;
}

// Callers often keep a pointer here. A 64-bit integer holds it whole.
LRESULT OnComboSetItemData(QComboBox* c, int index, LPARAM data) {
  if (!ComboValid(c, index)) return CB_ERR;
  c->setItemData(index, QVariant::fromValue(static_cast<qlonglong>(data)), kDataRole);
  return TRUE;
}

// CB_ERR is -1, so stored data of -1 cannot be told from a bad index by the result alone.
LRESULT OnComboGetItemData(const QComboBox* c, int index) {
  return ComboValid(c, index) ? static_cast<LRESULT>(c->itemData(index, kDataRole).toLongLong()) : CB_ERR;
}

// CB_FINDSTRING, CB_FINDSTRINGEXACT and CB_SELECTSTRING.
LRESULT OnComboFindString(QComboBox* c, UINT msg, int start, LPCWSTR string) {
  const int found = FindString(c->count(), start, ToQString(string), msg == CB_FINDSTRINGEXACT,
                               [c](int i) { return ComboTextAt(c, i); });
  // CB_SELECTSTRING searches by prefix as CB_FINDSTRING does. When nothing matches, the selection
  // stays as it was.
  if (msg == CB_SELECTSTRING && found >= 0) c->setCurrentIndex(found);
  return found >= 0 ? found : CB_ERR;
}

LRESULT OnComboLimitText(QComboBox* c, WPARAM limit) {
  // A limit of 0 asks for the largest length, here 32767 characters, which is also QLineEdit's
  // default. A box without an edit field has nothing to limit.
  if (c->lineEdit()) c->lineEdit()->setMaxLength(limit ? static_cast<int>(limit) : 32767);
  return TRUE;
}

// showPopup is virtual, so this reaches ComboWidget's version and the row count is worked out as
// for a click.
LRESULT OnComboShowDropDown(QComboBox* c, bool show) {
  if (show)
    c->showPopup();
  else
    c->hidePopup();
  return TRUE;
}

LRESULT OnComboGetText(const QComboBox* c, WPARAM max, LPWSTR out) {
  // A box that is not editable has text only while an item is selected.
  const QString text = c->isEditable() ? c->currentText() : (c->currentIndex() >= 0 ? c->currentText() : "");
  return CopyTextOut(FromQString(text), max, reinterpret_cast<LPARAM>(out));
}

// An editable combo box takes the text into its edit field, as Win32's does.
LRESULT OnComboSetText(QComboBox* c, LPCWSTR text) {
  if (!c->isEditable()) return CB_ERR;
  c->setEditText(ToQString(text));
  return TRUE;
}

// WM_SETFOCUS and WM_KILLFOCUS.
LRESULT OnComboFocus(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The default runs first, so the parent hears of the focus change after it was processed. Its
  // result is kept, as the notification must not replace it.
  const LRESULT r = DefWindowProcW(w->handle, msg, wParam, lParam);
  NotifyParentCommand(w, msg == WM_SETFOCUS ? CBN_SETFOCUS : CBN_KILLFOCUS);
  return r;
}

// Unpacks each message's parameters for its handler. A window without a ComboState goes to the
// default procedure, as do messages not named here.
LRESULT CALLBACK ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hwnd);
  auto* s = w ? w->State<ComboState>() : nullptr;
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  QComboBox* c = s->combo;
  // Going through INT_PTR keeps the sign, so a wParam of -1 arrives as -1.
  const int index = static_cast<int>(static_cast<INT_PTR>(wParam));  // the item most messages name
  // Meaningful for the messages that pass a string; the others do not use it.
  const auto string = reinterpret_cast<LPCWSTR>(lParam);
  switch (msg) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: return OnComboAddString(w, c, msg, index, string);
    case CB_DELETESTRING: return OnComboDeleteString(c, index);
    case CB_RESETCONTENT: return OnComboResetContent(c);
    case CB_GETCOUNT: return c->count();
    case CB_GETCURSEL: return c->currentIndex();
    case CB_SETCURSEL: return OnComboSetCurSel(c, index);
    case CB_GETLBTEXT: return OnComboGetLbText(c, index, lParam);
    case CB_GETLBTEXTLEN: return OnComboGetLbTextLen(c, index);
    case CB_SETITEMDATA: return OnComboSetItemData(c, index, lParam);
    case CB_GETITEMDATA: return OnComboGetItemData(c, index);
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: return OnComboFindString(c, msg, index, string);
    case CB_LIMITTEXT: return OnComboLimitText(c, wParam);
    case CB_SHOWDROPDOWN: return OnComboShowDropDown(c, wParam != 0);
    case CB_GETDROPPEDSTATE: return c->view() && c->view()->isVisible();
    case WM_GETTEXT: return OnComboGetText(c, wParam, reinterpret_cast<LPWSTR>(lParam));
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(FromQString(c->currentText()).size());
    case WM_SETTEXT: return OnComboSetText(c, string);
    // Tells a dialog to leave characters and arrow keys to the control rather than use them to
    // move between controls.
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return OnComboFocus(w, msg, wParam, lParam);
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// ---- ListBox ----

struct ListBoxState : ControlState {
  QListWidget* list = nullptr;
  int quiet = 0;  // changes made by messages send no LBN_SELCHANGE
};

// Holds back LBN_SELCHANGE for the length of a scope. It counts because messages can nest: an
// inner guard takes the count from 2 to 1, and the outer message stays quiet. The state must
// outlive the guard.
struct Quiet {
  explicit Quiet(ListBoxState* s) : s_(s) { ++s_->quiet; }
  ~Quiet() { --s_->quiet; }
  ListBoxState* s_;
};

QWidget* CreateListBox(const WindowPtr& w, QWidget* parent) {
  auto state = std::make_unique<ListBoxState>();
  auto* list = new QListWidget(parent);
  // The first style that matches wins: LBS_NOSEL before the rest, and LBS_EXTENDEDSEL before
  // LBS_MULTIPLESEL when both are set.
  if (w->style & LBS_NOSEL)
    list->setSelectionMode(QAbstractItemView::NoSelection);
  else if (w->style & LBS_EXTENDEDSEL)
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  else if (w->style & LBS_MULTIPLESEL)
    list->setSelectionMode(QAbstractItemView::MultiSelection);
  else
    list->setSelectionMode(QAbstractItemView::SingleSelection);
  ApplyFrame(list, w->style, w->exStyle);
  const HWND hwnd = w->handle;
  // Moving the unique_ptr into the window later does not move the object, so this pointer stays
  // good for the handler below.
  ListBoxState* raw = state.get();
  QObject::connect(list, &QListWidget::itemSelectionChanged, [hwnd, raw] {
    WindowPtr c = Find(hwnd);
    // The window is looked up before raw is read, since the state belongs to the window. Unlike
    // selection by messages, the user's own is reported, and then just with LBS_NOTIFY.
    if (c && !c->destroyed && !raw->quiet && (c->style & LBS_NOTIFY)) NotifyParentCommand(c, LBN_SELCHANGE);
  });
  QObject::connect(list, &QListWidget::itemDoubleClicked, [hwnd] {
    WindowPtr c = Find(hwnd);
    if (c && !c->destroyed && (c->style & LBS_NOTIFY)) NotifyParentCommand(c, LBN_DBLCLK);
  });
  state->list = list;
  w->control = std::move(state);
  return list;
}

// The viewport inside the list widget is what receives the mouse, not the list widget itself.
std::vector<QWidget*> ListBoxInputs(const WindowPtr& w) {
  auto* s = w->State<ListBoxState>();
  return {s ? s->list->viewport() : w->widget.data()};
}

// ---- list box message handlers, one per message (or per group of alike messages) ----

QString ListBoxTextAt(const QListWidget* l, int i) { return l->item(i)->text(); }

bool ListBoxValid(const QListWidget* l, int index) { return index >= 0 && index < l->count(); }

// LB_ADDSTRING and LB_INSERTSTRING.
LRESULT OnListBoxAddString(const WindowPtr& w, QListWidget* l, UINT msg, int index, LPCWSTR string) {
  const int count = l->count();
  const QString text = ToQString(string);
  int at = msg == LB_INSERTSTRING ? index : count;
  if (msg == LB_ADDSTRING && (w->style & LBS_SORT))
    at = SortedPosition(count, text, [l](int i) { return ListBoxTextAt(l, i); });
  if (at < 0 || at > count) at = count;
  l->insertItem(at, text);
  return at;
}

LRESULT OnListBoxDeleteString(QListWidget* l, int index) {
  if (!ListBoxValid(l, index)) return LB_ERR;
  // takeItem hands the item over to the caller, so it would leak without the delete.
  delete l->takeItem(index);
  return l->count();
}

LRESULT OnListBoxResetContent(QListWidget* l) {
  l->clear();
  return 0;
}

// With single selection the answer is the selected row, because Qt's current row can exist without
// being selected. In the other modes it is the current row, the one with the focus.
LRESULT OnListBoxGetCurSel(const QListWidget* l) {
  if (l->selectionMode() != QAbstractItemView::SingleSelection) return l->currentRow();
  const auto selected = l->selectedItems();
  return selected.isEmpty() ? LB_ERR : l->row(selected.front());
}

LRESULT OnListBoxSetCurSel(QListWidget* l, int index) {
  // Any bad index clears the selection, but -1 is the proper way to ask for that and returns 0
  // rather than LB_ERR.
  if (!ListBoxValid(l, index)) {
    l->clearSelection();
    return index == -1 ? 0 : LB_ERR;
  }
  l->setCurrentRow(index);
  return index;
}

// Item -1 means every row. Item 7 in a list of three touches no row and returns LB_ERR.
LRESULT OnListBoxSetSel(QListWidget* l, bool select, int item) {
  const int count = l->count();
  for (int i = 0; i < count; ++i)
    if (item == -1 || i == item) l->item(i)->setSelected(select);
  return item < count ? 0 : LB_ERR;
}

LRESULT OnListBoxGetSel(const QListWidget* l, int index) {
  return ListBoxValid(l, index) ? (l->item(index)->isSelected() ? 1 : 0) : LB_ERR;
}

// Writes the selected rows in ascending order and stops at max. With rows 1, 3 and 4 selected and
// max 2 it writes 1 and 3 and returns 2; a null buffer gives 0.
LRESULT OnListBoxGetSelItems(const QListWidget* l, int max, int* out) {
  int n = 0;
  for (int i = 0; i < l->count() && n < max; ++i)
    if (l->item(i)->isSelected() && out) out[n++] = i;
  return n;
}

LRESULT OnListBoxGetText(const QListWidget* l, int index, LPARAM buffer) {
  return ListBoxValid(l, index) ? CopyText(l->item(index)->text(), buffer) : LB_ERR;
}

LRESULT OnListBoxGetTextLen(const QListWidget* l, int index) {
  return ListBoxValid(l, index) ? static_cast<LRESULT>(FromQString(l->item(index)->text()).size()) : LB_ERR;
}

LRESULT OnListBoxSetItemData(QListWidget* l, int index, LPARAM data) {
  if (!ListBoxValid(l, index)) return LB_ERR;
  l->item(index)->setData(kDataRole, QVariant::fromValue(static_cast<qlonglong>(data)));
  return TRUE;
}

LRESULT OnListBoxGetItemData(const QListWidget* l, int index) {
  return ListBoxValid(l, index) ? static_cast<LRESULT>(l->item(index)->data(kDataRole).toLongLong()) : LB_ERR;
}

// LB_FINDSTRING, LB_FINDSTRINGEXACT and LB_SELECTSTRING.
LRESULT OnListBoxFindString(QListWidget* l, UINT msg, int start, LPCWSTR string) {
  const int found = FindString(l->count(), start, ToQString(string), msg == LB_FINDSTRINGEXACT,
                               [l](int i) { return ListBoxTextAt(l, i); });
  if (msg == LB_SELECTSTRING && found >= 0) l->setCurrentRow(found);
  return found >= 0 ? found : LB_ERR;
}

LRESULT OnListBoxSetTopIndex(QListWidget* l, int index) {
  if (!ListBoxValid(l, index)) return LB_ERR;
  // Scrolls as far as the list allows, so a row near the end may stay below the top.
  l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
  return 0;
}

// WM_SETFOCUS and WM_KILLFOCUS.
LRESULT OnListBoxFocus(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  const LRESULT r = DefWindowProcW(w->handle, msg, wParam, lParam);
  if (w->style & LBS_NOTIFY) NotifyParentCommand(w, msg == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
  return r;
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hwnd);
  auto* s = w ? w->State<ListBoxState>() : nullptr;
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  QListWidget* l = s->list;
  const int index = static_cast<int>(static_cast<INT_PTR>(wParam));  // the item most messages name
  const auto string = reinterpret_cast<LPCWSTR>(lParam);
  // Lives until the message returns, so the selection changes a handler makes below go unreported.
  Quiet quiet(s);
  switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: return OnListBoxAddString(w, l, msg, index, string);
    case LB_DELETESTRING: return OnListBoxDeleteString(l, index);
    case LB_RESETCONTENT: return OnListBoxResetContent(l);
    case LB_GETCOUNT: return l->count();
    case LB_GETCURSEL: return OnListBoxGetCurSel(l);
    case LB_SETCURSEL: return OnListBoxSetCurSel(l, index);
    // LB_SETSEL has its parameters the other way round: wParam says select or not, lParam names
    // the item.
    case LB_SETSEL: return OnListBoxSetSel(l, wParam != 0, static_cast<int>(lParam));
    case LB_GETSEL: return OnListBoxGetSel(l, index);
    case LB_GETSELCOUNT: return static_cast<LRESULT>(l->selectedItems().size());
    // Here wParam is the room in the caller's array, not an item.
    case LB_GETSELITEMS: return OnListBoxGetSelItems(l, index, reinterpret_cast<int*>(lParam));
    case LB_GETTEXT: return OnListBoxGetText(l, index, lParam);
    case LB_GETTEXTLEN: return OnListBoxGetTextLen(l, index);
    case LB_SETITEMDATA: return OnListBoxSetItemData(l, index, lParam);
    case LB_GETITEMDATA: return OnListBoxGetItemData(l, index);
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING: return OnListBoxFindString(l, msg, index, string);
    // An empty list has no item at that point and gives row -1, which becomes 0.
    case LB_GETTOPINDEX: return std::max(l->indexAt(QPoint(1, 1)).row(), 0);
    case LB_SETTOPINDEX: return OnListBoxSetTopIndex(l, index);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return OnListBoxFocus(w, msg, wParam, lParam);
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

// One table, built on the first call and shared by all combo boxes. Its entries go by position,
// and null marks a hook the combo box does not supply.
const ControlOps& ComboBoxOps() {
  static const ControlOps ops{CreateCombo, ComboProc, ApplyComboText, nullptr, nullptr, ApplyComboHeight};
  return ops;
}

// Unlike the combo box it names its input widgets, and it has no hook for text.
const ControlOps& ListBoxOps() {
  static const ControlOps ops{CreateListBox, ListBoxProc, nullptr, nullptr, ListBoxInputs};
  return ops;
}

}  // namespace qx::ui
