#include "sim/InterfaceCore.h"

#include <algorithm>

#include "Associations.h"
#include "Link.h"
#include "ReportQueue.h"
#include "SegmentRules.h"
#include "SmServices.h"

namespace qxsim {

struct InterfaceCore::State {
  explicit State(const SegmentDescription& segment)
      : link(segment),
        timing{segment.board.h1Timing, SimTime(segment.board.schedulingDelayUs)} {}
  Link link;
  Associations associations;
  ReportQueue reports;
  FaultPlan faults;
  AddressSet reported;  // the live list as the host was told it
  bool vanished = false;
  H1Timing timing;
  SimTime linkFreeAt{0};  // with the timing model: when the exchange on the wire ends
  ReplyHook replyHook;
};

namespace {

constexpr uint8_t kMaxResponseDelay = 11;

bool IsSmCode(uint8_t code) {
  return code == kSmSetPdTag || code == kSmSetAddress || code == kSmClearAddress ||
         code == kSmIdentify || code == kSmEnableNode;
}

bool IsFmsCode(uint8_t code) {
  return code == kFmsConnect || code == kFmsRelease || code == kFmsRequest;
}

bool IsCommand(uint8_t code) {
  return code == kSetLinkParameters || code == kGetLiveList || IsSmCode(code) || IsFmsCode(code);
}

LinkParameters ParseLinkParameters(const Frame& c) {
  LinkParameters p;
  p.address = c[qxff::kLinkAddressAt];
  p.defMinTokenDelegTime = GetU16(&c[qxff::kDefMinTokenDelegTimeAt]);
  p.defTokenHoldTime = GetU16(&c[qxff::kDefTokenHoldTimeAt]);
  p.targetTokenRotTime = GetU16(&c[qxff::kTargetTokenRotTimeAt]);
  p.timeDistributionPeriod = GetU16(&c[qxff::kTimeDistributionPeriodAt]);
  p.maxInactToClaimLas = GetU16(&c[qxff::kMaxInactToClaimLasAt]);
  p.lasDistPeriod = GetU16(&c[qxff::kLasDistPeriodAt]);
  p.slotTime = GetU16(&c[qxff::kSlotTimeAt]);
  p.maxRespDelay = c[qxff::kMaxRespDelayAt];
  p.firstUnpolledNode = c[qxff::kFirstUnpolledNodeAt];
  p.minInterPduDelay = c[qxff::kMinInterPduDelayAt];
  p.numUnpolledNodes = c[qxff::kNumUnpolledNodesAt];
  return p;
}

Frame StatusReply(uint8_t code, uint8_t status) {
  Frame reply{};
  reply[qxff::kCodeAt] = qxff::Confirmation(code);
  reply[qxff::kStatusAt] = status;
  return reply;
}

Frame LiveListChange(uint8_t node, bool appeared) {
  Frame report{};
  report[0] = kLiveListChange;
  report[qxff::kChangeNodeAt] = node;
  report[qxff::kChangeFlagsAt] = appeared ? kStationAppeared : 0;
  return report;
}

StationView ViewOf(const Station& s, const Link& link, SimTime now) {
  return {s.Address(), TrimmedText(s.PdTag().data()), TrimmedText(s.DeviceId().data()), s.State(),
          s.Present(), s.Present() && link.LiveSet(now).test(s.Address()), s.Enabled()};
}

}  // namespace

InterfaceCore::InterfaceCore(std::unique_ptr<State> state) : state_(std::move(state)) {}
InterfaceCore::~InterfaceCore() = default;

std::unique_ptr<InterfaceCore> InterfaceCore::Create(SegmentDescription segment, std::string* error) {
  if (auto e = CheckSegment(segment)) {
    if (error) *error = *e;
    return nullptr;
  }
  return std::unique_ptr<InterfaceCore>(new InterfaceCore(std::make_unique<State>(segment)));
}

DriverResult InterfaceCore::Submit(const Frame& command, SimTime now) {
  if (state_->vanished) return kDriverFailed;
  const uint8_t code = command[0];
  if (!IsCommand(code)) return kDriverRejected;
  const std::optional<uint8_t> node = TargetNode(command);
  const Fault fault = state_->faults.Take(code, node);
  if (fault.vanish) {
    Vanish();
    return kDriverOk;
  }
  if (fault.leave && node) StationLeaves(*node, now);
  Frame reply = fault.status ? Refusal(command, fault.status) : Execute(command, now);
  if (code == kFmsRelease && reply[1] == kStatusOk) DropConfirmationsOf(Associations::CrOf(command));
  if (state_->replyHook) state_->replyHook(command, reply);
  Queue(reply, AnsweredAt(command, reply, node, now), fault);
  SyncLiveList(now);
  return kDriverOk;
}

// A released association confirms nothing more: the connect and request
// confirmations of its CR number still waiting (late ones) are gone.
void InterfaceCore::DropConfirmationsOf(uint8_t cr) {
  state_->reports.Discard([cr](const Frame& report) {
    const uint8_t code = report[0];
    return (code == (kFmsConnect | kConfirmationBit) || code == (kFmsRequest | kConfirmationBit)) && report[2] == cr;
  });
}

void InterfaceCore::StationLeaves(uint8_t node, SimTime now) {
  if (state_->link.IsOwnNode(node)) return;
  if (Station* station = state_->link.StationAt(node)) station->SetPresent(false, now);
}

// Without the timing model at once; with it, after the exchange has had the
// link to itself for the scheduling delay and the wire time of both frames.
SimTime InterfaceCore::AnsweredAt(const Frame& command, const Frame& reply, std::optional<uint8_t> node,
                                  SimTime now) {
  State& s = *state_;
  if (!s.timing.enabled || (node && s.link.IsOwnNode(*node))) return now;
  const SimTime wire = ExchangeWireTime(command, reply);
  if (wire == SimTime(0)) return now;
  s.linkFreeAt = std::max(now, s.linkFreeAt) + s.timing.schedulingDelay + wire;
  return s.linkFreeAt;
}

Frame InterfaceCore::Execute(const Frame& command, SimTime now) {
  State& s = *state_;
  switch (command[0]) {
    case kSetLinkParameters: return SetLinkParameters(command);
    case kGetLiveList: return LiveList(now);
    case kFmsConnect: return s.associations.Connect(command, s.link, now);
    case kFmsRelease: return s.associations.Release(command);
    case kFmsRequest: return s.associations.Request(command, s.link, now);
    default: return ServeSmCommand(command, s.link, now);
  }
}

Frame InterfaceCore::SetLinkParameters(const Frame& command) {
  Link& link = state_->link;
  const LinkParameters p = ParseLinkParameters(command);
  if (p.address != 0) {
    const bool addressOk = p.address >= kFirstNodeAddress && p.address <= kLastPermanentAddress &&
                           link.StationAt(p.address) == nullptr;
    if (!addressOk || p.slotTime == 0 || p.maxRespDelay == 0 || p.maxRespDelay > kMaxResponseDelay)
      return StatusReply(kSetLinkParameters, kStatusInvalidParameters);
  }
  link.SetParameters(p);
  if (!link.Online()) state_->associations = Associations();
  return StatusReply(kSetLinkParameters, kStatusOk);
}

Frame InterfaceCore::LiveList(SimTime now) const {
  const Link& link = state_->link;
  if (!link.Online()) return StatusReply(kGetLiveList, kStatusOffline);
  Frame reply = StatusReply(kGetLiveList, kStatusOk);
  reply[qxff::kLiveListFirstUnpolledAt] = link.Parameters().firstUnpolledNode;
  reply[qxff::kLiveListNumUnpolledAt] = link.Parameters().numUnpolledNodes;
  const auto bits = link.LiveBitmap(now);
  std::copy(bits.begin(), bits.end(), reply.begin() + qxff::kLiveListBitsAt);
  return reply;
}

Frame InterfaceCore::Refusal(const Frame& command, uint8_t status) const {
  const uint8_t code = command[0];
  if (IsSmCode(code)) return RefuseSmCommand(command, status);
  if (IsFmsCode(code)) return Associations::Refuse(command, status);
  return StatusReply(code, status);
}

std::optional<uint8_t> InterfaceCore::TargetNode(const Frame& command) const {
  const uint8_t code = command[0];
  if (IsSmCode(code)) return command[qxff::kSmNodeAt];
  if (code == kFmsConnect) return command[qxff::kConnectNodeAt];
  if (code == kFmsRelease || code == kFmsRequest)
    return state_->associations.NodeOf(Associations::CrOf(command));
  return std::nullopt;
}

void InterfaceCore::Queue(const Frame& report, SimTime now, const Fault& fault) {
  if (fault.drop) return;
  state_->reports.Push(report, now + fault.delay);
  if (fault.duplicate) state_->reports.Push(report, now + fault.delay);
}

// Tells the host every difference between the live list it knows and the
// one there is now: departures first, then arrivals, each by address.
void InterfaceCore::SyncLiveList(SimTime now) {
  State& s = *state_;
  const AddressSet live = s.link.LiveSet(now);
  if (!s.link.Online()) {
    s.reported = live;
    return;
  }
  // The usual case on every poll: nothing changed, no address to walk.
  if (live == s.reported) return;
  for (bool appeared : {false, true}) {
    const AddressSet changed = appeared ? (live & ~s.reported) : (s.reported & ~live);
    for (std::size_t node = 0; node < changed.size(); ++node) {
      if (!changed.test(node)) continue;
      Queue(LiveListChange(static_cast<uint8_t>(node), appeared), now,
            s.faults.Take(kLiveListChange, std::nullopt));
    }
  }
  s.reported = live;
}

DriverResult InterfaceCore::TakeReport(SimTime now, Frame& report) {
  if (state_->vanished) return kDriverFailed;
  SyncLiveList(now);
  return state_->reports.Pop(now, report) ? kDriverOk : kDriverNoReport;
}

std::optional<SimTime> InterfaceCore::NextReportDue(SimTime now) {
  if (state_->vanished) return std::nullopt;
  SyncLiveList(now);
  std::optional<SimTime> due = state_->reports.NextDue();
  for (const auto& s : state_->link.Stations()) {
    const bool rejoining = state_->link.Online() && s->Present() && s->LiveFrom() > now;
    if (rejoining && (!due || s->LiveFrom() < *due)) due = s->LiveFrom();
  }
  return due;
}

std::size_t InterfaceCore::QueuedReports() const { return state_->reports.Size(); }
FaultPlan& InterfaceCore::Faults() { return state_->faults; }
void InterfaceCore::Vanish() { state_->vanished = true; }

void InterfaceCore::Restart() {
  State& s = *state_;
  s.link.SetParameters(LinkParameters{});
  s.associations = Associations();
  s.reports = ReportQueue();
  s.reported.reset();
  s.linkFreeAt = SimTime(0);
}
void InterfaceCore::SetH1Timing(const H1Timing& timing) { state_->timing = timing; }
const H1Timing& InterfaceCore::Timing() const { return state_->timing; }
void InterfaceCore::SetReplyHook(ReplyHook hook) { state_->replyHook = std::move(hook); }
void InterfaceCore::InjectReport(const Frame& report, SimTime availableAt) {
  state_->reports.Push(report, availableAt);
}

bool InterfaceCore::SetStationPresent(const std::string& deviceId, bool present, SimTime now) {
  for (auto& station : state_->link.Stations()) {
    if (TrimmedText(station->DeviceId().data()) != deviceId) continue;
    station->SetPresent(present, now);
    SyncLiveList(now);
    return true;
  }
  return false;
}

bool InterfaceCore::AddStation(StationDescription station, SimTime now, std::string* error) {
  SegmentDescription current;
  for (const auto& s : state_->link.Stations()) {
    StationDescription d;
    d.address = s->Address();
    d.deviceId = TrimmedText(s->DeviceId().data());
    d.pdTag = TrimmedText(s->PdTag().data());
    current.stations.push_back(d);
  }
  auto e = CheckStation(station);
  if (!e) e = CheckNewcomer(current, station);
  if (e) {
    if (error) *error = *e;
    return false;
  }
  state_->link.Stations().push_back(std::make_unique<Station>(station));
  SyncLiveList(now);
  return true;
}

std::vector<StationView> InterfaceCore::Stations(SimTime now) const {
  std::vector<StationView> views;
  for (const auto& s : state_->link.Stations()) views.push_back(ViewOf(*s, state_->link, now));
  return views;
}

std::optional<StationView> InterfaceCore::StationById(const std::string& deviceId, SimTime now) const {
  for (const auto& s : state_->link.Stations())
    if (TrimmedText(s->DeviceId().data()) == deviceId) return ViewOf(*s, state_->link, now);
  return std::nullopt;
}

InterfaceView InterfaceCore::Interface() const {
  return {state_->link.Online(), state_->vanished, state_->link.Parameters()};
}

const InterfaceDescription& InterfaceCore::Identity() const { return state_->link.Self(); }
std::size_t InterfaceCore::OpenAssociations() const { return state_->associations.Count(); }

}  // namespace qxsim
