/*
 * Loads and frees a small test library to check how module names are resolved, how exports and
 * file names are looked up, and how references are counted. The library is steered and observed
 * through the environment: QX_TESTMODULE_LOG names the file where the reasons of its DllMain calls
 * end up, and QX_TESTMODULE_REFUSE makes it refuse to attach. A test must free as often as it
 * loads, because the fixture checks before and after that the module is gone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/files.h"
#include "kernel/modules.h"
#include "support/temp_folder.h"
#include "support/test_bin.h"

namespace {

using qxtest::ProgramFolder;
using qxtest::ReadBytes;
using qxtest::TempFolder;

// Each test starts and ends with the test module unloaded, and can read the
// reasons its DllMain was called with.
class ModuleTest : public ::testing::Test {
 protected:
  // The log is named before the test loads anything, because DllMain already runs inside
  // LoadLibraryW. GetModuleHandleW adds no reference, so the check itself cannot keep the module
  // loaded.
  void SetUp() override {
    ASSERT_EQ(nullptr, GetModuleHandleW(L"qxtestmodule")) << "the test module is still loaded";
    setenv("QX_TESTMODULE_LOG", dir_.Path("dllmain.log").c_str(), 1);
  }
  // Clears the refusal here as well, so that a test cut short by a failed ASSERT does not pass it
  // on to the next.
  void TearDown() override {
    unsetenv("QX_TESTMODULE_LOG");
    unsetenv("QX_TESTMODULE_REFUSE");
    EXPECT_EQ(nullptr, GetModuleHandleW(L"qxtestmodule")) << "a test left the module loaded";
  }
  // One line for each call: 1 is DLL_PROCESS_ATTACH and 0 is DLL_PROCESS_DETACH.
  std::string DllMainCalls() const { return ReadBytes(dir_.Path("dllmain.log")); }

  TempFolder dir_;
};

TEST_F(ModuleTest, NamesFindTheModuleBesideTheCaller) {
  const std::string bin = ProgramFolder();
  // Bare name, Windows name, upper case, the real file name, and full paths with either name or
  // with a backslash: all have to lead to the same libqxtestmodule.so.
  const std::vector<std::wstring> names = {
      L"qxtestmodule",
      L"qxtestmodule.dll",
      L"QXTESTMODULE.DLL",
      L"libqxtestmodule.so",
      qx::Utf8ToWide(bin + "/libqxtestmodule.so"),
      qx::Utf8ToWide(bin + "/qxtestmodule.dll"),
      qx::Utf8ToWide(bin) + L"\\libqxtestmodule.so",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(qx::WideToUtf8(name));
    HMODULE h = LoadLibraryW(name.c_str());
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(h, GetModuleHandleW(L"QxTestModule.dll"));
    // Unloads the module in each round, so that the next spelling has to be searched for and is
    // not met by a module already in memory.
    EXPECT_TRUE(FreeLibrary(h));
  }
  HMODULE h = LoadLibraryA("qxtestmodule.dll");
  EXPECT_NE(nullptr, h);
  FreeLibrary(h);
  h = LoadLibraryExW(L"qxtestmodule", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  EXPECT_NE(nullptr, h);
  FreeLibrary(h);
}

// QXFF_MODULE_PATH puts folders before the caller's, so that a test's
// stand-in of a module is found by the name the system loads.
TEST_F(ModuleTest, ModulePathFoldersComeFirst) {
  TempFolder other;
  std::filesystem::copy_file(ProgramFolder() + "/libqxtestmodule.so", other.Path("libqxtestmodule.so"));
  // Loaded modules are compared by their resolved path, and the temporary folder may be reached
  // through a symbolic link.
  const std::string otherDir = std::filesystem::canonical(other.Path()).string();
  // Returns the folder a name was loaded from: /a/b/libx.so gives /a/b. The path is read before
  // the module is freed, while the handle is still valid. A failed load leaves n at 0 and gives an
  // empty string, which matches no expected folder.
  auto loadedFrom = [](const wchar_t* name) {
    HMODULE h = LoadLibraryW(name);
    char path[MAX_PATH] = {};
    const DWORD n = h ? GetModuleFileNameA(h, path, MAX_PATH) : 0;
    if (h) FreeLibrary(h);
    const std::string file(path, n);
    return file.substr(0, file.find_last_of('/'));
  };
  // Settings that offer no usable folder, where the search must fall back to the caller's own. The
  // last one ends in empty entries, which must not count as a folder either.
  struct Case {
    const char* value;  // null: unset
    std::string folder;
  } cases[] = {
      {nullptr, ProgramFolder()},
      {"", ProgramFolder()},
      {"/no/such/folder", ProgramFolder()},
      {"/no/such/folder::", ProgramFolder()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value) setenv("QXFF_MODULE_PATH", c.value, 1); else unsetenv("QXFF_MODULE_PATH");
    EXPECT_EQ(c.folder, loadedFrom(L"qxtestmodule"));
  }
  // In the second value the search has to get past a missing folder and an empty entry. In the
  // third both folders hold the module, and the first one wins.
  for (const std::string& value : {otherDir, "/no/such/folder::" + other.Path(), other.Path() + ":" + ProgramFolder()}) {
    SCOPED_TRACE(value);
    setenv("QXFF_MODULE_PATH", value.c_str(), 1);
    EXPECT_EQ(otherDir, loadedFrom(L"qxtestmodule.dll"));
  }
  // The variable still puts the other folder first at this point, so the result shows that the
  // list is not consulted for a full path.
  EXPECT_EQ(ProgramFolder(), loadedFrom(qx::Utf8ToWide(ProgramFolder() + "/libqxtestmodule.so").c_str()))
      << "a name with a folder is loaded as given";
  unsetenv("QXFF_MODULE_PATH");
}

TEST_F(ModuleTest, MissingModulesAndExportsFail) {
  const std::string bin = ProgramFolder();
  // Covers bare names, which are searched for, and full paths, which are not; both end in the same
  // error.
  for (const std::wstring& name : {std::wstring(L"nosuchmodule"), std::wstring(L"nosuchmodule.dll"),
                                   qx::Utf8ToWide(bin + "/nosuchmodule.dll"), std::wstring(L"/no/such/folder/x.so")}) {
    SCOPED_TRACE(qx::WideToUtf8(name));
    EXPECT_EQ(nullptr, LoadLibraryW(name.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  }
  HMODULE h = LoadLibraryW(L"qxtestmodule");
  ASSERT_NE(nullptr, h);
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(h, "QxTestModuleAnswer"));
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(42, answer());
  // A plain dlsym on a library handle also searches the libraries it depends on and would find
  // malloc. Windows looks only at the module's own exports, and so must GetProcAddress here.
  for (const char* name : {"QxTestModuleMissing", "malloc", "CreateFileW"}) {  // the last two live in its dependencies
    SCOPED_TRACE(name);
    EXPECT_EQ(nullptr, GetProcAddress(h, name));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
  }
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_FALSE(FreeLibrary(h));  // the record went with the last reference
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  // The handle is now only a stale value; the lookup has to notice that and return null.
  EXPECT_EQ(nullptr, GetProcAddress(h, "QxTestModuleAnswer"));
}

// Three references are taken, by two loads and one counted lookup, but DllMain is called once for
// the first. The log stays at "1" through two frees and gains its "0" with the third.
TEST_F(ModuleTest, DllMainSeesTheFirstLoadAndTheLastFree) {
  HMODULE first = LoadLibraryW(L"qxtestmodule");
  ASSERT_NE(nullptr, first);
  auto instance = reinterpret_cast<HINSTANCE (*)()>(GetProcAddress(first, "QxTestModuleInstance"));
  ASSERT_NE(nullptr, instance);
  // The instance that DllMain was given has to be the very handle that LoadLibraryW returns.
  EXPECT_EQ(first, instance());
  HMODULE second = LoadLibraryW(L"qxtestmodule.dll");
  EXPECT_EQ(first, second);
  HMODULE counted = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(0, L"qxtestmodule", &counted));  // counts like a load
  EXPECT_EQ(first, counted);
  EXPECT_EQ("1\n", DllMainCalls());
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_TRUE(FreeLibrary(counted));
  EXPECT_EQ("1\n", DllMainCalls());
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ("1\n0\n", DllMainCalls());
}

// Each round must add its own attach and detach, so the second load may not pass for one more
// reference to a module already attached.
TEST_F(ModuleTest, AModuleLoadedAgainAfterItsLastFreeIsAttachedAgain) {
  for (int round = 0; round < 2; ++round) {
    HMODULE h = LoadLibraryW(L"qxtestmodule");
    ASSERT_NE(nullptr, h);
    EXPECT_NE(nullptr, GetProcAddress(h, "QxTestModulePinned"));
    EXPECT_TRUE(FreeLibrary(h));
  }
  EXPECT_EQ("1\n0\n1\n0\n", DllMainCalls());
}

// When DllMain refuses, it is still called once more to detach, and the load fails. No handle is
// returned, so the test has nothing to free.
TEST_F(ModuleTest, ARefusedAttachUnloadsTheModule) {
  setenv("QX_TESTMODULE_REFUSE", "1", 1);
  EXPECT_EQ(nullptr, LoadLibraryW(L"qxtestmodule"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DLL_INIT_FAILED), GetLastError());
  EXPECT_EQ("1\n0\n", DllMainCalls());
}

TEST_F(ModuleTest, FileNamesOfModulesAndAddresses) {
  HMODULE h = LoadLibraryW(L"qxtestmodule");
  ASSERT_NE(nullptr, h);
  const void* inside = reinterpret_cast<const void*>(GetProcAddress(h, "QxTestModuleAnswer"));
  HMODULE byAddress = nullptr;
  // With the FROM_ADDRESS flag the name parameter carries an address inside the module.
  // UNCHANGED_REFCOUNT adds no reference, so the single FreeLibrary below is enough to unload it.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCWSTR>(inside), &byAddress));
  EXPECT_EQ(h, byAddress);

  struct Case {
    const char* name;
    HMODULE module;
    std::string path;
  } cases[] = {{"loaded module", h, ProgramFolder() + "/libqxtestmodule.so"}, {"program", nullptr, ProgramFolder()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(c.module, buffer, MAX_PATH);
    ASSERT_GT(n, 0u);
    // rfind with position 0 matches only at the very start, which makes this a prefix test. The
    // program's row gives just its folder, so its file name is left open.
    EXPECT_EQ(0, qx::WideToUtf8(std::wstring(buffer, n)).rfind(c.path, 0));
  }
  HMODULE platform = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&CreateFileW), &platform));
  EXPECT_EQ(platform, GetModuleHandleW(L"qxplatform"));
  char narrow[MAX_PATH];
  const DWORD n = GetModuleFileNameA(platform, narrow, MAX_PATH);
  // The library's own file: the development link resolved to the versioned name.
  EXPECT_EQ(std::filesystem::canonical(ProgramFolder() + "/libqxplatform.so").string(), std::string(narrow, n));
  EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleA(nullptr));
  EXPECT_TRUE(FreeLibrary(h));

  // Starts as a value other than null, so that the null found afterwards proves the failed call
  // cleared it.
  HMODULE none = reinterpret_cast<HMODULE>(&none);
  // Address 16 lies in no module.
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(16), &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

TEST_F(ModuleTest, ModuleFileNamesTruncateAsWindowsDoes) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, full, MAX_PATH);
  // The rows with sizes 5 and 1 have to truncate, which needs a path longer than four characters.
  ASSERT_GT(length, 4u);
  // A cut name still ends in a null, and the result then equals the buffer size. For a path of 20
  // characters, size 21 returns 20 with the whole path, while size 20 also returns 20 but holds
  // only 19 characters, so only the error tells the two apart.
  struct Case {
    DWORD size;
    DWORD result;
    DWORD error;
    DWORD copied;  // characters before the terminator
  } cases[] = {
      {length + 1, length, ERROR_SUCCESS, length},
      {length, length, ERROR_INSUFFICIENT_BUFFER, length - 1},
      {5, 5, ERROR_INSUFFICIENT_BUFFER, 4},
      {1, 1, ERROR_INSUFFICIENT_BUFFER, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // One element more than the call is told about, filled with a marker that shows any write past
    // the given size.
    std::vector<wchar_t> buffer(c.size + 1, L'#');
    EXPECT_EQ(c.result, GetModuleFileNameW(nullptr, buffer.data(), c.size));
    EXPECT_EQ(c.error, GetLastError());
    EXPECT_EQ(std::wstring(full, c.copied), std::wstring(buffer.data()));
    EXPECT_EQ(L'#', buffer[c.size]);
  }
}

}  // namespace
