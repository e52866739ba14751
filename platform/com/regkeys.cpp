#include "regkeys.h"

#include <vector>

namespace qx {

bool ReadRegistryString(HKEY root, const std::wstring& path, const wchar_t* name, std::wstring* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = REG_NONE;
  DWORD bytes = 0;
  LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes);
  bool ok = status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
  if (ok) {
    std::vector<WCHAR> buffer(bytes / sizeof(WCHAR) + 1, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
    ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
         ERROR_SUCCESS;
    buffer.back() = L'\0';
    if (ok) value->assign(buffer.data());
  }
  RegCloseKey(key);
  return ok;
}

bool RegistryKeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool RegistryKeyIsEmpty(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD subkeys = 0, values = 0;
  LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                    nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

LSTATUS DeleteRegistryTree(HKEY root, const std::wstring& path) {
  if (!RegistryKeyExists(root, path)) return ERROR_SUCCESS;
  LSTATUS status = RegDeleteTreeW(root, path.c_str());
  // A named subkey goes with its tree. Deleting it once more would be
  // refused where the machine-wide registry still shows the key.
  if (status == ERROR_SUCCESS && !path.empty()) return status;
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  status = RegDeleteKeyW(root, path.c_str());
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

void DeleteRegistryKeyIfEmpty(HKEY root, const std::wstring& path) {
  if (RegistryKeyIsEmpty(root, path)) RegDeleteKeyW(root, path.c_str());
}

}  // namespace qx
