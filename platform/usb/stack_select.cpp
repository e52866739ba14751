#include "stack_select.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "../kernel/module_table.h"
#include "kernel/modules.h"

namespace qx::usb {
namespace {

// Answers as a machine without USB devices.
class NullStack : public Stack {
 public:
  std::vector<DeviceId> Enumerate(uint16_t, uint16_t) override { return {}; }
  Status Open(const DeviceId&, std::unique_ptr<Device>*) override { return Status::NotFound; }
};

// Told once a name, as the choice is remembered: without it the user sees
// no device and no reason.
Stack* Unusable(const std::string& why) {
  std::fprintf(stderr, "qxplatform: the USB stack of QXFF_USB_BACKEND is not loaded, so no USB device is listed: %s\n",
               why.c_str());
  return nullptr;
}

Stack* StackOfModule(const std::string& name) {
  HMODULE module = LoadLibraryA(name.c_str());
  if (!module) return Unusable(LastLoadFailure());
  auto get = reinterpret_cast<PFN_QxUsbGetStack>(GetProcAddress(module, "QxUsbGetStack"));
  Stack* stack = get ? get() : nullptr;
  if (!stack) {
    FreeLibrary(module);
    return Unusable(name + (get ? ": QxUsbGetStack gives no stack" : ": exports no QxUsbGetStack"));
  }
  return stack;  // a chosen module stays loaded: its devices may outlive any caller
}

}  // namespace

Stack& CurrentStack() {
  static NullStack none;
  static std::mutex lock;
  static auto* modules = new std::map<std::string, Stack*>;
  const char* choice = std::getenv("QXFF_USB_BACKEND");
  if (!choice || !*choice || std::string(choice) == "libusb") return LibusbStack();
  std::lock_guard<std::mutex> guard(lock);
  auto it = modules->find(choice);
  if (it == modules->end()) it = modules->emplace(choice, StackOfModule(choice)).first;
  return it->second ? *it->second : none;
}

}  // namespace qx::usb
