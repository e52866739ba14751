#include "FunctionBlockVfd.h"

#include <algorithm>

#include "Bytes.h"
#include "DataTypes.h"
#include "sim/Frame.h"

namespace qxsim {
namespace {

constexpr uint16_t kLowestBlockIndex = kBlockDirectoryIndex + 4;
constexpr uint8_t kGoodNonCascade = 0x80;
constexpr uint8_t kModeOos = 0x80, kModeMan = 0x10;
constexpr uint8_t kRelAiOutput = 8;
// Hosts read the directory only when its value holds at least 34 bytes; a
// device with three blocks or more has that many.
constexpr std::size_t kMinDirectoryBytes = 36;

uint16_t ParameterCount(BlockKind kind) {
  return static_cast<uint16_t>(1 + BlockParameters(kind).size());
}

const char* DefaultTag(BlockKind kind) {
  switch (kind) {
    case BlockKind::Resource: return "RESOURCE";
    case BlockKind::Transducer: return "TRANSDUCER";
    case BlockKind::AnalogInput: return "AI";
  }
  return "BLOCK";
}

bool Overlaps(uint32_t a, uint32_t aCount, uint32_t b, uint32_t bCount) {
  return a < b + bCount && b < a + aCount;
}

std::optional<std::string> CheckOverrides(const BlockDescription& block) {
  auto parameters = BlockParameters(block.kind);
  for (const auto& [rel, bytes] : block.parameters) {
    if (rel == 0 || rel > parameters.size())
      return "block \"" + block.tag + "\" has no parameter " + std::to_string(rel);
    if (bytes.size() != ParameterSize(parameters[rel - 1]))
      return "parameter " + std::to_string(rel) + " of block \"" + block.tag + "\" takes " +
             std::to_string(ParameterSize(parameters[rel - 1])) + " bytes";
  }
  return std::nullopt;
}

// The lowest multiple of 100 from the first block index where the block fits.
std::optional<uint16_t> FreeIndex(const std::vector<BlockDescription>& blocks, uint16_t count) {
  for (uint32_t start = kFirstBlockIndex; start + count <= 0x10000; start += 100) {
    bool free = true;
    for (const auto& other : blocks)
      if (other.odIndex && Overlaps(start, count, *other.odIndex, ParameterCount(other.kind))) free = false;
    if (free) return static_cast<uint16_t>(start);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> NormalizeBlocks(std::vector<BlockDescription>& blocks) {
  auto resources = std::count_if(blocks.begin(), blocks.end(),
                                 [](const auto& b) { return b.kind == BlockKind::Resource; });
  if (resources > 1) return std::string("a station has more than one resource block");
  if (resources == 0) blocks.insert(blocks.begin(), BlockDescription{});
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const auto& a, const auto& b) { return a.kind < b.kind; });
  for (auto& b : blocks) {
    if (b.tag.empty()) b.tag = DefaultTag(b.kind);
    if (b.profile == 0) b.profile = StandardProfile(b.kind);
    if (auto error = CheckOverrides(b)) return error;
    if (b.odIndex && (*b.odIndex < kLowestBlockIndex ||
                      uint32_t{*b.odIndex} + ParameterCount(b.kind) > 0x10000))
      return "block \"" + b.tag + "\" does not fit at index " + std::to_string(*b.odIndex);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i)
    for (std::size_t j = i + 1; j < blocks.size(); ++j)
      if (blocks[i].odIndex && blocks[j].odIndex &&
          Overlaps(*blocks[i].odIndex, ParameterCount(blocks[i].kind), *blocks[j].odIndex,
                   ParameterCount(blocks[j].kind)))
        return "blocks \"" + blocks[i].tag + "\" and \"" + blocks[j].tag + "\" overlap";
  for (auto& b : blocks) {
    if (b.odIndex) continue;
    b.odIndex = FreeIndex(blocks, ParameterCount(b.kind));
    if (!b.odIndex) return "no room for block \"" + b.tag + "\"";
  }
  return std::nullopt;
}

FunctionBlockVfd::FunctionBlockVfd(const StationDescription& station)
    : Vfd(kFbVfdReference, station.vfdTag) {
  uint16_t types = AddStandardDataTypes(od_);
  types = static_cast<uint16_t>(types + AddBlockStructures(od_));
  uint16_t dynamicLength = 0;
  for (const auto& block : station.blocks) {
    AddBlock(station, block);
    dynamicLength = static_cast<uint16_t>(dynamicLength + ParameterCount(block.kind));
  }
  AddDirectory();
  OdHeader header;
  header.staticTypeCount = types;
  header.firstStaticIndex = kBlockDirectoryIndex;
  header.staticLength = 1;
  header.firstDynamicIndex = blocks_.empty() ? 0 : blocks_.front().index;
  header.dynamicLength = dynamicLength;
  if (!station.odNames) header.nameLength = 0;
  od_.SetHeader(header);
}

void FunctionBlockVfd::SetValue(uint16_t index, std::vector<uint8_t> value) {
  if (OdObject* o = od_.Find(index); o && o->value.size() == value.size()) o->value = std::move(value);
}

void FunctionBlockVfd::AddBlock(const StationDescription& station, const BlockDescription& block) {
  const uint16_t base = *block.odIndex;
  const auto parameters = BlockParameters(block.kind);
  blocks_.push_back({block.kind, base, ParameterCount(block.kind)});
  AddBlockRecord(station, block, ParameterCount(block.kind));
  for (std::size_t rel = 1; rel <= parameters.size(); ++rel) {
    const ParameterTemplate& p = parameters[rel - 1];
    OdObject o;
    o.index = static_cast<uint16_t>(base + rel);
    o.code = p.code;
    o.typeIndex = p.typeIndex;
    o.size = p.size;
    o.elements = p.elements;
    o.name = p.name;
    o.writable = p.writable;
    if (p.defaultHex) {
      o.value = HexToBytes(p.defaultHex).value_or(std::vector<uint8_t>{});
    } else if (p.typeIndex == kVisibleString || p.typeIndex == kOctetString) {
      o.value.assign(p.size, ' ');
    }
    od_.Add(std::move(o));
  }
  if (block.kind == BlockKind::Resource) FillIdentification(station, base);
  FillProcessValues(block);
  for (const auto& [rel, bytes] : block.parameters) SetValue(static_cast<uint16_t>(base + rel), bytes);
}

// BLOCK record: tag, DD member and item ids, DD revision, profile and its
// revision, execution time and period, parameter count, next block to run,
// the first view index and the counts of views 3 and 4.
void FunctionBlockVfd::AddBlockRecord(const StationDescription& station,
                                      const BlockDescription& block, uint16_t parameterCount) {
  const auto kind = static_cast<uint32_t>(block.kind);
  const bool scheduled = block.kind == BlockKind::AnalogInput;
  OdObject o;
  o.index = *block.odIndex;
  o.code = ObjectCode::Record;
  o.typeIndex = kDsBlock;
  o.name = "BLOCK";
  o.value = ByteWriter()
                .Text(block.tag, 32)
                .U32(0x80020000 + kind * 0x100)
                .U32(0x80020AF0 + kind)
                .U16(station.ddRevision)
                .U16(block.profile)
                .U16(block.profileRevision)
                .U32(scheduled ? 800 : 0)     // 25 ms, in 1/32 ms
                .U32(scheduled ? 32000 : 0)   // every second
                .U16(parameterCount)
                .U16(0).U16(0).U8(1).U8(1)
                .Take();
  od_.Add(std::move(o));
}

void FunctionBlockVfd::FillIdentification(const StationDescription& station, uint16_t base) {
  SetValue(base + kRelManufacturerId, ByteWriter().U32(station.manufacturerId).Take());
  SetValue(base + kRelDeviceType, ByteWriter().U16(station.deviceType).Take());
  SetValue(base + kRelDeviceRevision, {station.deviceRevision});
  SetValue(base + kRelDdRevision, {station.ddRevision});
}

void FunctionBlockVfd::FillProcessValues(const BlockDescription& block) {
  const uint16_t base = *block.odIndex;
  const float value = block.value.value_or(0.0f);
  auto measured = [&](float v) { return ByteWriter().U8(kGoodNonCascade).Float(v).Take(); };
  auto scale = [&] { return ByteWriter().Float(100.0f).Float(0.0f).U16(block.units).U8(2).Take(); };
  if (block.kind == BlockKind::AnalogInput) {
    SetValue(base + kRelAiPv, measured(value));
    SetValue(base + kRelAiOut, measured(value));
    SetValue(base + kRelAiFieldVal, measured(value));
    SetValue(base + kRelAiXdScale, scale());
    SetValue(base + kRelAiOutScale, scale());
    SetValue(base + kRelAiChannel, ByteWriter().U16(block.channel).Take());
    SetValue(base + kRelModeBlk, {0x08, 0x08, 0x98, 0x08});
  } else if (block.kind == BlockKind::Transducer) {
    SetValue(base + kRelTbPrimaryValue, measured(value));
    SetValue(base + kRelTbPrimaryRange, scale());
    SetValue(base + kRelTbSensorRange, scale());
    SetValue(base + kRelTbSecondaryValue, measured(25.0f));
  }
}

// Six header words (revision, number of directory objects, reserved, number
// of entries, 1-based position of the first list reference, number of list
// references), three references (resource, transducer and function blocks:
// 1-based start, count), then one (OD index, parameter count) pair per block.
void FunctionBlockVfd::AddDirectory() {
  constexpr uint16_t kLists = 3;
  uint16_t counts[kLists] = {};
  for (const auto& b : blocks_) ++counts[static_cast<int>(b.kind)];
  ByteWriter w;
  w.U16(1).U16(1).U16(0).U16(static_cast<uint16_t>(kLists + blocks_.size())).U16(7).U16(kLists);
  uint16_t start = 7 + 2 * kLists;
  for (uint16_t count : counts) {
    w.U16(start).U16(count);
    start = static_cast<uint16_t>(start + 2 * count);
  }
  for (const auto& b : blocks_) w.U16(b.index).U16(b.parameterCount);
  std::vector<uint8_t> words = w.Take();
  if (words.size() < kMinDirectoryBytes) words.resize(kMinDirectoryBytes, 0);
  OdObject o;
  o.index = kBlockDirectoryIndex;
  o.code = ObjectCode::Array;
  o.typeIndex = kUnsigned16;
  o.size = 2;
  o.elements = static_cast<uint8_t>(words.size() / 2);
  o.name = "DIRECTORY";
  o.value = std::move(words);
  od_.Add(std::move(o));
}

std::vector<uint16_t> FunctionBlockVfd::ScheduledBlocks() const {
  std::vector<uint16_t> indices;
  for (const auto& b : blocks_)
    if (b.kind == BlockKind::AnalogInput) indices.push_back(b.index);
  return indices;
}

const FunctionBlockVfd::Block* FunctionBlockVfd::BlockOf(uint16_t index) const {
  for (const auto& b : blocks_)
    if (index >= b.index && index < b.index + b.parameterCount) return &b;
  return nullptr;
}

std::optional<FmsError> FunctionBlockVfd::CheckModeWrite(uint16_t index,
                                                         std::optional<uint8_t> subindex,
                                                         std::span<const uint8_t> data) const {
  std::vector<uint8_t> mode = od_.Find(index)->value;
  if (!subindex || *subindex == 0) {
    if (data.size() != mode.size()) return kTypeConflict;
    mode.assign(data.begin(), data.end());
  } else {
    if (*subindex > mode.size()) return kElementUnsupported;
    if (data.size() != 1) return kTypeConflict;
    mode[*subindex - 1] = data[0];
  }
  const uint8_t target = mode[0], permitted = mode[2];
  if (target == 0 || (target & ~permitted) != 0) return kValueOutOfRange;
  return std::nullopt;
}

void FunctionBlockVfd::AfterWrite(const Block& block, uint16_t index) {
  const auto rel = static_cast<std::size_t>(index - block.index);
  if (rel == kRelModeBlk) {
    auto& mode = od_.Find(index)->value;
    uint8_t target = mode[0], actual = 0x80;
    while (actual && !(target & actual)) actual >>= 1;  // the highest-priority mode asked for
    mode[1] = actual;
  }
  const bool isStatic = rel == 0 || BlockParameters(block.kind)[rel - 1].isStatic;
  if (isStatic) {
    auto& stRev = od_.Find(static_cast<uint16_t>(block.index + kRelStRev))->value;
    PutU16(stRev.data(), static_cast<uint16_t>(GetU16(stRev.data()) + 1));
  }
}

std::optional<FmsError> FunctionBlockVfd::Write(uint16_t index, std::optional<uint8_t> subindex,
                                                std::span<const uint8_t> data) {
  const Block* block = BlockOf(index);
  if (!block) return Vfd::Write(index, subindex, data);
  const auto rel = static_cast<std::size_t>(index - block->index);
  if (rel == 0) {  // only the tag of a block record can be written
    if (!od_.Find(index)) return kObjectNonExistent;
    if (!subindex || *subindex != 1) return kAccessDenied;
    if (data.size() != 32) return kTypeConflict;
    std::copy(data.begin(), data.end(), od_.Find(index)->value.begin());
    AfterWrite(*block, index);
    return std::nullopt;
  }
  if (rel == kRelModeBlk)
    if (auto error = CheckModeWrite(index, subindex, data)) return error;
  if (block->kind == BlockKind::AnalogInput && rel == kRelAiOutput) {
    const uint8_t actual = od_.Find(static_cast<uint16_t>(block->index + kRelModeBlk))->value[1];
    if (!(actual & (kModeMan | kModeOos))) return kAccessDenied;  // OUT is the block's own in Auto
  }
  auto error = Vfd::Write(index, subindex, data);
  if (!error) AfterWrite(*block, index);
  return error;
}

}  // namespace qxsim
