#include "SimUsbInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Descriptors.h"
#include "SimFirmware.h"

namespace qxsimusb {
namespace {

constexpr uint8_t kPipeOut = 0x06;
constexpr uint8_t kPipeIn = 0x82;
constexpr uint16_t kCpuRegister = 0xE600;
constexpr uint16_t kLargestBlock = 64;
constexpr uint8_t kStatusTaken = 1;  // any non-zero status byte says yes
// The part's buffers: a host that never reads finds the OUT pipe full, and
// a log of loads stops growing.
constexpr size_t kInPipeLimit = 1 << 16;
constexpr size_t kFirmwareLogLimit = 4096;

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

SimUsbInterface::SimUsbInterface(std::string serial, uint16_t vendorId, uint16_t productId,
                                 std::unique_ptr<qxsim::DirectFace> face)
    : serial_(std::move(serial)), vendorId_(vendorId), productId_(productId), face_(std::move(face)),
      ram_(kRamSize, 0) {}

// ---- the USB side ----

Status SimUsbInterface::Control(const SetupPacket& setup, uint8_t* data, uint32_t timeoutMs,
                                uint32_t* transferred) {
  std::lock_guard<std::mutex> lock(mutex_);
  *transferred = 0;
  if (timeoutMs == 0) stats_.untimedTransfers++;
  if (!present_) return Status::NoDevice;
  switch (TakeFault(QXSIMUSB_EP_CONTROL)) {
    case QXSIMUSB_FAULT_NONE: break;
    case QXSIMUSB_FAULT_STALL: return Status::Stall;
    case QXSIMUSB_FAULT_TIMEOUT: return Status::Timeout;
    case QXSIMUSB_FAULT_UNPLUG: present_ = false; return Status::NoDevice;
    default: return Status::IoError;
  }
  if (setup.length && !data) return Status::InvalidArgument;
  switch (setup.requestType & 0x60) {
    case 0x00: return Standard(setup, data, transferred);
    case 0x40: return Vendor(setup, data, transferred);
    default: return Status::Stall;
  }
}

Status SimUsbInterface::Bulk(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                             uint32_t* transferred) {
  std::lock_guard<std::mutex> lock(mutex_);
  *transferred = 0;
  if (timeoutMs == 0) stats_.untimedTransfers++;
  if (!present_) return Status::NoDevice;
  const int fault = TakeFault(endpoint);
  switch (fault) {
    case QXSIMUSB_FAULT_FAIL: return Status::IoError;
    case QXSIMUSB_FAULT_STALL: return Status::Stall;
    case QXSIMUSB_FAULT_TIMEOUT: return Status::Timeout;
    case QXSIMUSB_FAULT_UNPLUG: present_ = false; return Status::NoDevice;
    default: break;
  }
  if (endpoint != kPipeOut && endpoint != kPipeIn) return Status::Stall;
  if (length && !data) return Status::InvalidArgument;
  if (!running_) return Status::Timeout;  // nothing serves the pipes
  const bool shortened = fault == QXSIMUSB_FAULT_SHORT;
  if (endpoint == kPipeIn) return Give(data, length, shortened, transferred);
  if (in_.size() >= kInPipeLimit) return Status::Timeout;
  *transferred = shortened ? length / 2 : length;
  if (!shortened) Take(data, length);  // half a message is no message
  return Status::Ok;
}

// The combined effect of the faults on one transfer: every matching fault
// counts the transfer, the first one due fires.
int SimUsbInterface::TakeFault(uint8_t endpoint) {
  int kind = QXSIMUSB_FAULT_NONE;
  auto firing = faults_.end();
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->endpoint != QXSIMUSB_EP_ANY && it->endpoint != endpoint) continue;
    if (it->after > 0) {
      it->after--;
    } else if (firing == faults_.end()) {
      firing = it;
      kind = it->kind;
    }
  }
  if (firing != faults_.end() && firing->count > 0 && --firing->count == 0) faults_.erase(firing);
  return kind;
}

Status SimUsbInterface::Refuse(const std::string& what) {
  stats_.violations++;
  std::snprintf(stats_.lastViolation, sizeof stats_.lastViolation, "%s", what.c_str());
  return Status::Stall;
}

Status SimUsbInterface::Standard(const SetupPacket& setup, uint8_t* data, uint32_t* transferred) {
  const bool in = setup.requestType & 0x80;
  if (in && setup.request == 0x06) {  // GET_DESCRIPTOR
    const auto d = Descriptor(setup.value, setup.index, vendorId_, productId_, serial_);
    if (d.empty()) return Status::Stall;
    *transferred = std::min<uint32_t>(setup.length, static_cast<uint32_t>(d.size()));
    std::memcpy(data, d.data(), *transferred);
    return Status::Ok;
  }
  if (!in && (setup.request == 0x01 || setup.request == 0x09 || setup.request == 0x0B)) return Status::Ok;
  return Status::Stall;
}

Status SimUsbInterface::Vendor(const SetupPacket& setup, uint8_t* data, uint32_t* transferred) {
  const bool in = setup.requestType & 0x80;
  if (setup.request == 0xA0 && !in) return LoadFirmware(setup, data, transferred);
  if (setup.request == 0xA0) {  // the boot loader also reads RAM back
    if (setup.value + setup.length > kRamSize) return Refuse("RAM read beyond its end");
    std::memcpy(data, ram_.data() + setup.value, setup.length);
    *transferred = setup.length;
    return Status::Ok;
  }
  if (setup.request == 0xD0 && in && running_) {
    if (setup.length) data[0] = 0;
    *transferred = std::min<uint32_t>(setup.length, 1);
    stats_.closeRequests++;
    return Status::Ok;
  }
  return Refuse("vendor request " + Hex(setup.request) + (running_ ? "" : " to the boot loader"));
}

Status SimUsbInterface::LoadFirmware(const SetupPacket& setup, const uint8_t* data, uint32_t* transferred) {
  if (setup.value == kCpuRegister) {
    if (setup.length != 1) return Refuse("CPU register written with " + std::to_string(setup.length) + " bytes");
    SetCpu(data[0]);
    *transferred = 1;
    return Status::Ok;
  }
  if (!cpuInReset_) return Refuse("firmware load at " + Hex(setup.value) + " while the CPU runs");
  if (setup.length > kLargestBlock) return Refuse("firmware block of " + std::to_string(setup.length) + " bytes");
  if (setup.value + setup.length > kRamSize) return Refuse("firmware load beyond RAM at " + Hex(setup.value));
  std::memcpy(ram_.data() + setup.value, data, setup.length);
  if (firmwareLog_.size() < kFirmwareLogLimit) firmwareLog_.push_back({setup.value, setup.length});
  stats_.firmwareBlocks++;
  *transferred = setup.length;
  return Status::Ok;
}

// A reset stops the firmware and, in this part, clears its RAM, so every
// download starts from a clean slate. A release starts what was loaded, and
// the interface behind it starts afresh.
void SimUsbInterface::SetCpu(uint8_t value) {
  if (resetLog_.size() < kFirmwareLogLimit) resetLog_.push_back(value);
  if (value & 1) {
    if (!cpuInReset_) std::fill(ram_.begin(), ram_.end(), 0);
    cpuInReset_ = true;
    running_ = false;
    in_.clear();
    return;
  }
  if (!cpuInReset_) {
    Refuse("CPU released without a reset before");
    return;
  }
  cpuInReset_ = false;
  running_ = (flags_ & QXSIMUSB_ACCEPT_ANY_FIRMWARE) || IsSimFirmware(ram_.data(), ram_.size());
  if (!running_) Refuse("firmware image not accepted");
  if (running_) face_->WithCore([](qxsim::InterfaceCore& core, qxsim::SimTime) { core.Restart(); });
  strayDue_ = true;
}

// One message on the OUT pipe, as the firmware reads it.
void SimUsbInterface::Take(const uint8_t* m, uint32_t length) {
  if (length == 2 && m[0] == 0xD4) {
    stats_.syncRequests++;
    if (strayDue_) in_.insert(in_.end(), stray_.begin(), stray_.end());
    strayDue_ = false;
    in_.push_back(m[1]);
  } else if (length == 2 + qxsim::kFrameSize && m[0] == 0xB1 && m[1] == 0x00) {
    stats_.commands++;
    const int result = face_->WriteCommand(m + 2);
    if (result == qxsim::kDriverOk) in_.push_back(kStatusTaken);
    if (result == qxsim::kDriverRejected) in_.push_back(0);
  } else if (length == 1 && m[0] == 0xB2) {
    stats_.reportRequests++;
    qxsim::Frame report;
    const int result = face_->ReadReport(report.data());
    if (result == qxsim::kDriverOk) {
      in_.push_back(kStatusTaken);
      in_.insert(in_.end(), report.begin(), report.end());
    }
    if (result == qxsim::kDriverNoReport) in_.push_back(0);
  } else {
    Refuse("bulk message of " + std::to_string(length) + " bytes" + (length ? " starting " + Hex(m[0]) : ""));
  }
}

// Bytes from the IN pipe. A shortened transfer delivers half of what it
// took off the pipe; the other half is lost.
Status SimUsbInterface::Give(uint8_t* data, uint32_t length, bool shortened, uint32_t* transferred) {
  if (in_.empty()) return Status::Timeout;
  const uint32_t taken = std::min<uint32_t>(length, static_cast<uint32_t>(in_.size()));
  const uint32_t delivered = shortened ? taken / 2 : taken;
  std::copy_n(in_.begin(), delivered, data);
  in_.erase(in_.begin(), in_.begin() + taken);
  *transferred = delivered;
  return Status::Ok;
}

// ---- opening and the test side ----

bool SimUsbInterface::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!present_ || open_) return false;
  open_ = true;
  stats_.opens++;
  stats_.firmwareBlocks = 0;
  firmwareLog_.clear();
  resetLog_.clear();
  return true;
}

void SimUsbInterface::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
}

bool SimUsbInterface::Present() {
  std::lock_guard<std::mutex> lock(mutex_);
  return present_;
}

void SimUsbInterface::Unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  present_ = false;
}

void SimUsbInterface::SetOptions(uint32_t flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  flags_ = flags;
}

void SimUsbInterface::SetStray(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  stray_ = std::move(bytes);
}

void SimUsbInterface::AddFault(const QxSimUsbFault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fault.kind != QXSIMUSB_FAULT_NONE) {
    faults_.push_back(fault);
    return;
  }
  faults_.erase(std::remove_if(faults_.begin(), faults_.end(),
                               [&](const QxSimUsbFault& f) {
                                 return fault.endpoint == QXSIMUSB_EP_ANY || f.endpoint == fault.endpoint;
                               }),
                faults_.end());
}

QxSimUsbStats SimUsbInterface::Stats() {
  std::lock_guard<std::mutex> lock(mutex_);
  QxSimUsbStats s = stats_;
  s.present = present_;
  s.open = open_;
  s.cpuInReset = cpuInReset_;
  s.firmwareRunning = running_;
  return s;
}

std::vector<QxSimUsbBlock> SimUsbInterface::FirmwareLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  return firmwareLog_;
}

std::vector<uint8_t> SimUsbInterface::ResetLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  return resetLog_;
}

}  // namespace qxsimusb
