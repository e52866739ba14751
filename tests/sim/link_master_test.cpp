// The link-master objects of the management VFD (410-413) through the
// in-process face: what a link master and a basic station give, a write of
// DLME_LINK_MASTER_INFO_RECORD read back, and the writes a station refuses.
#include "SimTestSupport.h"
#include "sim/DirectFace.h"

namespace qxsim::test {
namespace {

constexpr uint8_t kBasic = 20, kMaster = 21;
constexpr uint16_t kNmDir = 257, kCapabilities = 410, kInfo = 411, kPrimary = 412, kBootClass = 413;

constexpr std::string_view kSegment = R"(
station address=20 tag="PT-101" id="DEV-PT-101"
station address=21 tag="FT-102" id="DEV-FT-102" link-master=yes
)";

// MaxSchedulingOverhead, DefMinTokenDelegTime, DefTokenHoldTime,
// TargetTokenRotTime, LinkMaintTokHoldTime, TimeDistributionPeriod,
// MaximumInactivityToClaimLasDelay, LasDatabaseStatusSpduDistributionPeriod.
const Bytes kDefaultInfo = Hex("00 0054 02BC 1000 012C 00001388 0FFF 05DC");
const Bytes kOtherInfo = Hex("05 0064 0320 2000 0190 00002710 0800 0BB8");

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class LinkMasterTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    face = DirectFace::FromText(kSegment, &error, [] { return SimTime(0); });
    ASSERT_TRUE(face) << error;
    ASSERT_EQ(0x84, Exchange(LinkParameters(18))[0]);
    Frame report{};
    for (int i = 0; i < 16 && face->ReadReport(report.data()) == kDriverOk; ++i) {
    }
    // The browser's dialogs connect with their request id in byte 2; it names the station here.
    for (uint8_t node : {kBasic, kMaster}) ASSERT_EQ(0, Exchange(Connect(node, node, kMib, true))[1]);
  }

  Frame Exchange(const Frame& command) {
    Frame report{};
    EXPECT_EQ(kDriverOk, face->WriteCommand(command.data()));
    EXPECT_EQ(kDriverOk, face->ReadReport(report.data())) << "no report for 0x" << std::hex << int(command[0]);
    return report;
  }
  Frame Fms(uint8_t node, const Bytes& pdu) {
    Frame reply = Exchange(Request(node, pdu));
    EXPECT_EQ(0xAC, reply[0]);
    EXPECT_EQ(node, reply[2]);
    return reply;
  }
  // The data of a successful read, after its 0x2x tag.
  Bytes Value(uint8_t node, uint16_t index) {
    Frame reply = Fms(node, ReadPdu(index));
    EXPECT_EQ(kStatusOk, reply[1]) << "read " << index << " at " << int(node);
    Bytes pdu = PduOf(reply);
    if (pdu.empty() || reply[1] != kStatusOk) return {};
    return Bytes(pdu.begin() + (pdu[0] == 0x2F ? 2 : 1), pdu.end());
  }

  std::unique_ptr<DirectFace> face;
};

TEST_F(LinkMasterTest, NmDirectoryNamesTheFourLinkMasterObjects) {
  for (uint8_t node : {kBasic, kMaster}) {
    Bytes nm = Value(node, kNmDir);
    ASSERT_EQ(44u, nm.size());
    EXPECT_EQ(kCapabilities, Word(nm, 24)) << int(node);
    EXPECT_EQ(4, Word(nm, 26)) << int(node);
  }
}

// A basic station keeps the objects, says it is no link master and boots as basic.
TEST_F(LinkMasterTest, ReadsGiveWhatTheStationKindHas) {
  struct Case {
    const char* name;
    uint8_t node;
    Bytes pdu;
    uint8_t status;
    Bytes answer;  // the whole response PDU
  } cases[] = {
      {"capabilities, link master", kMaster, ReadPdu(kCapabilities), kStatusOk, Hex("21 04")},
      {"capabilities, basic", kBasic, ReadPdu(kCapabilities), kStatusOk, Hex("21 00")},
      {"info record, link master", kMaster, ReadPdu(kInfo), kStatusOk, Join(Hex("2F 11"), kDefaultInfo)},
      {"info record, basic", kBasic, ReadPdu(kInfo), kStatusOk, Join(Hex("2F 11"), kDefaultInfo)},
      {"primary flag, link master", kMaster, ReadPdu(kPrimary), kStatusOk, Hex("21 00")},
      {"primary flag, basic", kBasic, ReadPdu(kPrimary), kStatusOk, Hex("21 00")},
      {"boot class, link master", kMaster, ReadPdu(kBootClass), kStatusOk, Hex("21 02")},
      {"boot class, basic", kBasic, ReadPdu(kBootClass), kStatusOk, Hex("21 01")},
      {"MaxSchedulingOverhead", kMaster, ReadSubPdu(kInfo, 1), kStatusOk, Hex("21 00")},
      {"DefTokenHoldTime", kMaster, ReadSubPdu(kInfo, 3), kStatusOk, Hex("22 02BC")},
      {"TimeDistributionPeriod", kMaster, ReadSubPdu(kInfo, 6), kStatusOk, Hex("24 00001388")},
      {"LasDatabaseStatusSpduDistributionPeriod", kMaster, ReadSubPdu(kInfo, 8), kStatusOk, Hex("22 05DC")},
      {"subindex past the record", kMaster, ReadSubPdu(kInfo, 9), kStatusNegative, Hex("A2 FF 05 0A 0000")},
      {"subindex of a simple variable", kBasic, ReadSubPdu(kBootClass, 1), kStatusNegative, Hex("A2 FF 05 0A 0000")},
      {"after the last object", kMaster, ReadPdu(kBootClass + 1), kStatusNegative, Hex("A1 FF 05 07 0000")},
  };
  for (const auto& c : cases) {
    Frame reply = Fms(c.node, c.pdu);
    EXPECT_EQ(c.status, reply[1]) << c.name;
    EXPECT_EQ(c.answer, PduOf(reply)) << c.name;
    for (std::size_t i = 4 + reply[3]; i < reply.size(); ++i) ASSERT_EQ(0, reply[i]) << c.name;
  }
}

// The access rights a host sees in the descriptions are the ones a write meets.
TEST_F(LinkMasterTest, DescriptionsGiveWriteAccessOnlyOnALinkMaster) {
  struct Case {
    uint8_t node;
    uint16_t index;
    Bytes description;  // after C2 81 and the length, without names
  } cases[] = {
      {kMaster, kCapabilities, Hex("019A 07 000E 01 00 00 8000 00000000")},
      {kMaster, kInfo, Hex("019B 09 0045 00 00 C000")},
      {kBasic, kInfo, Hex("019B 09 0045 00 00 8000")},
      {kMaster, kPrimary, Hex("019C 07 0001 01 00 00 C000 00000000")},
      {kBasic, kPrimary, Hex("019C 07 0001 01 00 00 8000 00000000")},
      {kMaster, kBootClass, Hex("019D 07 0005 01 00 00 8000 00000000")},
      // The info record's structure: eight elements, 17 bytes.
      {kBasic, 0x45, Hex("0045 06 08 0005 01 0006 02 0006 02 0006 02 0006 02 0007 04 0006 02 0006 02")},
  };
  for (const auto& c : cases) {
    Frame reply = Fms(c.node, GetOdPdu(c.index, false));
    ASSERT_EQ(kStatusOk, reply[1]) << c.index;
    Bytes pdu = PduOf(reply);
    const std::size_t start = pdu[2] == 0x0F ? 4 : 3;
    EXPECT_EQ(Hex("C2 81"), Bytes(pdu.begin(), pdu.begin() + 2)) << c.index;
    EXPECT_EQ(c.description, Bytes(pdu.begin() + static_cast<std::ptrdiff_t>(start), pdu.end()))
        << int(c.node) << " index " << c.index;
  }
}

TEST_F(LinkMasterTest, WrittenInfoRecordIsReadBack) {
  struct Case {
    const char* name;
    Bytes write;
    uint16_t index;
    Bytes value;
  } cases[] = {
      {"whole record, long form", WritePdu(kInfo, kOtherInfo), kInfo, kOtherInfo},
      {"TargetTokenRotTime by subindex", WriteSubPdu(kInfo, 4, Hex("2000")), kInfo,
       Hex("00 0054 02BC 2000 012C 00001388 0FFF 05DC")},
      {"TimeDistributionPeriod by subindex", WriteSubPdu(kInfo, 6, Hex("00002710")), kInfo,
       Hex("00 0054 02BC 1000 012C 00002710 0FFF 05DC")},
      {"primary flag set", WritePdu(kPrimary, Hex("FF")), kPrimary, Hex("FF")},
  };
  for (const auto& c : cases) {
    SetUp();
    Frame reply = Fms(kMaster, c.write);
    EXPECT_EQ(kStatusOk, reply[1]) << c.name;
    EXPECT_EQ((Bytes{c.write[0], 0x82}), PduOf(reply)) << c.name;
    EXPECT_EQ(c.value, Value(kMaster, c.index)) << c.name;
    EXPECT_EQ(kDefaultInfo, Value(kBasic, kInfo)) << c.name << ": the other station keeps its own";
  }
}

// The record belongs to the device: it stays when the station is given another address.
TEST_F(LinkMasterTest, InfoRecordStaysOverAnAddressChange) {
  ASSERT_EQ(kStatusOk, Fms(kMaster, WritePdu(kInfo, kOtherInfo))[1]);
  Frame cleared = Exchange(ClearAddress(kMaster, 1, "FT-102", "DEV-FT-102", ' '));
  ASSERT_EQ(0x93, cleared[0]);
  ASSERT_EQ(kStatusOk, cleared[1]);
  Frame report{};
  for (int i = 0; i < 16 && face->ReadReport(report.data()) == kDriverOk; ++i) {
  }
  auto moved = face->WithCore([](InterfaceCore& core, SimTime t) { return core.StationById("DEV-FT-102", t); });
  ASSERT_TRUE(moved);
  ASSERT_GE(moved->address, 248);
  ASSERT_EQ(kStatusOk, Exchange(Connect(9, moved->address, kMib, true))[1]);
  EXPECT_EQ(kOtherInfo, Value(9, kInfo));
}

TEST_F(LinkMasterTest, RefusedWritesGiveTheirErrorAndChangeNothing) {
  struct Case {
    const char* name;
    uint8_t node;
    Bytes write;
    Bytes errorPdu;  // service, 0xFF, class, code, additional code
  } cases[] = {
      {"record one byte short", kMaster, WritePdu(kInfo, Bytes(kDefaultInfo.begin(), kDefaultInfo.end() - 1)),
       Hex("B2 FF 05 08 0000")},
      {"record one byte long", kMaster, WritePdu(kInfo, Join(kOtherInfo, Hex("00"))), Hex("B2 FF 05 08 0000")},
      {"element of the wrong size", kMaster, WriteSubPdu(kInfo, 2, Hex("54")), Hex("B3 FF 05 08 0000")},
      {"element past the record", kMaster, WriteSubPdu(kInfo, 9, Hex("00")), Hex("B3 FF 05 0A 0000")},
      {"capabilities are read-only", kMaster, WritePdu(kCapabilities, Hex("00")), Hex("B2 FF 05 03 0000")},
      {"boot class is read-only", kMaster, WritePdu(kBootClass, Hex("01")), Hex("B2 FF 05 03 0000")},
      {"primary flag neither 00 nor FF", kMaster, WritePdu(kPrimary, Hex("01")), Hex("B2 FF 05 0B 0000")},
      {"record on a basic station", kBasic, WritePdu(kInfo, kOtherInfo), Hex("B2 FF 05 03 0000")},
      {"element on a basic station", kBasic, WriteSubPdu(kInfo, 4, Hex("2000")), Hex("B3 FF 05 03 0000")},
      {"primary flag on a basic station", kBasic, WritePdu(kPrimary, Hex("FF")), Hex("B2 FF 05 03 0000")},
      {"after the last object", kMaster, WritePdu(kBootClass + 1, Hex("00")), Hex("B2 FF 05 07 0000")},
  };
  for (const auto& c : cases) {
    Frame reply = Fms(c.node, c.write);
    EXPECT_EQ(kStatusNegative, reply[1]) << c.name;
    EXPECT_EQ(c.errorPdu, PduOf(reply)) << c.name;
    for (std::size_t i = 4 + reply[3]; i < reply.size(); ++i) ASSERT_EQ(0, reply[i]) << c.name;
    EXPECT_EQ(kDefaultInfo, Value(c.node, kInfo)) << c.name;
    EXPECT_EQ(Hex("00"), Value(c.node, kPrimary)) << c.name;
    EXPECT_EQ(Bytes{c.node == kMaster ? uint8_t{4} : uint8_t{0}}, Value(c.node, kCapabilities)) << c.name;
    EXPECT_EQ(Bytes{c.node == kMaster ? uint8_t{2} : uint8_t{1}}, Value(c.node, kBootClass)) << c.name;
  }
}

}  // namespace
}  // namespace qxsim::test
