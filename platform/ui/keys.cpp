#include "keys.h"

#include <QGuiApplication>

#include "ui/winuser.h"
#include "window.h"

namespace qx::ui {
namespace {

struct KeyPair {
  int qt;
  UINT vk;
};

const KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},         {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, VK_CLEAR},     {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},     {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},
    {Qt::Key_Pause, VK_PAUSE},     {Qt::Key_CapsLock, VK_CAPITAL}, {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},       {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},     {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Select, VK_SELECT},   {Qt::Key_Print, VK_SNAPSHOT},  {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},   {Qt::Key_Help, VK_HELP},       {Qt::Key_Meta, VK_LWIN},
    {Qt::Key_Menu, VK_APPS},       {Qt::Key_NumLock, VK_NUMLOCK}, {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},      {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Slash, VK_DIVIDE},
};

// GetKeyState's answers, kept by the window thread alone: true while down.
bool g_down[256];

}  // namespace

UINT VirtualKeyOf(const QKeyEvent& event) {
  const int key = event.key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    if (event.modifiers() & Qt::KeypadModifier) return VK_NUMPAD0 + static_cast<UINT>(key - Qt::Key_0);
    return static_cast<UINT>('0' + (key - Qt::Key_0));
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
  if (key == Qt::Key_Period && (event.modifiers() & Qt::KeypadModifier)) return VK_DECIMAL;
  for (const KeyPair& k : kKeys)
    if (k.qt == key) return k.vk;
  return 0;
}

int QtKeyOf(UINT vk) {
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + static_cast<int>(vk - 'A');
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + static_cast<int>(vk - '0');
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return Qt::Key_0 + static_cast<int>(vk - VK_NUMPAD0);
  if (vk >= VK_F1 && vk <= VK_F1 + 23) return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
  for (const KeyPair& k : kKeys)
    if (k.vk == vk) return k.qt;
  return 0;
}

bool IsKeyDownNow(UINT vk) {
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  switch (vk) {
    case VK_SHIFT: return m & Qt::ShiftModifier;
    case VK_CONTROL: return m & Qt::ControlModifier;
    case VK_MENU: return m & Qt::AltModifier;
    case VK_LBUTTON: return QGuiApplication::mouseButtons() & Qt::LeftButton;
    case VK_RBUTTON: return QGuiApplication::mouseButtons() & Qt::RightButton;
    case VK_MBUTTON: return QGuiApplication::mouseButtons() & Qt::MiddleButton;
    default: return false;
  }
}

BYTE ModifiersAfter(const QKeyEvent& event) {
  // The toolkit gives a modifier key's own event the modifiers after it.
  const Qt::KeyboardModifiers m = event.modifiers();
  return static_cast<BYTE>(((m & Qt::ShiftModifier) ? FSHIFT : 0) | ((m & Qt::ControlModifier) ? FCONTROL : 0) |
                           ((m & Qt::AltModifier) ? FALT : 0));
}

void NoteKey(UINT vk, bool down, BYTE modifiers) {
  g_down[VK_SHIFT] = modifiers & FSHIFT;
  g_down[VK_CONTROL] = modifiers & FCONTROL;
  g_down[VK_MENU] = modifiers & FALT;
  if (vk && vk < 256) g_down[vk] = down;  // a modifier's own press or release says it best
}

void NoteKeyEvent(const QKeyEvent& event) {
  NoteKey(VirtualKeyOf(event), event.type() == QEvent::KeyPress, ModifiersAfter(event));
}

void NoteMouseButtons(Qt::MouseButtons buttons) {
  g_down[VK_LBUTTON] = buttons & Qt::LeftButton;
  g_down[VK_RBUTTON] = buttons & Qt::RightButton;
  g_down[VK_MBUTTON] = buttons & Qt::MiddleButton;
}

}  // namespace qx::ui

extern "C" {

// As on Windows, the state as of the input message the thread handles, not
// the keyboard's now: Shift let go before F10 comes up is still down while
// the thread handles F10's press. Other threads get no input: nothing is down.
SHORT WINAPI GetKeyState(int nVirtKey) {
  if (!qx::ui::OnWindowThread() || nVirtKey < 0 || nVirtKey > 255) return 0;
  return qx::ui::g_down[nVirtKey] ? static_cast<SHORT>(0x8000) : 0;
}

// The keyboard as the toolkit knows it now, asked on the window thread only.
SHORT WINAPI GetAsyncKeyState(int vKey) {
  if (!qx::ui::OnWindowThread()) return 0;
  return qx::ui::IsKeyDownNow(static_cast<UINT>(vKey)) ? static_cast<SHORT>(0x8000) : 0;
}

}  // extern "C"
