// Dialog resizing (CDialogResize<T>): T's resize map names the items that
// stretch or move with the dialog's size. DlgResize_Init remembers the
// layout as the template made it; WM_SIZE then moves and stretches the
// items by the change, and WM_GETMINMAXINFO keeps the dialog at least its
// first size when asked to.
#pragma once

#include <vector>

#include "atl/atlwin.h"
#include "ui/winuser.h"

#define DLSZ_SIZE_X 0x00000001
#define DLSZ_SIZE_Y 0x00000002
#define DLSZ_MOVE_X 0x00000004
#define DLSZ_MOVE_Y 0x00000008
#define DLSZ_REPAINT 0x00000010

#define BEGIN_DLGRESIZE_MAP(thisClass)                          \
  static const ATL::_AtlDlgResizeMap* GetDlgResizeMap() {       \
    static const ATL::_AtlDlgResizeMap theMap[] = {
#define DLGRESIZE_CONTROL(id, flags) {id, flags},
#define END_DLGRESIZE_MAP() \
  { -1, 0 }                 \
  }                         \
  ;                         \
  return theMap;            \
  }

namespace ATL {

struct _AtlDlgResizeMap {
  int m_nCtlID;
  DWORD m_dwResizeFlags;
};

template <class T>
class CDialogResize {
 public:
  BEGIN_MSG_MAP(CDialogResize)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
  END_MSG_MAP()

  // bAddGripper is accepted for the callers' sake; no grip is drawn.
  void DlgResize_Init(bool bAddGripper = true, bool bUseMinTrackSize = true, DWORD dwForceStyle = WS_CLIPCHILDREN) {
    (void)bAddGripper;
    HWND hDlg = static_cast<T*>(this)->m_hWnd;
    if (dwForceStyle) SetWindowLongW(hDlg, GWL_STYLE, GetWindowLongW(hDlg, GWL_STYLE) | dwForceStyle);
    RECT rcClient{};
    GetClientRect(hDlg, &rcClient);
    m_sizeDialog = {rcClient.right - rcClient.left, rcClient.bottom - rcClient.top};
    RECT rcWindow{};
    GetWindowRect(hDlg, &rcWindow);
    m_bUseMinTrackSize = bUseMinTrackSize;
    m_ptMinTrackSize = {rcWindow.right - rcWindow.left, rcWindow.bottom - rcWindow.top};
    m_items.clear();
    for (const _AtlDlgResizeMap* p = T::GetDlgResizeMap(); p && p->m_nCtlID != -1; ++p) {
      HWND hItem = GetDlgItem(hDlg, p->m_nCtlID);
      if (!hItem) continue;
      RECT rc{};
      GetWindowRect(hItem, &rc);
      MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
      m_items.push_back({p->m_nCtlID, p->m_dwResizeFlags, rc});
    }
    m_bInitialized = true;
  }

  LRESULT OnSize(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    bHandled = FALSE;
    if (!m_bInitialized || wParam == SIZE_MINIMIZED) return 0;
    HWND hDlg = static_cast<T*>(this)->m_hWnd;
    const int dx = static_cast<int>(LOWORD(lParam)) - m_sizeDialog.cx;
    const int dy = static_cast<int>(HIWORD(lParam)) - m_sizeDialog.cy;
    for (const Item& item : m_items) {
      HWND hItem = GetDlgItem(hDlg, item.id);
      if (!hItem) continue;
      RECT rc = item.rc;
      if (item.flags & DLSZ_SIZE_X) rc.right += dx;
      if (item.flags & DLSZ_SIZE_Y) rc.bottom += dy;
      if (item.flags & DLSZ_MOVE_X) {
        rc.left += dx;
        rc.right += dx;
      }
      if (item.flags & DLSZ_MOVE_Y) {
        rc.top += dy;
        rc.bottom += dy;
      }
      SetWindowPos(hItem, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
  }

  LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    if (!m_bInitialized || !m_bUseMinTrackSize) {
      bHandled = FALSE;
      return 0;
    }
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    info->ptMinTrackSize = m_ptMinTrackSize;
    return 0;
  }

 private:
  struct Item {
    int id;
    DWORD flags;
    RECT rc;
  };
  std::vector<Item> m_items;
  SIZE m_sizeDialog{0, 0};
  POINT m_ptMinTrackSize{0, 0};
  bool m_bUseMinTrackSize = true;
  bool m_bInitialized = false;
};

}  // namespace ATL
