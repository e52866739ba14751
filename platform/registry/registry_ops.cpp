#include "registry_ops.h"

#include <algorithm>

#include "key_handles.h"
#include "store.h"

namespace qx::reg {
namespace {

// A root key the file holds nothing for yet reads as this empty key.
const RegKey& EmptyKey() {
  static const RegKey empty;
  return empty;
}

// The handle's key for reading.
LONG FindForRead(const RegKey& root, const KeyRef& ref, const RegKey** key) {
  *key = FindKey(root, ref.path);
  if (!*key && ref.root) *key = &EmptyKey();
  return *key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

RegKey& MakePath(RegKey& from, const KeyPath& path, bool* changed) {
  RegKey* key = &from;
  for (const auto& name : path) {
    bool created = false;
    key = &key->OpenOrAddSubkey(name, &created);
    *changed |= created;
  }
  return *key;
}

// The handle's key for writing; a root key, or a key the machine-wide layer
// holds (`inMachine`), is made when the user's file lacks it.
LONG FindForWrite(RegKey& root, const KeyRef& ref, RegKey** key, bool* changed, bool inMachine) {
  *key = FindKey(root, ref.path);
  if (!*key && (ref.root || inMachine)) *key = &MakePath(root, ref.path, changed);
  return *key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Runs `use` on the machine-wide layer's key at `path` (null when the layer
// lacks it or there is none). What the layer holds is read only.
template <class F>
void WithMachineKey(const StoreLock& lock, const KeyRef& ref, const KeyPath& path, F use) {
  const RegKey* key = nullptr;
  if (ref.machineDir.empty() ||
      ReadHive(lock, ref.machineDir, ref.hive, [&](const RegKey& root, const FILETIME&) -> LONG {
        key = FindKey(root, path);
        use(key);
        return ERROR_SUCCESS;
      }) != ERROR_SUCCESS)
    use(static_cast<const RegKey*>(nullptr));
}

bool MachineHas(const StoreLock& lock, const KeyRef& ref, const KeyPath& path) {
  bool has = false;
  WithMachineKey(lock, ref, path, [&](const RegKey* key) { has = key != nullptr; });
  return has;
}

// The user's key over the machine-wide one: the user's values, then those
// only the machine has; the subkeys of both (by name only: a deeper look
// reads the layers again).
RegKey Merged(const RegKey& user, const RegKey& machine) {
  RegKey merged(user.Name());
  for (const RegValue& value : user.Values()) merged.SetValue(value.name, value.type, value.data);
  for (const RegValue& value : machine.Values())
    if (!user.FindValue(value.name)) merged.SetValue(value.name, value.type, value.data);
  bool created = false;
  for (const auto& [folded, sub] : user.Subkeys()) merged.OpenOrAddSubkey(sub->Name(), &created);
  for (const auto& [folded, sub] : machine.Subkeys()) merged.OpenOrAddSubkey(sub->Name(), &created);
  return merged;
}

FILETIME Later(const FILETIME& a, const FILETIME& b) {
  const auto ticks = [](const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
  return ticks(a) >= ticks(b) ? a : b;
}

LONG ResolveWithAccess(HKEY hKey, REGSAM needed, KeyRef* ref) {
  const LONG result = ResolveKey(hKey, ref);
  if (result != ERROR_SUCCESS) return result;
  return (ref->access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

KeyPath Join(KeyPath base, const KeyPath& rel) {
  base.insert(base.end(), rel.begin(), rel.end());
  return base;
}

// Runs `read` on the handle's key as its layers show it: the user's file
// alone, or over the machine-wide folder.
LONG Read(const StoreLock& lock, const KeyRef& ref, const HiveReader& read) {
  if (ref.machineDir.empty()) {
    return ReadHive(lock, ref.dir, ref.hive, [&](const RegKey& root, const FILETIME& written) -> LONG {
      const RegKey* key;
      const LONG result = FindForRead(root, ref, &key);
      return result == ERROR_SUCCESS ? read(*key, written) : result;
    });
  }
  // The inner read may evict a cached hive, but never the one just used.
  return ReadHive(lock, ref.dir, ref.hive, [&](const RegKey& userRoot, const FILETIME& userWritten) -> LONG {
    return ReadHive(lock, ref.machineDir, ref.hive,
                    [&](const RegKey& machineRoot, const FILETIME& machineWritten) -> LONG {
      const RegKey* user = FindKey(userRoot, ref.path);
      const RegKey* machine = FindKey(machineRoot, ref.path);
      const FILETIME written = Later(userWritten, machineWritten);
      if (!machine) {
        if (!user && !ref.root) return ERROR_KEY_DELETED;
        return read(user ? *user : EmptyKey(), written);
      }
      return user ? read(Merged(*user, *machine), written) : read(*machine, written);
    });
  });
}

// Whether `rel` below the handle's key exists in any layer: ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND, or the error of the handle's own key.
LONG FindBelow(const StoreLock& lock, const KeyRef& ref, const KeyPath& rel) {
  LONG status = Read(lock, ref, [&](const RegKey& key, const FILETIME&) -> LONG {
    return ref.machineDir.empty() && !FindKey(key, rel) ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS || ref.machineDir.empty() || rel.empty()) return status;
  KeyRef below = ref;
  below.path = Join(ref.path, rel);
  below.root = false;
  status = Read(lock, below, [](const RegKey&, const FILETIME&) -> LONG { return ERROR_SUCCESS; });
  return status == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : status;
}

// Removes `target` (a key below the handle's own), with or without its
// subkeys. A key the machine-wide layer holds cannot be removed from here;
// the user's own copy of it can, and the machine's shows again.
LONG RemoveKey(const KeyRef& ref, const KeyPath& target, bool withSubkeys) {
  StoreLock lock;
  const bool targetInMachine = MachineHas(lock, ref, target);
  const bool baseInMachine = targetInMachine || MachineHas(lock, ref, ref.path);
  const LONG notHere = targetInMachine ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  const LONG result = ModifyHive(lock, ref.dir, ref.hive, [&](RegKey& root, bool* changed) -> LONG {
    const RegKey* base;
    const LONG found = FindForRead(root, ref, &base);
    if (found != ERROR_SUCCESS) return baseInMachine ? notHere : found;
    RegKey* parent = FindKey(root, KeyPath(target.begin(), target.end() - 1));
    const RegKey* key = parent ? parent->FindSubkey(target.back()) : nullptr;
    if (!key) return notHere;
    if (!withSubkeys && !key->Subkeys().empty()) return ERROR_ACCESS_DENIED;
    *changed = parent->RemoveSubkey(target.back());
    return ERROR_SUCCESS;
  });
  // A key the machine still shows stays open; a handle below it that only
  // the user's copy held finds its key gone when it reads the layers.
  if (result == ERROR_SUCCESS && !targetInMachine) MarkKeysDeleted(ref.hive, ref.dir, target, true);
  return result;
}

}  // namespace

LONG OpenKey(HKEY hKey, std::wstring_view subKey, REGSAM samDesired, HKEY* result) {
  KeyRef ref;
  KeyPath rel;
  LONG status = ResolveKey(hKey, &ref);
  if (status != ERROR_SUCCESS) return status;
  if (!SplitKeyPath(subKey, &rel)) return ERROR_INVALID_PARAMETER;
  StoreLock lock;
  status = FindBelow(lock, ref, rel);
  if (status != ERROR_SUCCESS) return status;
  ref.path = Join(std::move(ref.path), rel);
  ref.access = NormalizeAccess(samDesired);
  ref.root = ref.root && rel.empty();
  *result = AddKeyHandle(std::move(ref));
  return ERROR_SUCCESS;
}

LONG CreateKey(HKEY hKey, std::wstring_view subKey, DWORD options, REGSAM samDesired, HKEY* result,
               DWORD* disposition) {
  if (options & REG_OPTION_CREATE_LINK) return ERROR_NOT_SUPPORTED;
  KeyRef ref;
  KeyPath rel;
  LONG status = ResolveKey(hKey, &ref);
  if (status != ERROR_SUCCESS) return status;
  if (!SplitKeyPath(subKey, &rel) || ref.path.size() + rel.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  bool created = false;
  StoreLock lock;
  // Opening an existing key needs no write, so it works on a store this
  // process may only read.
  status = FindBelow(lock, ref, rel);
  if (status == ERROR_FILE_NOT_FOUND) {
    const bool baseInMachine = MachineHas(lock, ref, ref.path);
    status = ModifyHive(lock, ref.dir, ref.hive, [&](RegKey& root, bool* changed) -> LONG {
      RegKey* base;
      const LONG found = FindForWrite(root, ref, &base, changed, baseInMachine);
      if (found != ERROR_SUCCESS || FindKey(*base, rel)) return found;
      if (!(ref.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      MakePath(*base, rel, changed);
      created = true;
      return ERROR_SUCCESS;
    });
  }
  if (status != ERROR_SUCCESS) return status;
  ref.path = Join(std::move(ref.path), rel);
  ref.access = NormalizeAccess(samDesired);
  ref.root = ref.root && rel.empty();
  *result = AddKeyHandle(std::move(ref));
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG CloseKey(HKEY hKey) {
  if (IsPredefinedKey(hKey)) return ERROR_SUCCESS;
  return RemoveKeyHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG QueryValue(HKEY hKey, std::wstring_view name, DWORD* type, std::vector<uint8_t>* data) {
  KeyRef ref;
  const LONG status = ResolveWithAccess(hKey, KEY_QUERY_VALUE, &ref);
  if (status != ERROR_SUCCESS) return status;
  StoreLock lock;
  return Read(lock, ref, [&](const RegKey& key, const FILETIME&) -> LONG {
    const RegValue* value = key.FindValue(name);
    if (!value) return ERROR_FILE_NOT_FOUND;
    *type = value->type;
    *data = value->data;
    return ERROR_SUCCESS;
  });
}

LONG SetValue(HKEY hKey, std::wstring_view name, DWORD type, std::vector<uint8_t> data) {
  KeyRef ref;
  const LONG status = ResolveWithAccess(hKey, KEY_SET_VALUE, &ref);
  if (status != ERROR_SUCCESS) return status;
  if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  StoreLock lock;
  const bool inMachine = MachineHas(lock, ref, ref.path);
  return ModifyHive(lock, ref.dir, ref.hive, [&](RegKey& root, bool* changed) -> LONG {
    RegKey* key;
    const LONG found = FindForWrite(root, ref, &key, changed, inMachine);
    if (found == ERROR_SUCCESS) *changed |= key->SetValue(name, type, std::move(data));
    return found;
  });
}

LONG DeleteValue(HKEY hKey, std::wstring_view name) {
  KeyRef ref;
  const LONG status = ResolveWithAccess(hKey, KEY_SET_VALUE, &ref);
  if (status != ERROR_SUCCESS) return status;
  StoreLock lock;
  // A value the machine-wide layer holds cannot be deleted from here; the
  // user's own value over it can, and the machine's shows again.
  bool inMachine = false, valueInMachine = false;
  WithMachineKey(lock, ref, ref.path, [&](const RegKey* key) {
    inMachine = key != nullptr;
    valueInMachine = key && key->FindValue(name);
  });
  const LONG notHere = valueInMachine ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  return ModifyHive(lock, ref.dir, ref.hive, [&](RegKey& root, bool* changed) -> LONG {
    RegKey* key = FindKey(root, ref.path);
    if (!key) return ref.root || inMachine ? notHere : ERROR_KEY_DELETED;
    *changed = key->RemoveValue(name);
    return *changed ? ERROR_SUCCESS : notHere;
  });
}

LONG DeleteKey(HKEY hKey, std::wstring_view subKey) {
  KeyRef ref;
  KeyPath rel;
  const LONG status = ResolveKey(hKey, &ref);
  if (status != ERROR_SUCCESS) return status;
  if (!SplitKeyPath(subKey, &rel)) return ERROR_INVALID_PARAMETER;
  if (ref.root && rel.empty()) return ERROR_ACCESS_DENIED;
  return RemoveKey(ref, Join(ref.path, rel), false);
}

LONG DeleteTree(HKEY hKey, std::optional<std::wstring_view> subKey) {
  KeyRef ref;
  KeyPath rel;
  LONG status = ResolveKey(hKey, &ref);
  if (status != ERROR_SUCCESS) return status;
  if (subKey && !SplitKeyPath(*subKey, &rel)) return ERROR_INVALID_PARAMETER;
  if (!rel.empty()) return RemoveKey(ref, Join(ref.path, rel), true);
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  StoreLock lock;
  // What the machine-wide layer holds in the key stays: emptying it is refused.
  bool inMachine = false, machineHolds = false;
  WithMachineKey(lock, ref, ref.path, [&](const RegKey* key) {
    inMachine = key != nullptr;
    machineHolds = key && (!key->Values().empty() || !key->Subkeys().empty());
  });
  if (machineHolds) return ERROR_ACCESS_DENIED;
  status = ModifyHive(lock, ref.dir, ref.hive, [&](RegKey& root, bool* changed) -> LONG {
    RegKey* key = FindKey(root, ref.path);
    if (key) *changed = key->Clear();
    return key || ref.root || inMachine ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  });
  if (status == ERROR_SUCCESS) MarkKeysDeleted(ref.hive, ref.dir, ref.path, false);
  return status;
}

LONG EnumKey(HKEY hKey, DWORD index, std::wstring* name, FILETIME* written) {
  KeyRef ref;
  const LONG status = ResolveWithAccess(hKey, KEY_ENUMERATE_SUB_KEYS, &ref);
  if (status != ERROR_SUCCESS) return status;
  StoreLock lock;
  return Read(lock, ref, [&](const RegKey& key, const FILETIME& fileWritten) -> LONG {
    if (index >= key.Subkeys().size()) return ERROR_NO_MORE_ITEMS;
    *name = std::next(key.Subkeys().begin(), index)->second->Name();
    *written = fileWritten;
    return ERROR_SUCCESS;
  });
}

LONG EnumValue(HKEY hKey, DWORD index, std::wstring* name, DWORD* type, std::vector<uint8_t>* data) {
  KeyRef ref;
  const LONG status = ResolveWithAccess(hKey, KEY_QUERY_VALUE, &ref);
  if (status != ERROR_SUCCESS) return status;
  StoreLock lock;
  return Read(lock, ref, [&](const RegKey& key, const FILETIME&) -> LONG {
    if (index >= key.Values().size()) return ERROR_NO_MORE_ITEMS;
    const RegValue& value = key.Values()[index];
    *name = value.name;
    *type = value.type;
    *data = value.data;
    return ERROR_SUCCESS;
  });
}

LONG QueryInfo(HKEY hKey, KeyInfo* info) {
  KeyRef ref;
  const LONG status = ResolveWithAccess(hKey, KEY_QUERY_VALUE, &ref);
  if (status != ERROR_SUCCESS) return status;
  StoreLock lock;
  return Read(lock, ref, [&](const RegKey& key, const FILETIME& written) -> LONG {
    *info = KeyInfo{};
    info->subKeys = static_cast<DWORD>(key.Subkeys().size());
    for (const auto& [folded, sub] : key.Subkeys())
      info->maxSubKeyLength = std::max(info->maxSubKeyLength, static_cast<DWORD>(sub->Name().size()));
    info->values = static_cast<DWORD>(key.Values().size());
    for (const auto& value : key.Values()) {
      info->maxValueNameLength = std::max(info->maxValueNameLength, static_cast<DWORD>(value.name.size()));
      info->maxValueLength = std::max(info->maxValueLength, static_cast<DWORD>(value.data.size()));
    }
    info->written = written;
    return ERROR_SUCCESS;
  });
}

}  // namespace qx::reg
