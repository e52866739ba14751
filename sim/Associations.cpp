#include "Associations.h"

#include <algorithm>

#include "FmsServer.h"

namespace qxsim {
namespace {

using qxff::kMaxPdu;
constexpr std::size_t kCr = qxff::kCrAt, kLength = qxff::kPduLengthAt, kPdu = qxff::kPduAt;
constexpr std::size_t kTargetNode = qxff::kConnectNodeAt, kSelector = qxff::kConnectSelectorAt;

Frame Reply(const Frame& command, uint8_t cr, uint8_t status) {
  Frame reply{};
  reply[qxff::kCodeAt] = qxff::Confirmation(command[qxff::kCodeAt]);
  reply[qxff::kStatusAt] = status;
  reply[kCr] = cr;
  return reply;
}

}  // namespace

uint8_t Associations::CrOf(const Frame& command) { return command[kCr]; }

Frame Associations::Refuse(const Frame& command, uint8_t status) {
  return Reply(command, CrOf(command), status);
}

std::optional<uint8_t> Associations::NodeOf(uint8_t cr) const {
  auto it = open_.find(cr);
  if (it == open_.end()) return std::nullopt;
  return it->second.node;
}

Frame Associations::Connect(const Frame& command, Link& link, SimTime now) {
  const uint8_t cr = CrOf(command), node = command[kTargetNode], selector = command[kSelector];
  if (!link.Online()) return Reply(command, cr, kStatusOffline);
  if (command[qxff::kConnectParameterAt] != (qxff::kConnectParameter & 0xFF) ||
      command[qxff::kConnectParameterAt + 1] != (qxff::kConnectParameter >> 8))
    return Reply(command, cr, kStatusInvalidParameters);
  if (open_.count(cr)) return Reply(command, cr, kStatusCrInUse);
  if (link.IsOwnNode(node)) return Reply(command, cr, kStatusNegative);
  Station* station = link.LiveStation(node, now);
  if (!station) return Reply(command, cr, kStatusNoResponse);
  if (!station->VfdAt(selector)) return Reply(command, cr, kStatusNegative);
  open_[cr] = {node, selector};
  return Reply(command, cr, kStatusOk);
}

Frame Associations::Release(const Frame& command) {
  const uint8_t cr = CrOf(command);
  return Reply(command, cr, open_.erase(cr) ? kStatusOk : kStatusNoAssociation);
}

Frame Associations::Request(const Frame& command, Link& link, SimTime now) {
  const uint8_t cr = CrOf(command);
  const std::size_t length = command[kLength];
  if (length == 0 || length > kMaxPdu) return Reply(command, cr, kStatusInvalidParameters);
  auto it = open_.find(cr);
  if (it == open_.end()) return Reply(command, cr, kStatusNoAssociation);
  Station* station = link.LiveStation(it->second.node, now);
  Vfd* vfd = station ? station->VfdAt(it->second.selector) : nullptr;
  if (!vfd) return Reply(command, cr, kStatusNoResponse);
  FmsReply served = ServeFmsRequest(*vfd, std::span<const uint8_t>(&command[kPdu], length));
  Frame reply = Reply(command, cr, served.status);
  const std::size_t n = std::min(served.pdu.size(), kMaxPdu);
  reply[kLength] = static_cast<uint8_t>(n);
  std::copy_n(served.pdu.begin(), n, reply.begin() + kPdu);
  return reply;
}

}  // namespace qxsim
