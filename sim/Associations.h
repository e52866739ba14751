// The FMS associations the interface holds, by CR number, and the commands
// that open, release and use them (0x29, 0x2A, 0x2C).
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "Link.h"
#include "sim/Frame.h"
#include "sim/SimTime.h"

namespace qxsim {

class Associations {
 public:
  Frame Connect(const Frame& command, Link& link, SimTime now);
  Frame Release(const Frame& command);
  Frame Request(const Frame& command, Link& link, SimTime now);
  // A confirmation that refuses the command with a status and changes nothing.
  static Frame Refuse(const Frame& command, uint8_t status);

  // The CR number a command names: byte 2 of a connect, a release or a
  // request (a connect's byte 1 is not read).
  static uint8_t CrOf(const Frame& command);
  // The node an association goes to, for the faults of a station.
  std::optional<uint8_t> NodeOf(uint8_t cr) const;
  std::size_t Count() const { return open_.size(); }

 private:
  struct Association {
    uint8_t node;
    uint8_t selector;
  };
  std::map<uint8_t, Association> open_;
};

}  // namespace qxsim
