// HKEY values: the predefined roots and the table of opened keys.
// Private to the platform library.
#pragma once

#include <string>

#include "key_tree.h"
#include "registry/registry.h"
#include "store.h"

namespace qx::reg {

// What an HKEY stands for.
struct KeyRef {
  Hive hive = Hive::LocalMachine;
  std::string dir;  // registry directory when the key was opened
  // The machine-wide folder read beneath `dir` (HKEY_LOCAL_MACHINE only):
  // empty when there is none. Writes never go there.
  std::string machineDir;
  KeyPath path;     // below the hive's root
  REGSAM access = 0;
  // A predefined root (or a new handle to one): it exists even when the
  // file holds nothing for it yet, and is made on the first write.
  bool root = false;
};

bool IsPredefinedKey(HKEY hKey);

// Resolves a handle. ERROR_INVALID_HANDLE for one that is not open,
// ERROR_KEY_DELETED for a key this process deleted since it was opened.
LONG ResolveKey(HKEY hKey, KeyRef* out);

// Handle values are never reused while the process runs, so a stale handle
// fails instead of reaching another key.
HKEY AddKeyHandle(KeyRef ref);
bool RemoveKeyHandle(HKEY hKey);

// Marks every open handle to a key at `path` or below it as deleted;
// `includeKey` false spares the key itself (its contents went, not it).
void MarkKeysDeleted(Hive hive, const std::string& dir, const KeyPath& path, bool includeKey);

// Maps generic rights onto key rights and drops the view flags.
REGSAM NormalizeAccess(REGSAM samDesired);

}  // namespace qx::reg
