// Nimbrel's program: the one application object and the framework's entry.
#include <cstdio>
#include <cstring>

#include "Nimbrel.h"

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
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // It takes no options: one it does not know is refused, not ignored.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "Nimbrel: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  return AfxMain(argc, argv);
}
