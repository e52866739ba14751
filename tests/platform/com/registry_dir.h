// Reads registry trees back as lists of key paths; each test makes its own
// registry with qxtest::TempRegistry.
#pragma once

#include <string>
#include <vector>

#include "registry/registry.h"
#include "support/temp_folder.h"

// Every key below root\path, as paths relative to it, depth first.
inline void CollectKeys(HKEY root, const std::wstring& path, const std::wstring& prefix,
                        std::vector<std::wstring>* keys) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  for (const std::wstring& name : names) {
    std::wstring relative = prefix.empty() ? name : prefix + L"\\" + name;
    keys->push_back(relative);
    CollectKeys(root, path.empty() ? name : path + L"\\" + name, relative, keys);
  }
}

inline std::vector<std::wstring> KeysBelow(HKEY root, const std::wstring& path = L"") {
  std::vector<std::wstring> keys;
  CollectKeys(root, path, L"", &keys);
  return keys;
}

inline std::wstring StringValue(HKEY root, const std::wstring& path, const wchar_t* name = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<no key>";
  WCHAR buffer[1024];
  DWORD bytes = sizeof(buffer);
  DWORD type = 0;
  LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return L"<no value>";
  if (type != REG_SZ) return L"<not a string>";
  return std::wstring(buffer, wcsnlen(buffer, bytes / sizeof(WCHAR)));
}

inline bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}
