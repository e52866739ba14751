// Report frames as the browser reads them: live lists, identify answers,
// FMS read and GetOD answers with the parameter view's values, and a block
// directory built from a run of read answers, through the browser's own
// frame functions. Every field read must stay inside its frame, PDU and
// directory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "FFFrames.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

bool Inside(fff::Bytes inner, fff::Bytes outer) {
  return inner.data >= outer.data && inner.data + inner.size <= outer.data + outer.size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * fff::kFrameSize) return 0;
  fff::BlockDirectory directory;
  for (size_t at = 0; at < size; at += fff::kFrameSize) {
    uint8_t frame[fff::kFrameSize] = {};
    std::memcpy(frame, data + at, std::min(fff::kFrameSize, size - at));

    const std::vector<uint8_t> nodes = fff::LiveListNodes(frame);
    Check(nodes.size() <= 240);
    Check(std::set<uint8_t>(nodes.begin(), nodes.end()).size() == nodes.size());
    for (uint8_t n : nodes) Check(n >= 16);

    Check(fff::FieldText(frame + 4, 32).size() <= 32);
    Check(fff::FieldText(frame + 36, 32).size() <= 32);

    const fff::Bytes pdu = fff::PduOf(frame);
    Check(pdu.size <= fff::kMaxPdu && pdu.data + pdu.size <= frame + fff::kFrameSize);
    fff::Bytes item;
    if (fff::ReadData(pdu, &item, false)) Check(Inside(item, pdu));
    if (fff::ReadData(pdu, &item, true)) Check(Inside(item, pdu));
    uint16_t index = 0;
    uint8_t nameLength = 0;
    fff::OdHeader(pdu, &index, &nameLength);
    fff::BlockRecord record;
    if (fff::ReadData(pdu, &item, false) && fff::ParseBlockRecord(item, &record)) Check(record.tag.size() <= 32);

    fff::ObjectDescription description;
    if (fff::ParseObjectDescription(pdu, frame[0], &description)) {
      Check(description.name.size() <= frame[0]);
      fff::FormatValue(description.type, pdu);
      fff::FormatArray(description.type, description.size, pdu);
      fff::FormatRecord(description.elements, pdu);
    }

    directory.Append(pdu);
    Check(directory.size() <= fff::kMaxDirectoryWords);
    std::vector<fff::BlockEntry> entries;
    if (directory.Complete() && directory.Entries(&entries)) Check(entries.size() <= 2 * fff::kMaxDirectoryWords);
  }
  return 0;
}
