#include "SegmentRules.h"

#include <algorithm>

#include "FunctionBlockVfd.h"
#include "Link.h"
#include "ManagementVfd.h"

namespace qxsim {
namespace {

constexpr uint8_t kMaxVcrCapacity = 90;
constexpr uint32_t kMaxRejoinDelayMs = 600000;
constexpr uint32_t kMaxSchedulingDelayUs = 10000000;

bool Printable(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::optional<std::string> CheckText(const std::string& text, const char* what, bool mayBeEmpty) {
  if (!mayBeEmpty && text.empty()) return std::string(what) + " is empty";
  if (text.size() > kTextFieldSize) return std::string(what) + " is longer than 32 characters";
  if (!Printable(text)) return std::string(what) + " holds a character that is not printable ASCII";
  return std::nullopt;
}

std::optional<std::string> CheckStateAndAddress(const StationDescription& s) {
  const bool isDefault = s.address >= kFirstDefaultAddress && s.address <= kLastDefaultAddress;
  if (s.address < kFirstNodeAddress || s.address > kLastDefaultAddress)
    return "station address " + std::to_string(s.address) + " is outside 16..251";
  switch (s.state) {
    case SmState::Operational:
      if (isDefault) return std::string("an operational station needs an address in 16..247");
      if (s.pdTag.empty()) return std::string("an operational station needs a PD tag");
      break;
    case SmState::Initialized:
      if (!isDefault) return std::string("an initialized station sits at a default address 248..251");
      if (s.pdTag.empty()) return std::string("an initialized station needs a PD tag");
      break;
    case SmState::Uninitialized:
      if (!isDefault) return std::string("an uninitialized station sits at a default address 248..251");
      if (!s.pdTag.empty()) return std::string("an uninitialized station has no PD tag");
      break;
  }
  return std::nullopt;
}

std::optional<std::string> CheckVcrs(const StationDescription& s) {
  if (s.vcrCapacity < 2 || s.vcrCapacity > kMaxVcrCapacity)
    return std::string("the VCR capacity must lie in 2..90");
  if (s.fbSelector && (*s.fbSelector < 0x20 || *s.fbSelector >= 0xF8))
    return std::string("the FB VCR selector must lie in 0x20..0xF7");
  for (const auto& vcr : s.extraVcrs)
    if (vcr.size() != mib::kVcrEntrySize) return std::string("a VCR entry takes 44 bytes");
  if (1 + (s.fbSelector ? 1u : 0u) + s.extraVcrs.size() > s.vcrCapacity)
    return std::string("more VCR entries than the VCR capacity");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckStation(StationDescription& s) {
  if (auto e = CheckStateAndAddress(s)) return e;
  if (auto e = CheckText(s.pdTag, "the PD tag", true)) return e;
  if (auto e = CheckText(s.deviceId, "the device id", false)) return e;
  if (auto e = CheckText(s.mibTag, "the MIB tag", false)) return e;
  if (auto e = CheckText(s.vfdTag, "the VFD tag", false)) return e;
  if (s.manufacturerId > 0xFFFFFF) return std::string("the manufacturer id takes 24 bits");
  if (auto e = CheckVcrs(s)) return e;
  if (s.blocks.size() > kMaxBlocksPerStation) return std::string("more than 20 blocks");
  for (const auto& b : s.blocks)
    if (auto e = CheckText(b.tag, "a block tag", true)) return e;
  return NormalizeBlocks(s.blocks);
}

std::optional<std::string> CheckInterface(const InterfaceDescription& i) {
  if (auto e = CheckText(i.pdTag, "the interface's PD tag", true)) return e;
  if (auto e = CheckText(i.deviceId, "the interface's device id", true)) return e;
  if (i.serial.empty() || i.serial.size() > 10 ||
      !std::all_of(i.serial.begin(), i.serial.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::string("the serial number is 1 to 10 decimal digits");
  if (i.rejoinDelayMs > kMaxRejoinDelayMs) return std::string("the rejoin delay exceeds 600000 ms");
  if (i.schedulingDelayUs > kMaxSchedulingDelayUs)
    return std::string("the scheduling delay exceeds 10000000 us");
  return std::nullopt;
}

std::optional<std::string> CheckNewcomer(const SegmentDescription& segment,
                                         const StationDescription& s) {
  if (segment.stations.size() >= kMaxStations) return std::string("more than 64 stations");
  // Texts travel blank-padded: "A" and "A " are the same tag on the link.
  auto same = [](const std::string& a, const std::string& b) {
    return a.substr(0, a.find_last_not_of(' ') + 1) == b.substr(0, b.find_last_not_of(' ') + 1);
  };
  for (const auto& other : segment.stations) {
    if (other.address == s.address)
      return "two stations at address " + std::to_string(s.address);
    if (same(other.deviceId, s.deviceId)) return "two stations with device id \"" + s.deviceId + "\"";
    if (!s.pdTag.empty() && same(other.pdTag, s.pdTag))
      return "two stations with PD tag \"" + s.pdTag + "\"";
  }
  return std::nullopt;
}

std::optional<std::string> CheckSegment(SegmentDescription& segment) {
  if (auto e = CheckInterface(segment.board)) return e;
  SegmentDescription seen;
  for (auto& s : segment.stations) {
    if (auto e = CheckStation(s)) return e;
    if (auto e = CheckNewcomer(seen, s)) return e;
    seen.stations.push_back(s);
  }
  return std::nullopt;
}

}  // namespace qxsim
