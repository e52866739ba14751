#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "com/combase.h"
#include "com/streams.h"
#include "kernel/modules.h"
#include "kernel/utf.h"
#include "oleaut/oleauto.h"
#include "registry_dir.h"
#include "support/test_bin.h"
#include "test_interfaces.h"
#include "testserver/thing.h"

namespace {

const std::wstring kThingKey = L"CLSID\\{8C2E4B10-6A3F-4E8D-B1C7-2D9F0A5E7C01}";
const std::wstring kPartKey = L"CLSID\\{8C2E4B10-6A3F-4E8D-B1C7-2D9F0A5E7C02}";

std::wstring ServerPath() { return qx::Utf8ToWide(qxtest::TestBin() + "/libqxcomtestserver.so"); }

// Calls one of the server's exports as regsvr32 would: load, call, free.
HRESULT CallServerExport(const char* name) {
  HMODULE module = LoadLibraryW(ServerPath().c_str());
  if (!module) return E_FAIL;
  auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module, name));
  HRESULT hr = entry ? entry() : E_FAIL;
  FreeLibrary(module);
  return hr;
}

bool ServerLoaded() { return GetModuleHandleW(ServerPath().c_str()) != nullptr; }

class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
    ASSERT_EQ(S_OK, CallServerExport("DllRegisterServer"));
  }
  void TearDown() override { CoUninitialize(); }

  template <class Q>
  HRESULT Create(REFCLSID clsid, Q** pp) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(Q), reinterpret_cast<void**>(pp));
  }

  qxtest::TempRegistry registry;
};

TEST_F(Server, RegistrationWritesClassesProgIdsCategoriesAndTypeLibrary) {
  EXPECT_EQ(ServerPath(), StringValue(HKEY_CLASSES_ROOT, kThingKey + L"\\InprocServer32"));
  EXPECT_EQ(L"Apartment", StringValue(HKEY_CLASSES_ROOT, kThingKey + L"\\InprocServer32", L"ThreadingModel"));
  EXPECT_EQ(ServerPath(), StringValue(HKEY_CLASSES_ROOT, kPartKey + L"\\InprocServer32"));
  EXPECT_EQ(L"QxTest.Thing.1", StringValue(HKEY_CLASSES_ROOT, L"QxTest.Thing\\CurVer"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kThingKey + L"\\Programmable"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT,
                        kThingKey + L"\\Implemented Categories\\{8C2E4B10-6A3F-4E8D-B1C7-2D9F0A5E7E01}"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kThingKey + L"\\Required Categories\\{8C2E4B10-6A3F-4E8D-B1C7-2D9F0A5E7E02}"));
  const std::wstring typeLib = L"TypeLib\\{8C2E4B10-6A3F-4E8D-B1C7-2D9F0A5E7D01}\\1.0";
  EXPECT_EQ(L"QxTestLib", StringValue(HKEY_CLASSES_ROOT, typeLib));
  EXPECT_EQ(ServerPath(), StringValue(HKEY_CLASSES_ROOT, typeLib + L"\\0\\linux"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\QxTest"));
  // HKCR is HKLM\Software\Classes.
  EXPECT_EQ(ServerPath(), StringValue(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + kThingKey + L"\\InprocServer32"));
}

TEST_F(Server, AnObjectOfTheServerSurvivesARoundTripThroughAStream) {
  IThing* thing = nullptr;
  ASSERT_EQ(S_OK, Create(CLSID_QxTestThing, &thing));
  BSTR name = SysAllocString(L"kept");
  EXPECT_EQ(S_OK, thing->put_Name(name));
  SysFreeString(name);
  IPersistStream* persist = nullptr;
  ASSERT_EQ(S_OK, thing->QueryInterface(&persist));
  IStream* stream = nullptr;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  EXPECT_EQ(S_OK, OleSaveToStream(persist, stream));
  persist->Release();
  thing->Release();

  LARGE_INTEGER start = {};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  IThing* loaded = nullptr;
  ASSERT_EQ(S_OK, OleLoadFromStream(stream, __uuidof(IThing), reinterpret_cast<void**>(&loaded)));
  BSTR back = nullptr;
  EXPECT_EQ(S_OK, loaded->get_Name(&back));
  EXPECT_STREQ(L"kept", back);
  SysFreeString(back);
  loaded->Release();
  stream->Release();
}

TEST_F(Server, ProgIdsAndUserTypesAreLookedUp) {
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(S_OK, CLSIDFromProgID(L"QxTest.Thing.1", &clsid));
  EXPECT_EQ(CLSID_QxTestThing, clsid);
  clsid = GUID_NULL;
  EXPECT_EQ(S_OK, CLSIDFromProgID(L"QxTest.Thing", &clsid));
  EXPECT_EQ(CLSID_QxTestThing, clsid);
  clsid = GUID_NULL;
  EXPECT_EQ(S_OK, CLSIDFromString(L"QxTest.Part.1", &clsid));
  EXPECT_EQ(CLSID_QxTestPart, clsid);
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(L"QxTest.Nothing", &clsid));
  EXPECT_EQ(GUID_NULL, clsid);
  LPOLESTR text = nullptr;
  ASSERT_EQ(S_OK, ProgIDFromCLSID(CLSID_QxTestThing, &text));
  EXPECT_STREQ(L"QxTest.Thing.1", text);
  CoTaskMemFree(text);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, ProgIDFromCLSID(LIBID_QxTestLib, &text));
  EXPECT_EQ(nullptr, text);
  ASSERT_EQ(S_OK, OleRegGetUserType(CLSID_QxTestPart, USERCLASSTYPE_FULL, &text));
  EXPECT_STREQ(L"Test Part", text);
  CoTaskMemFree(text);
  ASSERT_EQ(S_OK, OleRegGetUserType(CLSID_QxTestThing, USERCLASSTYPE_SHORT, &text));
  EXPECT_STREQ(L"Test Thing", text);
  CoTaskMemFree(text);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, OleRegGetUserType(LIBID_QxTestLib, USERCLASSTYPE_FULL, &text));
}

TEST_F(Server, UnregisteringLeavesNoKeyButTheSharedRoots) {
  std::vector<std::wstring> registered = KeysBelow(HKEY_CLASSES_ROOT);
  ASSERT_EQ(S_OK, CallServerExport("DllRegisterServer"));  // again: one set of keys
  EXPECT_EQ(registered, KeysBelow(HKEY_CLASSES_ROOT));
  ASSERT_EQ(S_OK, CallServerExport("DllUnregisterServer"));
  EXPECT_EQ((std::vector<std::wstring>{L"CLSID", L"TypeLib"}), KeysBelow(HKEY_CLASSES_ROOT));
  EXPECT_EQ(std::vector<std::wstring>{L"Software"}, KeysBelow(HKEY_CURRENT_USER));
  IThing* thing = reinterpret_cast<IThing*>(1);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Create(CLSID_QxTestThing, &thing));
  EXPECT_EQ(nullptr, thing);
}

TEST_F(Server, ObjectMapListsTheAutomaticEntriesInReverseOrder) {
  HMODULE module = LoadLibraryW(ServerPath().c_str());
  ASSERT_NE(nullptr, module);
  auto objectMap = reinterpret_cast<int (*)(CLSID*, int)>(GetProcAddress(module, "QxTestServerObjectMap"));
  ASSERT_NE(nullptr, objectMap);
  CLSID clsids[4];
  ASSERT_EQ(2, objectMap(clsids, 4));
  EXPECT_EQ(CLSID_QxTestPart, clsids[0]);  // contributed last, so first in the list
  EXPECT_EQ(CLSID_QxTestThing, clsids[1]);
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  void* factory = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(LIBID_QxTestLib, IID_IClassFactory, &factory));
  EXPECT_EQ(nullptr, factory);
  FreeLibrary(module);
}

TEST_F(Server, ModuleStaysLoadedWhileItHasObjects) {
  IThing* thing = nullptr;
  ASSERT_EQ(S_OK, Create(CLSID_QxTestThing, &thing));
  LONG sum = 0;
  EXPECT_EQ(S_OK, thing->Add(2, 3, &sum));
  EXPECT_EQ(5, sum);
  IPart* part = nullptr;
  ASSERT_EQ(S_OK, Create(CLSID_QxTestPart, &part));
  EXPECT_TRUE(ServerLoaded());
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ServerLoaded());  // DllCanUnloadNow answers S_FALSE
  thing->Release();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ServerLoaded());
  LONG number = 0;
  EXPECT_EQ(S_OK, part->Number(&number));
  EXPECT_EQ(42, number);
  part->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());
  ASSERT_EQ(S_OK, Create(CLSID_QxTestThing, &thing));  // loaded again on demand
  thing->Release();
}

TEST_F(Server, LastApartmentOfTheProcessUnloadsIdleServers) {
  std::thread other([this] {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IThing* thing = nullptr;
    ASSERT_EQ(S_OK, Create(CLSID_QxTestThing, &thing));
    thing->Release();
    CoUninitialize();
  });
  other.join();
  EXPECT_TRUE(ServerLoaded());  // this thread's apartment is still open
  CoUninitialize();
  EXPECT_FALSE(ServerLoaded());
  ASSERT_EQ(S_OK, CoInitialize(nullptr));  // for TearDown
}

// What the children of the exit test keep until their exit handler runs.
IThing* g_heldThing = nullptr;

// Each runs as an exit handler registered before the server was loaded, so
// after the server's static objects (its module among them) were destroyed:
// where a thread that outlives main would call. It ends the child at once.
void AskForAClassDuringExit() {
  CoInitialize(nullptr);
  IClassFactory* factory = nullptr;
  const HRESULT hr =
      CoGetClassObject(CLSID_QxTestPart, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  CoUninitialize();  // the last apartment again
  std::fprintf(stderr, "class object %08X, server %s\n", static_cast<unsigned>(hr),
               ServerLoaded() ? "loaded" : "unloaded");
  _exit(0);
}

void FreeTheServerDuringExit() {
  FreeLibrary(GetModuleHandleW(ServerPath().c_str()));
  std::fprintf(stderr, "server %s\n", ServerLoaded() ? "loaded" : "unloaded");
  _exit(0);
}

// The server is busy (an object held) and the thread has left the last
// apartment when the process exits.
void ExitWithABusyServer() {
  std::atexit(AskForAClassDuringExit);
  if (CoCreateInstance(CLSID_QxTestThing, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IThing),
                       reinterpret_cast<void**>(&g_heldThing)) != S_OK)
    _exit(2);
  CoUninitialize();
  std::exit(0);
}

// The server is loaded by LoadLibrary alone when the process exits.
void ExitWithALoadedModule() {
  std::atexit(FreeTheServerDuringExit);
  if (!LoadLibraryW(ServerPath().c_str())) _exit(2);
  std::exit(0);
}

// Once the process exits no server code is entered by the platform: a class
// is refused, no server is asked whether it may go, FreeLibrary neither
// detaches nor unloads. Each case runs in a child that exits.
TEST_F(Server, NoServerIsEnteredOnceTheProcessExits) {
  const auto style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this test's registry
  EXPECT_EXIT(ExitWithABusyServer(), ::testing::ExitedWithCode(0), "class object 80080008, server loaded");
  EXPECT_EXIT(ExitWithALoadedModule(), ::testing::ExitedWithCode(0), "server loaded");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(Server, AggregationFollowsTheClassDeclaration) {
  Counter* outer = new Counter;
  outer->AddRef();
  IUnknown* inner = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QxTestThing, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&inner)));
  IThing* thing = nullptr;
  ASSERT_EQ(S_OK, inner->QueryInterface(&thing));
  IUnknown* identity = nullptr;
  ASSERT_EQ(S_OK, thing->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  EXPECT_EQ(static_cast<IUnknown*>(outer), identity);
  identity->Release();
  thing->Release();
  EXPECT_EQ(0u, inner->Release());
  EXPECT_EQ(0u, outer->Release());
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_QxTestPart, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p));
  EXPECT_EQ(nullptr, p);
}

TEST_F(Server, DispatchReachesTheServersObject) {
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(S_OK, Create(CLSID_QxTestThing, &dispatch));
  LPOLESTR name = const_cast<LPOLESTR>(L"twice");
  DISPID dispid = 0;
  ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &dispid));
  EXPECT_EQ(6, dispid);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(L"21");
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(S_OK, dispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
  EXPECT_EQ(VT_UI4, result.vt);
  EXPECT_EQ(42u, result.ulVal);
  VariantClear(&arg);
  dispatch->Release();
}

struct BrokenCase {
  const char* what;
  const wchar_t* serverPath;  // null: no InprocServer32 key
  HRESULT expected;
};

class BrokenRegistration : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenRegistration, IsReportedWithItsCode) {
  qxtest::TempRegistry registry;
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  const BrokenCase& c = GetParam();
  const GUID clsid = LIBID_QxTestLib;  // a CLSID that no server serves
  std::wstring key = L"CLSID\\{8C2E4B10-6A3F-4E8D-B1C7-2D9F0A5E7D01}";
  HKEY h = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           &h, nullptr));
  RegCloseKey(h);
  if (c.serverPath) {
    std::wstring path = wcscmp(c.serverPath, L"server") == 0 ? ServerPath() : c.serverPath;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, (key + L"\\InprocServer32").c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &h, nullptr));
    RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(h);
  }
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(c.expected, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)));
  EXPECT_EQ(nullptr, object);
  CoUninitialize();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenRegistration,
    ::testing::Values(BrokenCase{"no_server_key", nullptr, REGDB_E_CLASSNOTREG},
                      BrokenCase{"empty_path", L"", REGDB_E_CLASSNOTREG},
                      BrokenCase{"missing_module", L"/nonexistent/libnothing.so",
                                 HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
                      BrokenCase{"class_not_in_module", L"server", CLASS_E_CLASSNOTAVAILABLE}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.what); });

}  // namespace
