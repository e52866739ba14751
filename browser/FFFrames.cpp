#include "FFFrames.h"

#include <algorithm>
#include <cstring>

namespace fff {

void PutText32(uint8_t* at, const std::string& text) {
  std::memset(at, ' ', 32);
  std::memcpy(at, text.data(), std::min<size_t>(text.size(), 32));
}

std::string FieldText(const uint8_t* at, size_t width) {
  const void* nul = std::memchr(at, 0, width);
  const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - at) : width;
  return std::string(reinterpret_cast<const char*>(at), n);
}

std::vector<uint8_t> LiveListNodes(const uint8_t* frame) {
  std::vector<uint8_t> nodes;
  const int first = frame[5];
  const int count = frame[6];
  const int last = count ? std::min(255, first + count - 1) : -1;
  size_t bit = 0;
  for (int address = 255; address >= 16; --address) {
    if (count && address >= first && address <= last) continue;
    const size_t byte = 7 + bit / 8;
    if (byte >= kFrameSize) break;
    if (frame[byte] & (0x80 >> (bit % 8))) nodes.push_back(static_cast<uint8_t>(address));
    ++bit;
  }
  return nodes;
}

Bytes PduOf(const uint8_t* frame) { return Bytes{frame + 4, std::min<size_t>(frame[3], kMaxPdu)}; }

bool ReadData(Bytes pdu, Bytes* data, bool longOnly) {
  if (pdu.size >= 2 && pdu.data[0] == 0x2F) {
    const size_t length = pdu.data[1];
    if (length > pdu.size - 2) return false;
    *data = Bytes{pdu.data + 2, length};
    return true;
  }
  if (longOnly || pdu.size < 1 || (pdu.data[0] & 0xF0) != 0x20 || pdu.data[0] == 0x2F) return false;
  const size_t length = pdu.data[0] & 0x0F;
  if (length > pdu.size - 1) return false;
  *data = Bytes{pdu.data + 1, length};
  return true;
}

bool OdHeader(Bytes pdu, uint16_t* directoryIndex, uint8_t* nameLength) {
  if (pdu.size <= 14 || pdu.data[0] != 0xC2 || pdu.data[1] != 0x81 || pdu.data[2] != 0x0F || pdu.data[3] <= 10)
    return false;
  *directoryIndex = Word(pdu.data + 13);
  *nameLength = pdu.data[7];
  return true;
}

bool BlockDirectory::Append(Bytes pdu) {
  Bytes data;
  // The item must fill the rest of the PDU.
  if (!ReadData(pdu, &data, false) || data.data + data.size != pdu.data + pdu.size) return false;
  if (words_.size() + data.size / 2 > kMaxDirectoryWords) return false;
  for (size_t i = 0; i + 1 < data.size; i += 2) words_.push_back(Word(data.data + i));
  return true;
}

bool BlockDirectory::Complete() const { return words_.size() >= 6 && words_.size() >= 2u * words_[3] + 6; }

bool BlockDirectory::Entries(std::vector<BlockEntry>* entries) const {
  entries->clear();
  if (!CollectEntries(entries)) {
    entries->clear();
    return false;
  }
  return true;
}

bool BlockDirectory::CollectEntries(std::vector<BlockEntry>* entries) const {
  if (words_.size() < 6) return false;
  const size_t size = words_.size();
  const size_t firstRef = words_[4];
  for (size_t r = 0; r < words_[5]; ++r) {
    const size_t at = firstRef + 2 * r;  // 1-based
    if (at < 1 || at + 1 > size) return false;
    const size_t start = words_[at - 1];
    const size_t count = words_[at];
    if (count == 0) continue;
    if (start < 1 || start - 1 + 2 * count > size) return false;
    for (size_t k = 0; k < count; ++k)
      entries->push_back(BlockEntry{words_[start - 1 + 2 * k], words_[start + 2 * k]});
  }
  return true;
}

bool ParseBlockRecord(Bytes data, BlockRecord* record) {
  if (data.size < 46) return false;
  record->tag = FieldText(data.data, 32);
  // Tags are blank-padded on the wire.
  record->tag.erase(record->tag.find_last_not_of(' ') + 1);
  record->profile = Word(data.data + 42);
  record->revision = Word(data.data + 44);
  return true;
}

}  // namespace fff
