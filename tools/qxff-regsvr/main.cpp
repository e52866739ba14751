// qxff-regsvr [-u] [--machine] [--set KEY NAME TEXT]... <module>...: loads
// in-process COM servers by their paths and calls their DllRegisterServer
// (or, with -u, DllUnregisterServer), so that their classes are in the
// registry for frames to create; --set writes a string value an installation
// needs beside them (with -u it is deleted, with the keys it leaves empty).
// The registry is the one QXFF_REGISTRY_DIR names (else the per-user
// default), or with --machine the installation's machine-wide folder.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "com/combase.h"
#include "kernel/modules.h"
#include "kernel/utf.h"
#include "ResultNames.h"
#include "registry/registry.h"
#include "registry/registry_file.h"

namespace {

const char kUsage[] =
    "usage: qxff-regsvr [-u] [--machine] [--set KEY NAME TEXT]... <module path>...\n"
    "Registers the COM classes of each module (DllRegisterServer), or with -u removes\n"
    "them (DllUnregisterServer). --set writes the string value NAME = TEXT under KEY\n"
    "(HKLM\\..., HKCU\\... or HKCR\\...); with -u the value is deleted, and so are the\n"
    "keys that it leaves empty. The registry is the folder QXFF_REGISTRY_DIR names,\n"
    "else $XDG_CONFIG_HOME/qxff/registry, else ~/.config/qxff/registry; with\n"
    "--machine it is the installation's machine-wide registry folder, which every\n"
    "user's HKEY_LOCAL_MACHINE reads beneath their own: QXFF_MACHINE_REGISTRY_DIR,\n"
    "else <local state folder>/lib/qxff/registry (/var/lib/qxff/registry for /usr).\n";

int Usage(FILE* to, int exitCode) {
  std::fputs(kUsage, to);
  return exitCode;
}

// A wrong command line: what is wrong, then the usage, exit 2.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "qxff-regsvr: %s\n", why.c_str());
  return Usage(stderr, 2);
}

struct SValue {
  HKEY root = nullptr;
  std::wstring key, name, text;
};

bool ParseKey(const std::string& text, SValue* value) {
  const struct {
    const char* prefix;
    HKEY root;
  } roots[] = {{"HKLM\\", HKEY_LOCAL_MACHINE}, {"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
               {"HKCU\\", HKEY_CURRENT_USER},  {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
               {"HKCR\\", HKEY_CLASSES_ROOT},  {"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT}};
  for (const auto& r : roots) {
    const size_t n = std::strlen(r.prefix);
    if (text.size() > n && text.compare(0, n, r.prefix) == 0) {
      value->root = r.root;
      value->key = qx::Utf8ToWide(text.substr(n));
      return true;
    }
  }
  return false;
}

bool SetValue(const SValue& v) {
  HKEY hKey = nullptr;
  LSTATUS status = RegCreateKeyExW(v.root, v.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
  if (status == ERROR_SUCCESS) {
    status = RegSetValueExW(hKey, v.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                            static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(hKey);
  }
  if (status != ERROR_SUCCESS)
    std::fprintf(stderr, "qxff-regsvr: cannot write %s \"%s\" (error %ld)\n", qx::WideToUtf8(v.key).c_str(),
                 qx::WideToUtf8(v.name).c_str(), static_cast<long>(status));
  return status == ERROR_SUCCESS;
}

// Deletes the value, then each key of its path that is left empty.
bool DeleteValue(const SValue& v) {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(v.root, v.key.c_str(), 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) return true;  // gone
  LSTATUS status = RegDeleteValueW(hKey, v.name.c_str());
  RegCloseKey(hKey);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    std::fprintf(stderr, "qxff-regsvr: cannot delete %s \"%s\" (error %ld)\n", qx::WideToUtf8(v.key).c_str(),
                 qx::WideToUtf8(v.name).c_str(), static_cast<long>(status));
    return false;
  }
  for (std::wstring path = v.key; !path.empty();) {
    if (RegOpenKeyExW(v.root, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) break;
    DWORD subkeys = 1, values = 1;
    RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(hKey);
    if (subkeys != 0 || values != 0 || RegDeleteKeyW(v.root, path.c_str()) != ERROR_SUCCESS) break;
    const size_t slash = path.rfind(L'\\');
    path.resize(slash == std::wstring::npos ? 0 : slash);
  }
  return true;
}

bool RunModule(const char* pszModule, bool bUnregister) {
  HMODULE hModule = LoadLibraryW(qx::Utf8ToWide(pszModule).c_str());
  if (!hModule) {
    std::fprintf(stderr, "qxff-regsvr: cannot load %s (error %u)\n", pszModule,
                 static_cast<unsigned>(GetLastError()));
    return false;
  }
  const char* pszEntry = bUnregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto pfnEntry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(hModule, pszEntry));
  bool bOk = false;
  if (!pfnEntry) {
    std::fprintf(stderr, "qxff-regsvr: %s has no %s\n", pszModule, pszEntry);
  } else {
    HRESULT hRes = pfnEntry();
    if (SUCCEEDED(hRes)) {
      std::printf("%s: %s succeeded\n", pszModule, pszEntry);
      bOk = true;
    } else {
      std::fprintf(stderr, "qxff-regsvr: %s of %s failed: %s\n", pszEntry, pszModule,
                   qxtools::HresultText(hRes).c_str());
    }
  }
  FreeLibrary(hModule);
  return bOk;
}

// The folder is not there, nor can it be (a file in its way).
bool FolderAbsent(const std::string& dir) {
  return access(dir.c_str(), F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The machine-wide folder made (for registering) and open to this account's
// writes; false, having said why, when not.
bool MachineFolderWritable(const std::string& dir, bool make) {
  std::error_code ec;
  if (make && (std::filesystem::create_directories(dir, ec), ec)) {
    std::fprintf(stderr, "qxff-regsvr: cannot make the machine-wide registry folder %s: %s\n", dir.c_str(),
                 ec.message().c_str());
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "qxff-regsvr: cannot write into the machine-wide registry folder %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool bUnregister = false;
  bool bMachine = false;
  std::vector<const char*> modules;
  std::vector<SValue> values;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return Usage(stdout, 0);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0) {
      bUnregister = true;
    } else if (std::strcmp(argv[i], "--machine") == 0) {
      bMachine = true;
    } else if (std::strcmp(argv[i], "--set") == 0) {
      SValue value;
      if (i + 3 >= argc) return Refuse("--set needs KEY, NAME and TEXT");
      if (!ParseKey(argv[i + 1], &value))
        return Refuse(std::string("--set: \"") + argv[i + 1] + "\" is no key under HKLM\\, HKCU\\ or HKCR\\");
      value.name = qx::Utf8ToWide(argv[i + 2]);
      value.text = qx::Utf8ToWide(argv[i + 3]);
      values.push_back(std::move(value));
      i += 3;
    } else if (argv[i][0] == '\0') {
      return Refuse("an empty module path");
    } else if (argv[i][0] != '-') {
      modules.push_back(argv[i]);
    } else {
      return Refuse(std::string("unknown option ") + argv[i]);
    }
  }
  if (modules.empty() && values.empty()) return Refuse("no module path and no --set value given");
  if (bMachine) {
    // The machine's folder as the registry itself: no layer lies beneath.
    std::string why;
    const std::string machine = qx::MachineRegistryDirectory(&why);
    if (machine.empty()) {
      std::fprintf(stderr, "qxff-regsvr: --machine, but no machine-wide registry folder: %s\n", why.c_str());
      return 2;
    }
    // Unregistering from a folder that is not there has nothing to take
    // back; no module is asked, so the registry meets no folder to name.
    if (bUnregister && FolderAbsent(machine)) return 0;
    // Said here, with the folder's name: the registry's own failure would
    // only be an error number of the first write.
    if (!MachineFolderWritable(machine, !bUnregister)) return 1;
    setenv("QXFF_REGISTRY_DIR", machine.c_str(), 1);
  }

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool bOk = true;
  for (const SValue& value : values) bOk = (bUnregister ? DeleteValue(value) : SetValue(value)) && bOk;
  for (const char* pszModule : modules) bOk = RunModule(pszModule, bUnregister) && bOk;
  CoUninitialize();
  return bOk ? 0 : 1;
}
