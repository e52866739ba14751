// The command frames the channel writes, byte for byte, and the limits of
// their PDUs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FFH1Frames.h"

namespace {

using Bytes = std::vector<BYTE>;

// The frame's first n bytes; every byte after them must be 0.
Bytes Head(const BYTE* pFrame, size_t n) {
  // EXPECT rather than ASSERT, so one run reports each stray byte with its position instead of
  // stopping at the first.
  for (size_t i = n; i < qxff::kFrameSize; ++i) EXPECT_EQ(0, pFrame[i]) << "byte " << i;
  return Bytes(pFrame, pFrame + n);
}

struct SFrameCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can capture nothing; each one declares
  // its own PDU buffer and passes its values as literals.
  void (*build)(BYTE*);
  // May stop after the last byte of interest, because Head checks that the remainder of the frame
  // is 0.
  Bytes expected;
};

const SFrameCase kFrames[] = {
    {"connect", [](BYTE* f) { BuildFasConnect(f, 7, 0xF8, 20, qxff::kConnectParameter); },
     {0x29, 7, 7, 0, 20, 0xF8, 0, 0, 0x12, 0x25}},
    {"release", [](BYTE* f) { BuildFasRelease(f, 9); }, {0x2A, 0, 9}},
    {"identify", [](BYTE* f) { BuildSmIdentify(f, 35, 2); }, {0x14, 0, 35, 2}},
    {"enable node", [](BYTE* f) { BuildSmEnableNode(f, 248, 254); }, {0x16, 0, 248, 254, 0x0A, 0x10}},
    {"read", [](BYTE* f) {
       BYTE pdu[qxff::kMaxPdu];
       // The inner call fills pdu and returns its length before BuildFmsRequest runs, so the
       // length in byte 3 and the PDU copied from byte 4 on belong together.
       BuildFmsRequest(f, 3, pdu, BuildReadPdu(pdu, 0x1234));
     },
     {0x2C, 0, 3, 4, 0xA1, 0x02, 0x12, 0x34}},
    {"read with subindex", [](BYTE* f) {
       BYTE pdu[qxff::kMaxPdu];
       // Index 300 is 0x012C, sent high byte first as 0x01, 0x2C. The subindex adds two octets,
       // 0x31 and 7, so the PDU grows from 4 to 6.
       BuildFmsRequest(f, 3, pdu, BuildReadSubindexPdu(pdu, 300, 7));
     },
     {0x2C, 0, 3, 6, 0xA2, 0x02, 0x01, 0x2C, 0x31, 7}},
    {"get OD, all attributes", [](BYTE* f) {
       BYTE pdu[qxff::kMaxPdu];
       BuildFmsRequest(f, 0, pdu, BuildGetOdPdu(pdu, 0, true));
     },
     {0x2C, 0, 0, 6, 0xC2, 0x01, 0xFF, 0x12, 0, 0}},
    {"get OD", [](BYTE* f) {
       BYTE pdu[qxff::kMaxPdu];
       BuildFmsRequest(f, 254, pdu, BuildGetOdPdu(pdu, 256, false));
     },
     {0x2C, 0, 254, 6, 0xC2, 0x01, 0x00, 0x12, 0x01, 0x00}},
    {"write of 2 bytes", [](BYTE* f) {
       BYTE pdu[qxff::kMaxPdu];
       const BYTE data[2] = {0xAB, 0xCD};
       // Length 7 is 4 octets up to the index, the data header 0x42 (0x40 | 2) and 2 data octets.
       // With false the subindex argument leaves no trace in the PDU.
       BuildFmsRequest(f, 1, pdu, BuildWritePdu(pdu, 0x0102, false, 0, data, 2));
     },
     {0x2C, 0, 1, 7, 0xB2, 0x02, 0x01, 0x02, 0x42, 0xAB, 0xCD}},
    {"write with subindex of 1 byte", [](BYTE* f) {
       BYTE pdu[qxff::kMaxPdu];
       const BYTE data[1] = {0x5A};
       BuildFmsRequest(f, 1, pdu, BuildWritePdu(pdu, 0x0102, true, 4, data, 1));
     },
     {0x2C, 0, 1, 8, 0xB3, 0x02, 0x01, 0x02, 0x31, 4, 0x41, 0x5A}},
};

TEST(Frames, EveryCommandByteForByte) {
  for (const SFrameCase& c : kFrames) {
    SCOPED_TRACE(c.name);
    BYTE frame[qxff::kFrameSize];
    std::memset(frame, 0xEE, sizeof frame);  // the builder clears it
    c.build(frame);
    EXPECT_EQ(c.expected, Head(frame, c.expected.size()));
  }
}

TEST(Frames, SmAddressCommandsCarryNulPaddedTexts) {
  BYTE frame[qxff::kFrameSize];
  ASSERT_TRUE(BuildSmAddressCommand(frame, qxff::kSmSetAddress, 30, 248, 5, "PT-105", "00ABCD0001-PT-0000000105"));
  EXPECT_EQ((Bytes{0x12, 30, 248, 5}), Bytes(frame, frame + 4));
  EXPECT_EQ(std::string("PT-105") + std::string(26, '\0'), std::string(reinterpret_cast<char*>(frame + 4), 32));
  EXPECT_EQ(std::string("00ABCD0001-PT-0000000105") + std::string(8, '\0'),
            std::string(reinterpret_cast<char*>(frame + 36), 32));
  // Two 32-byte texts after 4 header bytes end at 68. The frame was never initialised here, so
  // these zeros can only come from the builder.
  EXPECT_EQ(Bytes(qxff::kFrameSize - 68, 0), Bytes(frame + 68, frame + qxff::kFrameSize));
  // 32 bytes fit; 33 are refused.
  EXPECT_TRUE(BuildSmAddressCommand(frame, qxff::kSmClearAddress, 0, 20, 5, std::string(32, 'T'), "id"));
  // Each refusal has just one text too long, so both length checks are proven separately.
  EXPECT_FALSE(BuildSmAddressCommand(frame, qxff::kSmClearAddress, 0, 20, 5, std::string(33, 'T'), "id"));
  EXPECT_FALSE(BuildSmAddressCommand(frame, qxff::kSmClearAddress, 0, 20, 5, "tag", std::string(33, 'I')));
}

// The data header: one byte (0x40 | length) below 15 octets, two from 15.
TEST(Frames, WritePduHeadersAndLimits) {
  struct {
    bool bSubindex;
    size_t nData;
    // Octets before the data header (4, or 6 with a subindex) plus header plus data: 14 octets
    // give 4 + 1 + 14 = 19, 15 give 4 + 2 + 15 = 21. 246 reach 252, the longest accepted; 247
    // would need 253.
    size_t nPdu;  // 0: refused
    Bytes dataHead;
  } cases[] = {
      {false, 0, 5, {0x40}},      {false, 14, 19, {0x4E}},  {false, 15, 21, {0x4F, 15}},
      {false, 246, 252, {0x4F, 246}}, {false, 247, 0, {}}, {true, 14, 21, {0x4E}},
      {true, 15, 23, {0x4F, 15}}, {true, 244, 252, {0x4F, 244}}, {true, 245, 0, {}},
  };
  BYTE data[255];
  // Differing values make a copy that starts at the wrong offset visible to the memcmp below.
  for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<BYTE>(i);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nData) + (c.bSubindex ? " with subindex" : ""));
    BYTE pdu[qxff::kMaxPdu];
    const size_t n = BuildWritePdu(pdu, 0x4000, c.bSubindex, 1, data, c.nData);
    ASSERT_EQ(c.nPdu, n);
    // A refused write has produced no PDU, so there is nothing to compare or frame.
    if (!n) continue;
    const size_t nHead = c.bSubindex ? 6 : 4;
    EXPECT_EQ(c.dataHead, Bytes(pdu + nHead, pdu + nHead + c.dataHead.size()));
    EXPECT_EQ(0, std::memcmp(pdu + nHead + c.dataHead.size(), data, c.nData));
    BYTE frame[qxff::kFrameSize];
    ASSERT_TRUE(BuildFmsRequest(frame, 2, pdu, n));
    EXPECT_EQ(n, frame[3]);
  }
  // One byte larger than the limit, so the oversized length below still describes memory that
  // exists.
  BYTE frame[qxff::kFrameSize], pdu[qxff::kMaxPdu + 1] = {};
  // BuildWritePdu returns 0 when it refuses, so passing its result straight on fails here too
  // instead of framing an empty request.
  EXPECT_FALSE(BuildFmsRequest(frame, 2, pdu, 0));
  EXPECT_FALSE(BuildFmsRequest(frame, 2, pdu, qxff::kMaxPdu + 1));
}

TEST(Frames, TextFieldsStopAtNulAndLoseTrailingBlanks) {
  struct {
    // Must be exactly 32 bytes, since the memcpy below takes that many whatever the string's size.
    std::string field;
    std::string text;
  } cases[] = {
      {"PT-101" + std::string(26, ' '), "PT-101"},
      {"PT-101" + std::string(26, '\0'), "PT-101"},
      {"A B" + std::string(1, '\0') + "hidden" + std::string(22, ' '), "A B"},
      {std::string(32, 'X'), std::string(32, 'X')},
      {std::string(32, ' '), ""},
  };
  for (const auto& c : cases) {
    BYTE field[40];
    // The field of 32 X has no terminator, so a reader running too far would return Z characters
    // as well.
    std::memset(field, 'Z', sizeof field);  // nothing past 32 bytes is read
    std::memcpy(field, c.field.data(), 32);
    EXPECT_EQ(c.text, ReadFrameText(field));
  }
}

}  // namespace
