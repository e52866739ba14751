// The machine-wide registry folder an installation writes, read beneath the
// user's HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT: the user's keys over the
// machine's, writes into the user's file, nothing of the machine's deleted
// from the user's side, and the installation's own registering and
// unregistering never touching a user's file.
#include <dlfcn.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <functional>

#include "com/registrar.h"
#include "registry/registry_file.h"
#include "registry_fixture.h"
#include "support/scoped_env.h"

namespace {

const char kMachineHive[] =
    "qxFF registry 1\n"
    "[Software\\Classes\\CLSID\\{49F7D11F-E475-4C5D-91D3-4BA172B1E9F1}]\n"
    "@ = REG_SZ:\"qxFFvovaDir DTM\"\n"
    "[Software\\Classes\\CLSID\\{49F7D11F-E475-4C5D-91D3-4BA172B1E9F1}\\InprocServer32]\n"
    "@ = REG_SZ:\"/usr/lib/qxff/libqxFF_VovaDIR.so\"\n"
    "\"ThreadingModel\" = REG_SZ:\"Apartment\"\n"
    "[Software\\Velkor Technologies\\qxFF VovaDIR]\n"
    "\"TranslationPath\" = REG_SZ:\"/usr/share/qxff/vovadir\"\n"
    "\"LoggingFlags\" = REG_DWORD:0x00000000\n"
    "[Software\\Velkor Technologies\\Nimbrel\\dev0]\n";

// A registrar script as an installation's module carries one.
const wchar_t kScript[] =
    L"HKCR\r\n{\r\n\tNoRemove CLSID\r\n\t{\r\n\t\tForceRemove {A19BD674-58D5-4F76-A399-2A94BC5F2D23} = s 'Collection'\r\n"
    L"\t\t{\r\n\t\t\tInprocServer32 = s '%MODULE%'\r\n\t\t}\r\n\t}\r\n}\r\n";

class RegistryLayers : public RegistryTest {
 protected:
  void SetUp() override {
    setenv("QXFF_MACHINE_REGISTRY_DIR", machine_.Path().c_str(), 1);
    WriteText(MachineHiveFile(), kMachineHive);
  }
  void TearDown() override {
    RegistryTest::TearDown();
    unsetenv("QXFF_MACHINE_REGISTRY_DIR");
  }
  std::string MachineHiveFile() const { return machine_.Path("HKEY_LOCAL_MACHINE.txt"); }

  // Runs the script as the installation does: into the machine's folder alone.
  HRESULT AsInstallation(bool bRegister) {
    setenv("QXFF_REGISTRY_DIR", machine_.Path().c_str(), 1);
    const HRESULT hr = qx::RunRegistrarScript(kScript, {{L"MODULE", L"/usr/lib/qxff/libqxchannelcollection.so"}}, bRegister);
    setenv("QXFF_REGISTRY_DIR", dir_.c_str(), 1);
    return hr;
  }

  qxtest::TempFolder machine_{"qxreg-machine"};
};

TEST_F(RegistryLayers, TheUsersKeysAndValuesLieOverTheMachines) {
  HKEY dtm = Create(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\qxFF VovaDIR");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(dtm, L"LoggingFlags", 1));
  Create(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\Nimbrel\\dev1");

  // A value of both is the user's; a value of the machine alone shows through.
  DWORD flags = 0, size = sizeof flags;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(dtm, L"LoggingFlags", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size));
  EXPECT_EQ(1u, flags);
  EXPECT_EQ(L"/usr/share/qxff/vovadir", GetString(dtm, L"TranslationPath"));
  // Enumeration shows both layers' subkeys, sorted, each once.
  HKEY nimbrel = Open(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\Nimbrel", KEY_READ);
  EXPECT_EQ((std::vector<std::wstring>{L"dev0", L"dev1"}), SubkeyNames(nimbrel));
  DWORD values = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(dtm, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                            nullptr, nullptr, nullptr));
  EXPECT_EQ(2u, values);
  // A class the installation registered is found through HKEY_CLASSES_ROOT.
  HKEY server = Open(HKEY_CLASSES_ROOT, L"CLSID\\{49F7D11F-E475-4C5D-91D3-4BA172B1E9F1}\\InprocServer32", KEY_READ);
  EXPECT_EQ(L"/usr/lib/qxff/libqxFF_VovaDIR.so", GetString(server, nullptr));
  // The current user's hive has no machine layer.
  HKEY none = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Velkor Technologies", 0, KEY_READ, &none));
}

TEST_F(RegistryLayers, WritesGoIntoTheUsersFileAndTheMachinesStaysAsItWas) {
  // Keys that only the machine holds are opened, written and extended.
  HKEY server = Open(HKEY_CLASSES_ROOT, L"CLSID\\{49F7D11F-E475-4C5D-91D3-4BA172B1E9F1}\\InprocServer32", KEY_ALL_ACCESS);
  ASSERT_EQ(ERROR_SUCCESS, SetString(server, nullptr, L"/home/me/build/libqxFF_VovaDIR.so"));
  Create(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\Nimbrel\\dev0\\ch0");
  EXPECT_EQ(L"/home/me/build/libqxFF_VovaDIR.so", GetString(server, nullptr));
  EXPECT_EQ(L"Apartment", GetString(server, L"ThreadingModel"));

  EXPECT_EQ(kMachineHive, ReadText(MachineHiveFile()));
  const std::string user = ReadText(MachineFile());
  EXPECT_NE(std::string::npos, user.find("@ = REG_SZ:\"/home/me/build/libqxFF_VovaDIR.so\""));
  EXPECT_NE(std::string::npos, user.find("[Software\\Velkor Technologies\\Nimbrel\\dev0\\ch0]"));
  EXPECT_EQ(std::string::npos, user.find("ThreadingModel")) << "nothing of the machine's is copied";
}

TEST_F(RegistryLayers, WhatTheMachineHoldsIsNotDeletedFromTheUsersSide) {
  HKEY dtm = Create(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\qxFF VovaDIR");
  ASSERT_EQ(ERROR_SUCCESS, SetString(dtm, L"LoggingPath", L"/tmp"));
  const std::string userBefore = ReadText(MachineFile());

  struct Case {
    const char* what;
    std::function<LONG()> call;
  } cases[] = {
      {"a machine's value", [&] { return RegDeleteValueW(dtm, L"TranslationPath"); }},
      {"a machine's key", [&] { return RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\Nimbrel\\dev0"); }},
      {"a machine's tree", [&] { return RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID"); }},
      {"a key the machine fills", [&] { return RegDeleteTreeW(dtm, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ERROR_ACCESS_DENIED, c.call());
    EXPECT_EQ(kMachineHive, ReadText(MachineHiveFile()));
    EXPECT_EQ(userBefore, ReadText(MachineFile()));
  }
  // The user's own value beside them goes.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(dtm, L"LoggingPath"));
  EXPECT_EQ(L"<error 2>", GetString(dtm, L"LoggingPath"));
  EXPECT_EQ(L"/usr/share/qxff/vovadir", GetString(dtm, L"TranslationPath"));
}

TEST_F(RegistryLayers, TheInstallationsRegisteringAndUnregisteringLeaveTheUsersKeysAlone) {
  HKEY own = Create(HKEY_CLASSES_ROOT, L"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32");
  ASSERT_EQ(ERROR_SUCCESS, SetString(own, nullptr, L"/home/me/libmine.so"));
  HKEY settings = Create(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\Nimbrel\\dev0");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(settings, L"BaudRate", 6));
  const std::string userBefore = ReadText(MachineFile());

  ASSERT_EQ(S_OK, AsInstallation(true));
  EXPECT_EQ(userBefore, ReadText(MachineFile()));
  HKEY server = Open(HKEY_CLASSES_ROOT, L"CLSID\\{A19BD674-58D5-4F76-A399-2A94BC5F2D23}\\InprocServer32", KEY_READ);
  EXPECT_EQ(L"/usr/lib/qxff/libqxchannelcollection.so", GetString(server, nullptr));

  // A user cannot take the installation's registration away ...
  const std::string machineRegistered = ReadText(MachineHiveFile());
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
            qx::RunRegistrarScript(kScript, {{L"MODULE", L"/usr/lib/qxff/libqxchannelcollection.so"}}, false));
  EXPECT_EQ(machineRegistered, ReadText(MachineHiveFile()));
  EXPECT_EQ(userBefore, ReadText(MachineFile()));

  // ... the installation can, and the user's keys stay.
  ASSERT_EQ(S_OK, AsInstallation(false));
  EXPECT_EQ(userBefore, ReadText(MachineFile()));
  EXPECT_EQ(L"/home/me/libmine.so", GetString(own, nullptr));
  HKEY gone = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{A19BD674-58D5-4F76-A399-2A94BC5F2D23}", 0, KEY_READ, &gone));
}

// What the user wrote over the machine's keys and values is the user's to
// delete: a registration made before the installation's can be taken back,
// and the installation's shows again.
TEST_F(RegistryLayers, TheUsersOwnCopyOfWhatTheMachineHoldsCanBeDeleted) {
  HKEY dtm = Open(HKEY_CLASSES_ROOT, L"CLSID\\{49F7D11F-E475-4C5D-91D3-4BA172B1E9F1}\\InprocServer32", KEY_ALL_ACCESS);
  ASSERT_EQ(ERROR_SUCCESS, SetString(dtm, nullptr, L"/home/me/build/libqxFF_VovaDIR.so"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(dtm, nullptr));
  EXPECT_EQ(L"/usr/lib/qxff/libqxFF_VovaDIR.so", GetString(dtm, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueW(dtm, nullptr));  // the machine's alone now

  const wchar_t kServer[] = L"CLSID\\{A19BD674-58D5-4F76-A399-2A94BC5F2D23}\\InprocServer32";
  const std::vector<qx::RegistrarReplacement> mine = {{L"MODULE", L"/home/me/build/libqxchannelcollection.so"}};
  setenv("QXFF_MACHINE_REGISTRY_DIR", "", 1);
  ASSERT_EQ(S_OK, qx::RunRegistrarScript(kScript, mine, true));
  setenv("QXFF_MACHINE_REGISTRY_DIR", machine_.Path().c_str(), 1);
  ASSERT_EQ(S_OK, AsInstallation(true));
  const std::string machineRegistered = ReadText(MachineHiveFile());
  HKEY server = Open(HKEY_CLASSES_ROOT, kServer, KEY_READ);
  EXPECT_EQ(L"/home/me/build/libqxchannelcollection.so", GetString(server, nullptr));

  EXPECT_EQ(S_OK, qx::RunRegistrarScript(kScript, mine, false));
  EXPECT_EQ(machineRegistered, ReadText(MachineHiveFile()));
  EXPECT_EQ(std::string::npos, ReadText(MachineFile()).find("A19BD674")) << "the user's registration is gone";
  EXPECT_EQ(L"/usr/lib/qxff/libqxchannelcollection.so", GetString(server, nullptr)) << "the open key shows through";
}

TEST_F(RegistryLayers, NoLayerWhenNoneIsSetOrTheMachinesFolderIsTheRegistryItself) {
  for (const char* setting : {"", "/nonexistent/qxff/registry"}) {
    SCOPED_TRACE(setting);
    setenv("QXFF_MACHINE_REGISTRY_DIR", setting, 1);
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\qxFF VovaDIR", 0, KEY_READ, &key));
  }
  // Writing the machine's folder as the registry itself: deletes work there.
  setenv("QXFF_MACHINE_REGISTRY_DIR", machine_.Path().c_str(), 1);
  setenv("QXFF_REGISTRY_DIR", (machine_.Path() + "/").c_str(), 1);
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Velkor Technologies\\Nimbrel\\dev0"));
  setenv("QXFF_REGISTRY_DIR", dir_.c_str(), 1);
}

// An installation keeps the folder under its local state folder, placed for
// the prefix as GNUInstallDirs places it, so a package's lies in /var and a
// moved tree keeps its own.
TEST(MachineRegistryFolder, LiesUnderTheLocalStateFolderOfThePrefix) {
  const struct {
    const char* prefix;
    const char* localStateDir;
    const char* expected;
  } cases[] = {
      {"/usr", "var", "/var/lib/qxff/registry"},
      {"/", "var", "/var/lib/qxff/registry"},
      {"/usr/local", "var", "/usr/local/var/lib/qxff/registry"},
      {"/opt/qxff", "var", "/var/opt/qxff/lib/qxff/registry"},
      {"/opt/homebrew/qxff", "var", "/opt/homebrew/qxff/var/lib/qxff/registry"},
      {"/tmp/unpacked/usr", "var", "/tmp/unpacked/usr/var/lib/qxff/registry"},
      {"/usr/lib/x", "var", "/usr/lib/x/var/lib/qxff/registry"},
      {"/home/op/qxff", "state", "/home/op/qxff/state/lib/qxff/registry"},
      {"/usr", "/srv/state", "/srv/state/lib/qxff/registry"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, qx::MachineRegistryDirectoryOf(c.prefix, c.localStateDir)) << c.prefix;
}

// Without a folder the lookup says why, so that the installation's
// registering names the real cause: the variable, or what stood in the
// way of finding the prefix above the platform library.
TEST(MachineRegistryFolder, NoneSaysWhy) {
  qxtest::TempFolder temp("qxreg-prefix");
  qxtest::WriteBytes(temp.Path("file"), "");
  const struct {
    std::string library;
    const char* why;
  } cases[] = {
      {"", "QXFF_MACHINE_REGISTRY_DIR is unset, and the platform library cannot tell its own file"},
      {"libqxplatform.so.1",
       "QXFF_MACHINE_REGISTRY_DIR is unset, and the platform library's file libqxplatform.so.1 names no folder"},
      {temp.Path("gone/lib/libqxplatform.so.1"), "is not found: No such file or directory"},
      {temp.Path("file/libqxplatform.so.1"), "is not found: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    std::string why;
    EXPECT_EQ("", qx::MachineRegistryDirectoryOfLibrary(c.library, &why));
    EXPECT_THAT(why, ::testing::StartsWith("QXFF_MACHINE_REGISTRY_DIR is unset, and "));
    EXPECT_THAT(why, ::testing::HasSubstr(c.why));
  }

  // The platform library's own file gives the folder the unset variable does.
  qxtest::ScopedEnv machine("QXFF_MACHINE_REGISTRY_DIR", nullptr);
  Dl_info info;
  ASSERT_NE(0, dladdr(reinterpret_cast<const void*>(&qx::MachineRegistryDirectoryOf), &info));
  std::string why;
  const std::string own = qx::MachineRegistryDirectoryOfLibrary(info.dli_fname, &why);
  EXPECT_THAT(own, ::testing::EndsWith("/lib/qxff/registry"));
  EXPECT_EQ(own, qx::MachineRegistryDirectory(&why));
  EXPECT_EQ("", why);

  setenv("QXFF_MACHINE_REGISTRY_DIR", "", 1);
  EXPECT_EQ("", qx::MachineRegistryDirectory(&why));
  EXPECT_EQ("QXFF_MACHINE_REGISTRY_DIR is set and empty", why);
  setenv("QXFF_MACHINE_REGISTRY_DIR", (temp.Path() + "/").c_str(), 1);
  why.clear();
  EXPECT_EQ(temp.Path(), qx::MachineRegistryDirectory(&why));
  EXPECT_EQ("", why);
}

}  // namespace
