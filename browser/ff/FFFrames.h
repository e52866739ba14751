// The FF interface frames as the browser reads them: the layout is the
// shared one (qxFFFrame.h); here are the browser's richer readers. Every
// field of a report is read within the frame, and every length from the
// device within the PDU that carries it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qxFFFrame.h"

namespace fff {

using qxff::kFrameSize;
// Byte 3 of an FMS response: at most this much PDU follows from byte 4.
using qxff::kMaxPdu;
// Words the block directory may hold.
constexpr size_t kMaxDirectoryWords = 1500;

// The browser's names for the shared readers and writers.
inline uint16_t Word(const uint8_t* at) { return qxff::GetU16(at); }
inline uint32_t Dword(const uint8_t* at) { return qxff::GetU32(at); }
inline void PutWord(uint8_t* at, uint16_t value) { qxff::PutU16(at, value); }

// A 32-byte text field: filled with blanks, then at most 32 characters.
inline void PutText32(uint8_t* at, const std::string& text) { qxff::PutText(at, text, ' '); }
// A text field of `width` bytes: cut at its first NUL, never past the field.
inline std::string FieldText(const uint8_t* at, size_t width) { return qxff::GetText(at, width); }
// A 32-byte text of an identify answer as its 32 characters: a tag or id
// filled with NULs (never set) reads as blanks, so a device that answered is
// never taken for one not yet identified.
inline std::string AnsweredText32(const uint8_t* at) {
  std::string text = FieldText(at, qxff::kTextSize);
  text.resize(qxff::kTextSize, ' ');
  return text;
}
// At most `width` bytes of a UTF-8 text, cut before a character that would not fit whole.
inline std::string CutUtf8(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  while (width > 0 && (static_cast<unsigned char>(text[width]) & 0xC0) == 0x80) --width;
  return text.substr(0, width);
}
// Whether a text holds more than blanks.
inline bool HasText(const std::string& text) { return text.find_first_not_of(' ') != std::string::npos; }

// The node addresses a live list reports, in walk order (255 down to
// 16). The unpolled range is first..min(255, first + count - 1) and has no
// bits; every address is visited once.
std::vector<uint8_t> LiveListNodes(const uint8_t* frame);

// A span of bytes inside a frame.
struct Bytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The PDU of an FMS response, cut to what the frame holds.
Bytes PduOf(const uint8_t* frame);
// The data of a read answer: tag 0x20 + length (short form, unless
// `longOnly`) or 0x2F and a length byte; false when the PDU is not one or
// the length runs past it.
bool ReadData(Bytes pdu, Bytes* data, bool longOnly);
// A GetOD answer of the OD header: the directory index (PDU bytes 13-14) and
// the OD's name length (PDU byte 7).
bool OdHeader(Bytes pdu, uint16_t* directoryIndex, uint8_t* nameLength);

// One block of a block directory: its OD index and its parameter count.
struct BlockEntry {
  uint16_t index = 0;
  uint16_t count = 0;
};

// The block directory as its words come in, one read answer after another.
class BlockDirectory {
 public:
  // Appends the data of one read answer as big-endian words; false when the
  // answer is no data item or would overflow the directory.
  bool Append(Bytes pdu);
  // True once the header's number of entries is covered.
  bool Complete() const;
  // The entries of every list reference, in order; false when a position
  // or a count points outside the words collected.
  bool Entries(std::vector<BlockEntry>* entries) const;
  size_t size() const { return words_.size(); }

 private:
  bool CollectEntries(std::vector<BlockEntry>* entries) const;
  std::vector<uint16_t> words_;
};

// A block record (DS-64): tag, profile and profile revision.
struct BlockRecord {
  std::string tag;
  uint16_t profile = 0;
  uint16_t revision = 0;
};
bool ParseBlockRecord(Bytes data, BlockRecord* record);

// An object description from a GetOD answer: a simple variable (7), an
// array (8), a record (9) or a structure (6). Names and element lists are
// read within the description.
struct ObjectDescription {
  uint8_t code = 0;
  uint16_t type = 0;  // data type, array element type or record structure
  uint8_t size = 0;   // size, or element size of an array
  uint8_t count = 0;  // array elements
  std::string name;   // empty when the OD has none or it does not fit
  std::vector<std::pair<uint16_t, uint8_t>> elements;  // a structure's (type, size)
};
bool ParseObjectDescription(Bytes pdu, uint8_t nameLength, ObjectDescription* description);
// The fixed size of a standard data type; 0 for the strings and unknown types.
size_t TypeSize(uint16_t type);
// The standard data type's name; "???" for an index it does not know.
std::string TypeName(uint16_t type);
// A value as the parameter view shows it; "???" when it does not fit its type.
std::string FormatValue(uint16_t type, Bytes data);
std::string FormatArray(uint16_t elementType, uint8_t elementSize, Bytes data);
std::string FormatRecord(const std::vector<std::pair<uint16_t, uint8_t>>& elements, Bytes data);

}  // namespace fff
