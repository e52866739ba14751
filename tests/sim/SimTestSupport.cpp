#include "SimTestSupport.h"

#include <algorithm>

#include "support/source_path.h"

namespace qxsim::test {

std::string SegmentPath(const std::string& name) {
  return (qxtest::SourcePath(__FILE__).parent_path() / ".." / ".." / "sim" / "segments" / name).lexically_normal().string();
}

Frame Command(uint8_t code) {
  Frame f{};
  f[0] = code;
  return f;
}

// The channel's defaults of the bus parameters.
Frame LinkParameters(uint8_t address, uint8_t firstUnpolled, uint8_t numUnpolled) {
  Frame f = Command(kSetLinkParameters);
  f[1] = address;
  PutU16(&f[3], 84);
  PutU16(&f[5], 700);
  PutU16(&f[7], 4096);
  PutU16(&f[13], 5000);
  PutU16(&f[15], 4095);
  PutU16(&f[17], 1500);
  PutU16(&f[19], 8);
  f[22] = 10;
  f[23] = firstUnpolled;
  f[26] = 16;
  f[27] = numUnpolled;
  return f;
}

void PutText(Frame& f, std::size_t at, std::string_view text, uint8_t pad) {
  std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(at), 32, pad);
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 32), f.begin() + static_cast<std::ptrdiff_t>(at));
}

Frame Identify(uint8_t node, uint8_t ref) {
  Frame f = Command(kSmIdentify);
  f[2] = node;
  f[3] = ref;
  return f;
}

Frame SetPdTag(uint8_t node, uint8_t ref, std::string_view tag, std::string_view id, uint8_t flag) {
  Frame f = Command(kSmSetPdTag);
  f[2] = node;
  f[3] = ref;
  PutText(f, 4, tag, ' ');
  PutText(f, 36, id, ' ');
  f[68] = flag;
  return f;
}

Frame SetAddress(uint8_t to, uint8_t node, uint8_t ref, std::string_view tag, std::string_view id,
                 uint8_t pad) {
  Frame f = Command(kSmSetAddress);
  f[1] = to;
  f[2] = node;
  f[3] = ref;
  PutText(f, 4, tag, pad);
  PutText(f, 36, id, pad);
  return f;
}

Frame ClearAddress(uint8_t node, uint8_t ref, std::string_view tag, std::string_view id, uint8_t pad) {
  Frame f = Command(kSmClearAddress);
  f[2] = node;
  f[3] = ref;
  PutText(f, 4, tag, pad);
  PutText(f, 36, id, pad);
  return f;
}

Frame EnableNode(uint8_t node, uint8_t ref) {
  Frame f = Command(kSmEnableNode);
  f[2] = node;
  f[3] = ref;
  f[4] = 0x0A;
  f[5] = 0x10;
  return f;
}

Frame Connect(uint8_t cr, uint8_t node, uint8_t selector, bool browser) {
  Frame f = Command(kFmsConnect);
  if (!browser) f[1] = cr;
  f[2] = cr;
  f[4] = node;
  f[5] = selector;
  f[8] = 0x12;
  f[9] = 0x25;
  return f;
}

Frame Release(uint8_t cr) {
  Frame f = Command(kFmsRelease);
  f[2] = cr;
  return f;
}

Frame Request(uint8_t cr, const Bytes& pdu) {
  Frame f = Command(kFmsRequest);
  f[2] = cr;
  f[3] = static_cast<uint8_t>(pdu.size());
  std::copy(pdu.begin(), pdu.end(), f.begin() + 4);
  return f;
}

Bytes ReadPdu(uint16_t index) {
  return {0xA1, 0x02, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
}

Bytes ReadSubPdu(uint16_t index, uint8_t sub) {
  return {0xA2, 0x02, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index), 0x31, sub};
}

Bytes GetOdPdu(uint16_t index, bool all) {
  return {0xC2, 0x01, static_cast<uint8_t>(all ? 0xFF : 0x00), 0x12, static_cast<uint8_t>(index >> 8),
          static_cast<uint8_t>(index)};
}

static void AppendWriteData(Bytes& pdu, const Bytes& data) {
  if (data.size() < 15) {
    pdu.push_back(static_cast<uint8_t>(0x40 | data.size()));
  } else {
    pdu.push_back(0x4F);
    pdu.push_back(static_cast<uint8_t>(data.size()));
  }
  pdu.insert(pdu.end(), data.begin(), data.end());
}

Bytes WritePdu(uint16_t index, const Bytes& data) {
  Bytes pdu = {0xB2, 0x02, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
  AppendWriteData(pdu, data);
  return pdu;
}

Bytes WriteSubPdu(uint16_t index, uint8_t sub, const Bytes& data) {
  Bytes pdu = {0xB3, 0x02, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index), 0x31, sub};
  AppendWriteData(pdu, data);
  return pdu;
}

Bytes PduOf(const Frame& report) { return Bytes(report.begin() + 4, report.begin() + 4 + report[3]); }

Bytes Hex(std::string_view hex) {
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits.push_back(c);
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  Bytes out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(digit(digits[i]) << 4 | digit(digits[i + 1])));
  return out;
}

std::string Text(const Bytes& bytes, std::size_t from, std::size_t count) {
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

uint16_t Word(const Bytes& bytes, std::size_t at) { return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]); }

void SimFixture::Load(std::string_view text) {
  SegmentParseResult parsed = ParseSegment(text);
  ASSERT_TRUE(parsed.ok()) << parsed.Message();
  std::string error;
  core = InterfaceCore::Create(parsed.segment, &error);
  ASSERT_TRUE(core) << error;
}

void SimFixture::Send(const Frame& command) { ASSERT_EQ(kDriverOk, core->Submit(command, now)); }

Frame SimFixture::Next() {
  Frame report{};
  EXPECT_EQ(kDriverOk, core->TakeReport(now, report)) << "no report pending";
  return report;
}

std::vector<Frame> SimFixture::Drain() {
  std::vector<Frame> reports;
  Frame report{};
  for (int i = 0; i < 512 && core->TakeReport(now, report) == kDriverOk; ++i) reports.push_back(report);
  return reports;
}

void SimFixture::GoOnline(uint8_t address) {
  Send(LinkParameters(address));
  auto reports = Drain();
  ASSERT_FALSE(reports.empty());
  ASSERT_EQ(0x84, reports.front()[0]);
  ASSERT_EQ(0, reports.front()[1]);
}

void SimFixture::Open(uint8_t cr, uint8_t node, uint8_t selector) {
  Frame reply = Exchange(Connect(cr, node, selector));
  ASSERT_EQ(0xA9, reply[0]);
  ASSERT_EQ(0, reply[1]) << "connect to node " << int(node) << " selector " << int(selector);
  ASSERT_EQ(cr, reply[2]);
}

Bytes SimFixture::ReadValue(uint8_t cr, uint16_t index) {
  Frame reply = Fms(cr, ReadPdu(index));
  EXPECT_EQ(0xAC, reply[0]);
  EXPECT_EQ(0, reply[1]) << "read " << index;
  Bytes pdu = PduOf(reply);
  if (pdu.empty()) return {};
  if (pdu[0] == 0x2F) {
    EXPECT_EQ(pdu[1], pdu.size() - 2);
    return Bytes(pdu.begin() + 2, pdu.end());
  }
  EXPECT_EQ(0x20, pdu[0] & 0xF0);
  EXPECT_EQ(pdu[0] & 0x0F, pdu.size() - 1);
  return Bytes(pdu.begin() + 1, pdu.end());
}

}  // namespace qxsim::test
