#include <gtest/gtest.h>

#include "com/registrar.h"
#include "registry_dir.h"

namespace {

HRESULT RunScript(const wchar_t* script, bool reg) {
  qx::RegistrarError error;
  return qx::RunRegistrarScript(script, {{L"MODULE", L"/lib/libq.so"}}, reg, &error);
}

struct ApplyCase {
  const char* what;
  const wchar_t* script;
  std::vector<std::wstring> registered;    // keys below HKCR after registering
  std::vector<std::wstring> unregistered;  // and after unregistering
};

class RegistrarApply : public ::testing::TestWithParam<ApplyCase> {
 protected:
  qxtest::TempRegistry registry;
};

TEST_P(RegistrarApply, UnregisterRemovesWhatRegisterWrote) {
  const ApplyCase& c = GetParam();
  ASSERT_EQ(S_OK, RunScript(c.script, true));
  EXPECT_EQ(c.registered, KeysBelow(HKEY_CLASSES_ROOT));
  ASSERT_EQ(S_OK, RunScript(c.script, true));  // twice: the same keys
  EXPECT_EQ(c.registered, KeysBelow(HKEY_CLASSES_ROOT));
  ASSERT_EQ(S_OK, RunScript(c.script, false));
  EXPECT_EQ(c.unregistered, KeysBelow(HKEY_CLASSES_ROOT));
  ASSERT_EQ(S_OK, RunScript(c.script, false));  // nothing left to remove is no error
}

using Keys = std::vector<std::wstring>;

INSTANTIATE_TEST_SUITE_P(
    Table, RegistrarApply,
    ::testing::Values(
        ApplyCase{"plain", L"HKCR { A = s 'a' { B { C = d '1' } val V = s 'v' } }", Keys{L"A", L"A\\B", L"A\\B\\C"},
                  Keys{}},
        ApplyCase{"no_remove", L"HKCR { NoRemove CLSID { ForceRemove {X} = s 'x' { InprocServer32 = s '%MODULE%' } } }",
                  Keys{L"CLSID", L"CLSID\\{X}", L"CLSID\\{X}\\InprocServer32"}, Keys{L"CLSID"}},
        ApplyCase{"force_remove_subtree", L"HKCR { ForceRemove P { Q { R } } }", Keys{L"P", L"P\\Q", L"P\\Q\\R"},
                  Keys{}},
        ApplyCase{"delete_only", L"HKCR { Delete Gone }", Keys{}, Keys{}},
        ApplyCase{"two_roots", L"HKCR { A } HKLM { Software { Other } }",
                  Keys{L"A"}, Keys{}}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.what); });

class Registrar : public ::testing::Test {
 protected:
  qxtest::TempRegistry registry;
};

TEST_F(Registrar, ValuesAreWrittenWithTheirTypes) {
  ASSERT_EQ(S_OK, RunScript(L"HKCU { K = s '%MODULE%' { val N = d '0x20191' val B = b '01ff' val M = m 'a\\0b' } }", true));
  EXPECT_EQ(L"/lib/libq.so", StringValue(HKEY_CURRENT_USER, L"K"));
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"K", 0, KEY_READ, &key));
  DWORD type = 0, number = 0, size = sizeof(number);
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"N", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size));
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
  EXPECT_EQ(0x20191u, number);
  BYTE bytes[8] = {};
  size = sizeof(bytes);
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"B", nullptr, &type, bytes, &size));
  EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
  EXPECT_EQ(2u, size);
  EXPECT_EQ(0xFF, bytes[1]);
  WCHAR multi[8] = {};
  size = sizeof(multi);
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"M", nullptr, &type, reinterpret_cast<BYTE*>(multi), &size));
  EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), type);
  EXPECT_EQ(std::wstring(L"a\0b\0\0", 5), std::wstring(multi, size / sizeof(WCHAR)));
  RegCloseKey(key);
  ASSERT_EQ(S_OK, RunScript(L"HKCU { K = s '%MODULE%' { val N = d '0x20191' val B = b '01ff' val M = m 'a\\0b' } }", false));
  EXPECT_TRUE(KeysBelow(HKEY_CURRENT_USER).empty());
}

TEST_F(Registrar, ForceRemoveReplacesAndDeleteRemoves) {
  ASSERT_EQ(S_OK, RunScript(L"HKCR { F { Stale } Old { Inside } }", true));
  ASSERT_EQ(S_OK, RunScript(L"HKCR { ForceRemove F { Fresh } Delete Old }", true));
  EXPECT_EQ((Keys{L"F", L"F\\Fresh"}), KeysBelow(HKEY_CLASSES_ROOT));
}

TEST_F(Registrar, KeysHoldingForeignDataStay) {
  ASSERT_EQ(S_OK, RunScript(L"HKCR { Shared = s 'ours' { val Mine = s '1' Sub } }", true));
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Shared", 0, KEY_ALL_ACCESS, &key));
  const wchar_t other[] = L"theirs";
  RegSetValueExW(key, L"Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof(other));
  RegCloseKey(key);
  ASSERT_EQ(S_OK, RunScript(L"HKCR { Shared = s 'ours' { val Mine = s '1' Sub } }", false));
  EXPECT_EQ(Keys{L"Shared"}, KeysBelow(HKEY_CLASSES_ROOT));
  EXPECT_EQ(L"theirs", StringValue(HKEY_CLASSES_ROOT, L"Shared", L"Other"));
  EXPECT_EQ(L"<no value>", StringValue(HKEY_CLASSES_ROOT, L"Shared", L"Mine"));
  EXPECT_EQ(L"<no value>", StringValue(HKEY_CLASSES_ROOT, L"Shared"));
}

TEST_F(Registrar, BadScriptWritesNothing) {
  qx::RegistrarError error;
  EXPECT_EQ(DISP_E_EXCEPTION, qx::RunRegistrarScript(L"HKCR { Good } HKCR { Bad = x 'y' }", {}, true, &error));
  EXPECT_EQ(1, error.line);
  EXPECT_TRUE(KeysBelow(HKEY_CLASSES_ROOT).empty());
}

TEST_F(Registrar, MissingResourceIsReported) {
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND) & 0xFFFF0000,
            qx::RunRegistrarResource(nullptr, 9999, {}, true) & 0xFFFF0000);
  EXPECT_TRUE(FAILED(qx::RunRegistrarResource(nullptr, 9999, {}, true)));
}

}  // namespace
