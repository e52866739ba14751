// The framework's private state: handle maps and the message being handled.
// No Qt here: the framework only calls the window layer's Win32 functions.
#pragma once

#include <map>
#include <memory>

#include "mfc/afxcmn.h"
#include "mfc/afxwin.h"

namespace qx::afx {

// Windows and their objects; wrappers made by FromHandle until idle time.
std::map<HWND, CWnd*>& PermanentWindows();
CWnd* TemporaryWindow(HWND hwnd);
CGdiObject* TemporaryGdiObject(HGDIOBJ h, CGdiObject* (*make)());
CMenu* TemporaryMenu(HMENU h);
CDC* TemporaryDc(HDC h);
CImageList* TemporaryImageList(HIMAGELIST h);
void DeleteTemporaries();

// The message the framework is handling on this thread, for CWnd::Default.
struct LastMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
LastMessage& CurrentMessage();

// Looks up the message map chain of `target`.
const AFX_MSGMAP_ENTRY* FindEntry(const CCmdTarget* target, UINT message, UINT code, UINT id);

// Asks a control for the size the toolkit would give it (QXM_GETIDEALSIZE).
CSize IdealSize(HWND hwnd);

// Standard window classes of the framework, registered once.
LPCWSTR WndClass();
LPCWSTR FrameOrViewClass(HICON icon = nullptr);

// Saves a picture of the main window once the application is idle, when
// QXFF_UI_SCREENSHOT names a file.
void ScreenshotWhenIdle();

}  // namespace qx::afx
