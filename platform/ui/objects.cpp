#include "objects.h"

#include <mutex>
#include <unordered_map>

namespace qx::ui {
namespace {

struct Entry {
  std::shared_ptr<UiObject> object;
  bool permanent;
};

struct ObjectTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, Entry> objects;
  uintptr_t next = 0x30010;
};

ObjectTable& Table() {
  static auto* table = new ObjectTable;
  return *table;
}

void* Add(std::shared_ptr<UiObject> object, bool permanent) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  const uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, Entry{std::move(object), permanent});
  return reinterpret_cast<void*>(value);
}

}  // namespace

void* AddObject(std::shared_ptr<UiObject> object) { return Add(std::move(object), false); }
void* AddPermanentObject(std::shared_ptr<UiObject> object) { return Add(std::move(object), true); }

std::shared_ptr<UiObject> LookupObject(const void* handle) {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second.object;
}

size_t ObjectCount() {
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.objects.size();
}

bool RemoveObject(const void* handle) {
  std::shared_ptr<UiObject> last;  // freed outside the lock
  auto& t = Table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end() || it->second.permanent) return false;
  last = std::move(it->second.object);
  t.objects.erase(it);
  return true;
}

}  // namespace qx::ui
