// FMS associations (0x29/0xA9, 0x2A/0xAA) and requests (0x2C/0xAC) on the
// management VFD and the function-block VFD: read, write, get OD, errors.
#include "SimTestSupport.h"

namespace qxsim::test {
namespace {

constexpr uint8_t kFbap = 0x20;
constexpr uint16_t kSmDir = 256;

class FmsTest : public SimFixture {
 protected:
  void SetUp() override {
    Load();
    GoOnline(18);
  }
  // OD index of the first block (the resource block) of station 20.
  static constexpr uint16_t kRb = 300, kTb = 400, kAi = 500;
};

TEST_F(FmsTest, ConnectIsConfirmedWithTheCrNumber) {
  struct Case {
    const char* name;
    Frame command;
    uint8_t cr;
    uint8_t status;
  } cases[] = {
      {"channel: CR in bytes 1 and 2, management VFD", Connect(7, 20, kMib), 7, 0},
      {"browser: request id in byte 2", Connect(3, 20, kFbap, true), 3, 0},
      {"byte 2 rules over byte 1", [] { Frame f = Connect(7, 20, kMib); f[1] = 9; return f; }(), 7, 0},
      {"byte 1 alone names CR 0", [] { Frame f = Connect(0, 20, kMib); f[1] = 9; return f; }(), 0, 0},
      {"CR 0", Connect(0, 20, kMib), 0, 0},
      {"parameter other than 0x2512", [] { Frame f = Connect(7, 20, kMib); f[8] = 0x25; f[9] = 0x12; return f; }(), 7, 4},
      {"nobody at the node", Connect(7, 30, kMib), 7, kStatusNoResponse},
      {"no VCR with that selector", Connect(7, 20, 0x40), 7, kStatusNegative},
      {"the interface's own node", Connect(7, 18, kMib), 7, kStatusNegative},
      {"a station without FB VCR at the default", Connect(7, 248, kFbap), 7, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    Frame reply = Exchange(c.command);
    EXPECT_EQ(0xA9, reply[0]) << c.name;
    EXPECT_EQ(c.status, reply[1]) << c.name;
    EXPECT_EQ(c.cr, reply[2]) << c.name;
    for (std::size_t i = 3; i < reply.size(); ++i) ASSERT_EQ(0, reply[i]) << c.name;
    EXPECT_EQ(c.status == 0 ? 1u : 0u, core->OpenAssociations()) << c.name;
  }
}

TEST_F(FmsTest, CrNumberStaysTakenUntilReleased) {
  Open(5, 20, kMib);
  EXPECT_EQ(kStatusCrInUse, Exchange(Connect(5, 20, kFbap))[1]);
  Frame released = Exchange(Release(5));
  EXPECT_EQ(0xAA, released[0]);
  EXPECT_EQ(0, released[1]);
  EXPECT_EQ(5, released[2]);
  for (std::size_t i = 3; i < released.size(); ++i) ASSERT_EQ(0, released[i]);
  EXPECT_EQ(kStatusNoAssociation, Exchange(Release(5))[1]);
  Open(5, 20, kFbap);
}

TEST_F(FmsTest, RequestNeedsAnAssociationAndALiveStation) {
  Frame reply = Fms(9, ReadPdu(kSmDir));
  EXPECT_EQ(0xAC, reply[0]);
  EXPECT_EQ(kStatusNoAssociation, reply[1]);
  EXPECT_EQ(9, reply[2]);
  EXPECT_EQ(0, reply[3]);
  Open(9, 20, kMib);
  core->SetStationPresent("DEV-PT-101", false, now);
  Drain();
  EXPECT_EQ(kStatusNoResponse, Fms(9, ReadPdu(kSmDir))[1]);
}

TEST_F(FmsTest, MalformedRequestsAreRefusedWithStatus4) {
  Open(1, 20, kFbap);
  const Bytes cases[] = {
      {0xA1, 0x02, 0x01},                                  // too short
      {0xA1, 0x02, 0x01, 0x2C, 0x00},                      // read with a trailing byte
      {0xA1, 0x03, 0x01, 0x2C},                            // second byte not 0x02
      {0xA2, 0x02, 0x01, 0x2C, 0x30, 0x01},                // subindex tag not 0x31
      {0xC2, 0x01, 0x07, 0x12, 0x00, 0x00},                // GetOD flag neither 0 nor 0xFF
      {0xC2, 0x01, 0x00, 0x13, 0x00, 0x00},                // GetOD index tag not 0x12
      {0xB2, 0x02, 0x01, 0x2E, 0x43, 0x01, 0x02},          // write shorter than its header says
      {0xB2, 0x02, 0x01, 0x2E, 0x4F, 0x05, 0x02},          // long form with too few bytes
      {0xB2, 0x02, 0x01, 0x2E, 0x21, 0x05},                // data header not 0x4x
  };
  for (const auto& pdu : cases) {
    Frame reply = Fms(1, pdu);
    EXPECT_EQ(kStatusInvalidParameters, reply[1]) << testing::PrintToString(pdu);
    EXPECT_EQ(0, reply[3]);
  }
  Frame empty = Exchange([] { Frame f = Request(1, {0xA1}); f[3] = 0; return f; }());
  EXPECT_EQ(kStatusInvalidParameters, empty[1]);
  Frame overlong = Exchange([] { Frame f = Request(1, {0xA1}); f[3] = 253; return f; }());
  EXPECT_EQ(kStatusInvalidParameters, overlong[1]);
}

TEST_F(FmsTest, ReadAnswersWithTheTaggedValue) {
  struct Case {
    uint8_t selector;
    Bytes pdu;
    Bytes expected;  // the whole response PDU
  } cases[] = {
      {kFbap, ReadPdu(kRb + 10), Hex("24 0000ABCD")},                // MANUFAC_ID, short form
      {kFbap, ReadPdu(kRb + 11), Hex("22 0001")},                    // DEV_TYPE
      {kFbap, ReadPdu(kRb + 12), Hex("21 02")},                      // DEV_REV
      {kFbap, ReadPdu(kRb + 13), Hex("21 03")},                      // DD_REV
      {kFbap, ReadPdu(kAi + 5), Hex("24 08089808")},                 // MODE_BLK of the AI
      {kFbap, ReadPdu(kAi + 7), Hex("25 80 3FC00000")},              // PV: good, 1.5
      {kFbap, ReadSubPdu(kAi + 7, 2), Hex("24 3FC00000")},           // PV value alone
      {kFbap, ReadSubPdu(kAi + 10, 3), Hex("22 046D")},              // XD_SCALE units
      {kFbap, ReadSubPdu(kAi + 7, 0), Hex("25 80 3FC00000")},        // subindex 0: all of it
      {kMib, ReadPdu(300), Hex("21 00")},                            // VCR_LIST_CTRL
      {kMib, ReadPdu(272), Hex("21 FF")},                            // OPERATIONAL_POWERUP
      {kMib, ReadPdu(400), Hex("21 14")},                            // THIS_NODE
      {kMib, ReadSubPdu(273, 1), Hex("24 00000001")},                // MIB VFD reference
  };
  Open(1, 20, kMib);
  Open(2, 20, kFbap);
  for (const auto& c : cases) {
    Frame reply = Fms(c.selector == kMib ? 1 : 2, c.pdu);
    EXPECT_EQ(0, reply[1]) << testing::PrintToString(c.pdu);
    EXPECT_EQ(c.expected, PduOf(reply)) << testing::PrintToString(c.pdu);
    for (std::size_t i = 4 + reply[3]; i < reply.size(); ++i) ASSERT_EQ(0, reply[i]);
  }
  Bytes tag = PduOf(Fms(2, ReadPdu(kRb)));  // block record: long form
  ASSERT_EQ(64u, tag.size());
  EXPECT_EQ(0x2F, tag[0]);
  EXPECT_EQ(62, tag[1]);
  EXPECT_EQ("PT-101 RB" + std::string(23, ' '), Text(tag, 2, 32));
}

TEST_F(FmsTest, UnknownObjectsAndRefusedWritesGiveAnErrorPdu) {
  struct Case {
    Bytes pdu;
    Bytes errorPdu;  // service, 0xFF, class, code, additional code
  } cases[] = {
      {ReadPdu(9999), Hex("A1 FF 05 07 0000")},                         // no such object
      {ReadPdu(64), Hex("A1 FF 05 07 0000")},                           // a structure has no value
      {ReadSubPdu(kAi + 7, 3), Hex("A2 FF 05 0A 0000")},                // PV has two elements
      {ReadSubPdu(kAi + 1, 1), Hex("A2 FF 05 0A 0000")},                // ST_REV is simple
      {WritePdu(kRb + 10, Hex("00000001")), Hex("B2 FF 05 03 0000")},   // MANUFAC_ID is read-only
      {WritePdu(kAi + 2, Hex("01")), Hex("B2 FF 05 08 0000")},          // TAG_DESC takes 32 bytes
      {WritePdu(kAi + 5, Hex("04000004")), Hex("B2 FF 05 0B 0000")},    // Cas is not permitted
      {WritePdu(kAi + 8, Hex("80 00000000")), Hex("B2 FF 05 03 0000")}, // OUT in Auto
      {WritePdu(kAi, Hex("00")), Hex("B2 FF 05 03 0000")},              // the block record
      {WritePdu(7777, Hex("00")), Hex("B2 FF 05 07 0000")},
      {GetOdPdu(7777, true), Hex("C2 FF 05 07 0000")},
      {Hex("D5 02 00 01"), Hex("D5 FF 04 03 0000")},                    // a service we do not serve
  };
  Open(1, 20, kFbap);
  for (const auto& c : cases) {
    Frame reply = Fms(1, c.pdu);
    EXPECT_EQ(kStatusNegative, reply[1]) << testing::PrintToString(c.pdu);
    EXPECT_EQ(c.errorPdu, PduOf(reply)) << testing::PrintToString(c.pdu);
  }
}

TEST_F(FmsTest, WriteChangesWhatTheNextReadGives) {
  struct Case {
    const char* name;
    uint8_t selector;
    Bytes write;
    uint16_t readIndex;
    Bytes value;
  } cases[] = {
      {"TAG_DESC", kFbap, WritePdu(kTb + 2, Bytes(32, 'x')), kTb + 2, Bytes(32, 'x')},
      {"CHANNEL", kFbap, WritePdu(kAi + 15, Hex("0003")), kAi + 15, Hex("0003")},
      {"MODE_BLK target Man sets actual", kFbap, WriteSubPdu(kAi + 5, 1, Hex("10")), kAi + 5, Hex("10109808")},
      {"block tag by subindex 1", kFbap, WriteSubPdu(kAi, 1, Bytes(32, 'T')), kAi, {}},
      {"AP_CLOCK_SYNC_INTERVAL", kMib, WritePdu(264, Hex("1E")), 264, Hex("1E")},
  };
  for (const auto& c : cases) {
    SetUp();
    Open(1, 20, c.selector);
    Frame reply = Fms(1, c.write);
    EXPECT_EQ(0, reply[1]) << c.name;
    EXPECT_EQ((Bytes{c.write[0], 0x82}), PduOf(reply)) << c.name;
    Bytes value = ReadValue(1, c.readIndex);
    if (c.value.empty())
      EXPECT_EQ(Bytes(32, 'T'), Bytes(value.begin(), value.begin() + 32)) << c.name;
    else
      EXPECT_EQ(c.value, value) << c.name;
  }
}

TEST_F(FmsTest, StaticWritesRaiseTheBlockStRev) {
  Open(1, 20, kFbap);
  const uint16_t before = Word(ReadValue(1, kAi + 1), 0);
  ASSERT_EQ(0, Fms(1, WritePdu(kAi + 17, Hex("3F000000")))[1]);  // LOW_CUT: static
  EXPECT_EQ(before + 1, Word(ReadValue(1, kAi + 1), 0));
  ASSERT_EQ(0, Fms(1, WritePdu(kAi + 5, Hex("10109808")))[1]);   // MODE_BLK: not static
  EXPECT_EQ(before + 1, Word(ReadValue(1, kAi + 1), 0));
  ASSERT_EQ(0, Fms(1, WritePdu(kAi + 8, Hex("80 41200000")))[1]); // OUT in Man
  EXPECT_EQ(Hex("80 41200000"), ReadValue(1, kAi + 8));
}

// OD header: index 0, ROM/RAM flag, name length (PDU byte 7), access
// protection, version, ST-OD length, then the S-OD's first index at PDU bytes 13-14.
TEST_F(FmsTest, GetOdOfTheOdHeaderGivesTheDirectoryIndex) {
  for (uint8_t selector : {kMib, kFbap}) {
    SetUp();
    Open(1, 20, selector);
    Bytes pdu = PduOf(Fms(1, GetOdPdu(0, false)));
    ASSERT_GE(pdu.size(), 17u);
    EXPECT_EQ(Hex("C2 81 0F"), Bytes(pdu.begin(), pdu.begin() + 3));
    EXPECT_GT(pdu[3], 10);
    EXPECT_EQ(pdu[3], pdu.size() - 4);
    EXPECT_EQ(0, Word(pdu, 4));
    EXPECT_EQ(32, pdu[7]);
    EXPECT_EQ(256, Word(pdu, 13));
  }
}

TEST_F(FmsTest, GetOdDescribesObjectsByTheirCode) {
  Open(1, 20, kFbap);
  struct Case {
    uint16_t index;
    bool all;
    Bytes head;          // the description's first bytes (after C2 81 and the length)
    std::string name;    // where the code puts it; empty: no name
    std::size_t nameAt;
  } cases[] = {
      {kAi + 1, true, Hex("01F5 07 0006 02 00 00 8000 00000000"), "ST_REV", 14},   // simple
      {kAi + 2, false, Hex("01F6 07 000A 20 00 00 C000 00000000"), "", 0},
      {kTb + 9, true, Hex("0199 08 0006 02 01 00 00 8000 00000000"), "TRANSDUCER_DIRECTORY", 15},
      {kAi + 7, true, Hex("01FB 09 0041 00 00 8000"), "PV", 9},                    // record
      {65, false, Hex("0041 06 02 0005 01 0008 04"), "", 0},                         // structure
      {8, true, Hex("0008 05 20"), "Floating Point", 4},                             // data type
  };
  for (const auto& c : cases) {
    Bytes pdu = PduOf(Fms(1, GetOdPdu(c.index, c.all)));
    ASSERT_GE(pdu.size(), 3u) << c.index;
    EXPECT_EQ(0xC2, pdu[0]);
    EXPECT_EQ(0x81, pdu[1]);
    const std::size_t start = pdu[2] == 0x0F ? 4 : 3;
    const std::size_t length = pdu[2] == 0x0F ? pdu[3] : pdu[2];
    ASSERT_EQ(start + length, pdu.size()) << c.index;
    Bytes description(pdu.begin() + start, pdu.end());
    EXPECT_EQ(c.head, Bytes(description.begin(), description.begin() + c.head.size())) << c.index;
    if (c.name.empty()) {
      EXPECT_EQ(c.head.size(), description.size()) << c.index;
    } else {
      ASSERT_EQ(c.nameAt + 32, description.size()) << c.index;
      EXPECT_EQ(c.name + std::string(32 - c.name.size(), ' '), Text(description, c.nameAt, 32));
    }
  }
}

// Every parameter of every block and every MIB object: the size its
// description gives is the size a read returns, as the parameter view relies on.
TEST_F(FmsTest, DescriptionsAgreeWithTheValuesRead) {
  for (uint8_t selector : {kMib, kFbap}) {
    SetUp();
    Open(1, 20, selector);
    int checked = 0;
    for (uint16_t index = 256; index < 600; ++index) {
      Frame od = Fms(1, GetOdPdu(index, false));
      if (od[1] != 0) continue;
      Bytes d = PduOf(od);
      d.erase(d.begin(), d.begin() + (d[2] == 0x0F ? 4 : 3));
      std::size_t size = 0;
      if (d[2] == 7) size = d[5];
      else if (d[2] == 8) size = std::size_t{d[5]} * d[6];
      else if (d[2] == 9) {
        Bytes s = PduOf(Fms(1, GetOdPdu(Word(d, 3), false)));
        s.erase(s.begin(), s.begin() + (s[2] == 0x0F ? 4 : 3));
        for (std::size_t k = 0; k < s[3]; ++k) size += s[4 + 3 * k + 2];
      } else continue;
      EXPECT_EQ(size, ReadValue(1, index).size()) << int(selector) << " index " << index;
      ++checked;
    }
    EXPECT_GT(checked, selector == kMib ? 40 : 100);
  }
}

}  // namespace
}  // namespace qxsim::test
