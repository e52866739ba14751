#include "Link.h"

namespace qxsim {

Link::Link(const SegmentDescription& segment) : self_(segment.board) {
  for (const auto& s : segment.stations) stations_.push_back(std::make_unique<Station>(s));
}

// The unpolled range runs from the first unpolled node for the given count,
// cut at 255.
bool Link::IsPolled(uint8_t address) const {
  if (address < kFirstNodeAddress) return false;
  const unsigned first = parameters_.firstUnpolledNode, count = parameters_.numUnpolledNodes;
  return !(count > 0 && address >= first && address < first + count);
}

Station* Link::StationAt(uint8_t address) {
  for (auto& s : stations_)
    if (s->Present() && s->Address() == address) return s.get();
  return nullptr;
}

const Station* Link::StationAt(uint8_t address) const {
  for (const auto& s : stations_)
    if (s->Present() && s->Address() == address) return s.get();
  return nullptr;
}

Station* Link::LiveStation(uint8_t address, SimTime now) {
  if (!Online() || !IsPolled(address) || IsOwnNode(address)) return nullptr;
  Station* s = StationAt(address);
  return s && s->IsLive(now) ? s : nullptr;
}

bool Link::AddressTaken(uint8_t address) const {
  return IsOwnNode(address) || StationAt(address) != nullptr;
}

std::optional<uint8_t> Link::FreeDefaultAddress() const {
  for (unsigned a = kFirstDefaultAddress; a <= kLastDefaultAddress; ++a)
    if (!AddressTaken(static_cast<uint8_t>(a))) return static_cast<uint8_t>(a);
  return std::nullopt;
}

AddressSet Link::LiveSet(SimTime now) const {
  AddressSet live;
  if (!Online()) return live;
  if (self_.listSelf && IsPolled(parameters_.address)) live.set(parameters_.address);
  for (const auto& s : stations_)
    if (s->IsLive(now) && IsPolled(s->Address()) && !IsOwnNode(s->Address())) live.set(s->Address());
  return live;
}

std::vector<uint8_t> Link::LiveBitmap(SimTime now) const {
  const AddressSet live = LiveSet(now);
  std::vector<uint8_t> bits;
  int used = 0;
  for (int address = 255; address >= kFirstNodeAddress; --address) {
    if (!IsPolled(static_cast<uint8_t>(address))) continue;
    if (used % 8 == 0) bits.push_back(0);
    if (live.test(static_cast<std::size_t>(address))) bits.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
    ++used;
  }
  return bits;
}

}  // namespace qxsim
