#include "mbsim/MasterDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qxmbsim {
namespace {

constexpr std::size_t kMaxLog = 4096;  // requests kept per channel

Frame Confirmation(const uint8_t* request, uint8_t status) {
  Frame reply{};
  reply[0] = dpf::Confirmation(request[0]);
  reply[1] = request[1];
  reply[dpf::kStatus] = status;
  reply[dpf::kStation] = request[dpf::kStation];
  return reply;
}

bool IsKnownMode(uint8_t mode) {
  return mode == dpf::kModeOffline || mode == dpf::kModeStop || mode == dpf::kModeClear || mode == dpf::kModeOperate;
}

// What a master takes: its own address below the highest station address,
// a baud rate it has, a slot time.
bool AreValid(const dpf::BusParams& p) {
  return p.StationAddr <= dpf::kHighestSlaveAddress && p.StationAddr <= p.HSA && p.HSA <= dpf::kDefaultAddress &&
         dpf::BitRate(p.BaudRate) != 0 && p.TSlot != 0;
}

// "Trelbox a.b.c.d Module<n>", exactly as the browser writes it.
bool ParseModuleName(const char* name, std::string* address, int* slot) {
  unsigned a, b, c, d;
  int n = 0, end = 0;
  if (std::sscanf(name, "Trelbox %u.%u.%u.%u Module%d%n", &a, &b, &c, &d, &n, &end) != 5 || name[end]) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  *address = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
  *slot = n;
  return true;
}

}  // namespace

void MasterDriver::Load(const DpSegment& segment) {
  std::lock_guard<std::mutex> hold(lock_);
  masters_.clear();
  resets_ = 0;
  for (const DpMaster& m : segment.masters) {
    MasterState master;
    master.desc = m;
    master.device = m.gateway ? 255 : m.device;
    for (const DpChannel& c : m.channels) {
      ChannelState channel;
      channel.desc = c;
      // Each PA device has its own state, fresh with each load.
      for (DpStation& s : channel.desc.stations) {
        s.device = s.pa ? std::make_shared<PaDevice>(s.paDesc) : nullptr;
        for (DpStation& b : s.behind) b.device = std::make_shared<PaDevice>(b.paDesc);
      }
      master.channels.push_back(std::move(channel));
    }
    masters_.push_back(std::move(master));
  }
}

MasterDriver::MasterState* MasterDriver::FindLocked(uint8_t device) {
  // A module has a device number only while it is initialised.
  for (MasterState& m : masters_)
    if (m.device == device && (!m.desc.gateway || m.initialised)) return &m;
  return nullptr;
}

MasterDriver::ChannelState* MasterDriver::ChannelLocked(uint8_t device, uint8_t channel) {
  MasterState* master = FindLocked(device);
  if (!master || channel >= master->channels.size()) return nullptr;
  return &master->channels[channel];
}

MasterDriver::ChannelState* MasterDriver::CallChannelLocked(uint8_t device, uint8_t channel, uint8_t* result) {
  MasterState* master = FindLocked(device);
  *result = !master ? kResultNotFound
            : !master->initialised ? kResultNotReady
            : channel >= master->channels.size() ? kResultNoChannel
                                                 : kResultOk;
  return *result == kResultOk ? &master->channels[channel] : nullptr;
}

uint8_t MasterDriver::InitLocked(MasterState& master, uint8_t device, const uint8_t* bytes, const uint16_t* words) {
  if (!bytes || !words) return kResultFailed;
  if (master.desc.initResult) return master.desc.initResult;
  if (master.initialised) return kResultInUse;
  master.initialised = true;
  master.device = device;
  master.bytes.assign(bytes, bytes + master.channels.size());
  master.words.assign(words, words + master.channels.size());
  for (ChannelState& c : master.channels) {
    ChannelState fresh;
    fresh.desc = c.desc;
    fresh.faults = c.faults;  // faults a test set before the initialisation stay
    c = std::move(fresh);
  }
  return kResultOk;
}

uint8_t MasterDriver::InitDevice(uint8_t device, const uint8_t* bytes, const uint16_t* words) {
  std::lock_guard<std::mutex> hold(lock_);
  for (MasterState& m : masters_)
    if (!m.desc.gateway && m.desc.device == device) return InitLocked(m, device, bytes, words);
  return kResultNotFound;
}

uint8_t MasterDriver::InitDynamic(const char* name, uint8_t* device, const uint8_t* bytes, const uint16_t* words) {
  if (!name || !device) return kResultFailed;
  std::string address;
  int slot = 0;
  if (!ParseModuleName(name, &address, &slot)) return kResultNotFound;
  std::lock_guard<std::mutex> hold(lock_);
  for (MasterState& m : masters_) {
    if (!m.desc.gateway || m.desc.address != address || m.desc.slot != slot) continue;
    if (m.initialised) return kResultInUse;
    // The lowest number no initialised module holds.
    uint8_t number = kFirstDynamicDevice;
    while (FindLocked(number) && number < 254) ++number;
    const uint8_t result = InitLocked(m, number, bytes, words);
    if (result == kResultOk) *device = number;
    return result;
  }
  return kResultNotFound;
}

uint8_t MasterDriver::ResetDevice(uint8_t device) {
  std::lock_guard<std::mutex> hold(lock_);
  MasterState* master = FindLocked(device);
  if (!master || !master->initialised) return kResultNotFound;
  master->initialised = false;
  if (master->desc.gateway) master->device = 255;
  for (ChannelState& c : master->channels) {
    c.mode = dpf::kModeOffline;
    c.paramsLoaded = false;
    c.reports.clear();
    c.connections.clear();
  }
  ++resets_;
  return kResultOk;
}

uint8_t MasterDriver::WriteCommand(uint8_t device, uint8_t channel, const uint8_t* frame) {
  if (!frame) return kResultFailed;
  std::lock_guard<std::mutex> hold(lock_);
  uint8_t result = kResultOk;
  ChannelState* target = CallChannelLocked(device, channel, &result);
  if (!target) return result;
  ChannelState& c = *target;
  Frame request;
  std::memcpy(request.data(), frame, request.size());
  if (c.log.size() < kMaxLog) c.log.push_back(request);
  c.last[request[0]] = request;
  ++c.counts[request[0]];
  if (request[0] == dpf::kDpv1Request) {
    if (c.mode == dpf::kModeOffline) return kResultFailed;
    ServeDpv1(c, frame);
    return kResultOk;
  }

  DpFault fault;
  if (auto it = c.faults.find(request[0]); it != c.faults.end()) {
    fault = it->second;
    if (it->second.remaining && --it->second.remaining == 0) c.faults.erase(it);
  }
  std::optional<Frame> reply;
  if (fault.status) {
    if (request[0] == dpf::kGetLiveList) {
      reply = Frame{};
      (*reply)[0] = dpf::kLiveListCon;
      (*reply)[dpf::kLiveListLength] = fault.status == 255 ? 0 : fault.status;  // a length below 3 refuses
    } else {
      reply = Confirmation(frame, fault.status);
    }
  } else {
    reply = Serve(c, frame);
  }
  if (!reply) return kResultFailed;
  if (!fault.drop) c.reports.push_back({*reply, Clock::now() + std::chrono::milliseconds(fault.delayMs)});
  return kResultOk;
}

uint8_t MasterDriver::GetReport(uint8_t device, uint8_t channel, uint8_t* frame) {
  if (!frame) return kResultFailed;
  std::lock_guard<std::mutex> hold(lock_);
  uint8_t result = kResultOk;
  ChannelState* c = CallChannelLocked(device, channel, &result);
  if (!c) return result;
  auto& reports = c->reports;
  // The first one due: a delayed report is overtaken by later ones.
  const auto now = Clock::now();
  auto it = std::find_if(reports.begin(), reports.end(), [&](const Report& r) { return r.due <= now; });
  if (it == reports.end()) return kResultNoReport;
  std::memcpy(frame, it->frame.data(), it->frame.size());
  reports.erase(it);
  return kResultOk;
}

uint8_t MasterDriver::StationOnline(uint8_t device, uint8_t channel, uint8_t* online) {
  if (!online) return kResultFailed;
  std::lock_guard<std::mutex> hold(lock_);
  uint8_t result = kResultOk;
  ChannelState* c = CallChannelLocked(device, channel, &result);
  if (!c) return result;
  *online = InRing(*c) ? 1 : 0;
  ++c->onlineCalls;
  return kResultOk;
}

bool MasterDriver::InRing(const ChannelState& c) const {
  return c.mode != dpf::kModeOffline && c.desc.joins && Clock::now() >= c.joinAt && c.onlineCalls >= c.desc.joinPolls;
}

DpStation* MasterDriver::PresentStation(ChannelState& c, uint8_t address) {
  for (DpStation& s : c.desc.stations)
    if (s.present && s.address == address) return &s;
  return nullptr;
}

std::optional<Frame> MasterDriver::Serve(ChannelState& c, const uint8_t* request) {
  const uint8_t code = request[0];
  const bool online = c.mode != dpf::kModeOffline;
  switch (code) {
    case dpf::kLoadBusPar: {
      if (online) return Confirmation(request, dpf::kNotInThisMode);
      const dpf::BusParams p = dpf::ReadLoadBusPar(request);
      if (!AreValid(p)) return Confirmation(request, dpf::kInvalidParameter);
      c.params = p;
      c.paramsLoaded = true;
      return Confirmation(request, dpf::kOk);
    }
    case dpf::kSetMode: {
      const uint8_t mode = request[3];
      if (!IsKnownMode(mode)) return Confirmation(request, dpf::kInvalidParameter);
      if (mode != dpf::kModeOffline && !c.paramsLoaded) return Confirmation(request, dpf::kNotInThisMode);
      if (!online && mode != dpf::kModeOffline) c.joinAt = Clock::now() + std::chrono::milliseconds(c.desc.joinMs);
      if (mode == dpf::kModeOffline) c.connections.clear();
      c.mode = mode;
      return Confirmation(request, dpf::kOk);
    }
    case dpf::kGetLiveList: {
      Frame reply{};
      reply[0] = dpf::kLiveListCon;
      if (!InRing(c)) {
        reply[dpf::kLiveListLength] = 1;
        return reply;
      }
      std::vector<dpf::LiveStation> live = {{c.params.StationAddr, dpf::kActiveInRing}};
      for (const DpStation& s : c.desc.stations)
        if (s.present && s.address != c.params.StationAddr) live.push_back({s.address, s.type});
      std::sort(live.begin(), live.end(), [](auto& a, auto& b) { return a.address < b.address; });
      live.resize(std::min(live.size(), dpf::kMaxLiveListEntries));
      reply[dpf::kLiveListLength] = static_cast<uint8_t>(1 + 2 * live.size());
      for (std::size_t i = 0; i < live.size(); ++i) {
        reply[dpf::kLiveListEntries + 2 * i] = live[i].address;
        reply[dpf::kLiveListEntries + 2 * i + 1] = live[i].type;
      }
      return reply;
    }
    case dpf::kSlaveParam:
    case dpf::kReadDiag:
    case dpf::kReadDiagHigh: {
      if (!online) return Confirmation(request, dpf::kNotInThisMode);
      const uint8_t address = code == dpf::kSlaveParam ? request[dpf::kStation] : dpf::DiagStation(request);
      DpStation* s = PresentStation(c, address);
      if (!s) return Confirmation(request, dpf::kNoStation);
      if (s->type != dpf::kPassive) return Confirmation(request, dpf::kRefused);
      if (code == dpf::kSlaveParam) return Confirmation(request, dpf::kOk);
      if (s->diagStatus) return Confirmation(request, s->diagStatus);
      Frame reply = Confirmation(request, dpf::kOk);
      // The standard diagnosis: station status 2 has bit 2 always set.
      reply[dpf::kDiagLength] = 6;
      reply[dpf::kDiagData + 1] = 0x04;
      reply[dpf::kDiagData + 3] = c.params.StationAddr;
      dpf::PutWord(&reply[dpf::kIdentNumber], s->ident);
      return reply;
    }
    case dpf::kStartCyclic:
      return Confirmation(request, online ? dpf::kOk : dpf::kNotInThisMode);
    case dpf::kChangeSlaveAddress: {
      if (!online) return Confirmation(request, dpf::kNotInThisMode);
      DpStation* s = PresentStation(c, request[1]);
      const uint8_t target = request[3];
      if (!s) return Confirmation(request, dpf::kNoStation);
      if (s->ident != dpf::Word(request + 4) || s->locked) return Confirmation(request, dpf::kRefused);
      if (target != s->address && (target > dpf::kHighestSlaveAddress || PresentStation(c, target) ||
                                   target == c.params.StationAddr))
        return Confirmation(request, dpf::kInvalidParameter);
      s->address = target;
      s->locked = request[6] == 1;
      return Confirmation(request, dpf::kOk);
    }
    default: return std::nullopt;
  }
}

namespace {

Frame Indication(const uint8_t* request, uint8_t function) {
  Frame reply{};
  reply[0] = dpf::kIndication;
  reply[dpf::kSlotNumber] = request[dpf::kSlotNumber];
  reply[dpf::kStation] = request[dpf::kStation];
  reply[dpf::kDpv1Function] = function;
  return reply;
}

Frame Negative(const uint8_t* request, uint8_t function, uint8_t error) {
  Frame reply = Indication(request, function | dpf::kDpv1Negative);
  reply[dpf::kDpv1ErrorDecode] = dpf::kDecodeDpv1;
  reply[dpf::kDpv1ErrorCode] = error;
  return reply;
}

bool IsLink(const DpStation& s) { return s.ident == 0x8052; }

// Slot 0 of a DP/PA link: the list of its PA stations, or one station's record.
PaDevice::Answer LinkRead(const DpStation& link, uint8_t slot, uint8_t index, uint8_t length) {
  PaDevice::Answer answer;
  std::vector<uint8_t> data;
  if (slot != 0) {
    answer.error = dpf::kErrInvalidSlot;
    return answer;
  }
  if (index == dpf::kLinkListIndex) {
    for (const DpStation& b : link.behind)
      if (b.present) data.push_back(b.address);
  } else {
    const DpStation* station = nullptr;
    for (const DpStation& b : link.behind)
      if (b.present && b.address == index) station = &b;
    if (!station) {
      answer.error = dpf::kErrInvalidIndex;
      return answer;
    }
    data.assign(dpf::kLinkStationRecord, 0);
    data[0] = station->address;
    dpf::PutWord(&data[dpf::kLinkStationIdent], station->ident);
  }
  if (data.size() > length) data.resize(length);
  answer.data = data;
  return answer;
}

}  // namespace

AcyclicFault MasterDriver::TakeAcyclicFault(ChannelState& c, const DpStation& station, const DpStation* pa,
                                            uint8_t function, int slot, int index) {
  const int behind = pa ? pa->address : -1;
  for (auto it = c.acyclicFaults.begin(); it != c.acyclicFaults.end(); ++it) {
    if (it->station != station.address || it->behind != behind) continue;
    if (it->function && it->function != function) continue;
    if (it->slot != -1 && it->slot != slot) continue;
    if (it->index != -1 && it->index != index) continue;
    AcyclicFault fault = *it;
    if (it->remaining && --it->remaining == 0) c.acyclicFaults.erase(it);
    return fault;
  }
  return {};
}

void MasterDriver::ServeDpv1(ChannelState& c, const uint8_t* request) {
  const uint8_t slot = request[dpf::kSlotNumber];
  const uint8_t function = request[dpf::kDpv1Function];
  std::optional<Frame> reply;
  AcyclicFault fault;
  if (function == dpf::kDpv1Abort) {
    c.connections.erase(slot);
    return;  // an Abort is not answered
  }
  if (function == dpf::kDpv1Initiate) {
    DpStation* station = PresentStation(c, request[dpf::kStation]);
    DpStation* pa = nullptr;
    if (station && request[dpf::kDpv1LinkFlag] == 1) {
      for (DpStation& b : station->behind)
        if (b.present && b.address == request[dpf::kDpv1PaStation]) pa = &b;
    }
    if (!station || station->type != dpf::kPassive || (request[dpf::kDpv1LinkFlag] == 1 && !pa)) {
      reply = Negative(request, function, 0xC3);  // resource unavailable: nobody answers there
    } else if (c.connections.count(slot)) {
      reply = Negative(request, function, dpf::kErrStateConflict);
    } else {
      fault = TakeAcyclicFault(c, *station, pa, function, -1, -1);
      if (fault.error) {
        reply = Negative(request, function, fault.error);
      } else {
        const std::size_t at = static_cast<std::size_t>(station - c.desc.stations.data());
        const int behind = pa ? static_cast<int>(pa - station->behind.data()) : -1;
        c.connections[slot] = {at, behind};
        const DpStation& target = pa ? *pa : *station;
        reply = Indication(request, function);
        (*reply)[dpf::kDpv1MaxLength] = target.device ? target.device->desc().maxLength : 240;
        dpf::PutWord(&(*reply)[dpf::kDpv1ProfileIdent], target.device ? target.device->desc().profileIdent : 0);
      }
    }
  } else if (function == dpf::kDpv1Read || function == dpf::kDpv1Write) {
    auto connection = c.connections.find(slot);
    if (connection == c.connections.end()) {
      reply = Negative(request, function, dpf::kErrStateConflict);
    } else {
      DpStation& station = c.desc.stations[connection->second.station];
      DpStation* pa = connection->second.behind >= 0 ? &station.behind[connection->second.behind] : nullptr;
      DpStation& target = pa ? *pa : station;
      const uint8_t dpSlot = request[dpf::kDpv1Slot], index = request[dpf::kDpv1Index];
      const uint8_t length = request[dpf::kDpv1Length];
      fault = TakeAcyclicFault(c, station, pa, function, dpSlot, index);
      PaDevice::Answer answer;
      if (!station.present || !target.present) {
        answer.error = 0xC3;
      } else if (fault.error) {
        answer.error = fault.error;
      } else if (function == dpf::kDpv1Read) {
        if (!pa && IsLink(station)) answer = LinkRead(station, dpSlot, index, length);
        else if (target.device) answer = target.device->Read(dpSlot, index, length);
        else answer.error = dpf::kErrInvalidSlot;
        if (fault.truncate >= 0 && answer.data.size() > static_cast<std::size_t>(fault.truncate))
          answer.data.resize(static_cast<std::size_t>(fault.truncate));
      } else {
        bool move = false;
        if (length > dpf::kDpv1MaxData) answer.error = dpf::kErrWriteLength;
        else if (target.device) answer.error = target.device->Write(dpSlot, index, request + dpf::kDpv1Data, length, &move);
        else answer.error = !pa && IsLink(station) ? dpf::kErrAccessDenied : dpf::kErrInvalidSlot;
        // A reset of the bus address moves the station to the default address and ends its connection.
        if (!answer.error && move) {
          target.address = PaDevice::kDefaultAddress;
          c.connections.erase(slot);
        }
      }
      if (answer.error) {
        reply = Negative(request, function, answer.error);
      } else {
        reply = Indication(request, function);
        (*reply)[dpf::kDpv1Slot] = dpSlot;
        (*reply)[dpf::kDpv1Index] = index;
        if (function == dpf::kDpv1Read) {
          const std::size_t n = std::min(answer.data.size(), dpf::kDpv1MaxData);
          (*reply)[dpf::kDpv1Length] = static_cast<uint8_t>(n);
          std::copy(answer.data.begin(), answer.data.begin() + static_cast<std::ptrdiff_t>(n),
                    reply->begin() + dpf::kDpv1Data);
        } else {
          (*reply)[dpf::kDpv1Length] = length;
        }
      }
    }
  } else {
    reply = Negative(request, function, dpf::kErrInvalidParameter);
  }
  if (reply && !fault.drop)
    c.reports.push_back({*reply, Clock::now() + std::chrono::milliseconds(fault.delayMs)});
}

bool MasterDriver::SetAcyclicFault(uint8_t device, uint8_t channel, const AcyclicFault& fault) {
  std::lock_guard<std::mutex> hold(lock_);
  for (MasterState& m : masters_) {
    if (m.device != device || channel >= m.channels.size()) continue;
    m.channels[channel].acyclicFaults.push_back(fault);
    return true;
  }
  return false;
}

void MasterDriver::ClearAcyclicFaults(uint8_t device, uint8_t channel) {
  std::lock_guard<std::mutex> hold(lock_);
  for (MasterState& m : masters_)
    if (m.device == device && channel < m.channels.size()) m.channels[channel].acyclicFaults.clear();
}

uint32_t MasterDriver::OpenConnections(uint8_t device, uint8_t channel) {
  std::lock_guard<std::mutex> hold(lock_);
  ChannelState* c = ChannelLocked(device, channel);
  return c ? static_cast<uint32_t>(c->connections.size()) : 0;
}

std::vector<uint8_t> MasterDriver::PaValue(uint8_t device, uint8_t channel, uint8_t station, int behind, uint8_t slot,
                                           uint8_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  for (MasterState& m : masters_) {
    if (m.device != device || channel >= m.channels.size()) continue;
    for (DpStation& s : m.channels[channel].desc.stations) {
      if (s.address != station) continue;
      if (behind < 0) return s.device ? s.device->Value(slot, index) : std::vector<uint8_t>{};
      for (DpStation& b : s.behind)
        if (b.address == behind && b.device) return b.device->Value(slot, index);
    }
  }
  return {};
}

bool MasterDriver::SetFault(uint8_t device, uint8_t channel, uint8_t code, const DpFault& fault) {
  std::lock_guard<std::mutex> hold(lock_);
  // Faults may be set before the device is initialised: boards by device number.
  for (MasterState& m : masters_) {
    if (m.device != device || channel >= m.channels.size()) continue;
    if (fault.drop || fault.delayMs || fault.status) m.channels[channel].faults[code] = fault;
    else m.channels[channel].faults.erase(code);
    return true;
  }
  return false;
}

std::optional<Frame> MasterDriver::LastFrame(uint8_t device, uint8_t channel, uint8_t code) {
  std::lock_guard<std::mutex> hold(lock_);
  ChannelState* c = ChannelLocked(device, channel);
  if (!c) return std::nullopt;
  auto it = c->last.find(code);
  if (it == c->last.end()) return std::nullopt;
  return it->second;
}

uint32_t MasterDriver::Count(uint8_t device, uint8_t channel, uint8_t code) {
  std::lock_guard<std::mutex> hold(lock_);
  ChannelState* c = ChannelLocked(device, channel);
  if (!c) return 0;
  auto it = c->counts.find(code);
  return it == c->counts.end() ? 0 : it->second;
}

uint32_t MasterDriver::OnlineCalls(uint8_t device, uint8_t channel) {
  std::lock_guard<std::mutex> hold(lock_);
  ChannelState* c = ChannelLocked(device, channel);
  return c ? c->onlineCalls : 0;
}

std::vector<Frame> MasterDriver::Log(uint8_t device, uint8_t channel) {
  std::lock_guard<std::mutex> hold(lock_);
  ChannelState* c = ChannelLocked(device, channel);
  return c ? c->log : std::vector<Frame>{};
}

uint32_t MasterDriver::Resets() {
  std::lock_guard<std::mutex> hold(lock_);
  return resets_;
}

bool MasterDriver::IsInitialised(uint8_t device) {
  std::lock_guard<std::mutex> hold(lock_);
  MasterState* m = FindLocked(device);
  return m && m->initialised;
}

bool MasterDriver::SetStationPresent(uint8_t device, uint8_t channel, uint8_t address, bool present) {
  std::lock_guard<std::mutex> hold(lock_);
  for (MasterState& m : masters_) {
    if (m.device != device || channel >= m.channels.size()) continue;
    for (DpStation& s : m.channels[channel].desc.stations)
      if (s.address == address) {
        s.present = present;
        return true;
      }
  }
  return false;
}

bool MasterDriver::InjectReport(uint8_t device, uint8_t channel, const uint8_t* frame) {
  if (!frame) return false;
  std::lock_guard<std::mutex> hold(lock_);
  ChannelState* c = ChannelLocked(device, channel);
  if (!c) return false;
  Report report{{}, Clock::now()};
  std::memcpy(report.frame.data(), frame, report.frame.size());
  c->reports.push_back(report);
  return true;
}

std::vector<uint8_t> MasterDriver::InitBytes(uint8_t device) {
  std::lock_guard<std::mutex> hold(lock_);
  MasterState* m = FindLocked(device);
  return m ? m->bytes : std::vector<uint8_t>{};
}

std::vector<uint16_t> MasterDriver::InitWords(uint8_t device) {
  std::lock_guard<std::mutex> hold(lock_);
  MasterState* m = FindLocked(device);
  return m ? m->words : std::vector<uint16_t>{};
}

}  // namespace qxmbsim
