/*
 * Starts and ends the program: Winsock and the settings come first, then the document template,
 * from which the command line step creates the document and its windows, and last the modal
 * splash.
 */
#include "Nimbrel.h"

#include "AboutDlg.h"
#include "LeftView.h"
#include "MainFrm.h"
#include "NimbrelDoc.h"
#include "kernel/threads.h"
#include "net/winsock.h"
#include "resource.h"

BEGIN_MESSAGE_MAP(CNimbrelApp, CWinApp)
  ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
END_MESSAGE_MAP()

BOOL CNimbrelApp::CreateMainWindow() {
  WSADATA data;
  WSAStartup(MAKEWORD(1, 1), &data);  // its result is not needed
  Enable3dControls();
  // This chooses where the profile settings live, so it comes before they are loaded.
  SetRegistryKey(L"Local AppWizard-Generated Applications");
  LoadStdProfileSettings(0);
  AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CNimbrelDoc), RUNTIME_CLASS(CMainFrame),
                                        RUNTIME_CLASS(CLeftView)));
  CCommandLineInfo commandLine;
  ParseCommandLine(commandLine);
  // An empty command line means a new document; that creates the frame and sets m_pMainWnd, which
  // the next lines use.
  if (!ProcessShellCommand(commandLine)) return FALSE;
  m_pMainWnd->ShowWindow(SW_SHOW);
  m_pMainWnd->UpdateWindow();
  return TRUE;
}

void CNimbrelApp::ShowSplash() {
  CAboutDlg splash(TRUE);
  splash.DoModal();
}

BOOL CNimbrelApp::InitInstance() {
  if (!CreateMainWindow()) return FALSE;
  ShowSplash();
  return TRUE;
}

int CNimbrelApp::ExitInstance() {
  Sleep(8000);  // lets Winsock finish what the gateways' sockets still do
  // Balances the WSAStartup of CreateMainWindow.
  WSACleanup();
  return CWinApp::ExitInstance();
}

void CNimbrelApp::OnAppAbout() {
  CAboutDlg about(FALSE);
  about.DoModal();
}
