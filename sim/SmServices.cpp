#include "SmServices.h"

#include <algorithm>

namespace qxsim {
namespace {

constexpr std::size_t kNode = qxff::kSmNodeAt, kReference = qxff::kSmReferenceAt, kResult = qxff::kSmResultAt,
                      kTag = qxff::kSmPdTagAt, kDeviceId = qxff::kSmDeviceIdAt, kFlag = qxff::kSmPdTagFlagAt;
constexpr uint8_t kClearTag = qxff::kPdTagClear, kSetTag = qxff::kPdTagSet;

Frame Reply(const Frame& command, uint8_t status, uint8_t result = kSmResultOk) {
  Frame reply{};
  reply[qxff::kCodeAt] = qxff::Confirmation(command[qxff::kCodeAt]);
  reply[qxff::kStatusAt] = status;
  reply[kNode] = command[kNode];
  reply[kReference] = command[kReference];
  if (command[0] != kSmIdentify) reply[kResult] = result;
  return reply;
}

Frame Negative(const Frame& command, uint8_t result) { return Reply(command, kStatusNegative, result); }

bool SameText(const uint8_t* field, const TextField& held) {
  return TrimmedText(field) == TrimmedText(held.data());
}

bool SameDevice(const Frame& command, const Station& station) {
  return SameText(&command[kDeviceId], station.DeviceId());
}

bool SameTag(const Frame& command, const Station& station) {
  return SameText(&command[kTag], station.PdTag());
}

Frame Identify(const Frame& command, Link& link, SimTime now) {
  Frame reply = Reply(command, kStatusOk);
  TextField tag, id;
  if (link.IsOwnNode(command[kNode]) && link.Self().listSelf) {
    tag = ToBlankPadded(link.Self().pdTag);
    id = ToBlankPadded(link.Self().deviceId);
  } else if (Station* s = link.LiveStation(command[kNode], now)) {
    tag = s->PdTag();
    id = s->DeviceId();
  } else {
    return Reply(command, kStatusNoResponse);
  }
  std::copy(tag.begin(), tag.end(), reply.begin() + kTag);
  std::copy(id.begin(), id.end(), reply.begin() + kDeviceId);
  return reply;
}

Frame SetPdTag(const Frame& command, Station& s) {
  const uint8_t flag = command[kFlag];
  if (flag != kClearTag && flag != kSetTag) return Reply(command, kStatusInvalidParameters);
  if (!SameDevice(command, s)) return Negative(command, kSmResultRejected);
  if (flag == kClearTag) {
    if (s.State() != SmState::Initialized) return Negative(command, kSmResultInvalidState);
    if (!SameTag(command, s)) return Negative(command, kSmResultRejected);
    s.ClearPdTag();
  } else {
    if (s.State() != SmState::Uninitialized) return Negative(command, kSmResultInvalidState);
    if (TrimmedText(&command[kTag]).empty()) return Negative(command, kSmResultRejected);
    s.SetPdTag(ToBlankPadded(TrimmedText(&command[kTag])));
  }
  return Reply(command, kStatusOk);
}

Frame SetAddress(const Frame& command, Station& s, Link& link, SimTime now) {
  if (!SameDevice(command, s)) return Negative(command, kSmResultRejected);
  if (s.State() != SmState::Initialized) return Negative(command, kSmResultInvalidState);
  if (!SameTag(command, s)) return Negative(command, kSmResultRejected);
  const uint8_t target = command[1];
  if (target < kFirstNodeAddress || target > kLastPermanentAddress || link.AddressTaken(target))
    return Negative(command, kSmResultRejected);
  s.MoveTo(target, SmState::Operational, now + std::chrono::milliseconds(link.Self().rejoinDelayMs));
  return Reply(command, kStatusOk);
}

Frame ClearAddress(const Frame& command, Station& s, Link& link, SimTime now) {
  if (!SameDevice(command, s)) return Negative(command, kSmResultRejected);
  if (s.State() != SmState::Operational) return Negative(command, kSmResultInvalidState);
  if (!SameTag(command, s)) return Negative(command, kSmResultRejected);
  auto target = link.FreeDefaultAddress();
  if (!target) return Negative(command, kSmResultRejected);
  s.MoveTo(*target, SmState::Initialized, now + std::chrono::milliseconds(link.Self().rejoinDelayMs));
  return Reply(command, kStatusOk);
}

Frame EnableNode(const Frame& command, Station& s) {
  if (command[4] != 0x0A || command[5] != 0x10) return Reply(command, kStatusInvalidParameters);
  s.SetEnabled(true);
  return Reply(command, kStatusOk);
}

}  // namespace

Frame RefuseSmCommand(const Frame& command, uint8_t status) { return Reply(command, status); }

Frame ServeSmCommand(const Frame& command, Link& link, SimTime now) {
  if (!link.Online()) return Reply(command, kStatusOffline);
  if (command[0] == kSmIdentify) return Identify(command, link, now);
  if (link.IsOwnNode(command[kNode])) return Negative(command, kSmResultRejected);
  Station* s = link.LiveStation(command[kNode], now);
  if (!s) return Reply(command, kStatusNoResponse);
  switch (command[0]) {
    case kSmSetPdTag: return SetPdTag(command, *s);
    case kSmSetAddress: return SetAddress(command, *s, link, now);
    case kSmClearAddress: return ClearAddress(command, *s, link, now);
    case kSmEnableNode: return EnableNode(command, *s);
    default: return Reply(command, kStatusInvalidParameters);
  }
}

}  // namespace qxsim
