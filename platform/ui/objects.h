// The handle table of the window layer's other objects: GDI objects, DCs,
// icons, cursors, image lists, menus, accelerator tables. Values are never
// reused, so a stale handle finds nothing. Private to the window layer.
#pragma once

#include <memory>

#include "kernel/types.h"

namespace qx::ui {

class UiObject {
 public:
  virtual ~UiObject() = default;
};

void* AddObject(std::shared_ptr<UiObject> object);
// A handle that is never removed (stock objects).
void* AddPermanentObject(std::shared_ptr<UiObject> object);
std::shared_ptr<UiObject> LookupObject(const void* handle);
// False for an unknown or permanent handle.
bool RemoveObject(const void* handle);
// How many handles there are, permanent ones included.
size_t ObjectCount();

template <typename T>
std::shared_ptr<T> ObjectAs(const void* handle) {
  return std::dynamic_pointer_cast<T>(LookupObject(handle));
}

}  // namespace qx::ui
