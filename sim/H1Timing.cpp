#include "sim/H1Timing.h"

#include <optional>

namespace qxsim {
namespace {

// The SM PDUs: a 4-octet header, then the texts and fields the service carries.
constexpr std::size_t kSmHeader = 4, kSmTexts = 2 * kTextFieldSize;
// FMS initiate request and response; the abort a release sends has no answer.
constexpr std::size_t kInitiatePdu = 12, kAbortPdu = 4;

std::optional<WireExchange> Payloads(const Frame& command, const Frame& reply) {
  switch (command[0]) {
    case kSmSetPdTag:
    case kSmSetAddress: return WireExchange{kSmHeader + kSmTexts + 1, kSmHeader};
    case kSmClearAddress: return WireExchange{kSmHeader + kSmTexts, kSmHeader};
    case kSmIdentify: return WireExchange{kSmHeader, kSmHeader + kSmTexts};
    case kSmEnableNode: return WireExchange{kSmHeader + 2, kSmHeader};
    case kFmsConnect: return WireExchange{kInitiatePdu, kInitiatePdu};
    case kFmsRelease: return WireExchange{kAbortPdu, 0};
    case kFmsRequest: return WireExchange{command[qxff::kPduLengthAt], reply[qxff::kPduLengthAt]};
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<WireExchange> ExchangeOnWire(const Frame& command, const Frame& reply) {
  if (reply[qxff::kStatusAt] != kStatusOk && reply[qxff::kStatusAt] != kStatusNegative) return std::nullopt;
  return Payloads(command, reply);
}

SimTime FrameWireTime(std::size_t payloadOctets) {
  return kOctetTime * static_cast<SimTime::rep>(payloadOctets + kFramingOctets);
}

SimTime ExchangeWireTime(const Frame& command, const Frame& reply) {
  auto exchange = ExchangeOnWire(command, reply);
  if (!exchange) return SimTime(0);
  SimTime wire = FrameWireTime(exchange->requestOctets);
  if (exchange->replyOctets > 0) wire += FrameWireTime(exchange->replyOctets);
  return wire;
}

}  // namespace qxsim
