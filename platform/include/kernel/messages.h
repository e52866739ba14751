// Thread message queues, message-pumping waits and windowless thread timers.
#pragma once

#include "kernel/handles.h"

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef void(CALLBACK* TIMERPROC)(HWND hwnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);

#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_TIMER 0x0113
#define WM_USER 0x0400
#define WM_APP 0x8000

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

// A thread's queue holds at most this many posted messages, as on Windows.
#define QX_MESSAGE_QUEUE_LIMIT 10000
#define ERROR_NOT_ENOUGH_QUOTA 1816L

extern "C" {
BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int nExitCode);
BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
DWORD WINAPI GetQueueStatus(UINT flags);
DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                       DWORD dwWakeMask);
DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                         DWORD dwWakeMask, DWORD dwFlags);
// Windowless timers (hWnd null) belong to the calling thread and fire as
// WM_TIMER through its message loop; DispatchMessage calls the TIMERPROC.
// A window timer (hWnd and the caller's id) fires as WM_TIMER for the window
// in the window's thread; setting it again with the same id restarts it.
UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

}
#define PostThreadMessage PostThreadMessageW
#define GetMessage GetMessageW
#define PeekMessage PeekMessageW
#define DispatchMessage DispatchMessageW

namespace qx {
// The window layer delivers messages for an HWND through this hook.
typedef LRESULT (*WindowDispatchHook)(const MSG* msg);
void SetWindowDispatchHook(WindowDispatchHook hook);
// The window layer tells which thread owns a window (0: no such window);
// window timers and PostMessage find the window's queue through it.
typedef DWORD (*WindowThreadHook)(HWND hwnd);
void SetWindowThreadHook(WindowThreadHook hook);
// The window layer is told of each message its thread takes from its queue
// (GetMessage, PeekMessage with PM_REMOVE), before the caller gets it: the
// thread's key state follows the key messages as they are taken, as on
// Windows. Called on the window layer's thread only, with no lock held.
typedef void (*MessageTakenHook)(const MSG* msg);
void SetMessageTakenHook(MessageTakenHook hook);
// Posts a message for `hwnd` into thread `threadId`'s queue (PostMessage);
// fails as PostThreadMessage does.
BOOL PostWindowMessage(DWORD threadId, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Drops the posted messages and timers of a window that is destroyed.
void RemoveWindowMessages(DWORD threadId, HWND hwnd);
// Makes the calling thread the window layer's thread, whose input comes
// from a toolkit as well as from its queue. There GetMessage, PeekMessage
// and the message-pumping waits call `wait`, which runs the toolkit's
// pending events and, when `ms` is not 0, waits at most `ms` milliseconds
// (INFINITE: without limit) for one; a post to the thread calls `wake` (from
// any thread, no lock held), which must end such a wait. Null functions
// make it an ordinary thread again.
typedef void (*GuiPumpWait)(DWORD ms);
typedef void (*GuiPumpWake)();
void SetGuiThread(GuiPumpWait wait, GuiPumpWake wake);
// Waits for the object while dispatching the calling thread's messages; TRUE
// when it was signalled. ATL's AtlWaitWithMessageLoop (atl/atlbase.h) is this.
BOOL WaitWithMessageLoop(HANDLE handle);
}  // namespace qx
