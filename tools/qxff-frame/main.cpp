// qxff-frame: a small FDT frame application on the command line. It does
// with the communication DTM qxFF_VovaDIR what a user's frame does: register
// the module, create and configure the DTM, pick the interface, go online,
// list the stations and scan the topology, let a device DTM read and write
// a block parameter through the DTM's channel, save the data set, go
// offline and load the data set into a second DTM. Exits 0 when every step
// succeeds; each step is bounded in time.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "FrameSession.h"
#include "com/combase.h"
#include "kernel/threads.h"
#include "kernel/time.h"

namespace {

std::string ProgramFolder() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: qxff-frame [options]\n"
               "Drives the communication DTM qxFF_VovaDIR as an FDT 1.2.1 frame application does.\n"
               "  --registry DIR      registry folder (default: QXFF_REGISTRY_DIR, else the per-user one)\n"
               "  --modules DIR       folder of libqxFF_VovaDIR.so and libqxchannelcollection.so\n"
               "                      (default: this program's folder)\n"
               "  --no-register       the modules are registered already\n"
               "  --schemas DIR       FDT schema folder the frame hands to the DTM (default: the build's)\n"
               "  --translation DIR   the DTM's translation folder, set when none is (default: the build's)\n"
               "  --interface NAME    the USB interface (default: the first the driver library lists)\n"
               "  --pd-tag TAG        the station a device DTM talks to (default: the first with a\n"
               "                      function-block VFD)\n"
               "  --index N           OD index of the block parameter read and written (default 303)\n"
               "  --value HEX         the value written (default: the value read, plus one)\n"
               "  --data-set FILE     where the data set is saved (default: qxff-frame.dataset in the\n"
               "                      temporary folder)\n"
               "  --step-timeout S    the bound of each step in seconds (default 60)\n"
               "  --help              this text\n");
}

}  // namespace

int main(int argc, char** argv) {
  qxffframe::SOptions options;
  options.moduleFolder = ProgramFolder();
  options.schemaFolder = QX_SOURCE_DIR "/tests/schemas";
  options.translationFolder = QX_SOURCE_DIR "/vovadir/module/res/TRANSLATION";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* pTo) {
      if (i + 1 >= argc) return false;
      *pTo = argv[++i];
      return true;
    };
    std::string text;
    bool bOk = true;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--registry") {
      bOk = value(&text);
      if (bOk) setenv("QXFF_REGISTRY_DIR", text.c_str(), 1);
    } else if (arg == "--modules") {
      bOk = value(&options.moduleFolder);
    } else if (arg == "--no-register") {
      options.registerModule = false;
    } else if (arg == "--schemas") {
      bOk = value(&options.schemaFolder);
    } else if (arg == "--translation") {
      bOk = value(&options.translationFolder);
    } else if (arg == "--interface") {
      bOk = value(&options.interfaceName);
    } else if (arg == "--pd-tag") {
      bOk = value(&options.pdTag);
    } else if (arg == "--index") {
      bOk = value(&text);
      char* end = nullptr;
      const unsigned long n = bOk ? std::strtoul(text.c_str(), &end, 10) : 0;
      bOk = bOk && *end == '\0' && n > 0 && n < 65536;
      options.index = static_cast<unsigned>(n);
    } else if (arg == "--value") {
      bOk = value(&options.writeHex) && !options.writeHex.empty() && options.writeHex.size() % 2 == 0 &&
            options.writeHex.size() <= 64 &&
            options.writeHex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    } else if (arg == "--data-set") {
      bOk = value(&options.dataSetFile);
    } else if (arg == "--step-timeout") {
      bOk = value(&text);
      char* end = nullptr;
      const unsigned long n = bOk ? std::strtoul(text.c_str(), &end, 10) : 0;
      bOk = bOk && *end == '\0' && n > 0 && n <= 3600;
      options.stepTimeoutMs = static_cast<DWORD>(n * 1000);
    } else {
      bOk = false;
    }
    if (!bOk) {
      std::fprintf(stderr, "qxff-frame: bad option or value: %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int nExit = 1;
  {
    qxffframe::CFrameSession session(options, stdout);
    // A call that never returns ends the program with the step's name.
    std::atomic<bool> bDone{false};
    std::thread watchdog([&] {
      while (!bDone.load()) {
        const ULONGLONG deadline = session.StepDeadline();
        if (deadline != 0 && GetTickCount64() > deadline + 5000) {
          std::fprintf(stderr, "\nqxff-frame: step \"%s\" did not finish within %lu s; giving up\n",
                       session.CurrentStep().c_str(), static_cast<unsigned long>(options.stepTimeoutMs / 1000));
          std::fflush(stderr);
          std::fflush(stdout);
          _exit(1);
        }
        Sleep(100);
      }
    });
    std::printf("qxff-frame: the communication DTM qxFF_VovaDIR in an FDT 1.2.1 frame\n");
    nExit = session.Run(stderr);
    bDone = true;
    watchdog.join();
  }
  CoUninitialize();
  return nExit;
}
