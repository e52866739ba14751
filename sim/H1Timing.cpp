#include "sim/H1Timing.h"

#include <optional>

namespace qxsim {

std::optional<WireExchange> ExchangeOnWire(const Frame& command, const Frame& reply) {
  if (reply[qxff::kStatusAt] != kStatusOk && reply[qxff::kStatusAt] != kStatusNegative) return std::nullopt;
  return qxff::CommandOnWire(command.data(), reply[qxff::kPduLengthAt]);
}

SimTime FrameWireTime(std::size_t payloadOctets) {
  return SimTime(qxff::FrameWireUs(payloadOctets));
}

SimTime ExchangeWireTime(const Frame& command, const Frame& reply) {
  auto exchange = ExchangeOnWire(command, reply);
  if (!exchange) return SimTime(0);
  SimTime wire = FrameWireTime(exchange->request);
  if (exchange->reply > 0) wire += FrameWireTime(exchange->reply);
  return wire;
}

}  // namespace qxsim
