// A simulated PROFIBUS PA field device as its DP-V1 services see it: the
// block directory in slot 1 (header at index 0, directory objects from
// index 1), a physical block, a pressure transducer block and an analog
// input function block, each a block object at its index followed by its
// parameters at the following indexes, with the write rules of the
// parameters, WRITE_LOCKING and FACTORY_RESET.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace qxmbsim {

// What a segment file says of a PA device.
struct PaDeviceDesc {
  uint16_t manufacturer = 0x002A;
  uint16_t profileIdent = 0x9700;   // the profile ident number of the Initiate answer
  uint8_t maxLength = 240;          // the maximum data length of the Initiate answer
  int directoryObjects = -1;        // a header that claims this many directory objects (-1: the true count)
  uint8_t directoryPadding = 0;     // zero entries after the last directory entry
  uint32_t diagnosis = 0;           // DIAGNOSIS, first byte in the high bits
  uint16_t writeLocking = 2457;     // the PA profile's "unlocked"
};

class PaDevice {
 public:
  // Where the blocks sit in slot 1.
  static constexpr uint8_t kSlot = 1;
  static constexpr uint8_t kPhysicalIndex = 16;
  static constexpr uint8_t kTransducerIndex = 48;
  static constexpr uint8_t kAnalogInputIndex = 80;
  // Relative indexes of the physical block.
  static constexpr uint8_t kWriteLocking = 18;
  static constexpr uint8_t kFactoryReset = 19;
  static constexpr uint16_t kLocked = 0;
  static constexpr uint16_t kUnlockedProfile = 2457;
  static constexpr uint16_t kUnlockedBrowser = 6976;
  static constexpr uint16_t kResetParameters = 1;
  static constexpr uint16_t kWarmStart = 2506;
  static constexpr uint16_t kResetAddress = 2712;
  static constexpr uint8_t kDefaultAddress = 126;  // where a reset of the bus address moves the station

  explicit PaDevice(const PaDeviceDesc& desc = {});

  struct Answer {
    uint8_t error = 0;  // a DP-V1 error code; 0 with the data on success
    std::vector<uint8_t> data;
  };
  // At most `length` bytes of the object at slot and index.
  Answer Read(uint8_t slot, uint8_t index, uint8_t length) const;
  // 0 or an error code; `moveToDefault` is set by FACTORY_RESET 2712.
  uint8_t Write(uint8_t slot, uint8_t index, const uint8_t* data, std::size_t length, bool* moveToDefault);
  // The stored value, for inspection; empty when there is none.
  std::vector<uint8_t> Value(uint8_t slot, uint8_t index) const;

  const PaDeviceDesc& desc() const { return desc_; }

 private:
  enum Rule : uint8_t { kReadOnly, kAny, kFloat, kFloatPositive, kUpTo2, kUpTo3, kBool, kMode, kLocking, kReset,
                        kScale, kSimulate };
  struct Parameter {
    std::vector<uint8_t> value;
    std::vector<uint8_t> initial;
    Rule rule;
  };
  void AddBlock(uint8_t index, uint8_t kind, uint8_t parent, uint8_t cls, uint16_t parameters);
  void Add(uint8_t index, std::vector<uint8_t> value, Rule rule);
  void BuildDirectory();
  uint8_t Check(const Parameter& p, uint8_t index, const uint8_t* data) const;

  PaDeviceDesc desc_;
  std::map<uint16_t, Parameter> parameters_;  // slot << 8 | index
  std::vector<std::vector<uint8_t>> directory_;  // the header, then the directory objects
};

}  // namespace qxmbsim
