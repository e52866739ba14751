// Write batches: the changes a thread makes inside one reach each hive file
// in one write at the end, calls see them at once, other threads wait, and
// a process killed at any point leaves each hive old or new.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "registry/registry_file.h"
#include "registry_fixture.h"
#include "support/child_process.h"

using RegistryBatch = RegistryTest;

namespace {

DWORD GetDword(HKEY key, const wchar_t* name) {
  DWORD value = 0, size = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return 0xFFFFFFFF;
  return value;
}

// Kills and reaps the child when a failed assertion leaves the test early.
struct ChildGuard {
  pid_t pid;
  ~ChildGuard() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

}  // namespace

TEST_F(RegistryBatch, ChangesReachTheFilesTogetherWhenTheBatchEnds) {
  HKEY machine = Create(HKEY_LOCAL_MACHINE, L"Software\\Batch");
  HKEY user = Create(HKEY_CURRENT_USER, L"Software\\Batch");
  ASSERT_EQ(ERROR_SUCCESS, SetString(machine, L"Old", L"gone soon"));
  ASSERT_EQ(ERROR_SUCCESS, SetString(user, L"Kept", L"user"));
  const std::string machineBefore = ReadText(MachineFile());
  const std::string userBefore = ReadText(Path("HKEY_CURRENT_USER.txt"));

  qx::RegistryWriteBatch batch;
  EXPECT_EQ(ERROR_SUCCESS, SetString(machine, L"New", L"machine"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(machine, L"Old"));
  EXPECT_EQ(ERROR_SUCCESS, SetDword(user, L"Count", 7));
  HKEY sub = Create(machine, L"Sub\\Deeper");
  EXPECT_EQ(ERROR_SUCCESS, SetDword(sub, L"Depth", 2));
  // Calls in the batch see its changes, and report their own errors at once.
  EXPECT_EQ(L"machine", GetString(machine, L"New"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(machine, L"Old"));
  EXPECT_EQ(2u, GetDword(sub, L"Depth"));
  // Nothing is on disk yet.
  EXPECT_EQ(machineBefore, ReadText(MachineFile()));
  EXPECT_EQ(userBefore, ReadText(Path("HKEY_CURRENT_USER.txt")));

  EXPECT_EQ(ERROR_SUCCESS, batch.Commit());
  EXPECT_EQ(ERROR_SUCCESS, batch.Commit());  // a second end is no second write
  const std::string machineAfter = ReadText(MachineFile());
  EXPECT_NE(std::string::npos, machineAfter.find("\"New\" = REG_SZ:\"machine\""));
  EXPECT_EQ(std::string::npos, machineAfter.find("\"Old\""));
  EXPECT_NE(std::string::npos, machineAfter.find("[Software\\Batch\\Sub\\Deeper]"));
  EXPECT_NE(std::string::npos, ReadText(Path("HKEY_CURRENT_USER.txt")).find("\"Count\" = REG_DWORD:0x00000007"));
  // What was written reads back from the file alone.
  std::string canonical;
  qx::RegistryFileError error;
  EXPECT_TRUE(qx::CanonicalRegistryFile(machineAfter, &canonical, &error)) << error.reason;
}

TEST_F(RegistryBatch, OnlyTheOutermostBatchWritesAndADestroyedBatchWritesToo) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"Software\\Nested");
  const std::string before = ReadText(MachineFile());
  {
    qx::RegistryWriteBatch outer;
    {
      qx::RegistryWriteBatch inner;
      EXPECT_EQ(ERROR_SUCCESS, SetDword(key, L"Inner", 1));
      EXPECT_EQ(ERROR_SUCCESS, inner.Commit());
    }
    EXPECT_EQ(before, ReadText(MachineFile()));
    EXPECT_EQ(ERROR_SUCCESS, SetDword(key, L"Outer", 2));
  }  // ended without Commit: still written
  const std::string after = ReadText(MachineFile());
  EXPECT_NE(std::string::npos, after.find("\"Inner\""));
  EXPECT_NE(std::string::npos, after.find("\"Outer\""));
}

TEST_F(RegistryBatch, AnotherThreadsCallWaitsUntilTheBatchHasBeenWritten) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"Software\\Threads");
  std::future<LONG> other;
  {
    qx::RegistryWriteBatch batch;
    EXPECT_EQ(ERROR_SUCCESS, SetDword(key, L"Batch", 1));
    other = std::async(std::launch::async, [key] { return SetDword(key, L"Other", 2); });
    // It cannot finish while the batch holds the registry.
    EXPECT_EQ(std::future_status::timeout, other.wait_for(std::chrono::milliseconds(50)));
    EXPECT_EQ(ERROR_SUCCESS, batch.Commit());
  }
  ASSERT_EQ(std::future_status::ready, other.wait_for(std::chrono::seconds(10)));
  EXPECT_EQ(ERROR_SUCCESS, other.get());
  EXPECT_EQ(1u, GetDword(key, L"Batch"));
  EXPECT_EQ(2u, GetDword(key, L"Other"));
}

// A child writes generation after generation of the same values, each
// generation in one batch; killed at any moment, the hive it leaves holds
// one whole generation (or none yet), never a mix.
TEST_F(RegistryBatch, AProcessKilledAtAnyPointLeavesTheOldHiveOrTheNew) {
  constexpr int kValues = 40;
  constexpr int kRounds = 24;
  DWORD latest = 0;  // the kills must have met the writer after some generations
  for (int round = 0; round < kRounds; ++round) {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
      close(ready[0]);
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Generations", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        _exit(1);
      for (DWORD generation = 1;; ++generation) {
        qx::RegistryWriteBatch batch;
        for (int i = 0; i < kValues; ++i) SetDword(key, (L"v" + std::to_wstring(i)).c_str(), generation);
        if (batch.Commit() != ERROR_SUCCESS) _exit(2);
        if (write(ready[1], "g", 1) != 1) _exit(3);  // one more generation written
      }
    }
    close(ready[1]);
    ChildGuard guard{pid};
    // After one to three generations, the kill spread over the next write's course.
    for (int written = 0; written < 1 + round % 3; ++written) {
      pollfd next{ready[0], POLLIN, 0};
      char byte;
      ASSERT_TRUE(poll(&next, 1, 10000) == 1 && read(ready[0], &byte, 1) == 1) << "the writer did not go on";
    }
    std::this_thread::sleep_for(std::chrono::microseconds(round * 400));
    kill(pid, SIGKILL);
    close(ready[0]);
    int status = 0;
    guard.pid = 0;
    ASSERT_TRUE(qxtest::WaitForChild(pid, &status, std::chrono::seconds(10)));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << WEXITSTATUS(status);

    std::string canonical;
    qx::RegistryFileError error;
    const std::string text = ReadText(MachineFile());
    ASSERT_TRUE(text.empty() || qx::CanonicalRegistryFile(text, &canonical, &error))
        << "round " << round << ": line " << error.line << ": " << error.reason;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Generations", 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    const DWORD first = GetDword(key, L"v0");
    if (first != 0xFFFFFFFF) latest = std::max(latest, first);
    for (int i = 1; i < kValues; ++i)
      EXPECT_EQ(first, GetDword(key, (L"v" + std::to_wstring(i)).c_str())) << "round " << round << ", value " << i;
    RegCloseKey(key);
  }
  EXPECT_GT(latest, 1u);
}
