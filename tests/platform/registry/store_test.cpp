#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "registry/registry_file.h"
#include "registry_fixture.h"
#include "support/scoped_env.h"

using RegistryStore = RegistryTest;

namespace {

// Replaces a file by a copy of itself, as an editor saving it would.
void RewriteAsNewFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".edit";
  std::ofstream(temp, std::ios::binary) << text;
  std::filesystem::rename(temp, path);
}

}  // namespace

TEST_F(RegistryStore, ValuesSurviveAFreshReadOfTheFile) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\qxFF VovaDIR");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, L"LoggingFlags", 0x2000007));
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"LoggingPath", L"C:\\logs \"quoted\""));
  ASSERT_EQ(ERROR_SUCCESS, SetString(Create(HKEY_CURRENT_USER, L"Software\\Nimbrel"), L"user", L"per user"));
  const std::string text = ReadText(MachineFile());
  EXPECT_NE(std::string::npos, text.find("\"LoggingFlags\" = REG_DWORD:0x02000007")) << text;
  EXPECT_NE(std::string::npos, text.find("\"LoggingPath\" = REG_SZ:\"C:\\\\logs \\\"quoted\\\"\"")) << text;
  std::string canonical;
  EXPECT_TRUE(qx::CanonicalRegistryFile(text, &canonical, nullptr));
  EXPECT_EQ(text, canonical);
  EXPECT_NE(std::string::npos, ReadText(Path("HKEY_CURRENT_USER.txt")).find("\"user\" = REG_SZ:\"per user\""));

  RewriteAsNewFile(MachineFile(), text);  // a new inode: nothing cached can answer
  HKEY reread = Open(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\qxFF VovaDIR", KEY_READ);
  DWORD flags = 0, size = sizeof flags;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(reread, L"LoggingFlags", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size));
  EXPECT_EQ(0x2000007u, flags);
  EXPECT_EQ(L"C:\\logs \"quoted\"", GetString(reread, L"LoggingPath"));
  // Only the hives and the lock file are left: the temporary files were renamed.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{".lock", "HKEY_CURRENT_USER.txt", "HKEY_LOCAL_MACHINE.txt"}), names);
}

TEST_F(RegistryStore, AHandEditedFileIsReadAndKeptOnTheNextWrite) {
  WriteText(MachineFile(),
            "qxFF registry 1\n"
            "# settings of the test bench\n"
            "[Software\\Velkor Technologies\\qxFDT Toolkit\\XML\\SchemaPaths]\n"
            "\"value0\" = REG_SZ:\"/usr/share/qxff/schemas\"\n");
  HKEY key = Open(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\qxFDT Toolkit\\XML\\SchemaPaths",
                  KEY_READ | KEY_WRITE);
  EXPECT_EQ(L"/usr/share/qxff/schemas", GetString(key, L"value0"));
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"value1", L"/opt/schemas"));
  RewriteAsNewFile(MachineFile(), ReadText(MachineFile()) + "\"value2\" = REG_SZ:\"added by hand\"\n");
  EXPECT_EQ(L"/usr/share/qxff/schemas", GetString(key, L"value0"));
  EXPECT_EQ(L"/opt/schemas", GetString(key, L"value1"));
  EXPECT_EQ(L"added by hand", GetString(key, L"value2"));
}

TEST_F(RegistryStore, ADamagedFileGivesAClearErrorAndIsLeftUntouched) {
  struct Damage {
    const char* what;
    std::string text;
    off_t size;  // a sparse file of this size instead of text
  } damages[] = {
      {"a bad line", "qxFF registry 1\n[Software]\n\"v\" = REG_DWORD:0xZZ\n", 0},
      {"binary garbage", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), 0},
      {"an empty file", "", 0},
      {"an oversized file", "", 65 << 20},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    WriteText(MachineFile(), damage.text);
    if (damage.size) std::filesystem::resize_file(MachineFile(), damage.size);
    const auto before = std::filesystem::last_write_time(MachineFile());
    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    DWORD disposition;
    WCHAR name[8];
    DWORD chars = 8;
    const LONG results[] = {
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, &key),
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
        SetDword(HKEY_LOCAL_MACHINE, L"v", 1),
        SetDword(HKEY_CLASSES_ROOT, L"v", 1),
        RegQueryValueExW(HKEY_LOCAL_MACHINE, L"v", nullptr, nullptr, nullptr, nullptr),
        RegEnumKeyExW(HKEY_CLASSES_ROOT, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software"),
    };
    const std::string message = testing::internal::GetCapturedStderr();
    for (LONG result : results) EXPECT_EQ(ERROR_REGISTRY_CORRUPT, result);
    EXPECT_NE(std::string::npos, message.find(MachineFile())) << message;
    if (!damage.size) {
      EXPECT_EQ(damage.text, ReadText(MachineFile()));
    }
    EXPECT_EQ(before, std::filesystem::last_write_time(MachineFile()));
    // The other hive is a file of its own and still works.
    EXPECT_EQ(ERROR_SUCCESS, SetDword(HKEY_CURRENT_USER, L"v", 1));
  }
}

// A hive (or the temporary file a write makes beside it) that is no regular
// file is refused at once: a FIFO would otherwise keep every registry call
// of the process waiting for a writer. A hive is named with what it is,
// once on standard error and to a caller that asks before its first call.
TEST_F(RegistryStore, WhatIsNoRegularFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    const char* name;  // made as a FIFO, or as a directory
    bool fifo;
    LONG read;         // what a read of the machine hive gives
    const char* kind;  // how the hive is named, "" not at all
  } cases[] = {
      {"a FIFO as the hive", "HKEY_LOCAL_MACHINE.txt", true, ERROR_REGISTRY_IO_FAILED, "a named pipe"},
      {"a directory as the hive", "HKEY_LOCAL_MACHINE.txt", false, ERROR_REGISTRY_IO_FAILED, "a folder"},
      {"a FIFO at the temporary name", ".HKEY_LOCAL_MACHINE.txt.tmp", true, ERROR_FILE_NOT_FOUND, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::string path = Path(c.name);
    ASSERT_EQ(0, c.fifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700));
    const std::string named = *c.kind ? path + " is " + c.kind + ", not a registry file" : "";
    EXPECT_EQ(named, qx::WhyRegistryUnusable(dir_));
    testing::internal::CaptureStderr();
    auto calls = std::async(std::launch::async, [] {
      HKEY key = nullptr;
      return std::pair{RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, &key),
                       SetDword(HKEY_LOCAL_MACHINE, L"v", 1)};
    });
    if (calls.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the registry waits on " << path;
      const int both = open(path.c_str(), O_RDWR | O_NONBLOCK);  // lets the waiting open through
      calls.wait_for(std::chrono::seconds(10));
      close(both);
      testing::internal::GetCapturedStderr();
      continue;
    }
    const auto [read, write] = calls.get();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.read, read);
    EXPECT_EQ(ERROR_REGISTRY_IO_FAILED, write);
    if (*c.kind)
      EXPECT_EQ("qxFF registry: " + named + "; it is left as it is\n", said);
    else
      EXPECT_EQ("", said);
    // The other hive is a file of its own and still works.
    EXPECT_EQ(ERROR_SUCCESS, SetDword(HKEY_CURRENT_USER, L"v", 1));
  }
}

TEST_F(RegistryStore, AnOpenedKeyReportsDamageThatAppearsLater) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"Software\\Later");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, L"v", 1));
  RewriteAsNewFile(MachineFile(), "qxFF registry 1\n[Software\\Later\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegQueryValueExW(key, L"v", nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_REGISTRY_CORRUPT, SetDword(key, L"v", 2));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("line 2"));
  EXPECT_EQ("qxFF registry 1\n[Software\\Later\n", ReadText(MachineFile()));
}

TEST_F(RegistryStore, TheDirectoryIsLookedUpPerCallAndAnOpenedKeyKeepsItsOwn) {
  HKEY first = Create(HKEY_LOCAL_MACHINE, L"Software\\Where");
  std::string other = dir_ + "-other";
  setenv("QXFF_REGISTRY_DIR", other.c_str(), 1);
  EXPECT_EQ(other, qx::RegistryDirectory());
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Where", 0, KEY_READ, &key));
  ASSERT_EQ(ERROR_SUCCESS, SetString(first, L"v", L"first directory"));
  ASSERT_EQ(ERROR_SUCCESS, SetString(Create(HKEY_LOCAL_MACHINE, L"Software\\Where"), L"v", L"second directory"));
  EXPECT_NE(std::string::npos, ReadText(MachineFile()).find("first directory"));
  EXPECT_NE(std::string::npos, ReadText(other + "/HKEY_LOCAL_MACHINE.txt").find("second directory"));
  std::filesystem::remove_all(other);
}

TEST_F(RegistryStore, DefaultDirectoryFollowsXdgThenHome) {
  qxtest::ScopedEnv registry("QXFF_REGISTRY_DIR"), xdg("XDG_CONFIG_HOME"), home("HOME");
  const struct passwd* user = getpwuid(getuid());
  const std::string ofUser = user ? std::string(user->pw_dir) + "/.config/qxff/registry" : "";
  struct Case {
    const char* registry;
    const char* xdg;
    const char* home;
    std::string expected;
    std::string source;
  } cases[] = {
      {"/srv/registry/", "/x", "/h", "/srv/registry", "QXFF_REGISTRY_DIR"},
      {"", "/x/config", "/h", "/x/config/qxff/registry", "XDG_CONFIG_HOME"},
      {nullptr, "relative", "/home/op", "/home/op/.config/qxff/registry", "HOME"},
      {nullptr, nullptr, "/home/op", "/home/op/.config/qxff/registry", "HOME"},
      {nullptr, nullptr, "", ofUser, user ? "the user database" : "nothing"},
  };
  for (const auto& c : cases) {
    for (auto [name, value] : {std::pair{"QXFF_REGISTRY_DIR", c.registry}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}})
      value ? setenv(name, value, 1) : unsetenv(name);
    EXPECT_EQ(c.expected, qx::RegistryDirectory()) << c.expected;
    const char* source = nullptr;
    EXPECT_EQ(c.expected, qx::RegistryDirectory(&source)) << c.expected;
    EXPECT_STREQ(c.source.c_str(), source) << c.expected;
  }
}

namespace {

// Each entry below `dir` with its inode, kind, rights, size and times, to
// see that nothing was made, changed or touched.
std::string Listing(const std::string& dir) {
  std::string listing;
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    struct stat st {};
    lstat(it->path().c_str(), &st);
    for (const long long field : {static_cast<long long>(st.st_ino), static_cast<long long>(st.st_mode),
                                  static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_nsec),
                                  static_cast<long long>(st.st_ctim.tv_nsec)})
      listing += std::to_string(field) + " ";
    listing += it->path().string() + "\n";
  }
  return listing;
}

// Puts a new file or folder of the same kind, rights and content in the
// place of `path`, as a user who mended it and then broke it again would.
void MakeAnew(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st)) << path;
  const std::string anew = path + ".anew";
  if (S_ISDIR(st.st_mode))
    ASSERT_EQ(0, mkdir(anew.c_str(), 0700));
  else
    std::filesystem::copy_file(path, anew);
  ASSERT_EQ(0, chmod(anew.c_str(), st.st_mode & 07777));
  ASSERT_EQ(0, rename(anew.c_str(), path.c_str()));
}

}  // namespace

// A registry folder that cannot be used fails every call that needs it with
// ERROR_REGISTRY_IO_FAILED, and the registry names the path and the cause
// once on standard error, however many threads meet it, and once more only
// when what is in the way is made anew. A caller can ask before its first
// call. Nothing is made or changed; a folder that is missing still reads as
// empty, and one that is only read-only is read.
TEST_F(RegistryStore, AFolderTheRegistryCannotUseIsNamedOnceAndLeftAsItIs) {
  EXPECT_EQ("no registry folder is named: QXFF_REGISTRY_DIR, XDG_CONFIG_HOME and HOME name none, nor does the user "
            "database",
            qx::WhyRegistryUnusable(""));
  const std::string base = Path("case"), file = base + "/file", readOnly = base + "/read-only",
                    closed = base + "/closed";
  struct Case {
    const char* what;
    std::string registry;
    std::string inTheWay;  // made anew at the end, so it is said again
    std::string why;       // what WhyRegistryUnusable gives
    std::string said;      // the line on standard error, when not `why`
    LONG read;
    bool byRoot;  // root may search and write in every folder
  } cases[] = {
      {"the folder is a file", file, file, file + " is a file, not a folder", "", ERROR_REGISTRY_IO_FAILED, true},
      {"a folder above is a file", file + "/registry", file,
       "the folder " + file + "/registry cannot be made: " + file + " is a file, not a folder", "",
       ERROR_REGISTRY_IO_FAILED, true},
      {"a missing folder in a read-only folder", readOnly + "/registry", readOnly,
       "the folder " + readOnly + "/registry cannot be made: " + readOnly + " takes no new files: Permission denied",
       "", ERROR_FILE_NOT_FOUND, false},
      {"a folder that may not be searched", closed, closed, closed + " may not be searched: Permission denied", "",
       ERROR_REGISTRY_IO_FAILED, false},
      {"a read-only folder", readOnly, readOnly, "", readOnly + "/.lock cannot be opened: Permission denied",
       ERROR_FILE_NOT_FOUND, false},
  };
  for (const Case& c : cases) {
    if (!c.byRoot && geteuid() == 0) continue;
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(base);
    ASSERT_EQ(0, mkdir(base.c_str(), 0700));
    WriteText(file, "x");
    ASSERT_EQ(0, mkdir(readOnly.c_str(), 0555));
    ASSERT_EQ(0, mkdir(closed.c_str(), 0600));
    const std::string before = Listing(base);
    EXPECT_EQ(c.why, qx::WhyRegistryUnusable(c.registry));
    setenv("QXFF_REGISTRY_DIR", c.registry.c_str(), 1);

    testing::internal::CaptureStderr();
    std::vector<std::future<std::vector<LONG>>> calls;
    for (int thread = 0; thread < 4; ++thread) {
      // Detached, and sharing nothing with the test, so that a call that
      // hangs fails the wait below instead of holding the test.
      std::packaged_task<std::vector<LONG>()> task([] {
        std::vector<LONG> results;
        for (int round = 0; round < 2; ++round) {
          HKEY key = nullptr;
          results.push_back(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key));
          results.push_back(RegQueryValueExW(HKEY_LOCAL_MACHINE, L"v", nullptr, nullptr, nullptr, nullptr));
          results.push_back(SetDword(HKEY_LOCAL_MACHINE, L"v", 1));
          results.push_back(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                                            nullptr, &key, nullptr));
        }
        return results;
      });
      calls.push_back(task.get_future());
      std::thread(std::move(task)).detach();
    }
    for (auto& call : calls) {
      ASSERT_EQ(std::future_status::ready, call.wait_for(std::chrono::seconds(10))) << "a registry call waits";
      const std::vector<LONG> results = call.get();
      for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(i % 4 < 2 ? c.read : ERROR_REGISTRY_IO_FAILED, results[i]) << "call " << i;
    }
    const std::string line = "qxFF registry: " + (c.said.empty() ? c.why : c.said) + "; it is left as it is\n";
    EXPECT_EQ(line, testing::internal::GetCapturedStderr());
    EXPECT_EQ(before, Listing(base));
    EXPECT_EQ("x", ReadText(file));

    MakeAnew(c.inTheWay);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ERROR_REGISTRY_IO_FAILED, SetDword(HKEY_LOCAL_MACHINE, L"v", 1));
    EXPECT_EQ(line, testing::internal::GetCapturedStderr()) << "said again for " << c.inTheWay << " made anew";
  }
}

namespace {

constexpr int kWriterProcesses = 3;
constexpr int kThreadsPerProcess = 2;
constexpr int kValuesPerThread = 40;

std::wstring ValueName(int process, int thread, int i) {
  return L"p" + std::to_wstring(process) + L"t" + std::to_wstring(thread) + L"v" + std::to_wstring(i);
}

// Runs in a child: every thread writes its own values and keys; the exit
// code counts the calls that failed.
int WriteShare(int process) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreadsPerProcess; ++t) {
    threads.emplace_back([&, t] {
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return void(++failures);
      for (int i = 0; i < kValuesPerThread; ++i) {
        const DWORD value = static_cast<DWORD>(process * 10000 + t * 1000 + i);
        const std::wstring name = ValueName(process, t, i);
        if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS)
          ++failures;
        if (i % 10 == 0) {
          HKEY sub = nullptr;
          if (RegCreateKeyExW(key, (L"keys\\" + name).c_str(), 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr) !=
              ERROR_SUCCESS)
            ++failures;
          RegCloseKey(sub);
        }
      }
      RegCloseKey(key);
    });
  }
  for (auto& thread : threads) thread.join();
  return failures.load();
}

// Waits for the children for a bounded time; kills what is left.
std::vector<int> WaitForChildren(const std::vector<pid_t>& children) {
  std::vector<int> exitCodes(children.size(), -1);
  size_t left = children.size();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (left > 0 && std::chrono::steady_clock::now() < deadline) {
    for (size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      if (exitCodes[i] != -1 || waitpid(children[i], &status, WNOHANG) != children[i]) continue;
      exitCodes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      --left;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (size_t i = 0; i < children.size(); ++i) {
    if (exitCodes[i] != -1) continue;
    kill(children[i], SIGKILL);
    waitpid(children[i], nullptr, 0);
  }
  return exitCodes;
}

}  // namespace

TEST_F(RegistryStore, ProcessesWritingAtOnceLoseNothing) {
  Create(HKEY_LOCAL_MACHINE, L"Software\\Shared");
  std::vector<pid_t> children;
  for (int p = 0; p < kWriterProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) _exit(WriteShare(p));
    children.push_back(pid);
  }
  for (int code : WaitForChildren(children)) EXPECT_EQ(0, code);

  RewriteAsNewFile(MachineFile(), ReadText(MachineFile()));
  HKEY key = Open(HKEY_LOCAL_MACHINE, L"Software\\Shared", KEY_READ);
  DWORD values = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                            nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(static_cast<DWORD>(kWriterProcesses * kThreadsPerProcess * kValuesPerThread), values);
  for (int p = 0; p < kWriterProcesses; ++p)
    for (int t = 0; t < kThreadsPerProcess; ++t)
      for (int i = 0; i < kValuesPerThread; ++i) {
        DWORD value = 0, size = 4;
        const std::wstring name = ValueName(p, t, i);
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size));
        EXPECT_EQ(static_cast<DWORD>(p * 10000 + t * 1000 + i), value);
      }
  HKEY keys = Open(key, L"keys", KEY_READ);
  EXPECT_EQ(static_cast<size_t>(kWriterProcesses * kThreadsPerProcess * kValuesPerThread / 10), SubkeyNames(keys).size());
}
