// The five exports and the table of open devices.
#include <atomic>
#include <cstring>
#include <new>

#include "InterfaceName.h"
#include "NetDevice.h"
#include "UsbDevice.h"
#include "UsbLookup.h"
#include "include/qxFFdrv.h"
#include "kernel/sync.h"
#include "kernel/threads.h"

namespace {

// Slot i holds handle i + 1. Write and read take no lock: they count
// themselves as users of the slot, and close frees the device only once the
// users have left, so a close racing a request never frees what the request
// still uses. A slot whose device is being opened or closed is marked busy
// (under the lock), so only one close ever takes a device.
struct DeviceTable {
  std::atomic<CDriverDevice*> slots[QXFF_MAX_DEVICES] = {};
  std::atomic<int> users[QXFF_MAX_DEVICES] = {};
  bool busy[QXFF_MAX_DEVICES] = {};
  CRITICAL_SECTION lock;
  DeviceTable() { InitializeCriticalSectionAndSpinCount(&lock, 0); }
};

// Made on first use (at load) and freed at unload. A device a caller left
// open keeps the table: its teardown (WinUSB, the interface's lock file)
// must not run under the loader's lock, and the caller may still hold its
// handle.
DeviceTable*& TableSlot() {
  static DeviceTable* table = new DeviceTable;
  return table;
}

DeviceTable& Table() { return *TableSlot(); }

void FreeTable() {
  DeviceTable* t = TableSlot();
  if (!t) return;
  for (int i = 0; i < QXFF_MAX_DEVICES; ++i)
    if (t->slots[i].load()) return;
  DeleteCriticalSection(&t->lock);
  delete t;
  TableSlot() = nullptr;
}

// The slot index for a name, or -1 with the failure code.
int FindDeviceSlot(const char* name, int* code) {
  int free = -1;
  for (int i = 0; i < QXFF_MAX_DEVICES; ++i) {
    CDriverDevice* d = Table().slots[i].load();
    if (d && std::strcmp(d->Name(), name) == 0) {
      *code = QXFF_IN_USE;
      return -1;
    }
    if (!d && free < 0) free = i;
  }
  if (free < 0) *code = QXFF_NO_FREE_HANDLE;
  return free;
}

// The device of `handle`, taken for closing; null when there is none or
// another open or close has it. The slot keeps the device, and so its name,
// until ClearSlot.
CDriverDevice* TakeForClose(int32_t handle) {
  if (handle < 1 || handle > QXFF_MAX_DEVICES) return nullptr;
  auto& t = Table();
  EnterCriticalSection(&t.lock);
  CDriverDevice* device = t.busy[handle - 1] ? nullptr : t.slots[handle - 1].load();
  if (device) t.busy[handle - 1] = true;
  LeaveCriticalSection(&t.lock);
  return device;
}

void SetBusy(int index, bool busy) {
  EnterCriticalSection(&Table().lock);
  Table().busy[index] = busy;
  LeaveCriticalSection(&Table().lock);
}

// Runs `work` on the device of `handle` while counted as its user.
template <typename Work>
int32_t WithDevice(int32_t handle, Work work) {
  if (handle < 1 || handle > QXFF_MAX_DEVICES) return QXFF_BAD_ARGUMENT;
  auto& t = Table();
  t.users[handle - 1]++;
  CDriverDevice* device = t.slots[handle - 1].load();
  int32_t result = device ? work(device) : QXFF_BAD_ARGUMENT;
  t.users[handle - 1]--;
  return result;
}

void WaitForUsers(int index) {
  while (Table().users[index].load() != 0) Sleep(1);
}

void ClearSlot(int index) {
  EnterCriticalSection(&Table().lock);
  Table().slots[index] = nullptr;
  Table().busy[index] = false;
  LeaveCriticalSection(&Table().lock);
}

CDriverDevice* MakeDevice(const char* name, const SInterfaceName& parts) {
  if (parts.eKind == dkUSB) return CreateUsbDevice(name, parts.strSerial);
  return new (std::nothrow) CNetDevice(name, parts);
}

}  // namespace

extern "C" {

QXFF_API int32_t qxFF_OpenDevice(const char* name, int32_t* error) {
  if (!error) return 0;
  SInterfaceName parts;
  int code = ParseInterfaceName(name, &parts);
  if (code != QXFF_OK) {
    *error = code;
    return 0;
  }
  EnterCriticalSection(&Table().lock);
  int slot = FindDeviceSlot(name, &code);
  CDriverDevice* device = slot >= 0 ? MakeDevice(name, parts) : nullptr;
  if (slot >= 0 && !device) code = QXFF_FAILURE;  // the slot stays empty
  if (device) {
    Table().slots[slot] = device;  // reserves slot and name
    Table().busy[slot] = true;     // no close before the open is done
  }
  LeaveCriticalSection(&Table().lock);
  if (!device) {
    *error = code;
    return 0;
  }
  code = device->Open();
  if (code == QXFF_OK) code = device->Start();
  *error = code;
  if (code == QXFF_OK) {
    SetBusy(slot, false);
    return slot + 1;
  }
  device->Close();
  ClearSlot(slot);
  delete device;
  return 0;
}

QXFF_API int32_t qxFF_WriteCommand(int32_t handle, const uint8_t* frame) {
  if (!frame) return QXFF_BAD_ARGUMENT;
  return WithDevice(handle, [frame](CDriverDevice* d) { return static_cast<int32_t>(d->WriteCommand(frame)); });
}

QXFF_API int32_t qxFF_ReadReport(int32_t handle, uint8_t* frame) {
  if (!frame) return QXFF_BAD_ARGUMENT;
  return WithDevice(handle, [frame](CDriverDevice* d) { return static_cast<int32_t>(d->ReadReport(frame)); });
}

QXFF_API int32_t qxFF_CloseDevice(int32_t handle) {
  CDriverDevice* device = TakeForClose(handle);
  if (!device) return QXFF_BAD_ARGUMENT;
  int result = device->Close();
  ClearSlot(handle - 1);
  WaitForUsers(handle - 1);
  delete device;
  return result;
}

QXFF_API const char* qxFF_EnumerateDevices(int32_t index, int32_t*) {
  static char buffer[500];
  static const char kPrefix[] = "qxFF USB: ";
  std::memcpy(buffer, kPrefix, sizeof kPrefix);
  char* serial = buffer + sizeof kPrefix - 1;
  if (index < 0 || !FindUsbInterfacePath(index, serial, 490)) return nullptr;
  if (char* hash = std::strchr(serial, '#')) *hash = 0;
  return buffer;
}

}  // extern "C"

extern "C" QXFF_API BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == 1) Table();      // process attach
  if (reason == 0) FreeTable();  // process detach
  return TRUE;
}
