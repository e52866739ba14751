#include "store.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

#include "file_format.h"
#include "kernel/errors.h"
#include "kernel/user_file.h"
#include "registry/registry_file.h"

namespace qx::reg {
namespace {

// A larger file is not one we wrote; refusing it bounds what we allocate.
constexpr off_t kMaxHiveFileSize = 64 << 20;
constexpr size_t kMaxCachedHives = 8;
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

std::recursive_mutex g_storeMutex;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A parsed hive. The file stays open while cached: its inode cannot be
// reused, so a file with the same inode and times is the same file.
struct CachedHive {
  std::string path;
  FileDescriptor fd;  // -1: the file did not exist
  struct stat st {};
  RegKey tree;
  uint64_t lastUse = 0;
  bool pinned = false;  // changed by the open write batch and not yet written
};

std::vector<std::unique_ptr<CachedHive>> g_cache;
uint64_t g_useCounter = 0;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

FILETIME ToFileTime(const struct stat& st) {
  const int64_t ticks = static_cast<int64_t>(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100 +
                        kUnixEpochAsFileTime;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::string HivePath(const std::string& dir, Hive hive) { return dir + "/" + HiveFileName(hive); }

CachedHive* FindCached(const std::string& path) {
  for (auto& entry : g_cache)
    if (entry->path == path) return entry.get();
  return nullptr;
}

void DropCached(const std::string& path) {
  std::erase_if(g_cache, [&](const auto& entry) { return entry->path == path; });
}

CachedHive* AddCached(std::unique_ptr<CachedHive> entry) {
  DropCached(entry->path);
  if (g_cache.size() >= kMaxCachedHives) {
    auto oldest = std::min_element(g_cache.begin(), g_cache.end(), [](const auto& a, const auto& b) {
      return !a->pinned && (b->pinned || a->lastUse < b->lastUse);
    });
    if (!(*oldest)->pinned) g_cache.erase(oldest);
  }
  g_cache.push_back(std::move(entry));
  return g_cache.back().get();
}

// True the first time `key` is seen among the last 64: a file is reported
// once, not at every call that meets it, and the newest stay remembered.
template <class Key>
bool FirstReport(std::deque<Key>& seen, const Key& key) {
  if (std::find(seen.begin(), seen.end(), key) != seen.end()) return false;
  if (seen.size() == 64) seen.pop_front();
  seen.push_back(key);
  return true;
}

// Says once per damaged file version what is wrong, so that a person who
// edited the file by hand learns where.
void ReportDamage(const std::string& path, const struct stat& st, const RegistryFileError& error) {
  static std::deque<std::tuple<std::string, ino_t, off_t, int64_t, int64_t>> reported;
  if (!FirstReport(reported, std::tuple{path, st.st_ino, st.st_size, int64_t{st.st_mtim.tv_nsec},
                                        int64_t{st.st_ctim.tv_nsec}}))
    return;
  std::fprintf(stderr, "qxFF registry: %s is damaged (line %zu: %s); it is left as it is\n", path.c_str(),
               error.line, error.reason.c_str());
}

std::string WhyNotAHiveFile(const std::string& path, const struct stat& st) {
  return path + " is " + KindOfNonFile(st.st_mode) + ", not a registry file";
}

// Said once per file, as damage is: every call on the hive fails alike. A
// file made anew in its place (its change time tells) is said again.
void ReportNotAFile(const std::string& path, const struct stat& st) {
  static std::deque<std::tuple<std::string, ino_t, mode_t, int64_t, int64_t>> reported;
  if (!FirstReport(reported, std::tuple{path, st.st_ino, st.st_mode, int64_t{st.st_ctim.tv_sec},
                                        int64_t{st.st_ctim.tv_nsec}}))
    return;
  std::fprintf(stderr, "qxFF registry: %s; it is left as it is\n", WhyNotAHiveFile(path, st).c_str());
}

// What keeps the registry from its folder, found by looking only: `why`
// says it ("" when nothing does); `path` and `st` are the thing whose state
// it is, so that a report of it is keyed by that state.
struct FolderFault {
  std::string why;
  std::string path;
  struct stat st {};
};

std::string KindOf(const struct stat& st) { return S_ISREG(st.st_mode) ? "a file" : KindOfNonFile(st.st_mode); }

// `prefix` is the folder itself or one above it on the way.
std::string FaultOnTheWay(const std::string& dir, const std::string& prefix, const char* cannot,
                          const std::string& what) {
  if (prefix == dir) return dir + " " + what;
  return "the folder " + dir + " cannot be " + cannot + ": " + prefix + " " + what;
}

// A missing folder is made in `above`, the nearest folder above that exists.
FolderFault FaultOfMissingFolder(const std::string& dir, const std::string& prefix, const std::string& above,
                                 const struct stat& aboveSt) {
  if (struct stat link; lstat(prefix.c_str(), &link) == 0)
    return {"the folder " + dir + " cannot be made: " + prefix + " is a link to nothing", prefix, link};
  if (faccessat(AT_FDCWD, above.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    const char* why = std::strerror(errno);
    return {"the folder " + dir + " cannot be made: " + above + " takes no new files: " + why, above, aboveSt};
  }
  return {};
}

// Walks down to the folder: each folder on the way must be one and may be
// searched; the first that is missing must be makeable in the one above.
// A folder that is only read-only is usable: reads work in it.
FolderFault FaultOfFolder(std::string dir) {
  if (dir.empty())
    return {"no registry folder is named: QXFF_REGISTRY_DIR, XDG_CONFIG_HOME and HOME name none, nor does the user "
            "database",
            ""};
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string above = dir.front() == '/' ? "/" : ".";
  struct stat aboveSt {};
  if (stat(above.c_str(), &aboveSt) != 0) {
    const char* why = std::strerror(errno);
    return {above + " cannot be looked at: " + why, above};
  }
  for (size_t end = 1; end <= dir.size(); ++end) {
    if (end < dir.size() && (dir[end] != '/' || dir[end - 1] == '/')) continue;
    const std::string prefix = dir.substr(0, end);
    struct stat st;
    if (stat(prefix.c_str(), &st) != 0) {
      if (errno == ENOENT) return FaultOfMissingFolder(dir, prefix, above, aboveSt);
      const char* why = std::strerror(errno);
      return {FaultOnTheWay(dir, prefix, "reached", std::string("cannot be looked at: ") + why), prefix};
    }
    if (!S_ISDIR(st.st_mode))
      return {FaultOnTheWay(dir, prefix, "made", "is " + KindOf(st) + ", not a folder"), prefix, st};
    if (faccessat(AT_FDCWD, prefix.c_str(), X_OK, AT_EACCESS) != 0) {
      const char* why = std::strerror(errno);
      return {FaultOnTheWay(dir, prefix, "reached", std::string("may not be searched: ") + why), prefix, st};
    }
    above = prefix;
    aboveSt = st;
  }
  const std::string lock = dir + "/.lock";
  if (struct stat st; stat(lock.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return {lock + " is a folder, not a lock file", lock, st};
  return {};
}

// Said once per state of what is in the way (a file made anew, a folder's
// rights changed: its inode or change time tells), as a hive that is no
// file is. `failed` is the failing call's own account, said when a look
// finds nothing in the way (it changed since, or no look can tell).
void ReportUnusableFolder(const std::string& dir, const std::string& failed) {
  FolderFault fault = FaultOfFolder(dir);
  if (fault.why.empty()) {
    fault = {failed, dir};
    stat(dir.c_str(), &fault.st);
  }
  static std::deque<std::tuple<std::string, std::string, ino_t, mode_t, int64_t, int64_t>> reported;
  const struct stat& st = fault.st;
  if (!FirstReport(reported, std::tuple{fault.why, fault.path, st.st_ino, st.st_mode, int64_t{st.st_ctim.tv_sec},
                                        int64_t{st.st_ctim.tv_nsec}}))
    return;
  std::fprintf(stderr, "qxFF registry: %s; it is left as it is\n", fault.why.c_str());
}

// The failing call's account: the path and the system's reason.
std::string Failed(const std::string& path, const char* what, int error) {
  return path + " " + what + ": " + std::strerror(error);
}

LONG ReadWhole(int fd, off_t size, std::string* text) {
  text->resize(static_cast<size_t>(size));
  size_t done = 0;
  while (done < text->size()) {
    const ssize_t n = pread(fd, text->data() + done, text->size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ERROR_REGISTRY_IO_FAILED;
    if (n == 0) break;  // shrunk under us: parse what is there
    done += static_cast<size_t>(n);
  }
  text->resize(done);
  return ERROR_SUCCESS;
}

LONG ParseFile(const std::string& path, FileDescriptor fd, const struct stat& st, CachedHive** out) {
  if (!S_ISREG(st.st_mode)) {
    ReportNotAFile(path, st);
    return ERROR_REGISTRY_IO_FAILED;
  }
  auto entry = std::make_unique<CachedHive>();
  RegistryFileError error{0, "file larger than 64 MiB"};
  bool intact = st.st_size <= kMaxHiveFileSize;
  if (intact) {
    std::string text;
    if (ReadWhole(fd.Get(), st.st_size, &text) != ERROR_SUCCESS) return ERROR_REGISTRY_IO_FAILED;
    intact = ParseHiveText(text, &entry->tree, &error);
  }
  if (!intact) {
    ReportDamage(path, st, error);
    return ERROR_REGISTRY_CORRUPT;
  }
  entry->path = path;
  entry->fd = std::move(fd);
  entry->st = st;
  *out = AddCached(std::move(entry));
  return ERROR_SUCCESS;
}

CachedHive* CacheAbsent(const std::string& path) {
  CachedHive* entry = FindCached(path);
  if (entry && entry->fd.Get() < 0) return entry;
  auto fresh = std::make_unique<CachedHive>();
  fresh->path = path;
  return AddCached(std::move(fresh));
}

// The hive as the file holds it now. Only a regular file is read: opening a
// FIFO would wait for a writer while every registry call waits for us, so the
// open never blocks (the file may change between the stat and the open) and
// ParseFile refuses what it finds is no regular file.
// A folder that is missing reads as an empty hive; one that cannot be
// reached is said.
LONG LoadHive(const std::string& dir, Hive hive, CachedHive** out) {
  const std::string path = HivePath(dir, hive);
  struct stat st;
  if (CachedHive* entry = FindCached(path); entry && entry->pinned) {
    *out = entry;  // the open batch's tree is newer than the file
  } else if (stat(path.c_str(), &st) != 0) {
    if (const int error = errno; error != ENOENT) {
      ReportUnusableFolder(dir, Failed(path, "cannot be looked at", error));
      return ERROR_REGISTRY_IO_FAILED;
    }
    *out = CacheAbsent(path);
  } else if (!S_ISREG(st.st_mode)) {
    ReportNotAFile(path, st);
    return ERROR_REGISTRY_IO_FAILED;
  } else if (CachedHive* entry = FindCached(path); entry && entry->fd.Get() >= 0 && SameFile(entry->st, st)) {
    *out = entry;
  } else {
    DropCached(path);
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0 && errno == ENOENT) {
      *out = CacheAbsent(path);  // removed since the stat
    } else if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0) {
      return ERROR_REGISTRY_IO_FAILED;
    } else if (const LONG result = ParseFile(path, std::move(fd), st, out); result != ERROR_SUCCESS) {
      return result;
    }
  }
  (*out)->lastUse = ++g_useCounter;
  return ERROR_SUCCESS;
}

LONG WriteAll(int fd, std::string_view text) {
  if (WriteWhole(fd, text.data(), text.size()) != 0) return ERROR_REGISTRY_IO_FAILED;
  return fsync(fd) == 0 ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

// The rename is durable only once the directory is on disk too; a failure
// here leaves the new file in place, so it is not reported.
void SyncDirectory(const std::string& dir) {
  FileDescriptor fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) fsync(fd.Get());
}

// Writes a temporary file beside the hive and renames it over the hive, so
// a reader sees the old file or the new one, never a part of either. The
// caller syncs the directory afterwards.
LONG ReplaceHiveFile(const std::string& dir, Hive hive, std::string_view text, CachedHive* entry) {
  const std::string path = HivePath(dir, hive);
  const std::string temp = dir + "/." + HiveFileName(hive) + ".tmp";
  // A FIFO left at the temporary name must not block the writer either.
  FileDescriptor fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666));
  if (fd.Get() < 0) {
    // Said when the folder takes no new files, not for what sits at the name.
    if (const int error = errno; error == EACCES || error == EPERM || error == EROFS)
      ReportUnusableFolder(dir, Failed(temp, "cannot be made", error));
    return ERROR_REGISTRY_IO_FAILED;
  }
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_REGISTRY_IO_FAILED;
  if (WriteAll(fd.Get(), text) != ERROR_SUCCESS || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return ERROR_REGISTRY_IO_FAILED;
  }
  if (fstat(fd.Get(), &st) != 0) return ERROR_REGISTRY_IO_FAILED;
  entry->fd = std::move(fd);
  entry->st = st;
  return ERROR_SUCCESS;
}

// Serialises writers of every process that uses the directory.
LONG LockDirectory(const std::string& dir, FileDescriptor* lock) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    ReportUnusableFolder(dir, "the folder " + dir + " cannot be made: " + ec.message());
    return ERROR_REGISTRY_IO_FAILED;
  }
  const std::string path = dir + "/.lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    ReportUnusableFolder(dir, Failed(path, "cannot be opened", errno));
    return ERROR_REGISTRY_IO_FAILED;
  }
  lock->Reset(fd);
  while (flock(lock->Get(), LOCK_EX) != 0)
    if (errno != EINTR) return ERROR_REGISTRY_IO_FAILED;
  return ERROR_SUCCESS;
}

// The open write batch of the thread that holds it. Only that thread can
// reach the store meanwhile (the batch holds the store's mutex), so the
// state needs no lock of its own.
struct BatchHive {
  std::string dir;
  Hive hive;
  CachedHive* entry;
  bool changed = false;
};
struct WriteBatch {
  int depth = 0;
  std::unique_lock<std::recursive_mutex> hold;
  std::vector<std::pair<std::string, FileDescriptor>> locks;  // one per directory
  std::vector<BatchHive> hives;
};
WriteBatch g_batch;

// The batch's hive, locked and loaded on first use and pinned in the cache.
LONG BatchEntry(const std::string& dir, Hive hive, BatchHive** out) {
  for (BatchHive& h : g_batch.hives)
    if (h.dir == dir && h.hive == hive) return *out = &h, ERROR_SUCCESS;
  auto lock = std::find_if(g_batch.locks.begin(), g_batch.locks.end(), [&](const auto& l) { return l.first == dir; });
  if (lock == g_batch.locks.end()) {
    FileDescriptor fd;
    if (const LONG result = LockDirectory(dir, &fd); result != ERROR_SUCCESS) return result;
    g_batch.locks.emplace_back(dir, std::move(fd));
  }
  CachedHive* entry;
  if (const LONG result = LoadHive(dir, hive, &entry); result != ERROR_SUCCESS) return result;
  entry->pinned = true;
  g_batch.hives.push_back(BatchHive{dir, hive, entry});
  *out = &g_batch.hives.back();
  return ERROR_SUCCESS;
}

// Writes every hive the batch changed, then syncs each directory once.
LONG CommitBatch() {
  LONG first = ERROR_SUCCESS;
  std::vector<std::string> written;
  for (BatchHive& h : g_batch.hives) {
    h.entry->pinned = false;
    if (!h.changed) continue;
    const LONG result = ReplaceHiveFile(h.dir, h.hive, FormatHiveText(h.entry->tree), h.entry);
    if (result != ERROR_SUCCESS) {
      DropCached(h.entry->path);  // the tree holds what the file does not
      if (first == ERROR_SUCCESS) first = result;
    } else if (std::find(written.begin(), written.end(), h.dir) == written.end()) {
      written.push_back(h.dir);
    }
  }
  for (const std::string& dir : written) SyncDirectory(dir);
  g_batch.hives.clear();
  g_batch.locks.clear();
  return first;
}

std::string HomeDirectory(const char** source) {
  *source = "HOME";
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  *source = "the user database";
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

}  // namespace

const char* HiveFileName(Hive hive) {
  return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE.txt" : "HKEY_CURRENT_USER.txt";
}

StoreLock::StoreLock() : lock_(g_storeMutex) {}

LONG ReadHive(const StoreLock&, const std::string& dir, Hive hive, const HiveReader& read) {
  if (dir.empty()) {
    ReportUnusableFolder(dir, "");
    return ERROR_REGISTRY_IO_FAILED;
  }
  CachedHive* entry;
  const LONG result = LoadHive(dir, hive, &entry);
  if (result != ERROR_SUCCESS) return result;
  return read(entry->tree, ToFileTime(entry->st));
}

LONG ModifyHive(const StoreLock&, const std::string& dir, Hive hive, const HiveModifier& modify) {
  if (dir.empty()) {
    ReportUnusableFolder(dir, "");
    return ERROR_REGISTRY_IO_FAILED;
  }
  if (g_batch.depth > 0) {
    BatchHive* batched;
    LONG result = BatchEntry(dir, hive, &batched);
    if (result != ERROR_SUCCESS) return result;
    // A failed step leaves at most an empty root key made, which reads the
    // same as none; the batch keeps the rest of the tree it holds.
    bool changed = false;
    result = modify(batched->entry->tree, &changed);
    batched->changed |= changed;
    return result;
  }
  FileDescriptor lock;
  LONG result = LockDirectory(dir, &lock);
  if (result != ERROR_SUCCESS) return result;
  const std::string path = HivePath(dir, hive);
  CachedHive* entry;
  if ((result = LoadHive(dir, hive, &entry)) != ERROR_SUCCESS) return result;
  bool changed = false;
  result = modify(entry->tree, &changed);
  if (result == ERROR_SUCCESS && changed) {
    result = ReplaceHiveFile(dir, hive, FormatHiveText(entry->tree), entry);
    if (result == ERROR_SUCCESS) SyncDirectory(dir);
  }
  // A failed step may have left the tree half changed: read the file again next time.
  if (result != ERROR_SUCCESS) DropCached(path);
  return result;
}

void BeginWriteBatch() {
  std::unique_lock<std::recursive_mutex> hold(g_storeMutex);
  if (g_batch.depth++ == 0) g_batch.hold = std::move(hold);
}

LONG EndWriteBatch() {
  if (--g_batch.depth > 0) return ERROR_SUCCESS;
  const LONG result = CommitBatch();
  g_batch.hold.unlock();
  g_batch.hold = {};
  return result;
}

}  // namespace qx::reg

namespace qx {

RegistryWriteBatch::RegistryWriteBatch() { reg::BeginWriteBatch(); }

RegistryWriteBatch::~RegistryWriteBatch() {
  if (open_) reg::EndWriteBatch();
}

LONG RegistryWriteBatch::Commit() {
  if (!open_) return ERROR_SUCCESS;
  open_ = false;
  return reg::EndWriteBatch();
}

std::string RegistryDirectory(const char** source) {
  const char* from = "nothing";
  std::string dir;
  if (const char* env = std::getenv("QXFF_REGISTRY_DIR"); env && *env) {
    dir = env;
    from = "QXFF_REGISTRY_DIR";
  } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    dir = std::string(xdg) + "/qxff/registry";
    from = "XDG_CONFIG_HOME";
  } else {
    const char* homeSource = nullptr;
    dir = reg::HomeDirectory(&homeSource);
    if (!dir.empty()) {
      dir += "/.config/qxff/registry";
      from = homeSource;
    }
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (source) *source = from;
  return dir;
}

std::string WhyRegistryUnusable(const std::string& dir) {
  if (std::string why = reg::FaultOfFolder(dir).why; !why.empty()) return why;
  for (const reg::Hive hive : {reg::Hive::LocalMachine, reg::Hive::CurrentUser}) {
    const std::string path = reg::HivePath(dir, hive);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return reg::WhyNotAHiveFile(path, st);
  }
  return "";
}

std::string MachineRegistryDirectoryOf(const std::string& prefix, const std::string& localStateDir) {
  std::string state;
  if (!localStateDir.empty() && localStateDir.front() == '/')
    state = localStateDir;
  else if (prefix == "/" || prefix == "/usr")
    state = "/" + localStateDir;
  else if (prefix.rfind("/opt/", 0) == 0 && prefix.rfind("/opt/homebrew/", 0) != 0)
    state = "/" + localStateDir + prefix;
  else
    state = prefix + "/" + localStateDir;
  return state + "/lib/qxff/registry";
}

std::string MachineRegistryDirectoryOfLibrary(const std::string& library, std::string* whyNone) {
  auto none = [whyNone](const std::string& why) {
    if (whyNone) *whyNone = "QXFF_MACHINE_REGISTRY_DIR is unset, and " + why;
    return std::string();
  };
  if (library.empty()) return none("the platform library cannot tell its own file");
  const size_t slash = library.rfind('/');
  if (slash == std::string::npos) return none("the platform library's file " + library + " names no folder");
  // Canonical, since the prefix /usr places the folder outside it and a
  // path through a link must not hide that.
  const std::string above = library.substr(0, slash) + "/" QX_LIBDIR_TO_PREFIX;
  std::error_code ec;
  const auto prefix = std::filesystem::canonical(above, ec);
  if (ec) return none("the installation prefix above the platform library (" + above + ") is not found: " + ec.message());
  return MachineRegistryDirectoryOf(prefix.string(), QX_INSTALL_LOCALSTATEDIR);
}

std::string MachineRegistryDirectory(std::string* whyNone) {
  std::string dir;
  if (const char* env = std::getenv("QXFF_MACHINE_REGISTRY_DIR")) {
    dir = env;
    if (dir.empty() && whyNone) *whyNone = "QXFF_MACHINE_REGISTRY_DIR is set and empty";
  } else {
    // The prefix lies above this library's own folder, so a moved tree
    // finds its own registry.
    struct Found {
      std::string dir, why;
    };
    static const Found installed = [] {
      Found found;
      Dl_info info;
      const bool known = dladdr(reinterpret_cast<const void*>(&MachineRegistryDirectoryOfLibrary), &info) != 0 &&
                         info.dli_fname != nullptr;
      found.dir = MachineRegistryDirectoryOfLibrary(known ? info.dli_fname : "", &found.why);
      return found;
    }();
    dir = installed.dir;
    if (dir.empty() && whyNone) *whyNone = installed.why;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace qx
