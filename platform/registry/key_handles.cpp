#include "key_handles.h"

#include <sys/stat.h>

#include <mutex>
#include <unordered_map>

#include "registry/registry_file.h"

namespace qx::reg {
namespace {

struct OpenKey {
  KeyRef ref;
  bool deleted = false;
};

// A range apart from kernel handles, so that mixing the two up fails.
constexpr uintptr_t kFirstKeyHandle = 0x52000000;
constexpr uintptr_t kKeyHandleStep = 4;

std::mutex g_handleMutex;
std::unordered_map<uintptr_t, OpenKey> g_keys;
uintptr_t g_nextHandle = kFirstKeyHandle;

// The machine-wide folder beneath a registry directory: none when it does
// not exist or is that directory itself (the installation writing it).
std::string MachineLayerBeneath(const std::string& dir) {
  std::string machine = MachineRegistryDirectory();
  struct stat m, d;
  if (machine.empty() || stat(machine.c_str(), &m) != 0 || !S_ISDIR(m.st_mode) || machine == dir) return {};
  if (stat(dir.c_str(), &d) == 0 && d.st_dev == m.st_dev && d.st_ino == m.st_ino) return {};
  return machine;
}

bool PredefinedKey(HKEY hKey, KeyRef* out) {
  if (!IsPredefinedKey(hKey)) return false;
  out->hive = hKey == HKEY_CURRENT_USER ? Hive::CurrentUser : Hive::LocalMachine;
  out->dir = RegistryDirectory();
  out->machineDir = out->hive == Hive::LocalMachine ? MachineLayerBeneath(out->dir) : std::string();
  out->path.clear();
  if (hKey == HKEY_CLASSES_ROOT) out->path = {L"Software", L"Classes"};
  out->access = KEY_ALL_ACCESS;
  out->root = true;
  return true;
}

}  // namespace

bool IsPredefinedKey(HKEY hKey) {
  return hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT;
}

LONG ResolveKey(HKEY hKey, KeyRef* out) {
  if (PredefinedKey(hKey, out)) return ERROR_SUCCESS;
  std::lock_guard lock(g_handleMutex);
  auto it = g_keys.find(reinterpret_cast<uintptr_t>(hKey));
  if (it == g_keys.end()) return ERROR_INVALID_HANDLE;
  if (it->second.deleted) return ERROR_KEY_DELETED;
  *out = it->second.ref;
  return ERROR_SUCCESS;
}

HKEY AddKeyHandle(KeyRef ref) {
  std::lock_guard lock(g_handleMutex);
  const uintptr_t value = g_nextHandle;
  g_nextHandle += kKeyHandleStep;
  g_keys.emplace(value, OpenKey{std::move(ref), false});
  return reinterpret_cast<HKEY>(value);
}

bool RemoveKeyHandle(HKEY hKey) {
  std::lock_guard lock(g_handleMutex);
  return g_keys.erase(reinterpret_cast<uintptr_t>(hKey)) != 0;
}

void MarkKeysDeleted(Hive hive, const std::string& dir, const KeyPath& path, bool includeKey) {
  std::lock_guard lock(g_handleMutex);
  for (auto& [value, key] : g_keys) {
    const KeyRef& ref = key.ref;
    if (ref.root || ref.hive != hive || ref.dir != dir || !PathStartsWith(ref.path, path)) continue;
    if (includeKey || ref.path.size() > path.size()) key.deleted = true;
  }
}

REGSAM NormalizeAccess(REGSAM samDesired) {
  REGSAM access = samDesired & ~static_cast<REGSAM>(KEY_WOW64_RES);
  if (access & (MAXIMUM_ALLOWED | GENERIC_ALL)) access |= KEY_ALL_ACCESS;
  if (access & GENERIC_READ) access |= KEY_READ;
  if (access & GENERIC_WRITE) access |= KEY_WRITE;
  if (access & GENERIC_EXECUTE) access |= KEY_EXECUTE;
  return access;
}

}  // namespace qx::reg
