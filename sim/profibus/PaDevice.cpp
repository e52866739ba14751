/*
 * Simulates the parameter memory of a PA field device with a physical, a transducer and an analog
 * input block. The constructor fills a map keyed by slot and index, where each parameter holds a
 * current value, an initial value and a write rule, and then builds the directory objects that
 * describe the blocks. Read looks in the directory first and in the map second. Write works on the
 * map alone, passing slot, index, length, lock and rule checks before it stores anything or
 * carries out a reset.
 */
#include "mbsim/PaDevice.h"

#include <cmath>
#include <cstring>
#include <string>

#include "qxFFFrame.h"

namespace qxmbsim {
namespace {

// Slot in the high byte, index in the low one, so no two pairs share a key: slot 1, index 16 gives
// 0x0110.
constexpr uint16_t Key(uint8_t slot, uint8_t index) { return static_cast<uint16_t>(slot << 8 | index); }

// The result is exactly size bytes long: shorter text is padded with spaces, longer text is cut.
// "2.01" with size 16 becomes four characters and twelve spaces.
std::vector<uint8_t> Text(const std::string& text, std::size_t size) {
  std::vector<uint8_t> value(size, ' ');
  for (std::size_t i = 0; i < text.size() && i < size; ++i) value[i] = static_cast<uint8_t>(text[i]);
  return value;
}

// The bit pattern is moved with memcpy because reading a float through an integer pointer is
// undefined in C++. GetFloat is the inverse, so the two must keep the same byte order.
void PutFloat(std::vector<uint8_t>& to, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  uint8_t bytes[4];
  qxff::PutU32(bytes, bits);
  to.insert(to.end(), bytes, bytes + 4);
}

float GetFloat(const uint8_t* at) {
  const uint32_t bits = qxff::GetU32(at);
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
  std::vector<uint8_t> bytes;
  for (float v : values) PutFloat(bytes, v);
  return bytes;
}

// High byte first: 0x0110 becomes 01 10.
std::vector<uint8_t> Word(uint16_t value) { return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}; }

}  // namespace

// AddBlock fills offsets 0 to 7 of a block, so the block's own parameters start at offset 8 or
// later. The value given to Add also fixes the only length Write accepts and the state a parameter
// reset returns to.
PaDevice::PaDevice(const PaDeviceDesc& desc) : desc_(desc) {
  // The physical block.
  AddBlock(kPhysicalIndex, 1, 0, 0, 26);
  const uint8_t pb = kPhysicalIndex;
  Add(pb + 8, Text("2.01", 16), kReadOnly);              // SOFTWARE_REVISION
  Add(pb + 9, Text("1.0", 16), kReadOnly);               // HARDWARE_REVISION
  Add(pb + 10, Word(desc.manufacturer), kReadOnly);      // DEVICE_MAN_ID
  Add(pb + 11, Text("Velkor PT-100", 16), kReadOnly);    // DEVICE_ID
  Add(pb + 12, Text("SN 0042-7", 16), kReadOnly);        // DEVICE_SER_NUM
  Add(pb + 13, {static_cast<uint8_t>(desc.diagnosis >> 24), static_cast<uint8_t>(desc.diagnosis >> 16),
                static_cast<uint8_t>(desc.diagnosis >> 8), static_cast<uint8_t>(desc.diagnosis)},
      kReadOnly);                                        // DIAGNOSIS
  Add(pb + 14, std::vector<uint8_t>(6, 0), kReadOnly);   // DIAGNOSIS_EXTENSION
  Add(pb + 15, {0xFF, 0xFF, 0x00, 0x80}, kReadOnly);     // DIAGNOSIS_MASK
  Add(pb + 16, std::vector<uint8_t>(6, 0), kReadOnly);   // DIAGNOSIS_MASK_EXTENSION
  Add(pb + 17, Text("PTB 26 ATEX 0001", 32), kReadOnly); // DEVICE_CERTIFICATION
  Add(pb + 18, Word(desc.writeLocking), kLocking);       // WRITE_LOCKING
  // Writing here triggers an action and is not stored, so the parameter keeps reading as 0.
  Add(pb + 19, Word(0), kReset);                         // FACTORY_RESET
  Add(pb + 20, Text("", 32), kAny);                      // DESCRIPTOR
  Add(pb + 21, Text("", 32), kAny);                      // DEVICE_MESSAGE
  Add(pb + 22, Text("", 16), kAny);                      // DEVICE_INSTAL_DATE
  Add(pb + 23, {1}, kBool);                              // LOCAL_OP_ENA
  Add(pb + 24, {1}, kUpTo3);                             // IDENT_NUMBER_SELECTOR
  Add(pb + 25, {0}, kReadOnly);                          // HW_WRITE_PROTECTION

  // A pressure transducer block.
  AddBlock(kTransducerIndex, 3, 1, 1, 12);
  const uint8_t tb = kTransducerIndex;
  Add(tb + 8, Floats({1.013f}), kReadOnly);   // SENSOR_VALUE
  Add(tb + 9, Floats({10.0f}), kReadOnly);    // SENSOR_HI_LIM
  Add(tb + 10, Floats({0.0f}), kReadOnly);    // SENSOR_LO_LIM
  Add(tb + 11, Floats({10.0f}), kFloat);      // CAL_POINT_HI

  // An analog input function block; the scales as the PA profile lays them
  // out: the value at 100 % first, then the one at 0 %.
  AddBlock(kAnalogInputIndex, 2, 1, 1, 36);
  const uint8_t ai = kAnalogInputIndex;
  std::vector<uint8_t> out = Floats({1.013f});
  out.push_back(0x80);  // good
  Add(ai + 10, out, kReadOnly);                                  // OUT
  Add(ai + 11, Floats({10.0f, 0.0f}), kScale);                   // PV_SCALE
  // Eleven bytes in all: two floats, a two-byte unit (1137 is 04 71) and the decimals. The kScale
  // check looks only at the first eight, which is why the eight-byte PV_SCALE can share the rule.
  std::vector<uint8_t> outScale = Floats({10.0f, 0.0f});
  outScale.push_back(1137 >> 8);  // unit: bar
  outScale.push_back(1137 & 0xFF);
  outScale.push_back(2);  // decimal places
  Add(ai + 12, outScale, kScale);                                // OUT_SCALE
  Add(ai + 13, {0}, kAny);                                       // LIN_TYPE
  Add(ai + 14, Word(0x0110), kAny);                              // CHANNEL
  Add(ai + 16, Floats({0.5f}), kFloatPositive);                  // PV_FTIME
  Add(ai + 17, {1}, kUpTo2);                                     // FSAFE_TYPE
  Add(ai + 18, Floats({0.0f}), kFloat);                          // FSAFE_VALUE
  Add(ai + 19, Floats({0.5f}), kFloatPositive);                  // ALARM_HYS
  Add(ai + 21, Floats({9.5f}), kFloat);                          // HI_HI_LIM
  Add(ai + 23, Floats({9.0f}), kFloat);                          // HI_LIM
  Add(ai + 25, Floats({1.0f}), kFloat);                          // LO_LIM
  Add(ai + 27, Floats({0.5f}), kFloat);                          // LO_LO_LIM
  // Six bytes: status at 0, the float at 1 to 4, the enable flag at 5. The kSimulate check relies
  // on these offsets.
  std::vector<uint8_t> simulate = {0x80};                        // SIMULATE: status, value, enabled
  PutFloat(simulate, 0.0f);
  simulate.push_back(0);
  Add(ai + 34, simulate, kSimulate);
  Add(ai + 35, Text("bar", 16), kAny);                           // OUT_UNIT_TEXT

  BuildDirectory();
}

// The count in parameters spans the block object itself and any unused offsets: 26 covers offsets
// 0 to 25. Adding it to index gives the first index after the block, stored at byte 17.
void PaDevice::AddBlock(uint8_t index, uint8_t kind, uint8_t parent, uint8_t cls, uint16_t parameters) {
  std::vector<uint8_t> object(20, 0);
  object[1] = kind;
  object[2] = parent;
  object[3] = cls;
  qxff::PutU16(&object[10], 0x4002);  // profile: compact class B
  qxff::PutU16(&object[12], 0x0300);  // profile revision 3.0
  qxff::PutU16(&object[15], parameters);
  qxff::PutU16(&object[17], static_cast<uint16_t>(index + parameters));
  object[19] = 1;
  Add(index, object, kReadOnly);
  Add(index + 1, Word(1), kReadOnly);                        // ST_REV
  Add(index + 2, Text("", 32), kAny);                        // TAG_DESC
  Add(index + 3, Word(0), kAny);                             // STRATEGY
  Add(index + 4, {0}, kAny);                                 // ALERT_KEY
  // MODE_BLK must follow directly, since Check and Write find it at the index of TARGET_MODE plus
  // one.
  Add(index + 5, {0x08}, kMode);                             // TARGET_MODE: Auto
  const uint8_t permitted = kind == 2 ? 0x98 : 0x88;  // a function block also permits Man
  Add(index + 6, {0x08, permitted, 0x08}, kReadOnly);  // MODE_BLK: actual, permitted, normal
  Add(index + 7, std::vector<uint8_t>(8, 0), kReadOnly);     // ALARM_SUM
}

// The value is kept twice: one copy changes with writes, the other is what a parameter reset
// restores. Adding an index again replaces the earlier entry.
void PaDevice::Add(uint8_t index, std::vector<uint8_t> value, Rule rule) {
  parameters_[Key(kSlot, index)] = {value, value, rule};
}

void PaDevice::BuildDirectory() {
  // Entries of four bytes: the composite list (begin of the physical,
  // transducer and function blocks: directory object, position, count),
  // then one entry per block (slot, index, parameter count).
  constexpr std::size_t kPerObject = 4;
  // These counts must match the ones the constructor passes to AddBlock.
  const uint8_t blocks[][2] = {{kPhysicalIndex, 26}, {kTransducerIndex, 12}, {kAnalogInputIndex, 36}};
  std::vector<std::vector<uint8_t>> entries;
  for (std::size_t b = 0; b < 3; ++b) {
    const std::size_t at = 3 + b;
    // The three list entries come first, so block entries start at 3. Objects are numbered from 1
    // because the header is object 0, and positions from 0: entries 3, 4 and 5 give object 1
    // position 3, object 2 position 0 and object 2 position 1.
    entries.push_back({static_cast<uint8_t>(at / kPerObject + 1), static_cast<uint8_t>(at % kPerObject), 0, 1});
  }
  for (const auto& block : blocks) entries.push_back({kSlot, block[0], 0, block[1]});
  // Taken before the padding, so the header announces 6 entries however many empty ones follow.
  const std::size_t real = entries.size();
  for (int i = 0; i < desc_.directoryPadding; ++i) entries.push_back({0, 0, 0, 0});
  std::vector<std::vector<uint8_t>> objects;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    // Every fourth entry opens a new object, and the first does too, so back() has something to
    // refer to. Six entries make one object of 16 bytes and one of 8.
    if (e % kPerObject == 0) objects.emplace_back();
    objects.back().insert(objects.back().end(), entries[e].begin(), entries[e].end());
  }
  std::vector<uint8_t> header(12, 0);
  qxff::PutU16(&header[2], 1);  // revision
  // A negative setting announces the true number of objects. Any other value is announced as it
  // is, even if it differs from what Read can deliver.
  const uint16_t count = desc_.directoryObjects >= 0 ? static_cast<uint16_t>(desc_.directoryObjects)
                                                     : static_cast<uint16_t>(objects.size());
  qxff::PutU16(&header[4], count);
  qxff::PutU16(&header[6], static_cast<uint16_t>(real));
  qxff::PutU16(&header[8], 1);  // the composite list starts at the first entry
  qxff::PutU16(&header[10], 3);
  directory_.push_back(header);
  for (auto& o : objects) directory_.push_back(o);
}

PaDevice::Answer PaDevice::Read(uint8_t slot, uint8_t index, uint8_t length) const {
  Answer answer;
  const std::vector<uint8_t>* value = nullptr;
  if (slot != kSlot) {
    answer.error = 0xB2;  // invalid slot
    return answer;
  }
  // Directory objects occupy the lowest indexes and hide a parameter with the same index, so heavy
  // padding can cover parameters.
  if (index < directory_.size()) {
    value = &directory_[index];
  } else if (auto it = parameters_.find(Key(slot, index)); it != parameters_.end()) {
    value = &it->second.value;
  } else {
    answer.error = 0xB0;  // invalid index
    return answer;
  }
  // A short length cuts the value and a long one returns all of it; neither is an error. Asking
  // for 4 bytes of a 16-byte text gives its first 4.
  answer.data.assign(value->begin(), value->begin() + std::min<std::size_t>(length, value->size()));
  return answer;
}

std::vector<uint8_t> PaDevice::Value(uint8_t slot, uint8_t index) const {
  auto it = parameters_.find(Key(slot, index));
  return it == parameters_.end() ? std::vector<uint8_t>{} : it->second.value;
}

// Returns 0 or the error code for the caller. It reads fixed offsets without knowing the length,
// so Write must have compared the length first.
uint8_t PaDevice::Check(const Parameter& p, uint8_t index, const uint8_t* data) const {
  auto finite = [](const uint8_t* at) { return std::isfinite(GetFloat(at)); };
  switch (p.rule) {
    case kReadOnly: return 0xB6;  // access denied
    case kAny: return 0;
    case kFloat: return finite(data) ? 0 : 0xB7;
    case kFloatPositive: return finite(data) && GetFloat(data) >= 0 ? 0 : 0xB7;
    case kUpTo2: return data[0] <= 2 ? 0 : 0xB7;
    case kUpTo3: return data[0] <= 3 ? 0 : 0xB7;
    case kBool: return data[0] <= 1 ? 0 : 0xB7;
    case kMode: {
      // One mode, and one the block permits.
      auto mode = parameters_.find(Key(kSlot, static_cast<uint8_t>(index + 1)));
      const uint8_t permitted = mode == parameters_.end() ? 0 : mode->second.value[1];
      const uint8_t m = data[0];
      // m & (m - 1) clears the lowest set bit, so anything left means several modes: 0x18 leaves
      // 0x10 and is refused. 0x10 alone passes against 0x98 but not against 0x88.
      return m && !(m & (m - 1)) && (m & permitted) ? 0 : 0xB7;
    }
    case kLocking: {
      const uint16_t v = qxff::GetU16(data);
      return v == kLocked || v == kUnlockedProfile || v == kUnlockedBrowser ? 0 : 0xB7;
    }
    case kReset: {
      const uint16_t v = qxff::GetU16(data);
      return v == kResetParameters || v == kWarmStart || v == kResetAddress ? 0 : 0xB7;
    }
    // Equal ends are refused because the scale would have no span.
    case kScale: return finite(data) && finite(data + 4) && GetFloat(data) != GetFloat(data + 4) ? 0 : 0xB7;
    case kSimulate: return finite(data + 1) && data[5] <= 1 ? 0 : 0xB7;
  }
  return 0xB7;
}

uint8_t PaDevice::Write(uint8_t slot, uint8_t index, const uint8_t* data, std::size_t length, bool* moveToDefault) {
  // Cleared before the first check, so the caller finds false after every refusal.
  if (moveToDefault) *moveToDefault = false;
  if (slot != kSlot) return 0xB2;
  auto it = parameters_.find(Key(slot, index));
  // A directory object exists but cannot be written, hence access denied and not invalid index.
  if (it == parameters_.end()) return index < directory_.size() ? 0xB6 : 0xB0;
  Parameter& p = it->second;
  if (length != p.value.size()) return 0xB1;  // write length error
  const uint8_t lockingIndex = kPhysicalIndex + kWriteLocking;
  const bool locked = qxff::GetU16(parameters_[Key(kSlot, lockingIndex)].value.data()) == kLocked;
  // The locking parameter is exempt, or the device could never be unlocked again. Read-only
  // parameters go on to Check, which answers the same code.
  if (locked && index != lockingIndex && p.rule != kReadOnly) return 0xB6;
  if (uint8_t error = Check(p, index, data)) return error;
  if (p.rule == kReset) {
    switch (qxff::GetU16(data)) {
      case kResetParameters:
        // Covers read-only parameters and the write lock too, so it also undoes the diagnosis bit
        // a warm start sets.
        for (auto& [key, parameter] : parameters_) parameter.value = parameter.initial;
        break;
      case kWarmStart:
        // Written past the read-only rule, which binds only the master. A diagnosis of 00 00 00 00
        // becomes 00 08 00 00.
        parameters_[Key(kSlot, kPhysicalIndex + 13)].value[1] |= 0x08;  // new start-up carried out
        break;
      // Check let only three values through, so this is kResetAddress. The address change is left
      // to the caller, told through the flag.
      default:
        if (moveToDefault) *moveToDefault = true;
        break;
    }
    return 0;
  }
  // The length equals the old size, so values never change size and the offsets used in Check stay
  // valid.
  p.value.assign(data, data + length);
  // The actual mode follows the target at once; the permitted and normal bytes stay.
  if (p.rule == kMode) parameters_[Key(kSlot, static_cast<uint8_t>(index + 1))].value[0] = data[0];
  return 0;
}

}  // namespace qxmbsim
