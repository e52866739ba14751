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
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FrameSession.h"
#include "ResultNames.h"
#include "frame/ControlHost.h"
#include "support/build_paths.h"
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

struct xcb_connection_t;  // libxcb's, loaded only for the check

// "" when the X display can be opened, else why not; at most 10 s, as a
// display across the network may not answer.
std::string WhyNoXDisplay(const std::string& display) {
  void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  // Without it the toolkit's X platform cannot load either, and says so.
  if (!xcb) return "";
  auto connect = reinterpret_cast<xcb_connection_t* (*)(const char*, int*)>(dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<int (*)(xcb_connection_t*)>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<void (*)(xcb_connection_t*)>(dlsym(xcb, "xcb_disconnect"));
  if (!connect || !hasError || !disconnect) return "";
  auto opened = std::make_shared<std::promise<bool>>();
  std::future<bool> result = opened->get_future();
  std::thread([=] {
    xcb_connection_t* c = connect(display.c_str(), nullptr);
    const bool bOpen = hasError(c) == 0;
    disconnect(c);
    opened->set_value(bOpen);
  }).detach();
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return "the display \"" + display + "\" (DISPLAY) did not answer within 10 s";
  return result.get() ? "" : "the display \"" + display + "\" (DISPLAY) cannot be opened";
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// "" when Qt's Wayland platform of that name is there and the compositor's
// socket takes a connection, else why not.
std::string WhyNoWaylandDisplay(const std::string& platform) {
  const std::string display = Env("WAYLAND_DISPLAY").empty() ? "wayland-0" : Env("WAYLAND_DISPLAY");
  const std::string why = "no Wayland display \"" + display + "\": ";
  if (!QxUiHasPlatform(platform.c_str())) return why + "the toolkit has no \"" + platform + "\" platform plugin";
  std::string socketPath = display;
  if (display.front() != '/') {
    if (Env("XDG_RUNTIME_DIR").empty()) return why + "XDG_RUNTIME_DIR, the folder of its socket, is not set";
    socketPath = Env("XDG_RUNTIME_DIR") + "/" + display;
  }
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) return why + "its socket's path " + socketPath + " is too long";
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const bool bConnected = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int nError = errno;
  if (fd >= 0) close(fd);
  return bConnected ? "" : why + socketPath + " cannot be connected: " + std::strerror(nError);
}

// "" when the toolkit's platform of that name can show the page, else why not.
std::string WhyNotOn(const std::string& name, bool bScreenshot) {
  if (name == "offscreen" || name == "minimal")
    return bScreenshot ? "" : "QT_QPA_PLATFORM=" + name + " shows no window to close; add --screenshot";
  if (name.rfind("wayland", 0) == 0) return WhyNoWaylandDisplay(name);
  // Another of the toolkit's platforms: it says what it lacks.
  if (name != "xcb") return "";
  const std::string display = Env("DISPLAY");
  if (display.empty()) return "no display to show it on: set DISPLAY, or QT_QPA_PLATFORM=offscreen with --screenshot";
  return WhyNoXDisplay(display);
}

// "" when the page can be shown, else why not. The toolkit needs a display
// or a platform that draws without one, and ends the program when none of
// those it tries opens: found here, before the DTM goes online. It tries
// the platforms QT_QPA_PLATFORM lists, else Wayland where the session has
// it and X. A window no one sees cannot be closed, so without a picture to
// save it needs a display.
std::string WhyNoDisplay(bool bScreenshot) {
  std::vector<std::string> names;
  std::istringstream listed(Env("QT_QPA_PLATFORM"));
  for (std::string entry; std::getline(listed, entry, ';');)
    if (!entry.empty()) names.push_back(entry.substr(0, entry.find(':')));
  if (names.empty()) {
    if (!Env("WAYLAND_DISPLAY").empty() || Env("XDG_SESSION_TYPE") == "wayland") names.push_back("wayland");
    names.push_back("xcb");
  }
  std::string whyNot;
  for (const std::string& name : names) {
    const std::string why = WhyNotOn(name, bScreenshot);
    if (why.empty()) return "";
    whyNot += (whyNot.empty() ? "" : ", and ") + why;
  }
  return whyNot;
}

// "" when the registry can live in the folder, else why not. The registry
// makes its folder on its first write, but a folder above it that does not
// exist is a mistyped path, as for the data set's file.
std::string WhyNoRegistryFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st;
  if (folder.empty() || stat(folder.c_str(), &st) == 0) return qxffframe::WhyNotAFolder(folder, true);
  return qxffframe::WhyNotWritable(folder);
}

// "" when the given translation folder takes effect, else why not: the
// frame names it only where the registry names none, since the DTM reads
// the registry's, and it writes nothing with --no-register. A folder it
// would write must hold the DTM's translation: stored, it would stay for
// later runs too.
std::string WhyTranslationNotTaken(const std::string& folder, bool bRegister) {
  const std::string named = qxffframe::RegistryTranslationFolder();
  if (named.empty()) {
    if (!bRegister) return "the registry names no translation folder, and with --no-register none is written";
    const std::string file = qxffframe::TranslationFileIn(folder);
    if (access(file.c_str(), R_OK) != 0) return file + " cannot be read: " + std::strerror(errno);
    return "";
  }
  std::error_code ec;
  if (named == folder || std::filesystem::equivalent(named, folder, ec)) return "";
  return "the registry names the translation folder " + named +
         " already, which the DTM reads; the frame names one only where none is";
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
    host.OnWindowThread([&] { bSaved = QxUiSaveScreenshot(host.Window(invokeId), qx::Utf8ToWide(screenshot).c_str()); });
    int width = 0, height = 0;
    const int colours = bSaved ? QxUiPictureColours(qx::Utf8ToWide(screenshot).c_str(), 64, &width, &height) : -1;
    if (colours < 3) {
      *error = "the picture " + screenshot + " was not saved or shows nothing";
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
               "  --no-register       the modules are registered already\n"
               "  --schemas DIR       FDT schema folder the frame hands to the DTM (default: the\n"
               "                      installation's, else the build's)\n"
               "  --translation DIR   the DTM's translation folder, written into the registry when it\n"
               "                      names none; refused when it names another or the folder holds\n"
               "                      no translation file (default: the installation's, else the\n"
               "                      build's)\n"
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
               "Exits 0 when every step succeeded, 1 when one failed, 2 when an option was refused\n"
               "(no step ran), 3 when every step ran but the DTM reported an error.\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
  }
  qxffframe::SOptions options;
  // Installed, the program finds the modules and the DTM's folder relative
  // to itself; in the build it finds the modules beside itself and the rest
  // in the checkout.
  const std::string dtmFolder = ProgramFolder() + "/" QX_BIN_TO_DTMDIR;
  if (access(qxffframe::TranslationFileIn(dtmFolder).c_str(), R_OK) == 0) {
    options.moduleFolder = ProgramFolder() + "/" QX_BIN_TO_MODULEDIR;
    options.schemaFolder = dtmFolder + "/FF_XML_Schemas";
    options.translationFolder = dtmFolder;
  } else {
    options.moduleFolder = ProgramFolder();
    options.schemaFolder = qxtest::SourceDir() + "/tests/schemas";
    options.translationFolder = qxtest::SourceDir() + "/vovadir/module/res/TRANSLATION";
  }
  std::string show, screenshot;
  // The folders the command line names, checked before any step.
  std::string registryFolder;
  bool bRegistryGiven = false, bModulesGiven = false, bSchemasGiven = false, bTranslationGiven = false;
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
      bOk = value(&show) && FunctionIdOf(show) != 0;
    } else if (arg == "--screenshot") {
      bOk = value(&screenshot) && !screenshot.empty();
    } else if (arg == "--registry") {
      bOk = bRegistryGiven = value(&registryFolder);
    } else if (arg == "--modules") {
      bOk = bModulesGiven = value(&options.moduleFolder);
    } else if (arg == "--no-register") {
      options.registerModule = false;
    } else if (arg == "--schemas") {
      bOk = bSchemasGiven = value(&options.schemaFolder);
    } else if (arg == "--translation") {
      bOk = bTranslationGiven = value(&options.translationFolder);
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
      const std::string given =
          i > at ? arg + " \"" + argv[i] + "\"" : bKnown ? arg + " (no value)" : arg;
      std::fprintf(stderr, "qxff-frame: bad option or value: %s\n", given.c_str());
      Usage(stderr);
      return 2;
    }
  }

  if (!screenshot.empty() && show.empty()) {
    std::fprintf(stderr, "qxff-frame: --screenshot needs --show\n");
    return 2;
  }
  // What the options need is checked before any step (the data set's file
  // in the session's run): a run that fails on them goes nowhere near a
  // device, and writes nothing into the registry.
  if (!show.empty()) {
    if (const std::string why = WhyNoDisplay(!screenshot.empty()); !why.empty()) return Refuse("--show", show, why);
  }
  if (!screenshot.empty()) {
    if (const std::string why = qxffframe::WhyNotWritable(screenshot); !why.empty())
      return Refuse("--screenshot", screenshot, why);
  }
  if (bRegistryGiven) {
    if (const std::string why = WhyNoRegistryFolder(registryFolder); !why.empty())
      return Refuse("--registry", registryFolder, why);
    setenv("QXFF_REGISTRY_DIR", registryFolder.c_str(), 1);
  }
  const struct {
    bool bGiven;
    const char* option;
    const std::string& folder;
  } folders[] = {{bModulesGiven, "--modules", options.moduleFolder},
                 {bSchemasGiven, "--schemas", options.schemaFolder},
                 {bTranslationGiven, "--translation", options.translationFolder}};
  for (const auto& f : folders) {
    if (!f.bGiven) continue;
    if (const std::string why = qxffframe::WhyNotAFolder(f.folder, false); !why.empty())
      return Refuse(f.option, f.folder, why);
  }
  if (bTranslationGiven) {
    if (const std::string why = WhyTranslationNotTaken(options.translationFolder, options.registerModule); !why.empty())
      return Refuse("--translation", options.translationFolder, why);
  }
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
