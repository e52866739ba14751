// Every registry test runs against its own temporary registry directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/utf.h"
#include "registry/registry.h"
#include "support/temp_folder.h"

class RegistryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (HKEY key : opened_) RegCloseKey(key);
  }

  std::string Path(const char* name) const { return dir_ + "/" + name; }
  std::string MachineFile() const { return Path("HKEY_LOCAL_MACHINE.txt"); }

  static std::string ReadText(const std::string& path) { return qxtest::ReadBytes(path); }
  static void WriteText(const std::string& path, const std::string& text) { qxtest::WriteBytes(path, text); }

  // Creates (or opens) a key with full access; closed at the end of the test.
  HKEY Create(HKEY root, const wchar_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr)) << path;
    opened_.push_back(key);
    return key;
  }

  HKEY Open(HKEY root, const wchar_t* path, REGSAM access) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(root, path, 0, access, &key)) << path;
    opened_.push_back(key);
    return key;
  }

  static LONG SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  }

  static LONG SetDword(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }

  // The string value, or the error code as text, so a failure shows both.
  static std::wstring GetString(HKEY key, const wchar_t* name) {
    WCHAR buffer[512] = {};
    DWORD size = sizeof buffer - sizeof(WCHAR), type = 0;
    const LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (status != ERROR_SUCCESS) return L"<error " + std::to_wstring(status) + L">";
    return buffer;
  }

  static std::vector<std::wstring> SubkeyNames(HKEY key) {
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < 1000; ++i) {
      WCHAR name[256];
      DWORD size = 256;
      if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, size);
    }
    return names;
  }

  qxtest::TempRegistry registry_{"qxreg"};
  const std::string dir_ = registry_.Path();
  std::vector<HKEY> opened_;
};
