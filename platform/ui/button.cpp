// "Button": push buttons, check boxes with two or three states, radio
// buttons with Win32's groups, and group boxes.
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "controls.h"
#include "gdi.h"

namespace qx::ui {
namespace {

// Puts Win32 buttons on Qt widgets: Create picks a widget from the style's type bits, and
// ButtonProc answers messages from the ButtonState that Create leaves in the window. A user click
// and BM_CLICK take the same path: Qt calls nextCheckState, then the clicked signal reaches
// Clicked, which clears the rest of an automatic radio group and notifies the parent. The dialog
// functions at the end hold no state and work through messages.
DWORD TypeOf(const Window& w) { return w.style & BS_TYPEMASK; }
bool IsCheck(DWORD t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }
bool IsRadio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool IsAuto(DWORD t) { return t == BS_AUTOCHECKBOX || t == BS_AUTO3STATE || t == BS_AUTORADIOBUTTON; }

// A check box whose click changes the state only when the style says so,
// in Win32's order (unchecked, checked, indeterminate).
class CheckBox : public QCheckBox {
 public:
  CheckBox(QWidget* parent, bool automatic) : QCheckBox(parent), automatic_(automatic) {}

 protected:
  // Qt calls this during a click, before it emits clicked. A manual box keeps its state here; the
  // parent can set one when BN_CLICKED arrives.
  void nextCheckState() override {
    if (!automatic_) return;
    if (!isTristate()) {
      setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
      return;
    }
    // Qt's own order is unchecked, partially checked, checked, hence the explicit steps. Three
    // clicks from unchecked give checked, indeterminate and unchecked again.
    switch (checkState()) {
      case Qt::Unchecked: setCheckState(Qt::Checked); break;
      case Qt::Checked: setCheckState(Qt::PartiallyChecked); break;
      default: setCheckState(Qt::Unchecked); break;
    }
  }

 private:
  bool automatic_;
};

// A radio button that Win32's group rules check, not the toolkit's.
class RadioButton : public QRadioButton {
 public:
  RadioButton(QWidget* parent, bool automatic) : QRadioButton(parent), automatic_(automatic) {
    // Qt's auto-exclusive mode would uncheck siblings without regard to WS_GROUP, and would refuse
    // to uncheck the checked button of a set, so BST_UNCHECKED would have no effect on it.
    setAutoExclusive(false);
  }

 protected:
  void nextCheckState() override {
    if (automatic_) setChecked(true);
  }

 private:
  bool automatic_;
};

// After Create exactly one of button and group is set, so code tests the pointer before use. Both
// are plain pointers that do not own the widget.
struct ButtonState : ControlState {
  QAbstractButton* button = nullptr;
  QGroupBox* group = nullptr;
  HANDLE image = nullptr;
};

// The automatic radio buttons of `w`'s group: from the sibling before it
// that starts a group (WS_GROUP) up to the next one that does.
std::vector<WindowPtr> RadioGroupOf(const WindowPtr& w) {
  std::vector<WindowPtr> group;
  WindowPtr parent = Find(w->parent);
  if (!parent) return group;
  const auto& s = parent->children;
  auto self = std::find(s.begin(), s.end(), w->handle);
  if (self == s.end()) return group;
  auto first = self;
  // With siblings A (WS_GROUP), B, C (WS_GROUP) and D, the walk from B stops at A, and from C it
  // stops at once. If no WS_GROUP is found, the group starts at the first child.
  while (first != s.begin()) {
    WindowPtr c = Find(*first);
    if (c && (c->style & WS_GROUP)) break;
    --first;
  }
  for (auto it = first; it != s.end(); ++it) {
    WindowPtr c = Find(*it);
    if (!c) continue;
    // The first entry may carry WS_GROUP itself, so it is exempt. The test precedes the kind
    // check, so a sibling that is no button can end the group too.
    if (it != first && (c->style & WS_GROUP)) break;
    if (c->cls->kind == Kind::Button && TypeOf(*c) == BS_AUTORADIOBUTTON) group.push_back(c);
  }
  return group;
}

void Clicked(HWND hwnd) {
  WindowPtr w = Find(hwnd);
  if (!w || w->destroyed) return;
  // nextCheckState has already checked the clicked button, so only the others are cleared, and the
  // parent is told last so that it finds the group settled. Setting a check state does not emit
  // clicked, so this cannot recurse.
  if (TypeOf(*w) == BS_AUTORADIOBUTTON)
    for (const WindowPtr& other : RadioGroupOf(w))
      if (other != w) SendMessageW(other->handle, BM_SETCHECK, BST_UNCHECKED, 0);
  NotifyParentCommand(w, BN_CLICKED);
}

QWidget* Create(const WindowPtr& w, QWidget* parent) {
  auto state = std::make_unique<ButtonState>();
  const DWORD type = TypeOf(*w);
  QWidget* widget;
  if (type == BS_GROUPBOX) {
    state->group = new QGroupBox(parent);
    // In Win32 a group box is a sibling of the controls it frames, not their parent, so mouse
    // events must pass through it to the widgets it overlaps.
    state->group->setAttribute(Qt::WA_TransparentForMouseEvents);
    state->group->setFocusPolicy(Qt::NoFocus);
    widget = state->group;
  } else if (IsCheck(type) && !(w->style & BS_PUSHLIKE)) {
    auto* box = new CheckBox(parent, IsAuto(type));
    box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
    state->button = box;
    widget = box;
  } else if (IsRadio(type) && !(w->style & BS_PUSHLIKE)) {
    state->button = new RadioButton(parent, IsAuto(type));
    widget = state->button;
  } else {
    auto* push = new QPushButton(parent);
    // Inside a QDialog an auto-default button becomes the default when it gains focus; here only
    // BS_DEFPUSHBUTTON decides.
    push->setAutoDefault(false);
    push->setDefault(type == BS_DEFPUSHBUTTON);
    if (IsCheck(type) || IsRadio(type)) push->setCheckable(true);
    state->button = push;
    widget = push;
  }
  if (state->button) {
    state->button->setFocusPolicy(Qt::TabFocus);
    const HWND hwnd = w->handle;
    QObject::connect(state->button, &QAbstractButton::clicked, [hwnd] { Clicked(hwnd); });
  }
  w->control = std::move(state);
  return widget;
}

void ApplyButtonText(const WindowPtr& w) {
  auto* s = w->State<ButtonState>();
  if (!s) return;
  const QString text = ToQString(w->text);
  if (s->group) s->group->setTitle(WithoutMnemonics(text));
  if (s->button) s->button->setText(text);
}

void ApplyButtonStyle(const WindowPtr& w) {
  auto* s = w->State<ButtonState>();
  if (auto* push = s ? qobject_cast<QPushButton*>(s->button) : nullptr) push->setDefault(TypeOf(*w) == BS_DEFPUSHBUTTON);
}

UINT CheckOf(const ButtonState& s) {
  if (!s.button || !s.button->isCheckable()) return BST_UNCHECKED;
  // isChecked is also true for a partially checked box, so check boxes are asked for their
  // three-way state.
  if (auto* box = qobject_cast<QCheckBox*>(s.button)) {
    switch (box->checkState()) {
      case Qt::Checked: return BST_CHECKED;
      case Qt::PartiallyChecked: return BST_INDETERMINATE;
      default: return BST_UNCHECKED;
    }
  }
  return s.button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void SetCheck(ButtonState& s, UINT check) {
  if (!s.button || !s.button->isCheckable()) return;
  if (auto* box = qobject_cast<QCheckBox*>(s.button)) {
    // Qt makes a box tristate when it is set to PartiallyChecked. The isTristate test keeps a
    // two-state box as it is, and BST_INDETERMINATE unchecks it instead.
    box->setCheckState(check == BST_CHECKED         ? Qt::Checked
                       : check == BST_INDETERMINATE && box->isTristate() ? Qt::PartiallyChecked
                                                                          : Qt::Unchecked);
    return;
  }
  s.button->setChecked(check == BST_CHECKED);
}

// ---- message handlers, one per message ----

LRESULT OnSetCheck(ButtonState& s, UINT check) {
  SetCheck(s, check);
  return 0;
}

LRESULT OnGetState(const WindowPtr& w, const ButtonState& s) {
  // The check value fills the low two bits and the rest are separate flags: checked (1), pushed
  // (4) and focused (8) give 13.
  UINT state = CheckOf(s);
  if (s.button && s.button->isDown()) state |= BST_PUSHED;
  if (w->widget && w->widget->hasFocus()) state |= BST_FOCUS;
  return state;
}

LRESULT OnSetState(ButtonState& s, bool down) {
  if (s.button) s.button->setDown(down);
  return 0;
}

LRESULT OnClick(ButtonState& s) {
  if (s.button && s.button->isEnabled()) s.button->click();
  return 0;
}

LRESULT OnSetStyle(const WindowPtr& w, DWORD style) {
  // Only the low 16 bits are replaced, so the WS_ bits stay: 0x50010000 with a new style of 1
  // (BS_DEFPUSHBUTTON) becomes 0x50010001.
  w->style = (w->style & ~0xFFFFu) | (style & 0xFFFFu);
  ApplyButtonStyle(w);
  return 0;
}

LRESULT OnSetImage(ButtonState& s, WPARAM type, HANDLE image) {
  // The previous handle goes back to the caller, and neither image is deleted here.
  HANDLE old = s.image;
  s.image = image;
  if (s.button) {
    if (type == IMAGE_ICON)
      s.button->setIcon(IconOf(static_cast<HICON>(s.image)));
    else
      s.button->setIcon(QIcon(QPixmap::fromImage(ImageOf(static_cast<HBITMAP>(s.image)))));
  }
  return reinterpret_cast<LRESULT>(old);
}

LRESULT OnGetDlgCode(DWORD type) {
  if (type == BS_GROUPBOX) return DLGC_STATIC;
  if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
  if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
  if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
  return DLGC_BUTTON;
}

// WM_SETFOCUS and WM_KILLFOCUS.
LRESULT OnFocus(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (w->style & BS_NOTIFY) NotifyParentCommand(w, msg == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
  return DefWindowProcW(w->handle, msg, wParam, lParam);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindOwn(hwnd);
  auto* s = w ? w->State<ButtonState>() : nullptr;
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case BM_GETCHECK: return CheckOf(*s);
    case BM_SETCHECK: return OnSetCheck(*s, static_cast<UINT>(wParam));
    case BM_GETSTATE: return OnGetState(w, *s);
    case BM_SETSTATE: return OnSetState(*s, wParam != 0);
    case BM_CLICK: return OnClick(*s);
    case BM_SETSTYLE: return OnSetStyle(w, static_cast<DWORD>(wParam));
    case BM_SETIMAGE: return OnSetImage(*s, wParam, reinterpret_cast<HANDLE>(lParam));
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
    case WM_GETDLGCODE: return OnGetDlgCode(TypeOf(*w));
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return OnFocus(w, msg, wParam, lParam);
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

const ControlOps& ButtonOps() {
  static const ControlOps ops{Create, ButtonProc, ApplyButtonText, ApplyButtonStyle, nullptr};
  return ops;
}

}  // namespace qx::ui

using namespace qx::ui;

extern "C" {

BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND button = GetDlgItem(hDlg, nIDButton);
  if (!button) return FALSE;
  SendMessageW(button, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  HWND button = GetDlgItem(hDlg, nIDButton);
  // A missing control yields 0, which equals BST_UNCHECKED, so callers cannot tell the two apart.
  return button ? static_cast<UINT>(SendMessageW(button, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  // Both ends are included and ids without a control are skipped. Called with 10, 12 and 11, it
  // checks 11 and clears 10 and 12.
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
    if (HWND button = GetDlgItem(hDlg, id))
      SendMessageW(button, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

}  // extern "C"
