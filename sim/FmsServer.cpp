#include "FmsServer.h"

#include <optional>

#include "sim/Frame.h"

namespace qxsim {
namespace {

constexpr uint8_t kRead = qxff::kPduRead, kReadSub = qxff::kPduReadSubindex, kWrite = qxff::kPduWrite,
                  kWriteSub = qxff::kPduWriteSubindex, kGetOd = qxff::kPduGetOd;
constexpr uint8_t kSubindexTag = qxff::kPduSubindexTag, kIndexTag = qxff::kPduGetOdIndexTag, kErrorMarker = 0xFF;
constexpr std::size_t kLongForm = qxff::kPduWriteDataLong & 0x0F;

FmsReply Malformed() { return {kStatusInvalidParameters, {}}; }

FmsReply Refused(uint8_t service, const FmsError& error) {
  return {kStatusNegative,
          {service, kErrorMarker, error.errorClass, error.errorCode,
           static_cast<uint8_t>(error.additionalCode >> 8), static_cast<uint8_t>(error.additionalCode)}};
}

// The data of a write after its header (0x40 + length, or 0x4F and a length
// byte); it must end the PDU exactly.
std::optional<std::span<const uint8_t>> WriteData(std::span<const uint8_t> rest) {
  if (rest.empty() || (rest[0] & 0xF0) != qxff::kPduWriteData) return std::nullopt;
  std::size_t length = rest[0] & 0x0F, offset = 1;
  if (length == kLongForm) {
    if (rest.size() < 2) return std::nullopt;
    length = rest[1];
    offset = 2;
  }
  if (rest.size() != offset + length) return std::nullopt;
  return rest.subspan(offset);
}

FmsReply Read(Vfd& vfd, uint8_t service, uint16_t index, std::optional<uint8_t> subindex) {
  ValueResult r = vfd.Read(index, subindex);
  if (r.error) return Refused(service, *r.error);
  return {kStatusOk, TaggedValue(r.bytes)};
}

FmsReply Write(Vfd& vfd, uint8_t service, uint16_t index, std::optional<uint8_t> subindex,
               std::span<const uint8_t> rest) {
  auto data = WriteData(rest);
  if (!data) return Malformed();
  if (auto error = vfd.Write(index, subindex, *data)) return Refused(service, *error);
  return {kStatusOk, {service, 0x82}};
}

FmsReply GetOd(Vfd& vfd, uint16_t index, uint8_t flag) {
  if (flag != 0x00 && flag != qxff::kPduAllAttributes) return Malformed();
  ValueResult r = vfd.Describe(index, flag == qxff::kPduAllAttributes);
  if (r.error) return Refused(kGetOd, *r.error);
  std::vector<uint8_t> pdu = {kGetOd, qxff::kPduGetOdAnswer};
  if (r.bytes.size() < kLongForm) {
    pdu.push_back(static_cast<uint8_t>(r.bytes.size()));
  } else {
    pdu.push_back(kLongForm);
    pdu.push_back(static_cast<uint8_t>(r.bytes.size()));
  }
  pdu.insert(pdu.end(), r.bytes.begin(), r.bytes.end());
  return {kStatusOk, std::move(pdu)};
}

}  // namespace

std::vector<uint8_t> TaggedValue(const std::vector<uint8_t>& value) {
  std::vector<uint8_t> out;
  if (value.size() < kLongForm) {
    out.push_back(static_cast<uint8_t>(qxff::kPduReadData | value.size()));
  } else {
    out.push_back(qxff::kPduReadDataLong);
    out.push_back(static_cast<uint8_t>(value.size()));
  }
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

FmsReply ServeFmsRequest(Vfd& vfd, std::span<const uint8_t> pdu) {
  if (pdu.size() < 4) return Malformed();
  const uint8_t service = pdu[0];
  const uint16_t index = GetU16(&pdu[2]);
  switch (service) {
    case kRead:
      if (pdu[1] != qxff::kPduIndexTag || pdu.size() != 4) return Malformed();
      return Read(vfd, service, index, std::nullopt);
    case kReadSub:
      if (pdu[1] != qxff::kPduIndexTag || pdu.size() != 6 || pdu[4] != kSubindexTag) return Malformed();
      return Read(vfd, service, index, pdu[5]);
    case kWrite:
      if (pdu[1] != qxff::kPduIndexTag) return Malformed();
      return Write(vfd, service, index, std::nullopt, pdu.subspan(4));
    case kWriteSub:
      if (pdu[1] != qxff::kPduIndexTag || pdu.size() < 6 || pdu[4] != kSubindexTag) return Malformed();
      return Write(vfd, service, index, pdu[5], pdu.subspan(6));
    case kGetOd:
      if (pdu[1] != qxff::kPduGetOdTag || pdu.size() != 6 || pdu[3] != kIndexTag) return Malformed();
      return GetOd(vfd, GetU16(&pdu[4]), pdu[2]);
    default:
      return Refused(service, kServiceUnsupported);
  }
}

}  // namespace qxsim
