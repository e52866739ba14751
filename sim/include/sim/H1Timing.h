// The optional H1 timing model: a reply becomes available after the wire
// time of the request and of the reply at 31.25 kbit/s plus a scheduling
// delay, and the link carries one exchange at a time, so that latencies
// measured against the simulator are those of a real segment. What counts
// as a frame's octets is in sim/README.md.
#pragma once

#include <cstddef>
#include <optional>

#include "sim/Frame.h"
#include "sim/SimTime.h"

namespace qxsim {

struct H1Timing {
  bool enabled = false;
  SimTime schedulingDelay{0};  // the wait for the token before each exchange
};

// The octet time, the framing and each command's payloads on the wire are
// the shared frame definition's.
using WireExchange = qxff::WirePayloads;

// None when the interface answers the command itself: link parameters, the
// live list, and every refusal but a station's (status 14).
std::optional<WireExchange> ExchangeOnWire(const Frame& command, const Frame& reply);
// One frame with that payload, framing included.
SimTime FrameWireTime(std::size_t payloadOctets);
// The request and its reply frame; 0 when the exchange does not reach the wire.
SimTime ExchangeWireTime(const Frame& command, const Frame& reply);

}  // namespace qxsim
