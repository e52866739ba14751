#include "FFFrames.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace fff {

std::vector<uint8_t> LiveListNodes(const uint8_t* frame) {
  std::vector<uint8_t> nodes;
  const int first = frame[qxff::kLiveListFirstUnpolledAt];
  const int count = frame[qxff::kLiveListNumUnpolledAt];
  // The range is clipped to 255: first 200 with count 100 ends at 255, not 299. With count 0
  // nothing is left out.
  const int last = count ? std::min(255, first + count - 1) : -1;
  size_t bit = 0;
  for (int address = 255; address >= 16; --address) {
    // An unpolled address is skipped without advancing the bit, since the frame has no bit for it.
    // With 100 to 199 unpolled, address 200 is bit 55 and address 99 is bit 56, the top bit of
    // byte 7.
    if (count && address >= first && address <= last) continue;
    const size_t byte = qxff::kLiveListBitsAt + bit / 8;
    // Stops at the end of the frame, so addresses whose bits would lie beyond it count as absent.
    if (byte >= kFrameSize) break;
    if (frame[byte] & (0x80 >> (bit % 8))) nodes.push_back(static_cast<uint8_t>(address));
    ++bit;
  }
  return nodes;
}

Bytes PduOf(const uint8_t* frame) { return Bytes{frame + qxff::kPduAt, qxff::PduLength(frame)}; }

bool ReadData(Bytes pdu, Bytes* data, bool longOnly) {
  if (pdu.size >= 2 && pdu.data[0] == qxff::kPduReadDataLong) {
    const size_t length = pdu.data[1];
    // The subtraction cannot wrap, because the long form is entered with at least two bytes.
    if (length > pdu.size - 2) return false;
    *data = Bytes{pdu.data + 2, length};
    return true;
  }
  // The long tag shares its high nibble with the short tags. One that arrives without its length
  // byte gets this far and must not be taken for a short item of 15 bytes.
  if (longOnly || pdu.size < 1 || (pdu.data[0] & 0xF0) != qxff::kPduReadData || pdu.data[0] == qxff::kPduReadDataLong)
    return false;
  const size_t length = pdu.data[0] & 0x0F;
  if (length > pdu.size - 1) return false;
  *data = Bytes{pdu.data + 1, length};
  return true;
}

bool OdHeader(Bytes pdu, uint16_t* directoryIndex, uint8_t* nameLength) {
  // The index is read from bytes 13 and 14, hence more than 14 bytes. The description starts at
  // byte 4, so those are its offsets 9 and 10 and its own length must exceed 10.
  if (pdu.size <= 14 || pdu.data[0] != qxff::kPduGetOd || pdu.data[1] != qxff::kPduGetOdAnswer || pdu.data[2] != 0x0F ||
      pdu.data[3] <= 10)
    return false;
  *directoryIndex = Word(pdu.data + 13);
  *nameLength = pdu.data[7];
  return true;
}

bool BlockDirectory::Append(Bytes pdu) {
  Bytes data;
  // The item must fill the rest of the PDU.
  if (!ReadData(pdu, &data, false) || data.data + data.size != pdu.data + pdu.size) return false;
  // Tested before the first word is stored, so a refused answer leaves the directory as it was.
  if (words_.size() + data.size / 2 > kMaxDirectoryWords) return false;
  // A trailing odd byte is dropped.
  for (size_t i = 0; i + 1 < data.size; i += 2) words_.push_back(Word(data.data + i));
  return true;
}

// Six header words come first, then two words for each of the entries that word 3 counts: a count
// of 4 is complete at 14 words. A count above 747 cannot complete, because Append stops at 1500
// words.
bool BlockDirectory::Complete() const { return words_.size() >= 6 && words_.size() >= 2u * words_[3] + 6; }

bool BlockDirectory::Entries(std::vector<BlockEntry>* entries) const {
  entries->clear();
  // A failed walk may have collected some entries already; they are cleared so that the caller
  // sees all or none.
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
    // Word 4 gives the position of the first reference and word 5 their number. With word 4 equal
    // to 7, the first start is words_[6] and its count words_[7].
    const size_t at = firstRef + 2 * r;  // 1-based
    if (at < 1 || at + 1 > size) return false;
    const size_t start = words_[at - 1];
    const size_t count = words_[at];
    if (count == 0) continue;
    // Positions from the device are checked before use. Start 9 with count 2 reads words_[8] to
    // words_[11] and needs at least 12 words.
    if (start < 1 || start - 1 + 2 * count > size) return false;
    for (size_t k = 0; k < count; ++k)
      entries->push_back(BlockEntry{words_[start - 1 + 2 * k], words_[start + 2 * k]});
  }
  return true;
}

bool ParseBlockRecord(Bytes data, BlockRecord* record) {
  // 46 bytes is the least that covers the revision word at offset 44.
  if (data.size < 46) return false;
  record->tag = FieldText(data.data, 32);
  // Tags are blank-padded on the wire.
  record->tag.erase(record->tag.find_last_not_of(' ') + 1);
  record->profile = Word(data.data + 42);
  record->revision = Word(data.data + 44);
  return true;
}

namespace {

std::string Trimmed(std::string text) {
  // For a text of blanks alone the search gives npos, and npos + 1 wraps to 0, so the whole text
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  // Longer output is cut by vsnprintf; the widest float printed with %f takes 47 characters and
  // fits.
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace

size_t TypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 5: return 1;
    case 3: case 6: return 2;
    case 4: case 7: case 8: return 4;
    // Callers take 0 to mean that there is no fixed length to check.
    default: return 0;
  }
}

bool ParseObjectDescription(Bytes pdu, uint8_t nameLength, ObjectDescription* d) {
  if (pdu.size < 3 || pdu.data[0] != qxff::kPduGetOd || pdu.data[1] != qxff::kPduGetOdAnswer) return false;
  size_t start = 3, length = pdu.data[2];
  // A value of 15 or more says that the real length is in the next byte and the description starts
  // one byte later.
  if (length >= 15) {
    if (pdu.size < 4) return false;
    start = 4;
    length = pdu.data[3];
  }
  // Up to this check a failure leaves the caller's description untouched; it is reset just after.
  if (start + length > pdu.size) return false;
  const uint8_t* desc = pdu.data + start;
  *d = ObjectDescription();
  if (length < 3) return false;
  d->code = desc[2];
  auto name = [&](size_t at) {
    // A name that does not fit the description is left empty and the rest of the object is kept.
    if (nameLength && at + nameLength <= length) d->name = Trimmed(FieldText(desc + at, nameLength));
  };
  switch (d->code) {
    case 6:
      if (length < 4) return false;
      // Elements are three bytes each, a type word and a size. The second condition ends the list
      // at the description's end when the count promises more.
      for (size_t i = 0; i < desc[3] && 4 + 3 * i + 3 <= length; ++i)
        d->elements.emplace_back(Word(desc + 4 + 3 * i), desc[6 + 3 * i]);
      return true;
    case 7:
      if (length < 6) return false;
      d->type = Word(desc + 3);
      d->size = desc[5];
      name(14);
      return true;
    case 8:
      if (length < 7) return false;
      d->type = Word(desc + 3);
      d->size = desc[5];
      d->count = desc[6];
      name(15);
      return true;
    case 9:
      if (length < 5) return false;
      d->type = Word(desc + 3);
      name(9);
      return true;
    // An unknown code is no error: the code is set and the other fields keep their defaults.
    default: return true;
  }
}

std::string TypeName(uint16_t type) {
  static const char* const kNames[] = {"???",           "Boolean",        "Integer8",       "Integer16",
                                       "Integer32",     "Unsigned8",      "Unsigned16",     "Unsigned32",
                                       "Floating Point", "Visible String", "Octet String",   "Date",
                                       "Time of Day",   "Time Difference", "Bit String"};
  if (type < sizeof kNames / sizeof *kNames) return kNames[type];
  return type == 21 ? "Time Value" : "???";
}

std::string FormatValue(uint16_t type, Bytes data) {
  const size_t size = TypeSize(type);
  // Surplus bytes of a fixed-size type are ignored; types without a fixed size are shown at
  // whatever length they have.
  if (size && data.size < size) return "???";
  const uint8_t* d = data.data;
  switch (type) {
    case 1: return d[0] == 0 ? "FALSE" : d[0] == 0xFF ? "TRUE" : Printf("[%02X]", d[0]);
    case 2: return Printf("%i", static_cast<int8_t>(d[0]));
    case 3: return Printf("%i", static_cast<int16_t>(Word(d)));
    case 4: return Printf("%i", static_cast<int32_t>(Dword(d)));
    case 5: return Printf("%02X", d[0]);
    case 6: return Printf("%04X", Word(d));
    case 7: return Printf("%08X", Dword(d));
    case 8: {
      const uint32_t bits = Dword(d);
      float value;
      // Copies the bit pattern instead of converting the number: 0x3F800000 prints as 1.000000.
      std::memcpy(&value, &bits, sizeof value);
      return Printf("%f", static_cast<double>(value));
    }
    case 9: return "'" + FieldText(d, data.size) + "'";
    case 14: {
      std::string text;
      for (size_t i = 0; i < data.size; ++i) {
        if (i) text += '-';
        // The highest bit comes first, so A0 reads 10100000.
        for (int b = 7; b >= 0; --b) text += (d[i] >> b) & 1 ? '1' : '0';
      }
      return text;
    }
    default: {
      std::string text;
      for (size_t i = 0; i < data.size; ++i) text += Printf(i ? ",%02X" : "%02X", d[i]);
      return text;
    }
  }
}

std::string FormatArray(uint16_t elementType, uint8_t elementSize, Bytes data) {
  // With size 0 the loop below would never advance.
  if (!elementSize) return "???";
  std::string text;
  // An incomplete last element is dropped: five bytes of two-byte elements show two values.
  for (size_t at = 0; at + elementSize <= data.size; at += elementSize) {
    if (at) text += "; ";
    text += FormatValue(elementType, Bytes{data.data + at, elementSize});
  }
  return text;
}

std::string FormatRecord(const std::vector<std::pair<uint16_t, uint8_t>>& elements, Bytes data) {
  // Value and status of a float: the value, then the status.
  if (elements.size() == 2 && elements[0] == std::make_pair<uint16_t, uint8_t>(5, 1) &&
      elements[1] == std::make_pair<uint16_t, uint8_t>(8, 4) && data.size >= 5)
    return FormatValue(8, Bytes{data.data + 1, 4}) + Printf(", status=%02X", data.data[0]);
  std::string text;
  size_t at = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    const size_t size = elements[i].second;
    if (i) text += "; ";
    // Later offsets cannot be right once an element does not fit, so the text ends here and keeps
    // the values before it.
    if (at + size > data.size) return text + "???";
    text += FormatValue(elements[i].first, Bytes{data.data + at, size});
    at += size;
  }
  // Without a known structure the bytes are shown in hex, through the default case of FormatValue.
  return elements.empty() ? FormatValue(0, data) : text;
}

}  // namespace fff
