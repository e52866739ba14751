// Driving windows as a user would, for tests and the screenshot: input goes
// through the toolkit's own event path (the same path a real mouse or
// keyboard takes), so the window procedures, accelerators, dialog keys and
// the controls' notifications all run.
#pragma once

#include "ui/winuser.h"

extern "C" {

// A press and release of `button` (MK_LBUTTON, MK_RBUTTON) at (x, y) in the
// window's client coordinates; with `doubleClick` a second press follows as
// a double click.
BOOL WINAPI QxUiClick(HWND hWnd, int x, int y, UINT button, BOOL doubleClick);
// A press (`down`) or a release of `button` at (x, y) in the window's client
// coordinates, handed to the toolkit as the window system hands it a real
// mouse's, stamped with the time of now: the toolkit makes its double clicks,
// mouse grab and context-menu events of it as for a user's click.
BOOL WINAPI QxUiMouseButton(HWND hWnd, int x, int y, UINT button, BOOL down);
// The screen rectangle of the toolkit's open popup (a dropped list, a menu);
// FALSE when none is open.
BOOL WINAPI QxUiOpenPopupRect(LPRECT rect);
// Closes the toolkit's open popup menus; answers how many were open.
int WINAPI QxUiCloseMenus(void);
// A key press and release (a virtual-key code; MK_SHIFT and MK_CONTROL in
// `modifiers`) on the window, which gets the focus first.
BOOL WINAPI QxUiKey(HWND hWnd, UINT vk, UINT modifiers);
// A press (`down`) or a release of key `vk`, handed to the toolkit as the
// window system hands it a real keyboard's: the window's top-level window
// gets it, and the toolkit gives it to whatever has the keyboard there (an
// open menu, else the focus), not to `hWnd` itself. `modifiers` (MK_SHIFT,
// MK_CONTROL, 0x20 for Alt) are the modifier keys held down just before, as
// the window system reports them: a Shift's own release comes with MK_SHIFT.
BOOL WINAPI QxUiKeyboardKey(HWND hWnd, UINT vk, BOOL down, UINT modifiers);
// The window manager's close of a top-level window (its title bar's close
// button), as the toolkit gets it.
BOOL WINAPI QxUiCloseWindow(HWND hWnd);
// TRUE when the toolkit has the platform of that name (as QT_QPA_PLATFORM
// names it: "xcb", "wayland", ...) where it would look for it. Loads
// nothing, so a program can ask before its first window.
BOOL WINAPI QxUiHasPlatform(LPCSTR name);
// Starts the toolkit on the calling thread, which becomes the window
// thread, as the first window would, and answers how many screens its
// platform shows windows on, with the platform's name in `platform` (at
// most `cch` chars, terminator included); -1 when there is no display to
// start on. A platform the toolkit cannot start at all ends the process,
// as it would at the first window: ask from a process of its own.
int WINAPI QxUiScreenCount(LPSTR platform, int cch);
// Runs the toolkit's pending events once (paints, resizes, deletions).
void WINAPI QxUiProcessEvents(void);
// Writes what the window shows as a PNG file: from the screen when the
// display has one, else rendered from the window itself. Only a regular
// file is written (made when missing): a named pipe, a socket, a device or
// a folder at `pngPath` is refused at once and left as it is. On FALSE
// `why` (at most `cch` chars, terminator included; may be null) says why:
// "<path> is a named pipe, not a file", "<path> cannot be written:
// Permission denied", "the window is gone".
BOOL WINAPI QxUiSaveScreenshot(HWND hWnd, LPCWSTR pngPath, LPSTR why, int cch);
// Saves the window's picture as QxUiSaveScreenshot does and tells the
// outcome as a running program does: "screenshot <path>" on standard output
// when saved, else "screenshot <path> could not be written: <why>" on
// standard error. The program runs on either way.
BOOL WINAPI QxUiSaveScreenshotAndTell(HWND hWnd, LPCSTR utf8Path);
// How many distinct colours a picture file has (counting stops at `max`),
// with its size; -1 when it cannot be read (a named pipe is not waited on).
// Tells a blank picture from one that shows something.
int WINAPI QxUiPictureColours(LPCWSTR path, int max, int* width, int* height);

// While a hook is set, TrackPopupMenu shows nothing and asks it instead:
// it gets the menu as prepared for showing (after WM_INITMENUPOPUP) and
// returns the command to choose, 0 for none.
typedef UINT(CALLBACK* QXUI_POPUP_HOOK)(HMENU hMenu, HWND hOwner, void* context);
void WINAPI QxUiSetPopupMenuHook(QXUI_POPUP_HOOK hook, void* context);

// How many pixels of the window, rendered from itself (its children with
// it), are within `tolerance` of the colour in each of red, green and blue;
// -1 for a window that is not one.
int WINAPI QxUiWindowPixelsNear(HWND hWnd, COLORREF color, int tolerance);

// The window thread's top-level windows that are shown, newest first.
int WINAPI QxUiVisibleTopLevelWindows(HWND* windows, int max);

// What the window layer holds: its windows (also those still going), its
// other handles (GDI objects, icons, menus, image lists; stock ones
// included), and the kilobytes of pixmaps the toolkit keeps for later
// paints. Call on the window thread; a null pointer skips its count.
BOOL WINAPI QxUiHeld(int* windows, int* objects, int* pixmapKilobytes);

}  // extern "C"
