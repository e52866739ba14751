// A named pipe for the tests of readers and writers that must refuse one at
// once, and a bounded run of such a reader: a reader that opened the pipe to
// read would wait for a writer for ever (a writer for a reader), so a run
// that has not ended in time is let go by an opener that comes and goes, and
// says that it had to be.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <utility>

namespace qxtest {

// Makes a named pipe at `path`, which must not exist; false when it cannot.
inline bool MakeNamedPipe(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

// A socket's file at `path`, as a server leaves it; false when it cannot.
inline bool MakeSocketFile(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return bound;
}

// Lets a run that waits on the pipe at `path` go: a writer opens and closes
// the pipe every 100 ms (which lets a waiting open through and ends the read
// that follows) until `ended(100 ms)`, which waits that long for the run,
// answers true. A run that not even that ends within `limit` stops the
// program, so that no test hangs.
template <class Ended>
void LetGo(const std::string& path, Ended ended, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended(std::chrono::milliseconds(100))) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "a run still waits on %s\n", path.c_str());
      std::abort();
    }
    const int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
}

// Runs `read` on a thread of its own and waits at most `limit` for it: true
// when it ended so. Otherwise the run is let go (LetGo), and the answer is
// false.
template <class Read>
bool EndsWithoutWaiting(const std::string& path, Read read, std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto run = std::async(std::launch::async, std::move(read));
  const auto ended = [&](auto wait) { return run.wait_for(wait) == std::future_status::ready; };
  const bool inTime = ended(limit);
  if (!inTime) LetGo(path, ended, limit);
  run.get();
  return inTime;
}

// The same for a run that must stay on the calling thread (a window's, which
// only its own thread touches): a watcher on a thread of its own lets it go.
template <class Run>
bool EndsWithoutWaitingHere(const std::string& path, Run run, std::chrono::seconds limit = std::chrono::seconds(10)) {
  std::promise<void> done;
  auto finished = done.get_future();
  auto watcher = std::async(std::launch::async, [&] {
    const auto ended = [&](auto wait) { return finished.wait_for(wait) == std::future_status::ready; };
    const bool inTime = ended(limit);
    if (!inTime) LetGo(path, ended, limit);
    return inTime;
  });
  run();
  done.set_value();
  return watcher.get();
}

}  // namespace qxtest
