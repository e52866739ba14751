// What a simulated H1 segment holds: the interface's own identity and the
// stations behind it. Filled by the segment file parser or by a test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qxsim {

enum class SmState : uint8_t {
  Uninitialized,  // no PD tag, at a default address
  Initialized,    // PD tag, at a default address
  Operational,    // PD tag and a permanent address
};

enum class BlockKind : uint8_t { Resource, Transducer, AnalogInput };

struct BlockDescription {
  BlockKind kind = BlockKind::Resource;
  std::string tag;                     // up to 32 characters
  uint16_t profile = 0;                // 0: the kind's standard profile
  uint16_t profileRevision = 0x0101;
  std::optional<uint16_t> odIndex;     // where the block record lives; chosen when absent
  std::optional<float> value;          // process value of a transducer or AI block
  uint16_t channel = 1;                // AI channel
  uint16_t units = 1133;               // engineering units code of the scales
  // Parameter overrides: relative index, raw bytes.
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> parameters;
};

struct StationDescription {
  uint8_t address = 248;
  std::string pdTag;                   // empty: no PD tag
  std::string deviceId;
  SmState state = SmState::Uninitialized;
  bool present = true;                 // in the live list from the start
  uint32_t manufacturerId = 0x00ABCD;  // 24 bits used
  uint16_t deviceType = 1;
  uint8_t deviceRevision = 1;
  uint8_t ddRevision = 1;
  std::string mibTag = "MIB";
  std::string vfdTag = "FBAP";
  std::optional<uint8_t> fbSelector = 0x20;  // server VCR of the FB VFD; none: the host must write one
  uint8_t vcrCapacity = 16;            // VCR static entries the device can hold
  bool linkMaster = false;
  bool odNames = true;                 // the FB VFD's object descriptions carry names
  std::vector<BlockDescription> blocks;
  std::vector<std::vector<uint8_t>> extraVcrs;  // 44-byte static entries after the defaults
};

struct InterfaceDescription {
  std::string pdTag = "qxFF USB SIM";
  std::string deviceId = "Velkor Technologies - qxFF USB 1";
  std::string serial = "1000001";
  bool listSelf = true;                // the interface's own node shows in the live list
  uint32_t rejoinDelayMs = 0;          // time a station needs to come back after an address change
  bool h1Timing = false;               // replies take the wire time of a real segment
  uint32_t schedulingDelayUs = 0;      // with h1Timing: the wait for the token before each exchange
};

struct SegmentDescription {
  InterfaceDescription board;
  std::vector<StationDescription> stations;
};

inline constexpr std::size_t kMaxStations = 64;
inline constexpr std::size_t kMaxBlocksPerStation = 20;

}  // namespace qxsim
