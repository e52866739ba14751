// Writing and removing parsed registrar scripts, and running the scripts
// that modules carry as "REGISTRY" resources.
#include <vector>

#include "com/registrar.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "modulepath.h"
#include "registry/registry_file.h"
#include "regkeys.h"

namespace qx {
namespace {

HKEY RootHandle(RegistrarRootKey root) {
  switch (root) {
    case RegistrarRootKey::kCurrentUser:
      return HKEY_CURRENT_USER;
    case RegistrarRootKey::kLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegistrarRootKey::kClassesRoot:
      break;
  }
  return HKEY_CLASSES_ROOT;
}

LSTATUS SetValue(HKEY key, const wchar_t* name, const RegistrarValue& value) {
  switch (value.type) {
    case RegistrarValueType::kNumber:
      return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number), sizeof(DWORD));
    case RegistrarValueType::kBinary:
      return RegSetValueExW(key, name, 0, REG_BINARY, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
    case RegistrarValueType::kMultiString: {
      std::wstring list = value.text + L'\0' + L'\0';
      return RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                            static_cast<DWORD>(list.size() * sizeof(WCHAR)));
    }
    case RegistrarValueType::kString:
      break;
  }
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                        static_cast<DWORD>((value.text.size() + 1) * sizeof(WCHAR)));
}

HRESULT RegisterKey(HKEY parent, const std::wstring& parentPath, const RegistrarKey& k);

HRESULT RegisterKeys(HKEY parent, const std::wstring& parentPath, const std::vector<RegistrarKey>& keys) {
  for (const RegistrarKey& k : keys) {
    HRESULT hr = RegisterKey(parent, parentPath, k);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT RegisterKey(HKEY parent, const std::wstring& parentPath, const RegistrarKey& k) {
  if (k.mark == RegistrarMark::kDelete || k.mark == RegistrarMark::kForceRemove) {
    HRESULT hr = HresultFromRegistry(DeleteRegistryTree(parent, k.name));
    if (FAILED(hr) || k.mark == RegistrarMark::kDelete) return hr;
  }
  HKEY key = nullptr;
  HRESULT hr = HresultFromRegistry(
      RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  if (FAILED(hr)) return hr;
  if (k.hasDefault) hr = HresultFromRegistry(SetValue(key, nullptr, k.defaultValue));
  for (size_t i = 0; SUCCEEDED(hr) && i < k.values.size(); ++i)
    hr = HresultFromRegistry(SetValue(key, k.values[i].first.c_str(), k.values[i].second));
  if (SUCCEEDED(hr)) hr = RegisterKeys(key, parentPath + L"\\" + k.name, k.subkeys);
  RegCloseKey(key);
  return hr;
}

// Removes what the key's script wrote. Unregistering goes on past a
// failure, so that as much as possible is removed; the first one is kept.
HRESULT UnregisterKey(HKEY parent, const RegistrarKey& k) {
  if (k.mark == RegistrarMark::kDelete) return S_OK;
  if (k.mark == RegistrarMark::kForceRemove) return HresultFromRegistry(DeleteRegistryTree(parent, k.name));
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return S_OK;  // gone already
  HRESULT result = S_OK;
  for (const RegistrarKey& sub : k.subkeys) {
    HRESULT hr = UnregisterKey(key, sub);
    if (SUCCEEDED(result)) result = hr;
  }
  if (k.mark != RegistrarMark::kNoRemove) {
    for (const auto& value : k.values) RegDeleteValueW(key, value.first.c_str());
    if (k.hasDefault) RegDeleteValueW(key, nullptr);
  }
  DWORD subkeys = 1, values = 1;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(key);
  // A key that holds what the script does not name stays.
  if (k.mark != RegistrarMark::kNoRemove && subkeys == 0 && values == 0) {
    LSTATUS status = RegDeleteKeyW(parent, k.name.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(result))
      result = HresultFromRegistry(status);
  }
  return result;
}

HRESULT Unregister(const RegistrarScript& script) {
  HRESULT result = S_OK;
  for (const RegistrarRoot& root : script.roots)
    for (const RegistrarKey& k : root.keys) {
      HRESULT hr = UnregisterKey(RootHandle(root.root), k);
      if (SUCCEEDED(result)) result = hr;
    }
  return result;
}

HRESULT Register(const RegistrarScript& script) {
  for (const RegistrarRoot& root : script.roots) {
    HRESULT hr = RegisterKeys(RootHandle(root.root), L"", root.keys);
    if (FAILED(hr)) {
      Unregister(script);  // take back what was written before the failure
      return hr;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT ApplyRegistrarScript(const RegistrarScript& script, bool bRegister) {
  // The whole script reaches each hive file in one write.
  RegistryWriteBatch batch;
  const HRESULT hr = bRegister ? Register(script) : Unregister(script);
  const HRESULT written = HresultFromRegistry(batch.Commit());
  return FAILED(hr) ? hr : written;
}

HRESULT RunRegistrarScript(std::wstring_view text, const std::vector<RegistrarReplacement>& replacements,
                           bool bRegister, RegistrarError* error) {
  RegistrarScript script;
  HRESULT hr = ParseRegistrarScript(text, replacements, &script, error);
  return FAILED(hr) ? hr : ApplyRegistrarScript(script, bRegister);
}

HRESULT RunRegistrarResource(HMODULE module, UINT resourceId, const std::vector<RegistrarReplacement>& replacements,
                             bool bRegister, RegistrarError* error) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"REGISTRY");
  if (!found) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_RESOURCE_NAME_NOT_FOUND);
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
  std::wstring text = RegistrarTextFromBytes(data, SizeofResource(module, found));
  return RunRegistrarScript(text, replacements, bRegister, error);
}

std::wstring ModulePath(HMODULE module) {
  std::vector<WCHAR> path(MAX_PATH);
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) return std::wstring(path.data(), n);
    path.resize(path.size() * 2);
  }
  return std::wstring();
}

HRESULT UpdateRegistryFromModuleResource(HMODULE module, UINT resourceId, bool bRegister,
                                         const std::vector<RegistrarReplacement>& extra) {
  std::wstring path = ModulePath(module);
  if (path.empty()) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND);
  std::vector<RegistrarReplacement> replacements = {{L"Module", path}, {L"Module_Raw", path}};
  replacements.insert(replacements.end(), extra.begin(), extra.end());
  return RunRegistrarResource(module, resourceId, replacements, bRegister);
}

}  // namespace qx
