// The application object, its message loop with idle updating, the command
// line, profile settings in the registry, and the framework's globals.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "../window.h"
#include "afximpl.h"
#include "kernel/modules.h"
#include "kernel/threads.h"
#include "kernel/utf.h"
#include "registry/registry.h"
#include "ui/uitest.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
  ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

namespace {

CWinApp* g_app = nullptr;
HINSTANCE g_resources = nullptr;
bool g_resourcesSet = false;
std::vector<std::wstring>& Arguments() {
  static auto* args = new std::vector<std::wstring>;
  return *args;
}

}  // namespace

// ---- thread and message loop ----

int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

BOOL CWinThread::PumpMessage() {
  if (!::GetMessageW(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageW(&m_msgCur);
  }
  return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
  CWnd* main = GetMainWnd();
  if (CWnd::WalkPreTranslateTree(main ? main->m_hWnd : nullptr, pMsg)) return TRUE;
  // A window outside the main window (an owned popup) still gets the main window's accelerators.
  if (main && pMsg->hwnd && ::GetAncestor(pMsg->hwnd, GA_ROOT) != main->m_hWnd && ::IsWindow(main->m_hWnd))
    return main->PreTranslateMessage(pMsg);
  return FALSE;
}

// A timer's tick (a poll) calls for the idle updates only when its handling
// told some window something since the last updates ran: a tick that found
// nothing to do changed nothing they show.
BOOL CWinThread::IsIdleMessage(MSG* pMsg) {
  static POINT lastPos{-1, -1};
  if (pMsg->message == WM_MOUSEMOVE) {
    const bool same = pMsg->pt.x == lastPos.x && pMsg->pt.y == lastPos.y;
    lastPos = pMsg->pt;
    return !same;
  }
  if (pMsg->message == WM_TIMER) return qx::ui::SentMessageCount() != m_nSentAtIdle;
  return pMsg->message != WM_PAINT;
}

BOOL CWinThread::OnIdle(LONG lCount) {
  if (lCount <= 0) {
    // Tool bar buttons, status bar panes and the title follow the command routing.
    if (CWnd* main = GetMainWnd(); main && main->m_hWnd && ::IsWindowVisible(main->m_hWnd)) {
      main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
      main->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    }
    m_nSentAtIdle = qx::ui::SentMessageCount();  // the updates' own messages included
    return TRUE;
  }
  if (lCount == 1) {
    AfxDeleteTempMaps();
    qx::afx::ScreenshotWhenIdle();
  }
  return FALSE;
}

int CWinThread::Run() {
  BOOL idle = TRUE;
  LONG idleCount = 0;
  for (;;) {
    while (idle && !::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE))
      if (!OnIdle(idleCount++)) idle = FALSE;
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        idle = TRUE;
        idleCount = 0;
      }
    } while (::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
  }
}

// ---- the command line ----

void CCommandLineInfo::ParseParam(LPCWSTR pszParam, BOOL bFlag, BOOL) {
  if (bFlag) return;  // the framework's own flags are not used here
  if (m_nShellCommand == FileNew) {
    m_nShellCommand = FileOpen;
    m_strFileName = pszParam;
  }
}

// ---- the application ----

CWinApp::CWinApp(LPCWSTR lpszAppName) {
  if (lpszAppName) {
    m_strAppName = lpszAppName;
    m_pszAppName = m_strAppName;
  }
  m_nThreadID = GetCurrentThreadId();
  g_app = this;
}

CWinApp::~CWinApp() {
  for (CDocTemplate* t : m_templateList) delete t;
  m_templateList.clear();
  AfxDeleteTempMaps();
  if (g_app == this) g_app = nullptr;
}

int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }

BOOL CWinApp::OnIdle(LONG lCount) { return CWinThread::OnIdle(lCount); }

void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) {
  if (pTemplate) m_templateList.push_back(pTemplate);
}

POSITION CWinApp::GetFirstDocTemplatePosition() const {
  return m_templateList.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<uintptr_t>(1));
}

CDocTemplate* CWinApp::GetNextDocTemplate(POSITION& pos) const {
  const size_t i = reinterpret_cast<uintptr_t>(pos) - 1;
  if (i >= m_templateList.size()) {
    pos = nullptr;
    return nullptr;
  }
  pos = i + 1 < m_templateList.size() ? reinterpret_cast<POSITION>(static_cast<uintptr_t>(i + 2)) : nullptr;
  return m_templateList[i];
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
  const auto& args = Arguments();
  for (size_t i = 1; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    const bool flag = !a.empty() && (a[0] == L'-' || a[0] == L'/') && a.size() > 1;
    rCmdInfo.ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, i + 1 == args.size());
  }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
  switch (rCmdInfo.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      if (!OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr)) OnFileNew();
      return m_pMainWnd != nullptr;
    case CCommandLineInfo::FileOpen: return OpenDocumentFile(rCmdInfo.m_strFileName) != nullptr;
    case CCommandLineInfo::FileNothing: return TRUE;
    default: return FALSE;
  }
}

CDocument* CWinApp::OpenDocumentFile(LPCWSTR lpszFileName) {
  return m_templateList.empty() ? nullptr : m_templateList.front()->OpenDocumentFile(lpszFileName);
}

void CWinApp::OnFileNew() {
  if (!m_templateList.empty()) m_templateList.front()->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {}

void CWinApp::OnAppExit() {
  if (m_pMainWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey) {
  m_strRegistryKey = lpszRegistryKey;
  m_pszRegistryKey = m_strRegistryKey;
  m_pszProfileName = m_pszAppName;
}

void CWinApp::SetRegistryKey(UINT nIDRegistryKey) {
  CString key;
  key.LoadString(nIDRegistryKey);
  SetRegistryKey(key);
}

namespace {

// HKEY_CURRENT_USER\Software\<registry key>\<application>\<section>.
HKEY SectionKey(const CWinApp& app, LPCWSTR section, bool create) {
  if (!app.m_pszRegistryKey || !section) return nullptr;
  CString path;
  path.Format(L"Software\\%s\\%s\\%s", app.m_pszRegistryKey, app.m_pszProfileName ? app.m_pszProfileName : L"",
              section);
  HKEY key = nullptr;
  const LSTATUS r = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
                           : RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
  return r == ERROR_SUCCESS ? key : nullptr;
}

}  // namespace

UINT CWinApp::GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault) {
  HKEY key = SectionKey(*this, lpszSection, false);
  if (!key) return static_cast<UINT>(nDefault);
  DWORD value = 0, type = 0, size = sizeof value;
  const LSTATUS r = RegQueryValueExW(key, lpszEntry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS && type == REG_DWORD ? value : static_cast<UINT>(nDefault);
}

BOOL CWinApp::WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue) {
  HKEY key = SectionKey(*this, lpszSection, true);
  if (!key) return FALSE;
  const DWORD value = static_cast<DWORD>(nValue);
  const LSTATUS r = RegSetValueExW(key, lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

CString CWinApp::GetProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszDefault) {
  const CString fallback = lpszDefault ? lpszDefault : L"";
  HKEY key = SectionKey(*this, lpszSection, false);
  if (!key) return fallback;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, lpszEntry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
    RegCloseKey(key);
    return fallback;
  }
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  const LSTATUS r = RegQueryValueExW(key, lpszEntry, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) return fallback;
  value.resize(std::min(value.size(), static_cast<size_t>(size / sizeof(wchar_t))));
  return CString(value.c_str());  // up to the first terminator
}

BOOL CWinApp::WriteProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszValue) {
  HKEY key = SectionKey(*this, lpszSection, true);
  if (!key) return FALSE;
  LSTATUS r;
  if (!lpszValue) {
    r = RegDeleteValueW(key, lpszEntry);
  } else {
    const std::wstring value = lpszValue;
    r = RegSetValueExW(key, lpszEntry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
  return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
}

HICON CWinApp::LoadIcon(LPCWSTR lpszResourceName) const { return ::LoadIconW(AfxGetResourceHandle(), lpszResourceName); }

void CWinApp::DoWaitCursor(int nCode) {
  m_nWaitCursorCount = std::max(m_nWaitCursorCount + nCode, 0);
  if (m_nWaitCursorCount > 0) {
    HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    if (nCode > 0 && m_nWaitCursorCount == 1) m_hcurWaitCursorRestore = previous;
  } else {
    ::SetCursor(m_hcurWaitCursorRestore ? m_hcurWaitCursorRestore : ::LoadCursorW(nullptr, IDC_ARROW));
  }
}

int CWinApp::DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT) {
  // Owned by the window in use: the active one (a dialog over the main
  // window, say), else the main window.
  HWND owner = ::GetActiveWindow();
  if (owner && !::IsWindowEnabled(owner)) owner = nullptr;
  if (!owner && m_pMainWnd && ::IsWindowVisible(m_pMainWnd->m_hWnd) && ::IsWindowEnabled(m_pMainWnd->m_hWnd))
    owner = m_pMainWnd->m_hWnd;
  if (!(nType & MB_ICONMASK)) {
    const UINT type = nType & MB_TYPEMASK;
    nType |= (type == MB_OK || type == MB_OKCANCEL) ? MB_ICONEXCLAMATION : MB_ICONQUESTION;
  }
  return ::MessageBoxW(owner, lpszPrompt, AfxGetAppName(), nType);
}

// ---- globals ----

CWinApp* AFXAPI AfxGetApp() { return g_app; }
CWinThread* AFXAPI AfxGetThread() { return g_app; }
CWnd* AFXAPI AfxGetMainWnd() { return g_app ? g_app->GetMainWnd() : nullptr; }
HINSTANCE AFXAPI AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : nullptr; }
HINSTANCE AFXAPI AfxGetResourceHandle() { return g_resourcesSet ? g_resources : AfxGetInstanceHandle(); }

void AFXAPI AfxSetResourceHandle(HINSTANCE hInstResource) {
  g_resources = hInstResource;
  g_resourcesSet = true;
}

LPCWSTR AFXAPI AfxGetAppName() { return g_app && g_app->m_pszAppName ? g_app->m_pszAppName : L""; }

int AFXAPI AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT nIDHelp) {
  if (g_app) return g_app->DoMessageBox(lpszText, nType, nIDHelp);
  HWND owner = ::GetActiveWindow();
  return ::MessageBoxW(owner && ::IsWindowEnabled(owner) ? owner : nullptr, lpszText, nullptr, nType);
}

int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  CString text;
  text.LoadString(nIDPrompt);
  return AfxMessageBox(text, nType, nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}

void AFXAPI AfxPostQuitMessage(int nExitCode) { ::PostQuitMessage(nExitCode); }

void AFXAPI AfxSetCommandLine(int argc, char** argv) {
  auto& args = Arguments();
  args.clear();
  for (int i = 0; i < argc; ++i) args.push_back(qx::Utf8ToWide(argv[i] ? argv[i] : ""));
}

int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nCmdShow) {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  app->m_hInstance = hInstance;
  app->m_lpCmdLine = lpCmdLine;
  app->m_nCmdShow = nCmdShow;
  static CString exeName = program_invocation_short_name ? program_invocation_short_name : "";
  app->m_pszExeName = exeName;
  if (!app->m_pszAppName) {
    static CString title;
    if (!title.LoadString(AFX_IDS_APP_TITLE)) title = exeName;
    app->m_pszAppName = title;
  }
  if (!app->InitApplication() || !app->InitInstance()) {
    if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
    app->ExitInstance();
    return -1;
  }
  return app->Run();
}

int AFXAPI AfxMain(int argc, char** argv) {
  // Without a display nothing of the program starts: the one line says why,
  // and the exit code is 1 (AfxWinMain's -1 would read as 255).
  if (!qx::ui::EnsureApplication()) return 1;
  AfxSetCommandLine(argc, argv);
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += L' ';
    commandLine += qx::Utf8ToWide(argv[i]);
  }
  static std::wstring kept;
  kept = commandLine;
  return AfxWinMain(::GetModuleHandleW(nullptr), nullptr, kept.data(), SW_SHOWDEFAULT);
}

// ---- the picture of the running program ----

namespace qx::afx {
namespace {

void CALLBACK TakeScreenshot(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  const char* path = std::getenv("QXFF_UI_SCREENSHOT");
  CWnd* main = AfxGetMainWnd();
  if (!path || !main || !main->m_hWnd) return;
  QxUiSaveScreenshotAndTell(main->m_hWnd, path);
}

}  // namespace

void ScreenshotWhenIdle() {
  static bool scheduled = false;
  static const char* const path = std::getenv("QXFF_UI_SCREENSHOT");  // asked once: idle time is frequent
  if (scheduled || !path || !*path || !AfxGetMainWnd()) return;
  scheduled = true;
  // The first idle time: the window and its tree are up; a moment more lets
  // the display draw them.
  const char* delay = std::getenv("QXFF_UI_SCREENSHOT_DELAY_MS");
  const long ms = delay ? std::strtol(delay, nullptr, 10) : 500;
  SetTimer(nullptr, 0, static_cast<UINT>(std::clamp(ms, 10L, 60000L)), TakeScreenshot);
}

}  // namespace qx::afx
