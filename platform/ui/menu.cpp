// Menus and menu bars, context menus with their own modal loop, and
// accelerator tables.
#include <QActionGroup>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <cstdio>

#include "gdi.h"
#include "kernel/utf.h"
#include "objects.h"
#include "rc_text.h"
#include "ui/uitest.h"
#include "window.h"

namespace qx::ui {
namespace {

struct MenuItem {
  UINT id = 0;
  std::wstring text;
  UINT type = 0;   // MFT_SEPARATOR, MFT_RADIOCHECK, MF_MENUBREAK, MF_MENUBARBREAK, MF_RIGHTJUSTIFY
  UINT state = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_DEFAULT
  HMENU sub = nullptr;
  ULONG_PTR data = 0;
};

class Menu : public UiObject {
 public:
  bool popup = false;
  std::vector<MenuItem> items;
};

class AcceleratorTable : public UiObject {
 public:
  std::vector<ACCEL> entries;
};

std::shared_ptr<Menu> MenuOf(HMENU h) { return ObjectAs<Menu>(h); }

// The item named by command (searching submenus too, as Windows does) or by position.
MenuItem* FindItem(HMENU h, UINT item, UINT flags, int depth = 0) {
  auto m = MenuOf(h);
  if (!m || depth > 16) return nullptr;
  if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
  for (MenuItem& i : m->items)
    if (!i.sub && !(i.type & MF_SEPARATOR) && i.id == item) return &i;
  for (MenuItem& i : m->items)
    if (i.sub)
      if (MenuItem* found = FindItem(i.sub, item, flags, depth + 1)) return found;
  return nullptr;
}

bool Disabled(const MenuItem& i) { return i.state & (MF_GRAYED | MF_DISABLED); }

// The popup under `menu` that holds command `id` as an item of its own, and
// the popup's position in its parent.
bool FindPopupOf(HMENU menu, UINT id, HMENU* popup, int* index, int depth = 0) {
  auto m = MenuOf(menu);
  if (!m || depth > 16) return false;
  for (size_t n = 0; n < m->items.size(); ++n) {
    const MenuItem& i = m->items[n];
    if (!i.sub) continue;
    if (auto sub = MenuOf(i.sub))
      for (const MenuItem& s : sub->items)
        if (!s.sub && !(s.type & MF_SEPARATOR) && s.id == id) {
          *popup = i.sub;
          *index = static_cast<int>(n);
          return true;
        }
    if (FindPopupOf(i.sub, id, popup, index, depth + 1)) return true;
  }
  return false;
}

HMENU BuildMenu(const std::vector<MenuTemplateItem>& items, bool popup) {
  auto m = std::make_shared<Menu>();
  m->popup = popup;
  for (const MenuTemplateItem& t : items) {
    MenuItem i;
    i.text = t.text;
    i.id = t.id;
    i.type = t.flags & (MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_RIGHTJUSTIFY);
    i.state = t.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    if (t.flags & MF_POPUP) i.sub = BuildMenu(t.children, true);
    m->items.push_back(std::move(i));
  }
  return static_cast<HMENU>(AddObject(m));
}

// ---- toolkit menus ----

UINT g_chosen = 0;  // the command chosen in the popup being tracked
QXUI_POPUP_HOOK g_popupHook = nullptr;
void* g_popupHookContext = nullptr;

void Fill(QMenu* qmenu, HMENU hmenu, HWND owner, bool tracking);

void Chosen(HWND owner, UINT id, bool tracking) {
  if (tracking) {
    g_chosen = id;
    return;
  }
  PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

// A popup asks its owner to prepare it (WM_INITMENUPOPUP) every time it opens.
void PrepareOnShow(QMenu* qmenu, HMENU hmenu, HWND owner, int index, bool tracking) {
  QObject::connect(qmenu, &QMenu::aboutToShow, [qmenu, hmenu, owner, index, tracking] {
    if (!IsMenu(hmenu)) return;
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hmenu), MAKELPARAM(index, FALSE));
    Fill(qmenu, hmenu, owner, tracking);
  });
}

void Fill(QMenu* qmenu, HMENU hmenu, HWND owner, bool tracking) {
  qmenu->clear();
  auto m = MenuOf(hmenu);
  if (!m) return;
  for (size_t n = 0; n < m->items.size(); ++n) {
    const MenuItem& i = m->items[n];
    if (i.type & MF_SEPARATOR) {
      qmenu->addSeparator();
      continue;
    }
    const QString text = ToQString(i.text);
    if (i.sub) {
      QMenu* sub = qmenu->addMenu(text);
      sub->setEnabled(!Disabled(i));
      PrepareOnShow(sub, i.sub, owner, static_cast<int>(n), tracking);
      continue;
    }
    QAction* a = qmenu->addAction(text);
    a->setEnabled(!Disabled(i));
    if ((i.state & MF_CHECKED) || (i.type & MFT_RADIOCHECK)) {
      a->setCheckable(true);
      a->setChecked(i.state & MF_CHECKED);
      if (i.type & MFT_RADIOCHECK) (new QActionGroup(qmenu))->addAction(a);
    }
    if (i.state & MF_DEFAULT) qmenu->setDefaultAction(a);
    const UINT id = i.id;
    QObject::connect(a, &QAction::triggered, [owner, id, tracking] { Chosen(owner, id, tracking); });
  }
}

void FillBar(QMenuBar* bar, HMENU hmenu, HWND owner) {
  bar->clear();
  auto m = MenuOf(hmenu);
  if (!m) return;
  for (size_t n = 0; n < m->items.size(); ++n) {
    const MenuItem& i = m->items[n];
    if (i.type & MF_SEPARATOR) continue;
    const QString text = ToQString(i.text);
    if (i.sub) {
      QMenu* sub = bar->addMenu(text);
      sub->setEnabled(!Disabled(i));
      PrepareOnShow(sub, i.sub, owner, static_cast<int>(n), false);
      QObject::connect(sub, &QMenu::aboutToShow, [owner, hmenu] {
        SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(hmenu), 0);
      });
    } else {
      QAction* a = bar->addAction(text);
      a->setEnabled(!Disabled(i));
      const UINT id = i.id;
      QObject::connect(a, &QAction::triggered, [owner, id] { Chosen(owner, id, false); });
    }
  }
}

bool PopupClosed(void* context) { return !static_cast<QPointer<QMenu>*>(context)->data() ||
                                         !(*static_cast<QPointer<QMenu>*>(context))->isVisible(); }

}  // namespace

void SetWindowMenuBar(const WindowPtr& w, HMENU menu) {
  if (!w->widget || !w->widget->isWindow()) return;
  if (!menu) {
    DestroyWindowMenuBar(*w);
    return;
  }
  if (!w->menuBar) {
    w->menuBar = new QMenuBar(w->widget);
    w->menuBar->setNativeMenuBar(false);
    if (QLayout* layout = w->widget->layout()) layout->setMenuBar(w->menuBar);
  }
  FillBar(w->menuBar, menu, w->handle);
}

void DestroyWindowMenuBar(Window& w) {
  if (!w.menuBar) return;
  if (w.widget && w.widget->layout()) w.widget->layout()->setMenuBar(nullptr);
  w.menuBar->deleteLater();
  w.menuBar = nullptr;
}

}  // namespace qx::ui

using namespace qx::ui;

extern "C" {

HMENU WINAPI CreateMenu(void) { return static_cast<HMENU>(AddObject(std::make_shared<Menu>())); }

HMENU WINAPI CreatePopupMenu(void) {
  auto m = std::make_shared<Menu>();
  m->popup = true;
  return static_cast<HMENU>(AddObject(m));
}

HMENU WINAPI LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName) {
  HRSRC info = FindResourceW(hInstance, lpMenuName, RT_MENU);
  if (!info) return nullptr;
  const auto* data = static_cast<const char*>(LockResource(LoadResource(hInstance, info)));
  std::vector<MenuTemplateItem> items;
  std::string error;
  if (!data || !ParseMenuTemplate(std::string_view(data, SizeofResource(hInstance, info)), &items, &error)) {
    std::fprintf(stderr, "menu resource: %s\n", error.c_str());
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return BuildMenu(items, false);
}

BOOL WINAPI DestroyMenu(HMENU hMenu) {
  auto m = MenuOf(hMenu);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  for (MenuItem& i : m->items)
    if (i.sub) DestroyMenu(i.sub);
  return RemoveObject(hMenu) ? TRUE : FALSE;
}

BOOL WINAPI IsMenu(HMENU hMenu) { return MenuOf(hMenu) ? TRUE : FALSE; }

BOOL WINAPI InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  auto m = MenuOf(hMenu);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  MenuItem i;
  i.type = uFlags & (MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_RIGHTJUSTIFY);
  i.state = uFlags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
  if (uFlags & MF_POPUP)
    i.sub = reinterpret_cast<HMENU>(uIDNewItem);
  else
    i.id = static_cast<UINT>(uIDNewItem);
  if (lpNewItem && !(uFlags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW))) i.text = lpNewItem;
  size_t at = m->items.size();
  if (uPosition != static_cast<UINT>(-1)) {
    if (uFlags & MF_BYPOSITION) {
      at = std::min<size_t>(uPosition, m->items.size());
    } else {
      for (size_t n = 0; n < m->items.size(); ++n)
        if (m->items[n].id == uPosition && !m->items[n].sub) at = n;
    }
  }
  m->items.insert(m->items.begin() + static_cast<long>(at), i);
  return TRUE;
}

BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  return InsertMenuW(hMenu, static_cast<UINT>(-1), uFlags | MF_BYPOSITION, uIDNewItem, lpNewItem);
}

BOOL WINAPI ModifyMenuW(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  MenuItem* i = FindItem(hMnu, uPosition, uFlags);
  if (!i) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  i->type = uFlags & (MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_RIGHTJUSTIFY);
  i->state = uFlags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
  if (uFlags & MF_POPUP) {
    i->sub = reinterpret_cast<HMENU>(uIDNewItem);
  } else {
    i->id = static_cast<UINT>(uIDNewItem);
    i->sub = nullptr;
  }
  i->text = lpNewItem && !(uFlags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) ? lpNewItem : L"";
  return TRUE;
}

BOOL WINAPI RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
  auto m = MenuOf(hMenu);
  if (!m) return FALSE;
  for (size_t n = 0; n < m->items.size(); ++n) {
    const MenuItem& i = m->items[n];
    if ((uFlags & MF_BYPOSITION) ? n == uPosition : (!i.sub && i.id == uPosition)) {
      m->items.erase(m->items.begin() + static_cast<long>(n));
      return TRUE;
    }
  }
  SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
  return FALSE;
}

BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
  MenuItem* i = (uFlags & MF_BYPOSITION) ? FindItem(hMenu, uPosition, uFlags) : nullptr;
  if (i && i->sub) DestroyMenu(i->sub);
  return RemoveMenu(hMenu, uPosition, uFlags);
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) {
  auto m = MenuOf(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return nullptr;
  return m->items[static_cast<size_t>(nPos)].sub;
}

int WINAPI GetMenuItemCount(HMENU hMenu) {
  auto m = MenuOf(hMenu);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  return static_cast<int>(m->items.size());
}

UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) {
  auto m = MenuOf(hMenu);
  if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return static_cast<UINT>(-1);
  const MenuItem& i = m->items[static_cast<size_t>(nPos)];
  if (i.sub) return static_cast<UINT>(-1);
  return (i.type & MF_SEPARATOR) ? 0 : i.id;
}

UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
  MenuItem* i = FindItem(hMenu, uId, uFlags);
  if (!i) return static_cast<UINT>(-1);
  UINT state = i->state | i->type;
  if (i->sub) state |= MF_POPUP | (static_cast<UINT>(GetMenuItemCount(i->sub)) << 8);
  return state;
}

int WINAPI GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags) {
  MenuItem* i = FindItem(hMenu, uIDItem, flags);
  if (!i) return 0;
  if (!lpString || cchMax <= 0) return static_cast<int>(i->text.size());
  const size_t n = std::min(i->text.size(), static_cast<size_t>(cchMax - 1));
  i->text.copy(lpString, n);
  lpString[n] = 0;
  return static_cast<int>(n);
}

BOOL WINAPI GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW lpmii) {
  MenuItem* i = FindItem(hmenu, item, fByPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!i || !lpmii) return FALSE;
  if (lpmii->fMask & (MIIM_FTYPE | MIIM_TYPE)) lpmii->fType = i->type;
  if (lpmii->fMask & MIIM_STATE) lpmii->fState = i->state;
  if (lpmii->fMask & MIIM_ID) lpmii->wID = i->id;
  if (lpmii->fMask & MIIM_SUBMENU) lpmii->hSubMenu = i->sub;
  if (lpmii->fMask & MIIM_DATA) lpmii->dwItemData = i->data;
  if (lpmii->fMask & (MIIM_STRING | MIIM_TYPE)) {
    if (lpmii->dwTypeData && lpmii->cch > 0) {
      const size_t n = std::min(i->text.size(), static_cast<size_t>(lpmii->cch - 1));
      i->text.copy(lpmii->dwTypeData, n);
      lpmii->dwTypeData[n] = 0;
    }
    lpmii->cch = static_cast<UINT>(i->text.size());
  }
  return TRUE;
}

BOOL WINAPI SetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPositon, const MENUITEMINFOW* lpmii) {
  MenuItem* i = FindItem(hmenu, item, fByPositon ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!i || !lpmii) return FALSE;
  if (lpmii->fMask & (MIIM_FTYPE | MIIM_TYPE)) i->type = lpmii->fType;
  if (lpmii->fMask & MIIM_STATE) i->state = lpmii->fState;
  if (lpmii->fMask & MIIM_ID) i->id = lpmii->wID;
  if (lpmii->fMask & MIIM_SUBMENU) i->sub = lpmii->hSubMenu;
  if (lpmii->fMask & MIIM_DATA) i->data = lpmii->dwItemData;
  if ((lpmii->fMask & (MIIM_STRING | MIIM_TYPE)) && lpmii->dwTypeData) i->text = lpmii->dwTypeData;
  return TRUE;
}

BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  MenuItem* i = FindItem(hMenu, uIDEnableItem, uEnable);
  if (!i) return static_cast<BOOL>(-1);
  const UINT old = i->state & (MF_GRAYED | MF_DISABLED);
  i->state = (i->state & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(old);
}

DWORD WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
  MenuItem* i = FindItem(hMenu, uIDCheckItem, uCheck);
  if (!i) return static_cast<DWORD>(-1);
  const DWORD old = i->state & MF_CHECKED;
  i->state = (i->state & ~MF_CHECKED) | (uCheck & MF_CHECKED);
  i->type &= ~MFT_RADIOCHECK;
  return old;
}

BOOL WINAPI CheckMenuRadioItem(HMENU hmenu, UINT first, UINT last, UINT check, UINT flags) {
  bool found = false;
  auto m = MenuOf(hmenu);
  if (!m) return FALSE;
  for (size_t n = 0; n < m->items.size(); ++n) {
    MenuItem& i = m->items[n];
    const UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(n) : i.id;
    if (key < first || key > last || i.sub) continue;
    found = true;
    if (key == check) {
      i.state |= MF_CHECKED;
      i.type |= MFT_RADIOCHECK;
    } else {
      i.state &= ~MF_CHECKED;
    }
  }
  return found ? TRUE : FALSE;
}

BOOL WINAPI SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos) {
  auto m = MenuOf(hMenu);
  if (!m) return FALSE;
  for (MenuItem& i : m->items) i.state &= ~MF_DEFAULT;
  if (uItem == static_cast<UINT>(-1)) return TRUE;
  MenuItem* i = FindItem(hMenu, uItem, fByPos ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!i) return FALSE;
  i->state |= MF_DEFAULT;
  return TRUE;
}

UINT WINAPI GetMenuDefaultItem(HMENU hMenu, UINT fByPos, UINT) {
  auto m = MenuOf(hMenu);
  if (!m) return static_cast<UINT>(-1);
  for (size_t n = 0; n < m->items.size(); ++n)
    if (m->items[n].state & MF_DEFAULT) return fByPos ? static_cast<UINT>(n) : m->items[n].id;
  return static_cast<UINT>(-1);
}

HMENU WINAPI GetMenu(HWND hWnd) {
  WindowPtr w = Find(hWnd);
  return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu) {
  WindowPtr w = FindOwn(hWnd);
  if (!w || (w->style & WS_CHILD)) return FALSE;
  w->menu = hMenu;
  SetWindowMenuBar(w, hMenu);
  SendSizeIfChanged(w);
  return TRUE;
}

BOOL WINAPI DrawMenuBar(HWND hWnd) {
  WindowPtr w = FindOwn(hWnd);
  if (!w || !w->menuBar) return FALSE;
  FillBar(w->menuBar, w->menu, hWnd);
  return TRUE;
}

HMENU WINAPI GetSystemMenu(HWND, BOOL) { return nullptr; }

BOOL WINAPI TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPVOID) {
  if (!MenuOf(hMenu) || !FindOwn(hwnd)) return FALSE;
  if (!(uFlags & TPM_NONOTIFY)) {
    SendMessageW(hwnd, WM_ENTERMENULOOP, TRUE, 0);
    SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), MAKELPARAM(0, FALSE));
  }
  UINT chosen = 0;
  if (g_popupHook) {
    chosen = g_popupHook(hMenu, hwnd, g_popupHookContext);
    if (MenuItem* i = chosen ? FindItem(hMenu, chosen, MF_BYCOMMAND) : nullptr; !i || Disabled(*i)) chosen = 0;
  } else {
    QMenu menu;
    Fill(&menu, hMenu, hwnd, true);
    const QSize size = menu.sizeHint();
    QPoint at(x, y);
    if (uFlags & TPM_RIGHTALIGN) at.rx() -= size.width();
    if (uFlags & TPM_CENTERALIGN) at.rx() -= size.width() / 2;
    if (uFlags & TPM_BOTTOMALIGN) at.ry() -= size.height();
    if (uFlags & TPM_VCENTERALIGN) at.ry() -= size.height() / 2;
    const UINT outer = g_chosen;
    g_chosen = 0;
    menu.popup(at);
    QPointer<QMenu> watched(&menu);
    RunModalLoop(PopupClosed, &watched, nullptr);
    chosen = g_chosen;
    g_chosen = outer;
  }
  if (!(uFlags & TPM_NONOTIFY) && IsWindow(hwnd)) SendMessageW(hwnd, WM_EXITMENULOOP, TRUE, 0);
  if (uFlags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen && IsWindow(hwnd)) PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
  return TRUE;
}

BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
  return TrackPopupMenuEx(hMenu, uFlags, x, y, hWnd, nullptr);
}

void WINAPI QxUiSetPopupMenuHook(QXUI_POPUP_HOOK hook, void* context) {
  g_popupHook = hook;
  g_popupHookContext = context;
}

// ---- accelerators ----

HACCEL WINAPI CreateAcceleratorTableW(LPACCEL paccel, int cAccel) {
  if (!paccel || cAccel <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto t = std::make_shared<AcceleratorTable>();
  t->entries.assign(paccel, paccel + cAccel);
  return static_cast<HACCEL>(AddObject(t));
}

HACCEL WINAPI LoadAcceleratorsW(HINSTANCE hInstance, LPCWSTR lpTableName) {
  HRSRC info = FindResourceW(hInstance, lpTableName, RT_ACCELERATOR);
  if (!info) return nullptr;
  const auto* data = static_cast<const char*>(LockResource(LoadResource(hInstance, info)));
  auto t = std::make_shared<AcceleratorTable>();
  std::string error;
  if (!data || !ParseAcceleratorTable(std::string_view(data, SizeofResource(hInstance, info)), &t->entries, &error)) {
    std::fprintf(stderr, "accelerator resource: %s\n", error.c_str());
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return static_cast<HACCEL>(AddObject(t));
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL hAccel) {
  return ObjectAs<AcceleratorTable>(hAccel) && RemoveObject(hAccel) ? TRUE : FALSE;
}

int WINAPI CopyAcceleratorTableW(HACCEL hAccelSrc, LPACCEL lpAccelDst, int cAccelEntries) {
  auto t = ObjectAs<AcceleratorTable>(hAccelSrc);
  if (!t) return 0;
  if (!lpAccelDst) return static_cast<int>(t->entries.size());
  const int n = std::min(cAccelEntries, static_cast<int>(t->entries.size()));
  std::copy(t->entries.begin(), t->entries.begin() + n, lpAccelDst);
  return n;
}

int WINAPI TranslateAcceleratorW(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg) {
  auto t = ObjectAs<AcceleratorTable>(hAccTable);
  if (!t || !lpMsg || !IsWindow(hWnd)) return 0;
  if (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN) return 0;
  const BYTE modifiers = KeyModifiersOf(*lpMsg);
  for (const ACCEL& a : t->entries) {
    if (!(a.fVirt & FVIRTKEY) || a.key != lpMsg->wParam) continue;
    if ((a.fVirt & (FSHIFT | FCONTROL | FALT)) != modifiers) continue;
    // A command of the window's menu: the menu is prepared as if it opened,
    // and a disabled item's key does nothing.
    HMENU bar = GetMenu(hWnd);
    HMENU popup = nullptr;
    int index = 0;
    if (bar && IsWindowEnabled(hWnd) && FindPopupOf(bar, a.cmd, &popup, &index)) {
      SendMessageW(hWnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
      SendMessageW(hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(index, FALSE));
      const MenuItem* item = FindItem(popup, a.cmd, MF_BYCOMMAND);
      if (item && Disabled(*item)) return 1;
    }
    SendMessageW(hWnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}

}  // extern "C"
