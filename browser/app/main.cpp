// Nimbrel's program: the one application object and the framework's entry.
#include <cstdio>
#include <cstring>

#include "Nimbrel.h"

// As a global it is constructed before main runs, and MFC expects the application object to exist
// by the time AfxMain starts.
CNimbrelApp theApp;

const char kUsage[] =
    "usage: Nimbrel\n"
    "The fieldbus browser: FOUNDATION Fieldbus H1 through the driver library qxFFdrv (USB\n"
    "interfaces, Trelbox gateways) and PROFIBUS through the master driver qxMBdrv.\n"
    "Needs a display (DISPLAY, or QT_QPA_PLATFORM=offscreen). Without hardware:\n"
    "  QXFF_USB_BACKEND=<libqxsimusb.so> QXFF_SIMUSB_SEGMENT=<segment file>  a simulated\n"
    "      USB interface; QXFF_MODULE_PATH=<folder of qxMBdrv> QXMB_SIM_SEGMENT=<segment>\n"
    "      the simulated PROFIBUS master (installed: <libdir>/qxff/sim/, examples in\n"
    "      <datadir>/qxff/segments/)\n";

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // The whole command line is searched first, so a help option wins wherever it stands: "foo -h"
    // prints the usage and returns 0.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // It takes no arguments: one given is refused, not ignored.
  if (argc > 1) {
    // Names the first argument alone; a leading dash picks the wording, and an empty argument is
    // reported as an argument, not an option.
    std::fprintf(stderr, "Nimbrel: %s %s\n%s", argv[1][0] == '-' ? "unknown option" : "takes no argument:", argv[1],
                 kUsage);
    return 2;
  }
  return AfxMain(argc, argv);
}
