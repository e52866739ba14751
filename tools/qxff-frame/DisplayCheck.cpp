#include "DisplayCheck.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "FrameSession.h"
#include "ui/uitest.h"

namespace qxffframe {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

const char kNoDisplay[] = "no display to show it on: set DISPLAY, or QT_QPA_PLATFORM=offscreen with --screenshot";

struct xcb_connection_t;  // libxcb's, loaded only for the check

// "" when the X display can be opened, else why not; at most 10 s, as a
// display across the network may not answer.
std::string WhyNoXDisplay(const std::string& display) {
  void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  // Without it the toolkit's X platform cannot start either: the toolkit's
  // own start below says so.
  if (!xcb) return "";
  auto connect = reinterpret_cast<xcb_connection_t* (*)(const char*, int*)>(dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<int (*)(xcb_connection_t*)>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<void (*)(xcb_connection_t*)>(dlsym(xcb, "xcb_disconnect"));
  if (!connect || !hasError || !disconnect) return "";
  auto opened = std::make_shared<std::promise<bool>>();
  std::future<bool> result = opened->get_future();
  std::thread look([=] {
    xcb_connection_t* c = connect(display.c_str(), nullptr);
    const bool bOpen = hasError(c) == 0;
    disconnect(c);
    opened->set_value(bOpen);
  });
  if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    look.detach();  // the refused run ends meanwhile
    return "the display \"" + display + "\" (DISPLAY) did not answer within 10 s";
  }
  // Joined: the toolkit's start below forks, and wants no other thread.
  look.join();
  return result.get() ? "" : "the display \"" + display + "\" (DISPLAY) cannot be opened";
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

// A window no one sees cannot be closed: without a picture to save, a
// platform that shows none is refused.
std::string WhyNotSeen(const std::string& name, bool bScreenshot) {
  if (bScreenshot || (name != "offscreen" && name != "minimal")) return "";
  return "QT_QPA_PLATFORM=" + name + " shows no window to close; add --screenshot";
}

// "" when what the toolkit's platform of that name needs is there, else why not.
std::string WhyNotOn(const std::string& name, bool bScreenshot) {
  if (name == "offscreen" || name == "minimal") return WhyNotSeen(name, bScreenshot);
  if (name.rfind("wayland", 0) == 0) return WhyNoWaylandDisplay(name);
  if (name != "xcb")
    return QxUiHasPlatform(name.c_str()) ? "" : "the toolkit has no \"" + name + "\" platform plugin";
  const std::string display = Env("DISPLAY");
  if (display.empty()) return kNoDisplay;
  return WhyNoXDisplay(display);
}

// What the toolkit did when it was started in a child process.
struct SStart {
  int screens = -2;      // -1: no display to start on; -2: no answer
  std::string platform;  // the one it picked
  std::string said;      // its standard error
  int signal = 0;        // what ended the child, if a signal did
  bool bTimedOut = false;
};

// Starts the toolkit in a child process, as the run would at its first
// window, and waits at most 10 s for it. The child only starts the
// toolkit, answers and ends, leaving nothing behind.
SStart StartToolkitInChild() {
  SStart start;
  int answer[2], said[2];
  if (pipe2(answer, O_CLOEXEC) != 0) return start;
  if (pipe2(said, O_CLOEXEC) != 0) {
    close(answer[0]);
    close(answer[1]);
    return start;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(said[1], STDOUT_FILENO);
    dup2(said[1], STDERR_FILENO);
    char platform[64] = {};
    const int screens = QxUiScreenCount(platform, sizeof platform);
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%d %s", screens, platform);
    if (n > 0 && write(answer[1], line, static_cast<size_t>(n)) < 0) _exit(1);
    _exit(0);
  }
  close(answer[1]);
  close(said[1]);
  std::string answered;
  if (pid > 0) {
    pollfd fds[2] = {{answer[0], POLLIN, 0}, {said[0], POLLIN, 0}};
    std::string* into[2] = {&answered, &start.said};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    bool bEnded = false;  // reaped: its pid is never waited on or signalled again
    for (;;) {
      if (!bEnded) bEnded = waitpid(pid, &status, WNOHANG) == pid;
      if (bEnded && fds[0].fd < 0 && fds[1].fd < 0) break;
      if (std::chrono::steady_clock::now() > deadline) {
        if (!bEnded) {
          start.bTimedOut = true;
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
        }
        break;
      }
      // Once it has ended, only what is there is read: what it started may
      // hold the pipes open.
      if (poll(fds, 2, bEnded ? 0 : 50) <= 0) {
        if (bEnded) break;
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !fds[i].revents) continue;
        char chunk[4096];
        const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
        if (n > 0 && into[i]->size() < 65536) into[i]->append(chunk, static_cast<size_t>(n));
        if (n <= 0) fds[i].fd = -1;
      }
    }
    if (bEnded && WIFSIGNALED(status)) start.signal = WTERMSIG(status);
  }
  close(answer[0]);
  close(said[0]);
  char platform[64] = {};
  if (std::sscanf(answered.c_str(), "%d %63s", &start.screens, platform) >= 1) start.platform = platform;
  return start;
}

// What the toolkit wrote, on one line, without its notes on a runtime
// folder that bear on nothing here, and cut short.
std::string Said(const std::string& text) {
  std::string kept;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find("QStandardPaths:") == std::string::npos) kept += line + "\n";
  const std::string said = OneLine(kept);
  return said.size() > 400 ? said.substr(0, 400) + "..." : said;
}

// "" when the toolkit starts with a screen on the platforms `tried`, else why not.
std::string WhyToolkitCannotShow(const std::string& tried, bool bScreenshot) {
  const SStart start = StartToolkitInChild();
  const std::string said = Said(start.said);
  if (start.bTimedOut) return "the toolkit did not start on " + tried + " within 10 s";
  if (start.screens > 0) return WhyNotSeen(start.platform, bScreenshot);
  if (start.screens == 0)
    return "the toolkit's platform \"" + start.platform + "\" has no screen" + (said.empty() ? "" : ": " + said);
  if (start.screens == -1) return kNoDisplay;
  if (!said.empty()) return "the toolkit cannot start on " + tried + ": " + said;
  return "the toolkit cannot start on " + tried +
         (start.signal ? " (it ended with signal " + std::to_string(start.signal) + ")" : "");
}

}  // namespace

std::string WhyNoDisplay(bool bScreenshot) {
  std::vector<std::string> names;
  std::istringstream listed(Env("QT_QPA_PLATFORM"));
  for (std::string entry; std::getline(listed, entry, ';');)
    if (!entry.empty()) names.push_back(entry.substr(0, entry.find(':')));
  if (names.empty()) {
    if (!Env("WAYLAND_DISPLAY").empty() || Env("XDG_SESSION_TYPE") == "wayland") names.push_back("wayland");
    names.push_back("xcb");
  }
  std::string whyNot, tried;
  bool bSome = false;
  for (const std::string& name : names) {
    tried += (tried.empty() ? "\"" : " or \"") + name + "\"";
    const std::string why = WhyNotOn(name, bScreenshot);
    if (why.empty()) {
      bSome = true;
      break;
    }
    whyNot += (whyNot.empty() ? "" : ", and ") + why;
  }
  if (!bSome) return whyNot;
  // What each needs is there: whether the toolkit really starts on it (a
  // plugin that cannot open its screen, a library it lacks) only starting
  // it tells.
  return WhyToolkitCannotShow(tried, bScreenshot);
}

}  // namespace qxffframe
