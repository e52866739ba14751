// The hive files on disk: finding them, reading them (cached while the file
// is unchanged) and replacing them atomically under the directory's lock.
// Private to the platform library.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "key_tree.h"

namespace qx::reg {

enum class Hive { LocalMachine, CurrentUser };

// File name of a hive inside the registry directory.
const char* HiveFileName(Hive hive);

// The process-wide registry lock. Every call on the store holds it, so that
// the cache and the key handles change together. It is recursive because an
// open write batch holds it too, for the batch's whole life.
class StoreLock {
 public:
  StoreLock();

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// Runs `read` on the hive's current tree; an absent file is an empty tree.
// `written` is the file's modification time. Gives ERROR_REGISTRY_CORRUPT
// for a damaged file, ERROR_REGISTRY_IO_FAILED when it cannot be read, or
// what `read` returns.
using HiveReader = std::function<LONG(const RegKey& root, const FILETIME& written)>;
LONG ReadHive(const StoreLock&, const std::string& dir, Hive hive, const HiveReader& read);

// Runs `modify` on the latest tree under the exclusive file lock and, when
// it succeeds and sets `changed`, replaces the file. A damaged file is never
// replaced: the call gives ERROR_REGISTRY_CORRUPT and nothing is written.
using HiveModifier = std::function<LONG(RegKey& root, bool* changed)>;
LONG ModifyHive(const StoreLock&, const std::string& dir, Hive hive, const HiveModifier& modify);

// A write batch on the calling thread (see qx::RegistryWriteBatch): while
// one is open, ModifyHive changes the cached tree under the directory's file
// lock and writes nothing; the outermost end writes each changed hive once
// and gives the first failure.
void BeginWriteBatch();
LONG EndWriteBatch();

}  // namespace qx::reg
