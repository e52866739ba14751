// qxff-frame: a small FDT frame application on the command line. It does
// with the communication DTM qxFF_VovaDIR what a user's frame does: register
// the module, create and configure the DTM, pick the interface, go online,
// list the stations and scan the topology, let a device DTM read and write
// a block parameter through the DTM's channel, save the data set, go
// offline and load the data set into a second DTM. Exits 0 when every step
// succeeds and the DTM reported no error; each step is bounded in time.
// With --show it also opens one of the DTM's pages in a window while the
// DTM is online, as a frame does, and with --screenshot saves its picture
// instead of waiting for the user.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DisplayCheck.h"
#include "FrameSession.h"
#include "ResultNames.h"
#include "frame/ControlHost.h"
#include "support/build_paths.h"
#include "registry/registry_file.h"
#include "qxFF_BusParameter.h"
#include "ui/uitest.h"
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

// The DTM's pages by the names the option takes, with their function ids.
struct SPage {
  const char* name;
  long functionId;
};
const SPage kPages[] = {{"configuration", 1}, {"set-slave-address", 2}, {"device-list", 3}, {"set-dtm-address", 4}};

long FunctionIdOf(const std::string& name) {
  for (const SPage& p : kPages)
    if (name == p.name) return p.functionId;
  return 0;
}

// "" when the registry can live in the folder, else why not. The registry
// makes its folder on its first write, but a folder named by hand (with
// --registry or QXFF_REGISTRY_DIR) in one that does not exist is a mistyped
// path, as for the data set's file; the default one is made with the
// folders above it. The frame writes the registry, so a folder that is
// there must take new files. A hive file that is no file would fail the
// first step.
std::string WhyNoRegistryFolder(std::string folder, bool bNamedByHand) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st;
  const bool bThere = !folder.empty() && stat(folder.c_str(), &st) == 0;
  if (!bThere && bNamedByHand) return qxffframe::WhyNotWritable(folder);
  if (bThere) {
    if (std::string why = qxffframe::WhyNotAFolder(folder, true); !why.empty()) return why;
  }
  return qx::WhyRegistryUnusable(folder);
}

// What named the registry folder, as a refusal names it.
std::string RegistryFolderOrigin(const char* source) {
  const std::string from = source;
  if (from == "QXFF_REGISTRY_DIR") return from;
  if (from == "nothing") return "the registry folder";
  if (from == "the user database") return "the registry folder in the home folder of the user database";
  return "the registry folder under " + from;
}

// The folder as the registry stores it: absolute, so that it serves from
// every folder, and without a separator at its end.
std::string AbsoluteFolder(const std::string& folder) {
  std::error_code ec;
  std::string path = std::filesystem::absolute(folder, ec).lexically_normal().string();
  if (ec) return folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "" when the translation folder takes effect, else why not; *pbReplace
// when step 1 writes it over the one the registry names. The DTM reads the
// folder the registry names. The frame writes a given folder there in step
// 1 unless it is the one named already (by an absolute path: a relative
// one, as earlier runs stored it, serves only from one folder), and its
// default folder only where the registry names none; with --no-register it
// writes nothing. A given folder, and one it writes, must hold a
// translation the DTM takes: stored, it stays for later runs too.
std::string WhyTranslationNotTaken(const std::string& folder, bool bGiven, bool bRegister, bool* pbReplace) {
  const std::string named = qxffframe::RegistryTranslationFolder();
  if (!bGiven && (!named.empty() || !bRegister)) return "";
  std::error_code ec;
  const bool bNamed =
      !named.empty() && named.front() == '/' && (named == folder || std::filesystem::equivalent(named, folder, ec));
  if (!bNamed && !bRegister)
    return named.empty() ? "the registry names no translation folder, and with --no-register none is written"
                         : "the registry names the translation folder " + named +
                               ", which the DTM reads, and with --no-register no other is written; run without "
                               "--no-register to name this one";
  const std::string file = qxffframe::TranslationFileIn(folder);
  if (access(file.c_str(), R_OK) != 0) return file + " cannot be read: " + std::strerror(errno);
  if (std::string why = qxffframe::WhyTranslationDoesNotLoad(folder); !why.empty()) return why;
  *pbReplace = !bNamed && !named.empty();
  return "";
}

// A run refused before any step: the option, its value and why.
int Refuse(const char* option, const std::string& value, const std::string& why) {
  std::fprintf(stderr, "qxff-frame: %s \"%s\": %s\n", option, value.c_str(), why.c_str());
  return 2;
}

// The frame's project under the channel, for the device list: a device DTM
// for each station of the live list that has a PD tag but the last one (a
// station not yet in the project) and the interface itself, and one planned
// device that is not on the link yet. Each in the frame's topology with its bus data.
class CProject {
 public:
  explicit CProject(qxffframe::CFrameSession& session) : m_session(session) {
    const std::vector<qxffframe::SStation>& live = session.LiveList();
    // The interface itself answers at its own node address: no device.
    CqxFF_BusParameter bus;
    CComVariant vBus;
    if (CComQIPtr<IqxFdtParameterHandler4> spHandler{session.Dtm()})
      spHandler->GetParameterValue(CComVariant(1004u, VT_UI4), &vBus);
    if (vBus.vt != (VT_ARRAY | VT_VARIANT) || !bus.FromVariant(vBus)) bus = CqxFF_BusParameter();
    std::vector<std::pair<std::wstring, std::wstring>> devices;  // system tag, document
    for (size_t i = 0; i + 1 < live.size(); ++i) {
      if (live[i].pdTag.empty() || live[i].address == bus.Address) continue;
      const std::wstring pdTag = qx::Utf8ToWide(live[i].pdTag);
      devices.emplace_back(L"device-" + std::to_wstring(live[i].address),
                           qxframe::CStandInDevice::FfH1ChildDocument(pdTag + L" DTM", static_cast<int>(live[i].address),
                                                                      pdTag, qx::Utf8ToWide(live[i].deviceId)));
    }
    devices.emplace_back(L"device-planned",
                         qxframe::CStandInDevice::FfH1ChildDocument(L"TT-200 DTM", 40, L"TT-200", L"planned"));
    std::wstring list = L"<FDT><DtmChildList><DtmSystemTagList>";
    for (const auto& [tag, document] : devices) {
      m_devices.push_back(std::make_unique<qxframe::CStandInDevice>(std::make_shared<qxframe::CCallLog>(),
                                                                    qx::WideToUtf8(tag)));
      m_devices.back()->SetParameterDocument(document);
      session.Frame().SetTopologyDtm(tag, m_devices.back()->Object());
      m_tags.push_back(tag);
      list += L"<DtmSystemTag systemTag=\"" + tag + L"\"/>";
    }
    session.Frame().SetChildNodes(list + L"</DtmSystemTagList></DtmChildList></FDT>");
    std::printf("    project        %zu device DTMs under the channel\n", m_devices.size());
  }
  ~CProject() {
    m_session.Frame().SetChildNodes(L"<FDT><DtmChildList><DtmSystemTagList/></DtmChildList></FDT>");
    for (const std::wstring& tag : m_tags) m_session.Frame().SetTopologyDtm(tag, nullptr);
  }

 private:
  qxffframe::CFrameSession& m_session;
  std::vector<std::unique_ptr<qxframe::CStandInDevice>> m_devices;
  std::vector<std::wstring> m_tags;
};

// Opens the page in a window of the frame, then either saves its picture
// and closes it, or waits until the user has closed it.
bool ShowPage(qxffframe::CFrameSession& session, long lFunctionId, const std::string& screenshot,
              std::string* error) {
  session.Frame().SetTopologyDtm(qx::Utf8ToWide(session.Options().systemTag), session.Dtm());
  std::unique_ptr<CProject> project;
  if (lFunctionId == 3) project = std::make_unique<CProject>(session);
  qxframe::CControlHost host(session.Frame());
  std::wstring invokeId;
  const HRESULT hr = host.Open(session.Dtm(), qxframe::CControlHost::FunctionCall(lFunctionId), &invokeId);
  if (hr != S_OK) {
    *error = "the page did not open (" + qxtools::HresultText(hr) +
             "); windows need DISPLAY, or QT_QPA_PLATFORM=offscreen";
    return false;
  }
  std::printf("    opened         function %ld in a window of the frame\n", lFunctionId);
  if (!screenshot.empty()) {
    // The DTM's first messages settle before the picture.
    for (int i = 0; i < 20; ++i) {
      Sleep(50);
      host.OnWindowThread([] { QxUiProcessEvents(); });
    }
    BOOL bSaved = FALSE;
    char why[8192] = "";
    host.OnWindowThread([&] {
      bSaved = QxUiSaveScreenshot(host.Window(invokeId), qx::Utf8ToWide(screenshot).c_str(), why, sizeof why);
    });
    if (!bSaved) {
      *error = "the picture " + screenshot + " was not saved: " + why;
      return false;
    }
    int width = 0, height = 0;
    const int colours = QxUiPictureColours(qx::Utf8ToWide(screenshot).c_str(), 64, &width, &height);
    if (colours < 3) {
      *error = "the picture " + screenshot + " was saved but shows nothing, or cannot be read back";
      return false;
    }
    std::printf("    picture        %s (%dx%d)\n", screenshot.c_str(), width, height);
    bool bClosed = false;
    host.Close(invokeId, &bClosed);
    return true;
  }
  std::printf("    close the page's window to go on\n");
  std::fflush(stdout);
  while (!host.OpenInvokeIds().empty()) Sleep(100);
  return true;
}

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: qxff-frame [options]\n"
               "Drives the communication DTM qxFF_VovaDIR as an FDT 1.2.1 frame application does.\n"
               "  --registry DIR      registry folder, made on the first write in a folder that exists\n"
               "                      (default: QXFF_REGISTRY_DIR, else the per-user one)\n"
               "  --modules DIR       folder of libqxFF_VovaDIR.so, libqxchannelcollection.so and\n"
               "                      libqxuicontrols.so (default: installed, the installation's; else\n"
               "                      this program's folder); they are registered unless the registry\n"
               "                      names them already, as an installation registers them\n"
               "  --no-register       the modules are registered already: nothing is written into the\n"
               "                      registry (refused with --modules, or a --translation it lacks)\n"
               "  --schemas DIR       FDT schema folder the frame hands to the DTM, holding every schema\n"
               "                      the DTM loads (default: the installation's, else the build's)\n"
               "  --translation DIR   the DTM's translation folder, written into the registry (as an\n"
               "                      absolute path) unless it names this one already; its translation\n"
               "                      file must load (default: the installation's, else the build's,\n"
               "                      written only where the registry names none)\n"
               "  --interface NAME    the USB interface (default: the first the driver library lists)\n"
               "  --pd-tag TAG        the station a device DTM talks to (default: the first with a\n"
               "                      function-block VFD)\n"
               "  --index N           OD index of the block parameter read and written (default 303)\n"
               "  --value HEX         the value written (default: the value read, plus one)\n"
               "  --data-set FILE     where the data set is saved (default: qxff-frame.dataset in a\n"
               "                      folder of the user's own: $XDG_RUNTIME_DIR/qxff-frame, else\n"
               "                      /tmp/qxff-frame-<uid>)\n"
               "  --step-timeout S    the bound of each step in seconds (default 60)\n"
               "  --language en|de    the DTM's language (default: the user's, from LANGUAGE, LC_ALL,\n"
               "                      LC_MESSAGES or LANG)\n"
               "  --show PAGE         while online, open the DTM's page in a window until it is closed:\n"
               "                      configuration, set-slave-address, device-list, set-dtm-address\n"
               "  --screenshot PNG    with --show: save the page's picture and close it\n"
               "  --help              this text\n"
               "Each option is taken once.\n"
               "Exits 0 when every step succeeded, 1 when one failed, 2 when an option was refused\n"
               "(no step ran), 3 when every step ran but the DTM reported an error.\n");
}

// The command line as read: the session's options, and what is checked
// before any step.
struct SCommandLine {
  qxffframe::SOptions options;
  std::string show, screenshot;
  std::string registryFolder;
  bool bRegistryGiven = false, bModulesGiven = false, bSchemasGiven = false, bTranslationGiven = false;
};

// The defaults: installed, the program finds the modules and the DTM's
// folder relative to itself; in the build it finds the modules beside
// itself and the rest in the checkout.
void SetDefaults(qxffframe::SOptions* options) {
  const std::string dtmFolder = ProgramFolder() + "/" QX_BIN_TO_DTMDIR;
  if (access(qxffframe::TranslationFileIn(dtmFolder).c_str(), R_OK) == 0) {
    options->moduleFolder = ProgramFolder() + "/" QX_BIN_TO_MODULEDIR;
    options->schemaFolder = dtmFolder + "/FF_XML_Schemas";
    options->translationFolder = dtmFolder;
  } else {
    options->moduleFolder = ProgramFolder();
    options->schemaFolder = qxtest::SourceDir() + "/tests/schemas";
    options->translationFolder = qxtest::SourceDir() + "/vovadir/module/res/TRANSLATION";
  }
}

// 0 when the command line reads, else 2 with what is wrong said.
int ReadCommandLine(int argc, char** argv, SCommandLine* line) {
  qxffframe::SOptions& options = line->options;
  // Each option's first value: a second would leave one unused.
  std::map<std::string, std::string> given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const int at = i;
    bool bKnown = true;
    auto value = [&](std::string* pTo) {
      if (i + 1 >= argc) return false;
      *pTo = argv[++i];
      return true;
    };
    std::string text;
    bool bOk = true;
    if (arg == "--show") {
      bOk = value(&line->show) && FunctionIdOf(line->show) != 0;
    } else if (arg == "--screenshot") {
      bOk = value(&line->screenshot) && !line->screenshot.empty();
    } else if (arg == "--registry") {
      bOk = line->bRegistryGiven = value(&line->registryFolder);
    } else if (arg == "--modules") {
      bOk = line->bModulesGiven = value(&options.moduleFolder);
    } else if (arg == "--no-register") {
      options.registerModule = false;
    } else if (arg == "--schemas") {
      bOk = line->bSchemasGiven = value(&options.schemaFolder);
    } else if (arg == "--translation") {
      bOk = line->bTranslationGiven = value(&options.translationFolder);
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
    } else if (arg == "--language") {
      bOk = value(&text) && (text == "en" || text == "de");
      options.language = text == "de" ? 1031 : 1033;
    } else if (arg == "--step-timeout") {
      bOk = value(&text);
      char* end = nullptr;
      const unsigned long n = bOk ? std::strtoul(text.c_str(), &end, 10) : 0;
      bOk = bOk && *end == '\0' && n > 0 && n <= 3600;
      options.stepTimeoutMs = static_cast<DWORD>(n * 1000);
    } else {
      bKnown = false;
      bOk = false;
    }
    if (!bOk) {
      const std::string shown = i > at ? arg + " \"" + argv[i] + "\"" : bKnown ? arg + " (no value)" : arg;
      std::fprintf(stderr, "qxff-frame: bad option or value: %s\n", shown.c_str());
      Usage(stderr);
      return 2;
    }
    const std::string valueGiven = i > at ? argv[i] : "";
    if (const auto [first, bNew] = given.emplace(arg, valueGiven); !bNew)
      return Refuse(arg.c_str(), valueGiven,
                    "given twice (first \"" + first->second + "\"); a run takes one, so one would go unused");
  }
  return 0;
}

// 0 when the run can use what the options give, else 2 with the option,
// its value and why said. Checked before any step (the data set's file in
// the session's run), so that a run refused on them goes nowhere near a
// device and writes nothing into the registry. Sets the registry folder
// and makes the translation folder absolute.
int CheckOptions(SCommandLine* line) {
  qxffframe::SOptions& options = line->options;
  if (!line->screenshot.empty() && line->show.empty())
    return Refuse("--screenshot", line->screenshot, "it goes with --show, not given");
  // Modules are only ever read to register them.
  if (line->bModulesGiven && !options.registerModule)
    return Refuse("--modules", options.moduleFolder,
                  "with --no-register no module is registered, and the DTM comes from the modules the registry "
                  "names already");
  if (!line->screenshot.empty()) {
    if (const std::string why = qxffframe::WhyNotWritable(line->screenshot); !why.empty())
      return Refuse("--screenshot", line->screenshot, why);
  }
  if (line->bRegistryGiven) {
    if (const std::string why = WhyNoRegistryFolder(line->registryFolder, true); !why.empty())
      return Refuse("--registry", line->registryFolder, why);
    setenv("QXFF_REGISTRY_DIR", line->registryFolder.c_str(), 1);
  } else {
    const char* source = "";
    const std::string registry = qx::RegistryDirectory(&source);
    if (const std::string why = WhyNoRegistryFolder(registry, std::strcmp(source, "QXFF_REGISTRY_DIR") == 0);
        !why.empty())
      return Refuse(RegistryFolderOrigin(source).c_str(), registry, why);
  }
  const struct {
    bool bGiven;
    const char* option;
    const std::string& folder;
  } folders[] = {{line->bModulesGiven, "--modules", options.moduleFolder},
                 {line->bSchemasGiven, "--schemas", options.schemaFolder},
                 {line->bTranslationGiven, "--translation", options.translationFolder}};
  for (const auto& f : folders) {
    if (!f.bGiven) continue;
    if (const std::string why = qxffframe::WhyNotAFolder(f.folder, false); !why.empty())
      return Refuse(f.option, f.folder, why);
  }
  if (line->bSchemasGiven) {
    if (const std::string why = qxffframe::WhySchemaUnusable(options.schemaFolder); !why.empty())
      return Refuse("--schemas", options.schemaFolder, why);
  }
  const std::string translation = options.translationFolder;
  options.translationFolder = AbsoluteFolder(options.translationFolder);
  if (const std::string why = WhyTranslationNotTaken(options.translationFolder, line->bTranslationGiven,
                                                     options.registerModule, &options.replaceTranslation);
      !why.empty())
    return Refuse(line->bTranslationGiven ? "--translation" : "the translation folder", translation, why);
  // Last, as it starts the toolkit in a child process.
  if (!line->show.empty()) {
    if (const std::string why = qxffframe::WhyNoDisplay(!line->screenshot.empty()); !why.empty())
      return Refuse("--show", line->show, why);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
  }
  SCommandLine line;
  SetDefaults(&line.options);
  if (const int nRefused = ReadCommandLine(argc, argv, &line)) return nRefused;
  if (const int nRefused = CheckOptions(&line)) return nRefused;
  qxffframe::SOptions& options = line.options;
  const std::string& show = line.show;
  const std::string& screenshot = line.screenshot;
  if (!show.empty()) {
    const long lFunctionId = FunctionIdOf(show);
    options.whileOnlineName = "show the page \"" + show + "\"";
    options.whileOnline = [lFunctionId, screenshot](qxffframe::CFrameSession& session, std::string* error) {
      return ShowPage(session, lFunctionId, screenshot, error);
    };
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
  qxframe::CControlHost::ParkWindowThread();
  CoUninitialize();
  return nExit;
}
