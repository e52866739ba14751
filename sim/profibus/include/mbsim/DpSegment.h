// The description of the simulated PROFIBUS masters: boards (reached by
// device number) and Trelbox gateway modules (reached by name through
// qxPRO_InitDynamic), their channels and the stations on each bus, PA
// devices among them and behind DP/PA links. Read from
// a small line-based text file (sim/README.md); every fault is an error with
// its line number, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mbsim/PaDevice.h"

namespace qxmbsim {

struct DpStation {
  uint8_t address = 0;
  uint8_t type = 0;           // FDL station type: 0x00 slave, 0x30 master in the ring, ...
  uint16_t ident = 0;         // the slave's ident number
  uint8_t diagStatus = 0;     // a fault: the diagnosis confirmation carries this status
  bool locked = false;        // the slave refuses a new address
  bool present = true;
  bool pa = false;            // a PA field device with DP-V1 access
  PaDeviceDesc paDesc;
  std::shared_ptr<PaDevice> device;  // its state, made when the segment is loaded
  std::vector<DpStation> behind;     // a DP/PA link's PA stations
};

struct DpChannel {
  bool joins = true;          // false: the master never enters the token ring
  uint32_t joinMs = 0;        // how long after going online the master is in the ring
  uint32_t joinPolls = 0;     // and how many online calls it answers "not in the ring" first
  std::vector<DpStation> stations;
};

struct DpMaster {
  bool gateway = false;
  uint8_t device = 0;         // a board's device number (0-15)
  std::string address;        // a module's gateway address, dotted
  uint8_t slot = 0;           // a module's slot (1-8)
  uint8_t initResult = 0;     // a fault: the initialisation answers this (0: none)
  std::vector<DpChannel> channels;
};

struct DpSegment {
  std::vector<DpMaster> masters;
};

struct DpSegmentResult {
  DpSegment segment;
  std::string error;     // empty on success
  std::size_t line = 0;  // 1-based line of the fault; 0 for the whole file
  std::string file;
  bool ok() const { return error.empty(); }
  std::string Message() const;
};

constexpr std::size_t kMaxDpChannels = 4;

DpSegmentResult ParseDpSegment(std::string_view text);
DpSegmentResult LoadDpSegmentFile(const std::string& path);

}  // namespace qxmbsim
