// The application object of the fieldbus browser Nimbrel.
#pragma once

#include "mfc/afxwin.h"

class CNimbrelApp : public CWinApp {
 public:
  CNimbrelApp() = default;
  BOOL InitInstance() override;
  int ExitInstance() override;

  // Start-up steps 1 to 5 (Winsock, settings, the document template, the
  // command line, the main window shown); FALSE when the window did not come.
  BOOL CreateMainWindow();
  // Step 6: the About box as a splash, modally, for its five seconds.
  void ShowSplash();

 protected:
  afx_msg void OnAppAbout();
  DECLARE_MESSAGE_MAP()
};
