// ATL's window wrapper and message maps, as far as our controls use them.
// A class's message map is its ProcessWindowMessage: each entry handles one
// message (or a command of one id and code) and says whether it did;
// CHAIN_MSG_MAP hands the message on to a base's map.
#pragma once

#include "ui/winuser.h"

namespace ATL {

class CWindow {
 public:
  explicit CWindow(HWND hWnd = nullptr) : m_hWnd(hWnd) {}
  operator HWND() const { return m_hWnd; }
  bool IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageW(m_hWnd, msg, wParam, lParam);
  }
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, msg, wParam, lParam);
  }
  BOOL ShowWindow(int nCmdShow) const { return ::ShowWindow(m_hWnd, nCmdShow); }
  BOOL DestroyWindow() {
    const BOOL ok = ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    return ok;
  }
  HWND m_hWnd;
};

}  // namespace ATL

// ---- message maps --------------------------------------------------------------------

#define BEGIN_MSG_MAP(theClass)                                                                        \
 public:                                                                                              \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,     \
                            DWORD dwMsgMapID = 0) {                                                    \
    BOOL bHandled = TRUE;                                                                              \
    (void)hWnd;                                                                                        \
    (void)bHandled;                                                                                    \
    switch (dwMsgMapID) {                                                                              \
      case 0:

#define ALT_MSG_MAP(msgMapID) \
  break;                      \
  case msgMapID:

#define MESSAGE_HANDLER(msg, func)                      \
  if (uMsg == (msg)) {                                  \
    bHandled = TRUE;                                    \
    lResult = func(uMsg, wParam, lParam, bHandled);     \
    if (bHandled) return TRUE;                          \
  }

#define COMMAND_HANDLER(id, code, func)                                                                    \
  if (uMsg == WM_COMMAND && (id) == LOWORD(wParam) && (code) == HIWORD(wParam)) {                          \
    bHandled = TRUE;                                                                                       \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);              \
    if (bHandled) return TRUE;                                                                             \
  }

#define COMMAND_ID_HANDLER(id, func)                                                                       \
  if (uMsg == WM_COMMAND && (id) == LOWORD(wParam)) {                                                      \
    bHandled = TRUE;                                                                                       \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);              \
    if (bHandled) return TRUE;                                                                             \
  }

#define COMMAND_RANGE_CODE_HANDLER(idFirst, idLast, code, func)                                            \
  if (uMsg == WM_COMMAND && LOWORD(wParam) >= (idFirst) && LOWORD(wParam) <= (idLast) &&                   \
      (code) == HIWORD(wParam)) {                                                                          \
    bHandled = TRUE;                                                                                       \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);              \
    if (bHandled) return TRUE;                                                                             \
  }

#define CHAIN_MSG_MAP(theChainClass)                                                         \
  if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;

#define END_MSG_MAP() \
  break;              \
  default: break;     \
  }                   \
  return FALSE;       \
  }
