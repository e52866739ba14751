// The test driver module: the driver library's five exports with its names,
// signatures and result codes, served by the in-process simulator, so that
// the simulator's faults reach whoever loads the driver by name. Only USB
// interface names are served; the interfaces are the ones tests plug in.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qxFFdrv.h"
#include "sim/DirectFace.h"
#include "simdrv/SimDrvControl.h"

#define QXSIMDRV_API __attribute__((visibility("default")))

namespace {

constexpr char kUsbPrefix[] = "qxFF USB: ";
constexpr std::size_t kUsbPrefixLength = sizeof kUsbPrefix - 1;

struct Interface {
  std::string serial;
  std::shared_ptr<qxsim::DirectFace> face;
};

// Open handles share the face with the plugged interface, so an unplug
// while a handle is in use frees nothing under it.
struct Driver {
  std::mutex lock;
  std::vector<Interface> plugged;  // in plug order, which is the enumeration order
  std::shared_ptr<qxsim::DirectFace> slots[QXFF_MAX_DEVICES];
  std::string slotSerials[QXFF_MAX_DEVICES];
  bool configured = false;  // a test spoke, or the environment was read
  char enumerated[500] = {};
};

// Calls of the five driver functions since the load or the last reset.
std::atomic<int> g_driverCalls{0};

// Not on the heap: unloading the module destroys it with everything plugged.
Driver& TheDriver() {
  static Driver driver;
  return driver;
}

void SetError(char* error, int32_t size, const std::string& text) {
  if (error && size > 0) std::snprintf(error, static_cast<std::size_t>(size), "%s", text.c_str());
}

bool Vanished(qxsim::DirectFace& face) {
  return face.WithCore([](qxsim::InterfaceCore& core, qxsim::SimTime) { return core.Interface().vanished; });
}

// An interface that vanished (a fault of its core) leaves the list, as an
// unplugged USB interface does, and its serial may be plugged again.
void PruneVanishedLocked(Driver& d) {
  std::erase_if(d.plugged, [](const Interface& i) { return Vanished(*i.face); });
}

std::vector<Interface>::iterator FindLocked(Driver& d, const std::string& serial) {
  for (auto it = d.plugged.begin(); it != d.plugged.end(); ++it)
    if (it->serial == serial) return it;
  return d.plugged.end();
}

int PlugLocked(Driver& d, const char* serial, std::unique_ptr<qxsim::DirectFace> face, const std::string& error,
               char* errorOut, int32_t errorSize) {
  if (!face) {
    SetError(errorOut, errorSize, error);
    return -1;
  }
  PruneVanishedLocked(d);
  const std::string name = serial && *serial ? serial : face->WithCore([](qxsim::InterfaceCore& core, qxsim::SimTime) {
    return core.Identity().serial;
  });
  if (FindLocked(d, name) != d.plugged.end()) {
    SetError(errorOut, errorSize, "an interface with serial " + name + " is plugged");
    return -1;
  }
  d.plugged.push_back({name, std::move(face)});
  return 0;
}

// Without a word from a test, the first use plugs the segment file that
// QXFF_SIMDRV_SEGMENT names (none when it is unset or "none").
void ReadEnvironmentLocked(Driver& d) {
  if (d.configured) return;
  d.configured = true;
  const char* path = std::getenv("QXFF_SIMDRV_SEGMENT");
  if (!path || !*path || std::strcmp(path, "none") == 0) return;
  std::string error;
  auto face = qxsim::DirectFace::FromFile(path, &error);
  if (PlugLocked(d, nullptr, std::move(face), error, nullptr, 0) != 0)
    std::fprintf(stderr, "qxsimdrv: QXFF_SIMDRV_SEGMENT: %s\n", error.c_str());
}

// The serial of a "qxFF USB: <serial>" name: a canonical decimal number,
// as the driver library reads it.
bool SerialOfName(const char* name, std::string* serial) {
  if (std::strncmp(name, kUsbPrefix, kUsbPrefixLength) != 0) return false;
  const char* digits = name + kUsbPrefixLength;
  int value = 0;
  char canonical[16];
  if (std::sscanf(digits, "%d", &value) != 1) return false;
  std::snprintf(canonical, sizeof canonical, "%d", value);
  if (std::strcmp(canonical, digits) != 0) return false;
  *serial = digits;
  return true;
}

std::shared_ptr<qxsim::DirectFace> FaceOfHandle(int32_t handle) {
  if (handle < 1 || handle > QXFF_MAX_DEVICES) return nullptr;
  Driver& d = TheDriver();
  std::lock_guard<std::mutex> guard(d.lock);
  return d.slots[handle - 1];
}

}  // namespace

extern "C" {

QXFF_API int32_t qxFF_OpenDevice(const char* name, int32_t* error) {
  ++g_driverCalls;
  if (!error) return 0;
  std::string serial;
  if (!name || !SerialOfName(name, &serial)) {
    *error = QXFF_BAD_ARGUMENT;
    return 0;
  }
  Driver& d = TheDriver();
  std::lock_guard<std::mutex> guard(d.lock);
  ReadEnvironmentLocked(d);
  PruneVanishedLocked(d);
  int free = -1;
  for (int i = 0; i < QXFF_MAX_DEVICES; ++i) {
    if (d.slots[i] && d.slotSerials[i] == serial) {
      *error = QXFF_IN_USE;
      return 0;
    }
    if (!d.slots[i] && free < 0) free = i;
  }
  auto it = FindLocked(d, serial);
  *error = it == d.plugged.end() ? QXFF_NOT_FOUND : free < 0 ? QXFF_NO_FREE_HANDLE : QXFF_OK;
  if (*error != QXFF_OK) return 0;
  // As the real interface restarts its firmware at every open.
  it->face->WithCore([](qxsim::InterfaceCore& core, qxsim::SimTime) { core.Restart(); });
  d.slots[free] = it->face;
  d.slotSerials[free] = serial;
  return free + 1;
}

QXFF_API int32_t qxFF_WriteCommand(int32_t handle, const uint8_t* frame) {
  ++g_driverCalls;
  auto face = FaceOfHandle(handle);
  if (!face || !frame) return QXFF_BAD_ARGUMENT;
  return face->WriteCommand(frame);
}

QXFF_API int32_t qxFF_ReadReport(int32_t handle, uint8_t* frame) {
  ++g_driverCalls;
  auto face = FaceOfHandle(handle);
  if (!face || !frame) return QXFF_BAD_ARGUMENT;
  return face->ReadReport(frame);
}

// A variant of the module lacks this export, for hosts that must refuse a
// library without all five functions.
#ifndef QXSIMDRV_WITHOUT_CLOSE
QXFF_API int32_t qxFF_CloseDevice(int32_t handle) {
  ++g_driverCalls;
  if (handle < 1 || handle > QXFF_MAX_DEVICES) return QXFF_BAD_ARGUMENT;
  std::shared_ptr<qxsim::DirectFace> face;
  Driver& d = TheDriver();
  {
    std::lock_guard<std::mutex> guard(d.lock);
    face.swap(d.slots[handle - 1]);
    d.slotSerials[handle - 1].clear();
  }
  return face ? QXFF_OK : QXFF_BAD_ARGUMENT;
}
#endif

QXFF_API const char* qxFF_EnumerateDevices(int32_t index, int32_t*) {
  ++g_driverCalls;
  Driver& d = TheDriver();
  std::lock_guard<std::mutex> guard(d.lock);
  ReadEnvironmentLocked(d);
  PruneVanishedLocked(d);
  if (index < 0 || static_cast<std::size_t>(index) >= d.plugged.size()) return nullptr;
  std::snprintf(d.enumerated, sizeof d.enumerated, "%s%s", kUsbPrefix, d.plugged[index].serial.c_str());
  return d.enumerated;
}

QXSIMDRV_API int qxsimdrv_Plug(const char* serial, const char* segmentText, char* error, int32_t errorSize) {
  std::string why;
  auto face = qxsim::DirectFace::FromText(segmentText ? segmentText : "", &why);
  Driver& d = TheDriver();
  std::lock_guard<std::mutex> guard(d.lock);
  d.configured = true;
  return PlugLocked(d, serial, std::move(face), why, error, errorSize);
}

QXSIMDRV_API int qxsimdrv_PlugFile(const char* serial, const char* path, char* error, int32_t errorSize) {
  std::string why;
  auto face = path ? qxsim::DirectFace::FromFile(path, &why) : nullptr;
  if (!path) why = "no segment file named";
  Driver& d = TheDriver();
  std::lock_guard<std::mutex> guard(d.lock);
  d.configured = true;
  return PlugLocked(d, serial, std::move(face), why, error, errorSize);
}

QXSIMDRV_API int qxsimdrv_Unplug(const char* serial) {
  Driver& d = TheDriver();
  std::shared_ptr<qxsim::DirectFace> face;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    d.configured = true;
    auto it = FindLocked(d, serial ? serial : "");
    if (it == d.plugged.end()) return -1;
    face = std::move(it->face);
    d.plugged.erase(it);
  }
  face->WithCore([](qxsim::InterfaceCore& core, qxsim::SimTime) { core.Vanish(); });
  return 0;
}

QXSIMDRV_API void qxsimdrv_UnplugAll(void) {
  std::vector<Interface> gone;
  {
    Driver& d = TheDriver();
    std::lock_guard<std::mutex> guard(d.lock);
    d.configured = true;
    gone.swap(d.plugged);
  }
  for (auto& i : gone) i.face->WithCore([](qxsim::InterfaceCore& core, qxsim::SimTime) { core.Vanish(); });
}

QXSIMDRV_API void qxsimdrv_Reset(void) {
  qxsimdrv_UnplugAll();
  Driver& d = TheDriver();
  std::lock_guard<std::mutex> guard(d.lock);
  for (int i = 0; i < QXFF_MAX_DEVICES; ++i) {
    d.slots[i].reset();
    d.slotSerials[i].clear();
  }
  d.configured = false;
  g_driverCalls = 0;
}

QXSIMDRV_API int qxsimdrv_DriverCalls(void) { return g_driverCalls.load(); }

QXSIMDRV_API int qxsimdrv_WithCore(const char* serial, QxSimDrvCoreFn fn, void* context) {
  std::shared_ptr<qxsim::DirectFace> face;
  {
    Driver& d = TheDriver();
    std::lock_guard<std::mutex> guard(d.lock);
    auto it = FindLocked(d, serial ? serial : "");
    if (it == d.plugged.end() || !fn) return -1;
    face = it->face;
  }
  face->WithCore([&](qxsim::InterfaceCore& core, qxsim::SimTime now) { fn(context, &core, now.count()); });
  return 0;
}

}  // extern "C"
