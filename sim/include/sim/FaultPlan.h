// Failures a test switches on, per command code or per station (node
// address): the reply is dropped, arrives late or twice, the command is
// refused with a status, the station leaves as the command reaches it, or
// the whole interface vanishes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "sim/SimTime.h"

namespace qxsim {

struct Fault {
  bool drop = false;        // the command takes effect, its report is lost
  SimTime delay{0};         // the report becomes available this much later
  uint8_t status = 0;       // non-zero: the command is refused with this status, nothing changes
  uint32_t remaining = 0;   // 0: until cleared; n: only the next n matching frames
  bool duplicate = false;   // the report comes twice
  bool leave = false;       // the station the command goes to leaves the link before it is served
  bool vanish = false;      // the interface vanishes: the command is taken, never answered, and every later call fails

  bool Any() const { return drop || delay.count() > 0 || status != 0 || duplicate || leave || vanish; }
};

class FaultPlan {
 public:
  // The code of a command (0x04 ... 0x2C), or 0x46 for live-list changes.
  void SetForCode(uint8_t code, const Fault& fault) { byCode_[code] = fault; }
  void SetForStation(uint8_t node, const Fault& fault) { byStation_[node] = fault; }
  void ClearForCode(uint8_t code) { byCode_.erase(code); }
  void ClearForStation(uint8_t node) { byStation_.erase(node); }
  void Clear() {
    byCode_.clear();
    byStation_.clear();
  }

  // The combined fault for one frame; each matching fault with a count uses one up.
  Fault Take(uint8_t code, std::optional<uint8_t> node);

 private:
  std::map<uint8_t, Fault> byCode_;
  std::map<uint8_t, Fault> byStation_;
};

}  // namespace qxsim
