// The simulated interfaces as the process's USB stack (QxUsbGetStack), and
// the control functions a test calls.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "SimUsbInterface.h"
#include "kernel/files.h"
#include "sim/DirectFace.h"

#define QXSIMUSB_EXPORT extern "C" __attribute__((visibility("default")))

namespace qxsimusb {
namespace {

using qx::usb::DeviceId;

bool SameSerial(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct Registry {
  std::mutex lock;
  std::vector<std::shared_ptr<SimUsbInterface>> devices;  // in plug order, unplugged ones too
};

std::shared_ptr<SimUsbInterface> PresentLocked(Registry& r, const std::string& serial) {
  for (auto& d : r.devices)
    if (SameSerial(d->serial(), serial) && d->Present()) return d;
  return nullptr;
}

// -1 without a face (a bad segment), when the serial cannot stand in a
// device path, or when a present device has the serial.
int PlugLocked(Registry& r, const std::string& serial, uint16_t vid, uint16_t pid,
               std::unique_ptr<qxsim::DirectFace> face) {
  if (!face || !qx::usb::IsPathSafeInstance(serial) || PresentLocked(r, serial)) return -1;
  r.devices.push_back(std::make_shared<SimUsbInterface>(serial, vid, pid, std::move(face)));
  return 0;
}

// Without a word from a test, one interface is plugged in: the segment
// QXFF_SIMUSB_SEGMENT names, or none at all when it says "none", or an
// empty segment with serial 1000001 when it is not set.
void PlugDefault(Registry& r) {
  const auto [vid, pid] = qx::usb::InterfaceIds();
  const char* file = std::getenv("QXFF_SIMUSB_SEGMENT");
  if (file && std::strcmp(file, "none") == 0) return;
  if (!file || !*file) {
    PlugLocked(r, qxsim::InterfaceDescription().serial, vid, pid, qxsim::DirectFace::FromSegment({}, nullptr));
    return;
  }
  // The user sees no interface, so says why, in trelbox-sim's words; once,
  // as the registry is made once.
  std::string why;
  auto face = qxsim::DirectFace::FromFile(file, &why);
  if (!face) {
    std::fprintf(stderr, "simulated USB interface: %s\n", why.c_str());
    return;
  }
  const std::string serial =
      face->WithCore([](qxsim::InterfaceCore& core, qxsim::SimTime) { return core.Identity().serial; });
  PlugLocked(r, serial, vid, pid, std::move(face));
}

Registry& Devices() {
  static Registry* registry = [] {
    auto* r = new Registry;  // devices may be open when the module goes
    PlugDefault(*r);
    return r;
  }();
  return *registry;
}

// The present device with that serial, else the last one that had it.
std::shared_ptr<SimUsbInterface> Find(const char* serial) {
  if (!serial) return nullptr;
  auto& r = Devices();
  std::lock_guard<std::mutex> guard(r.lock);
  if (auto d = PresentLocked(r, serial)) return d;
  for (auto it = r.devices.rbegin(); it != r.devices.rend(); ++it)
    if (SameSerial((*it)->serial(), serial)) return *it;
  return nullptr;
}

// One simulated part per serial on the machine: a second process that
// plugs the same serial finds it held, as a claimed interface is.
int LockAcrossProcesses(const SimUsbInterface& d) {
  std::string reason;
  const std::string dir = qx::UserFolder("qxff-simusb", &reason);
  if (dir.empty()) {
    std::fprintf(stderr, "simulated USB interface: no lock folder: %s\n", reason.c_str());
    return -1;
  }
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x-%04x-", d.vendorId(), d.productId());
  std::string name = ids;
  for (char c : d.serial()) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  const int fd = open((dir + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  close(fd);
  return -1;
}

class SimDevice : public qx::usb::Device {
 public:
  SimDevice(std::shared_ptr<SimUsbInterface> device, int lockFd) : device_(std::move(device)), lockFd_(lockFd) {}
  ~SimDevice() override {
    device_->Close();
    close(lockFd_);
  }
  Status Control(const SetupPacket& setup, uint8_t* data, uint32_t timeoutMs, uint32_t* transferred) override {
    return device_->Control(setup, data, timeoutMs, transferred);
  }
  Status Bulk(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t timeoutMs, uint32_t* transferred) override {
    return device_->Bulk(endpoint, data, length, timeoutMs, transferred);
  }

 private:
  std::shared_ptr<SimUsbInterface> device_;
  int lockFd_;
};

class SimStack : public qx::usb::Stack {
 public:
  std::vector<DeviceId> Enumerate(uint16_t vendorId, uint16_t productId) override {
    auto& r = Devices();
    std::lock_guard<std::mutex> guard(r.lock);
    std::vector<DeviceId> ids;
    for (auto& d : r.devices)
      if (d->vendorId() == vendorId && d->productId() == productId && d->Present())
        ids.push_back({vendorId, productId, d->serial()});
    return ids;
  }

  Status Open(const DeviceId& id, std::unique_ptr<qx::usb::Device>* device) override {
    auto d = Find(id.instance.c_str());
    if (!d || !d->Present() || d->vendorId() != id.vendorId || d->productId() != id.productId)
      return Status::NotFound;
    const int fd = LockAcrossProcesses(*d);
    if (fd < 0) return Status::Busy;
    if (!d->Open()) {
      close(fd);
      return Status::Busy;
    }
    device->reset(new SimDevice(std::move(d), fd));
    return Status::Ok;
  }
};

}  // namespace
}  // namespace qxsimusb

using qxsimusb::Find;

QXSIMUSB_EXPORT qx::usb::Stack* QxUsbGetStack() {
  static qxsimusb::SimStack stack;
  return &stack;
}

QXSIMUSB_EXPORT int QxSimUsb_Plug(const char* serial, uint16_t vendorId, uint16_t productId, const char* segment) {
  if (!serial) return -1;
  auto face = qxsim::DirectFace::FromText(segment ? segment : "", nullptr);
  auto& r = qxsimusb::Devices();
  std::lock_guard<std::mutex> guard(r.lock);
  return qxsimusb::PlugLocked(r, serial, vendorId, productId, std::move(face));
}

QXSIMUSB_EXPORT int QxSimUsb_Unplug(const char* serial) {
  auto d = Find(serial);
  if (!d) return -1;
  d->Unplug();
  return 0;
}

QXSIMUSB_EXPORT void QxSimUsb_UnplugAll() {
  auto& r = qxsimusb::Devices();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto& d : r.devices) d->Unplug();
}

QXSIMUSB_EXPORT int QxSimUsb_SetOptions(const char* serial, uint32_t flags) {
  auto d = Find(serial);
  if (!d) return -1;
  d->SetOptions(flags);
  return 0;
}

QXSIMUSB_EXPORT int QxSimUsb_SetStray(const char* serial, const uint8_t* bytes, uint32_t count) {
  auto d = Find(serial);
  if (!d || (count && !bytes)) return -1;
  d->SetStray(std::vector<uint8_t>(bytes, bytes + count));
  return 0;
}

QXSIMUSB_EXPORT int QxSimUsb_SetFault(const char* serial, const QxSimUsbFault* fault) {
  auto d = Find(serial);
  if (!d || !fault || fault->kind < QXSIMUSB_FAULT_NONE || fault->kind > QXSIMUSB_FAULT_UNPLUG) return -1;
  d->AddFault(*fault);
  return 0;
}

QXSIMUSB_EXPORT int QxSimUsb_GetStats(const char* serial, QxSimUsbStats* stats) {
  auto d = Find(serial);
  if (!d || !stats) return -1;
  *stats = d->Stats();
  return 0;
}

QXSIMUSB_EXPORT int QxSimUsb_GetFirmwareLog(const char* serial, QxSimUsbBlock* blocks, int capacity) {
  auto d = Find(serial);
  if (!d || capacity < 0 || (capacity && !blocks)) return -1;
  const auto log = d->FirmwareLog();
  std::copy_n(log.begin(), std::min<size_t>(log.size(), static_cast<size_t>(capacity)), blocks);
  return static_cast<int>(log.size());
}

QXSIMUSB_EXPORT int QxSimUsb_GetResetLog(const char* serial, uint8_t* values, int capacity) {
  auto d = Find(serial);
  if (!d || capacity < 0 || (capacity && !values)) return -1;
  const auto log = d->ResetLog();
  std::copy_n(log.begin(), std::min<size_t>(log.size(), static_cast<size_t>(capacity)), values);
  return static_cast<int>(log.size());
}
