// The module libqxFF_VovaDIR.so as a user and a frame meet it: registered
// into a registry of the test's own (by its exports and by qxff-regsvr),
// its keys, categories and type library, unregistered again; the DTM
// created by CLSID through COM with its interface map; its worker threads
// and the module's unloading; the trace log the DTMs of the process share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <set>

#include "dtm_test_support.h"
#include "kernel/modules.h"
#include "qxFF_Controls.h"
#include "qxFF_ModuleMain.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/scoped_env.h"

namespace qxdtmtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

std::string BinFolder() {
  const char* bin = getenv("QXFF_TEST_BIN");
  if (bin && *bin) return bin;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}
std::string ModulePath() { return BinFolder() + "/libqxFF_VovaDIR.so"; }

const wchar_t kDtmKey[] = L"Software\\Classes\\CLSID\\{49F7D11F-E475-4C5D-91D3-4BA172B1E9F1}";

// The default or named string value of an HKEY_LOCAL_MACHINE key; "<none>" when absent.
std::wstring Value(const std::wstring& key, const wchar_t* name = nullptr) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return L"<none>";
  WCHAR buf[1024] = {0};
  DWORD cb = sizeof(buf) - sizeof(WCHAR), type = 0;
  LSTATUS st = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &cb);
  RegCloseKey(h);
  return st == ERROR_SUCCESS ? std::wstring(buf) : L"<none>";
}
bool KeyExists(const std::wstring& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}
std::vector<std::wstring> Subkeys(const std::wstring& key) {
  std::vector<std::wstring> out;
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return out;
  WCHAR name[256];
  for (DWORD i = 0;; ++i) {
    DWORD cch = 256;
    if (RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.push_back(name);
  }
  RegCloseKey(h);
  return out;
}

class ModuleTest : public qxtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    module_ = LoadLibraryW(qx::Utf8ToWide(ModulePath()).c_str());
    ASSERT_NE(nullptr, module_);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    CoFreeUnusedLibraries();
    CoUninitialize();
    RegistryTest::TearDown();
  }
  HRESULT Call(const char* name) {
    auto fn = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module_, name));
    return fn ? fn() : E_NOTIMPL;
  }
  std::string Hive() { return qxtest::ReadBytes(registry_.Path() + "/HKEY_LOCAL_MACHINE.txt"); }

  HMODULE module_ = nullptr;
};

TEST_F(ModuleTest, RegistrationWritesEveryClassOnceAndRegisteringAgainChangesNothing) {
  ASSERT_EQ(S_OK, Call("DllRegisterServer"));
  const std::string first = Hive();
  ASSERT_EQ(S_OK, Call("DllRegisterServer"));
  EXPECT_EQ(first, Hive());

  const std::wstring path = qx::Utf8ToWide(ModulePath());
  EXPECT_EQ(L"qxFFvovaDir DTM", Value(kDtmKey));
  EXPECT_EQ(path, Value(std::wstring(kDtmKey) + L"\\InprocServer32"));
  EXPECT_EQ(L"Apartment", Value(std::wstring(kDtmKey) + L"\\InprocServer32", L"ThreadingModel"));
  EXPECT_EQ(L"QxFF_VovaDIR.qxFFvovaDir.1", Value(std::wstring(kDtmKey) + L"\\ProgID"));
  EXPECT_EQ(L"{CD98E0BB-8BD3-41D6-86D8-61C3E198C454}", Value(std::wstring(kDtmKey) + L"\\TypeLib"));
  EXPECT_TRUE(KeyExists(std::wstring(kDtmKey) + L"\\Programmable"));
  EXPECT_EQ(L"QxFF_VovaDIR.qxFFvovaDir.1", Value(L"Software\\Classes\\QxFF_VovaDIR.qxFFvovaDir\\CurVer"));
  EXPECT_EQ(L"{49F7D11F-E475-4C5D-91D3-4BA172B1E9F1}",
            Value(L"Software\\Classes\\QxFF_VovaDIR.qxFFvovaDir.1\\CLSID"));
  const std::wstring list = L"Software\\Classes\\CLSID\\{D496C927-FB88-45CC-BF65-D6862956BA71}";
  EXPECT_EQ(L"131473", Value(list + L"\\MiscStatus\\1"));
  EXPECT_EQ(path + L", 102", Value(list + L"\\ToolboxBitmap32"));
  EXPECT_EQ(L"1.0", Value(list + L"\\Version"));
  EXPECT_TRUE(KeyExists(list + L"\\Control"));
  EXPECT_TRUE(KeyExists(list + L"\\Insertable"));
  EXPECT_FALSE(KeyExists(L"Software\\Classes\\CLSID\\{A0A44C03-66AF-4642-BE67-67C0BA9EF94A}\\Control"));
  EXPECT_EQ(L"QXFF_VOVADIRLib", Value(L"Software\\Classes\\TypeLib\\{CD98E0BB-8BD3-41D6-86D8-61C3E198C454}\\1.0"));
}

TEST_F(ModuleTest, TheDtmCarriesExactlyItsThreeCategoriesAndTheControlsNone) {
  ASSERT_EQ(S_OK, Call("DllRegisterServer"));
  EXPECT_THAT(Subkeys(std::wstring(kDtmKey) + L"\\Implemented Categories"),
              UnorderedElementsAreArray({L"{036D1490-387B-11D4-86E1-00E0987270B9}",
                                         L"{036D1494-387B-11D4-86E1-00E0987270B9}",
                                         L"{036D1691-387B-11D4-86E1-00E0987270B9}"}));
  for (const wchar_t* control : {L"{A0A44C03-66AF-4642-BE67-67C0BA9EF94A}", L"{F985E8D7-83B3-4177-854E-9281CF2A9853}",
                                 L"{D496C927-FB88-45CC-BF65-D6862956BA71}", L"{EC419B5D-3D39-438D-BC99-58771C98EDAF}"})
    EXPECT_FALSE(KeyExists(std::wstring(L"Software\\Classes\\CLSID\\") + control + L"\\Implemented Categories"));
}

TEST_F(ModuleTest, UnregisteringRemovesTheClassesButKeepsTheClsidRoot) {
  ASSERT_EQ(S_OK, Call("DllRegisterServer"));
  ASSERT_EQ(S_OK, Call("DllUnregisterServer"));
  EXPECT_TRUE(KeyExists(L"Software\\Classes\\CLSID"));
  EXPECT_FALSE(KeyExists(kDtmKey));
  EXPECT_FALSE(KeyExists(L"Software\\Classes\\QxFF_VovaDIR.qxFFvovaDir"));
  EXPECT_FALSE(KeyExists(L"Software\\Classes\\QxFF_VovaDIR.qxFFvovaDir.1"));
  EXPECT_FALSE(KeyExists(L"Software\\Classes\\QxFF_VovaDIR.DeviceList.1"));
  EXPECT_FALSE(KeyExists(L"Software\\Classes\\TypeLib\\{CD98E0BB-8BD3-41D6-86D8-61C3E198C454}"));
}

TEST_F(ModuleTest, ClassObjectsOfTheMapAndNoneOther) {
  auto getClassObject =
      reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*)>(GetProcAddress(module_, "DllGetClassObject"));
  ASSERT_NE(nullptr, getClassObject);
  IUnknown* factory = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(CLSID_TestChannel, IID_IClassFactory,
                                                      reinterpret_cast<void**>(&factory)));
  EXPECT_EQ(nullptr, factory);
  CComPtr<IClassFactory> controls;
  ASSERT_EQ(S_OK, getClassObject(CLSID_DeviceList, IID_IClassFactory, reinterpret_cast<void**>(&controls)));
  CComPtr<IUnknown> control;
  EXPECT_EQ(S_OK, controls->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&control)));
  EXPECT_NE(nullptr, control.p);
}

TEST_F(ModuleTest, TheModuleCannotUnloadWhileADtmLives) {
  auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module_, "DllCanUnloadNow"));
  auto getClassObject =
      reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*)>(GetProcAddress(module_, "DllGetClassObject"));
  EXPECT_EQ(S_OK, canUnload());
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, getClassObject(CLSID_qxFFvovaDir, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  CComPtr<IDtm> dtm;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, __uuidof(IDtm), reinterpret_cast<void**>(&dtm)));
  factory.Release();
  EXPECT_EQ(S_FALSE, canUnload());
  dtm.Release();
  EXPECT_EQ(S_OK, canUnload());
}

// A frame finds the DTM by its CLSID in a fresh registry and gets the
// interfaces of its map, IDispatch as IqxFFvovaDir, and not the three the
// DTM keeps to itself.
TEST_F(ModuleTest, AFrameCreatesTheDtmByClsidFromTheRegisteredModule) {
  ASSERT_EQ(S_OK, Call("DllRegisterServer"));
  CComPtr<IUnknown> dtm;
  ASSERT_EQ(S_OK, dtm.CoCreateInstance(CLSID_qxFFvovaDir));
  const IID answered[] = {
      __uuidof(IqxFFvovaDir), __uuidof(IDtmDocumentation), __uuidof(IDtmImportExport), __uuidof(IqxFdtBaseDTM),
      __uuidof(IqxFdtDtmEvents), __uuidof(IDtm), __uuidof(IDtm2), __uuidof(IDtmInformation),
      __uuidof(IDtmInformation2), __uuidof(IDtmParameter), __uuidof(IFdtEvents), __uuidof(IqxFdtParameterHandler4),
      __uuidof(IqxFdtParameterInfo), __uuidof(IqxFdtParameterValidation), __uuidof(IqxFdtParametersImportExport),
      __uuidof(IPersistStreamInit), __uuidof(IPersistPropertyBag), __uuidof(IqxFdtStorageState),
      __uuidof(IqxFdtExtDocument), __uuidof(IDtmDiagnosis), __uuidof(IDtmOnlineDiagnosis),
      __uuidof(IDtmSingleInstanceDataAccess), __uuidof(IqxSdaHandler), __uuidof(IqxFdtAuditTrail),
      __uuidof(IDtmActiveXInformation), __uuidof(IqxFdtActiveXContainer), __uuidof(IqxFdtActiveXManagement),
      __uuidof(IqxFdtTranslation), __uuidof(IqxFdtTranslationEvent), __uuidof(IqxFdtDtmTranslation),
      __uuidof(IqxFDT_AboutInformations), __uuidof(IDtmChannel), __uuidof(IqxFdtChannelContainer4),
      __uuidof(IqxFdtChannelManagement), __uuidof(IqxFdtChannelPersist)};
  for (const IID& iid : answered) {
    CComPtr<IUnknown> itf;
    EXPECT_EQ(S_OK, dtm->QueryInterface(iid, reinterpret_cast<void**>(&itf))) << qxframe::InterfaceName(iid);
  }
  for (const IID& iid : {__uuidof(IDtmOnlineParameter), __uuidof(IDtmSingleDeviceDataAccess), __uuidof(IDtmApplication)}) {
    CComPtr<IUnknown> itf;
    EXPECT_EQ(E_NOINTERFACE, dtm->QueryInterface(iid, reinterpret_cast<void**>(&itf))) << qxframe::InterfaceName(iid);
  }
  CComPtr<IDispatch> dispatch;
  CComPtr<IqxFFvovaDir> own;
  ASSERT_EQ(S_OK, dtm->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  ASSERT_EQ(S_OK, dtm->QueryInterface(__uuidof(IqxFFvovaDir), reinterpret_cast<void**>(&own)));
  EXPECT_EQ(static_cast<IDispatch*>(own.p), dispatch.p);
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"DeviceDtmAdded");
  EXPECT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
  EXPECT_EQ(1, id);
  CComQIPtr<IPersistStreamInit> persist(dtm);
  CLSID clsid = CLSID_NULL;
  EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualGUID(CLSID_qxFFvovaDir, clsid));
  ULARGE_INTEGER size = {};
  EXPECT_EQ(S_OK, persist->GetSizeMax(&size));
  EXPECT_EQ(4u, size.QuadPart);
  EXPECT_EQ(E_POINTER, persist->GetSizeMax(nullptr));
}

TEST_F(ModuleTest, QxffRegsvrRegistersAndUnregistersAModuleByPath) {
  const std::string tool = BinFolder() + "/qxff-regsvr";
  auto run = [&](const std::string& args) {
    int status = std::system((tool + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(0, run(ModulePath()));
  EXPECT_EQ(L"qxFFvovaDir DTM", Value(kDtmKey));
  EXPECT_EQ(0, run("-u " + ModulePath()));
  EXPECT_FALSE(KeyExists(kDtmKey));
  EXPECT_EQ(1, run(registry_.Path() + "/no-such-module.so"));
  EXPECT_EQ(2, run(""));
}

// A registry folder that is a file is named by the registry itself, once,
// beside the registration's failure; the file is left as it is.
TEST_F(ModuleTest, QxffRegsvrNamesARegistryFolderThatIsAFile) {
  const std::string file = registry_.Path("file");
  qxtest::WriteBytes(file, "x");
  const qxtest::ProgramRun run = qxtest::RunProgram({BinFolder() + "/qxff-regsvr", ModulePath()},
                                                    {"QXFF_REGISTRY_DIR=" + file}, {}, std::chrono::seconds(60));
  EXPECT_EQ(1, run.exitCode);
  const std::string line = "qxFF registry: " + file + " is a file, not a folder; it is left as it is\n";
  const size_t at = run.err.find(line);
  EXPECT_NE(std::string::npos, at) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find(line, at + 1)) << run.err;
  EXPECT_EQ("x", qxtest::ReadBytes(file));
}

// An installation registers into its machine-wide folder, which lies
// beneath every user's registry, and never into the installing account's.
TEST_F(ModuleTest, QxffRegsvrMachineWritesTheInstallationsFolderAlone) {
  const std::string machine = registry_.Path("machine");
  auto run = [&](const std::string& machineSetting, const std::string& args) {
    const std::string command = "QXFF_MACHINE_REGISTRY_DIR='" + machineSetting + "' " + BinFolder() +
                                "/qxff-regsvr --machine " + args + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  auto text = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string clsid = "49F7D11F-E475-4C5D-91D3-4BA172B1E9F1";
  ASSERT_EQ(0, run(machine, ModulePath()));
  EXPECT_THAT(text(machine + "/HKEY_LOCAL_MACHINE.txt"), HasSubstr(clsid));
  EXPECT_THAT(text(registry_.Path("HKEY_LOCAL_MACHINE.txt")), Not(HasSubstr(clsid)));
  EXPECT_EQ(0, run(machine, "-u " + ModulePath()));
  EXPECT_THAT(text(machine + "/HKEY_LOCAL_MACHINE.txt"), Not(HasSubstr(clsid)));
  EXPECT_EQ(2, run("", ModulePath())) << "no machine-wide folder to write";
}

// Runs qxff-regsvr --machine with the machine folder set; its exit code,
// its error output in `errors`.
int RunRegsvrMachine(const std::string& setting, const std::string& args, const std::string& errors,
                     const std::string& as = "") {
  const std::string command = as + "env QXFF_MACHINE_REGISTRY_DIR='" + setting + "' " + BinFolder() +
                              "/qxff-regsvr --machine " + args + " >/dev/null 2>" + errors;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without a folder it can write, --machine names the cause: the variable
// set and empty, or the folder that cannot be made, by its path.
// Unregistering from a folder that cannot be there has nothing to do.
TEST_F(ModuleTest, QxffRegsvrMachineSaysWhyItHasNoFolderToWrite) {
  qxtest::WriteBytes(registry_.Path("file"), "");
  const std::string blocked = registry_.Path("file/registry");
  const struct {
    std::string setting, args;
    int exitCode;
    std::string message;
  } cases[] = {
      {"", ModulePath(), 2,
       "qxff-regsvr: --machine, but no machine-wide registry folder: QXFF_MACHINE_REGISTRY_DIR is set and empty\n"},
      {"", "-u " + ModulePath(), 2,
       "qxff-regsvr: --machine, but no machine-wide registry folder: QXFF_MACHINE_REGISTRY_DIR is set and empty\n"},
      {blocked, ModulePath(), 1,
       "qxff-regsvr: cannot make the machine-wide registry folder " + blocked + ": Not a directory\n"},
      {blocked, "-u " + ModulePath(), 0, ""},
      {registry_.Path("none"), "-u " + ModulePath(), 0, ""},
  };
  const std::string errors = registry_.Path("errors.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting + " " + c.args);
    EXPECT_EQ(c.exitCode, RunRegsvrMachine(c.setting, c.args, errors));
    EXPECT_EQ(c.message, qxtest::ReadBytes(errors));
  }
  EXPECT_FALSE(std::filesystem::exists(registry_.Path("none"))) << "unregistering made the folder";
}

// A folder this account may not write into is named, as an installed
// tree's is to a user who registers it without the rights to. Root may
// write anywhere, so as root the tool runs as nobody.
TEST_F(ModuleTest, QxffRegsvrMachineNamesAFolderItCannotWrite) {
  std::string as;
  if (geteuid() == 0) {
    as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (std::system((as + BinFolder() + "/qxff-regsvr --help >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << "the build cannot run as nobody (or setpriv is missing)";
  }
  qxtest::TempFolder open("qxregsvr-machine");
  const std::string machine = open.Path("registry");
  std::filesystem::create_directory(machine);
  // Everyone may reach the folder and read it; no one but root may write.
  const auto readable = std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                        std::filesystem::perms::others_read | std::filesystem::perms::others_exec;
  std::filesystem::permissions(open.Path(), readable | std::filesystem::perms::owner_write);
  std::filesystem::permissions(machine, readable);
  const std::string errors = open.Path("errors.txt");
  for (const std::string& args : {ModulePath(), "-u " + ModulePath()}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(1, RunRegsvrMachine(machine, args, errors, as));
    EXPECT_EQ("qxff-regsvr: cannot write into the machine-wide registry folder " + machine + ": Permission denied\n",
              qxtest::ReadBytes(errors));
  }
  EXPECT_TRUE(std::filesystem::is_empty(machine));
}

// Registering writes the registry in one go: the hive once, with one fsync
// of the file and one of its folder, counted by strace where it runs.
TEST_F(ModuleTest, QxffRegsvrWritesTheRegistryInOneGo) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string counts = registry_.Path() + "/fsyncs.txt";
  // LeakSanitizer cannot run under a tracer; a leak check is not what this counts.
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -c -e trace=fsync,fdatasync -o " + counts + " " + BinFolder() +
                              "/qxff-regsvr " + ModulePath() + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  EXPECT_EQ(L"qxFFvovaDir DTM", Value(kDtmKey));
  // The summary's last line: "100.00 seconds usecs/call calls [errors] total".
  std::ifstream in(counts);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find("total") != std::string::npos) last = line;
  std::istringstream fields(last);
  std::string percent, seconds, perCall;
  long calls = -1;
  fields >> percent >> seconds >> perCall >> calls;
  ASSERT_GE(calls, 0) << "no summary from strace in " << counts;
  EXPECT_LE(calls, 4);
}

TEST(ModuleAttach, AFailedMergeOfTheObjectMapFailsTheLoad) {
  ATL::CComModule module;
  EXPECT_EQ(FALSE, qxFF_AttachModule(module, nullptr, nullptr, &LIBID_QXFF_VOVADIRLib));
  EXPECT_EQ(nullptr, module.m_pObjMap);
}

// A worker thread still delivering keeps its DTM and the module; once it
// has ended nothing of the module runs and the module can go.
TEST_F(ModuleTest, AWorkerThreadKeepsTheModuleUntilItEndsAndNoneOutlivesTheDtm) {
  ASSERT_EQ(S_OK, Call("DllRegisterServer"));
  FreeLibrary(module_);  // COM loads it from the registry now
  module_ = nullptr;
  {
    qxframe::CStandInFrame frame;
    frame.SetSchemaPath(qx::Utf8ToWide(qxtest::SourceDir() + "/tests/schemas"));
    frame.Peer().SetAnswer("IDtmEvents::OnProgress", {qxframe::EAnswer::kLate, 300});
    CComPtr<IqxFdtBaseDTM> dtm;
    ASSERT_EQ(S_OK, dtm.CoCreateInstance(CLSID_qxFFvovaDir));
    ASSERT_EQ(S_OK, dtm->SetDTMState(dsNEWCREATED));
    // The frame's sink is all the workers need. The environment's second
    // half would also start the DTM thread, which holds its DTM until the
    // DTM is prepared to release.
    ASSERT_EQ(S_OK, dtm->EnvPart1(CComBSTR(L"tag"), frame.Container()));
    CComQIPtr<IqxFdtDtmEvents> events(dtm);
    CComVariant progress;
    progress.vt = VT_ARRAY | VT_VARIANT;
    SAFEARRAYBOUND bound = {3, 0};
    progress.parray = SafeArrayCreate(VT_VARIANT, 1, &bound);
    CComVariant elements[3] = {CComVariant(short{50}), CComVariant(L"busy"), CComVariant(true)};
    for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(progress.parray, &i, &elements[i]);
    ASSERT_EQ(S_OK, events->DtmMessage(CComVariant(10005u, VT_UI4), progress));
    ASSERT_EQ(S_OK, events->DtmMessage(CComVariant(64u, VT_UI4), CComVariant()));
    events.Release();
    dtm.Release();  // the worker threads hold the DTM now
    HMODULE loaded = GetModuleHandleW(qx::Utf8ToWide(ModulePath()).c_str());
    ASSERT_NE(nullptr, loaded);
    auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(loaded, "DllCanUnloadNow"));
    EXPECT_EQ(S_FALSE, canUnload());
    CoFreeUnusedLibraries();
    EXPECT_NE(nullptr, GetModuleHandleW(qx::Utf8ToWide(ModulePath()).c_str())) << "still in use";
    ASSERT_TRUE(frame.Log().WaitForCall("IDtmEvents::OnProgress", 5000));
    DWORD start = GetTickCount();
    while (canUnload() != S_OK && GetTickCount() - start < 5000) Sleep(5);
    EXPECT_EQ(S_OK, canUnload());
  }
  // Let the threads run out of the module's code, then unload it.
  DWORD start = GetTickCount();
  while (GetModuleHandleW(qx::Utf8ToWide(ModulePath()).c_str()) && GetTickCount() - start < 5000) {
    CoFreeUnusedLibraries();
    Sleep(5);
  }
  EXPECT_EQ(nullptr, GetModuleHandleW(qx::Utf8ToWide(ModulePath()).c_str()));
}

// ---- the trace log of the DTMs of the process ----------------------------------

class ModuleTraceTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    ASSERT_EQ(S_OK, Call("DllRegisterServer"));
  }
  std::vector<std::filesystem::path> LogFiles(const std::string& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind("qxFFVovaDir_log_", 0) == 0) out.push_back(e.path());
    return out;
  }
  CComPtr<IUnknown> NewDtm() {
    CComPtr<IUnknown> dtm;
    EXPECT_EQ(S_OK, dtm.CoCreateInstance(CLSID_qxFFvovaDir));
    return dtm;
  }
  qxtest::TempFolder logs_;
};

TEST_F(ModuleTraceTest, NoFlagsOrZeroFlagsWriteNoLog) {
  SetString(QXFDT_LOG_REGISTRY_KEY, L"LoggingPath", logs_.WidePath());
  NewDtm().Release();
  SetDWord(QXFDT_LOG_REGISTRY_KEY, L"LoggingFlags", 0);
  NewDtm().Release();
  EXPECT_TRUE(LogFiles(logs_.Path()).empty());
  SetDWord(QXFDT_LOG_REGISTRY_KEY, L"LoggingFlags", 1);
  NewDtm().Release();
  EXPECT_EQ(1u, LogFiles(logs_.Path()).size()) << "a later DTM tries again";
}

TEST_F(ModuleTraceTest, TwoDtmsShareOneFileThatClosesWithTheLast) {
  SetDWord(QXFDT_LOG_REGISTRY_KEY, L"LoggingFlags", 1);
  SetString(QXFDT_LOG_REGISTRY_KEY, L"LoggingPath", logs_.WidePath());
  CComPtr<IUnknown> first = NewDtm();
  CComPtr<IUnknown> second = NewDtm();
  auto files = LogFiles(logs_.Path());
  ASSERT_EQ(1u, files.size());
  first.Release();
  EXPECT_THAT(qxtest::ReadBytes(files[0].string()), Not(HasSubstr("ended logging")));
  second.Release();
  std::string text = qxtest::ReadBytes(files[0].string());
  EXPECT_THAT(text, HasSubstr("started logging for instance (0x"));
  EXPECT_THAT(text, HasSubstr("starting logging for another instance (0x"));
  EXPECT_EQ(text.rfind("ended logging"), text.find("ended logging")) << "one closing line";
  EXPECT_EQ(text.size() - 2, text.rfind("\r\n"));
  EXPECT_NE(std::string::npos, text.substr(text.rfind("\r\n", text.size() - 3)).find("ended logging"));
}

TEST_F(ModuleTraceTest, AnEmptyLoggingPathPutsTheLogIntoTheTemporaryFolder) {
  SetDWord(QXFDT_LOG_REGISTRY_KEY, L"LoggingFlags", 1);
  SetString(QXFDT_LOG_REGISTRY_KEY, L"LoggingPath", L"");
  {
    qxtest::ScopedEnv tmpdir("TMPDIR", logs_.Path().c_str());
    NewDtm().Release();
  }
  EXPECT_EQ(1u, LogFiles(logs_.Path()).size());
}

}  // namespace
}  // namespace qxdtmtest
