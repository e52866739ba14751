// The segment description file: what it describes, and an error with its
// line for every kind of fault.
#include "SimTestSupport.h"
#include "support/named_pipe.h"
#include "support/temp_folder.h"

namespace qxsim::test {
namespace {

TEST(SegmentFile, ReadsInterfaceStationsBlocksAndOverrides) {
  auto parsed = ParseSegment(R"(# comment line
interface tag="zoVur FF \"sim\"" id='x' serial=42 list-self=no rejoin-ms=0x10 h1-timing=yes schedule-us=1500  # trailing comment
station address=0x15 tag="A B#C" id=ID-1 manufacturer=0x123456 device-type=7 device-rev=3 dd-rev=4 mib-tag=M vfd-tag="V 1" fb-selector=0x30 vcr-capacity=8 link-master=yes
  block ai tag=AI1 value=-2.5 channel=3 units=1001 profile-rev=0x0201 index=700
  param index=16 hex=02
  block transducer profile=0x8123
  vcr hex=0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000
station address=250 id=ID-2 present=no state=uninitialized fb-selector=none od-names=no
)");
  // The quote-less value 'x' is kept with its apostrophes.
  ASSERT_TRUE(parsed.ok()) << parsed.Message();
  const auto& seg = parsed.segment;
  EXPECT_EQ("zoVur FF \"sim\"", seg.board.pdTag);
  EXPECT_EQ("'x'", seg.board.deviceId);
  EXPECT_EQ("42", seg.board.serial);
  EXPECT_FALSE(seg.board.listSelf);
  EXPECT_EQ(16u, seg.board.rejoinDelayMs);
  EXPECT_TRUE(seg.board.h1Timing);
  EXPECT_EQ(1500u, seg.board.schedulingDelayUs);
  ASSERT_EQ(2u, seg.stations.size());
  const auto& a = seg.stations[0];
  EXPECT_EQ(21, a.address);
  EXPECT_EQ("A B#C", a.pdTag);
  EXPECT_EQ(SmState::Operational, a.state);
  EXPECT_EQ(0x123456u, a.manufacturerId);
  EXPECT_EQ(0x30, a.fbSelector);
  EXPECT_TRUE(a.linkMaster);
  EXPECT_TRUE(a.odNames);
  ASSERT_EQ(3u, a.blocks.size()) << "a resource block is added";
  EXPECT_EQ(BlockKind::Resource, a.blocks[0].kind);
  EXPECT_EQ(BlockKind::Transducer, a.blocks[1].kind) << "blocks stand in directory order";
  EXPECT_EQ(0x8123, a.blocks[1].profile);
  EXPECT_EQ(700, a.blocks[2].odIndex);
  EXPECT_EQ(-2.5f, a.blocks[2].value);
  EXPECT_EQ(3, a.blocks[2].channel);
  ASSERT_EQ(1u, a.blocks[2].parameters.size());
  EXPECT_EQ(1u, a.extraVcrs.size());
  const auto& b = seg.stations[1];
  EXPECT_FALSE(b.present);
  EXPECT_FALSE(b.fbSelector.has_value());
  EXPECT_FALSE(b.odNames);
}

TEST(SegmentFile, DerivesTheSmStateFromAddressAndTag) {
  auto parsed = ParseSegment("station address=20 tag=A id=1\nstation address=248 tag=B id=2\n"
                             "station address=249 id=3\r\n");
  ASSERT_TRUE(parsed.ok()) << parsed.Message();
  EXPECT_EQ(SmState::Operational, parsed.segment.stations[0].state);
  EXPECT_EQ(SmState::Initialized, parsed.segment.stations[1].state);
  EXPECT_EQ(SmState::Uninitialized, parsed.segment.stations[2].state);
}

TEST(SegmentFile, FaultsNameTheirLine) {
  struct Case {
    const char* text;
    std::size_t line;
    const char* error;
  } cases[] = {
      {"bogus x=1", 1, "unknown keyword \"bogus\""},
      {"\n\nstation address=20 id=A tag=A colour=red", 3, "unknown key \"colour\" for station"},
      {"station address=20 address=21 id=A tag=A", 1, "key \"address\" given twice"},
      {"station id=A", 1, "a station needs address=..."},
      {"station address=300 id=A", 1, "\"300\" is not a number in 0..255 for address"},
      {"station address=0x id=A", 1, "\"0x\" is not a number"},
      {"station address=12 id=A", 1, "station address 12 is outside 16..251"},
      {"station address=20 id=A", 1, "an operational station needs a PD tag"},
      {"station address=20 id=A tag=T state=initialized", 1, "an initialized station sits at a default address"},
      {"station address=248 id=A tag=T state=uninitialized", 1, "an uninitialized station has no PD tag"},
      {"station address=20 id=A tag=T state=asleep", 1, "state is uninitialized, initialized or operational"},
      {"station address=20 id=A tag=\"123456789012345678901234567890123\"", 1, "the PD tag is longer than 32"},
      {"station address=20 id=A tag=\"tab\there\"", 1, "not printable ASCII"},
      {"station address=20 id=\"\" tag=T", 1, "the device id is empty"},
      {"station address=20 id=A tag=T\nstation address=20 id=B tag=U", 2, "two stations at address 20"},
      {"station address=20 id=A tag=T\nstation address=21 id=A tag=U", 2, "two stations with device id \"A\""},
      {"station address=20 id=A tag=T\nstation address=21 id=B tag=T", 2, "two stations with PD tag \"T\""},
      {"station address=20 id=A tag=T\nstation address=21 id=\"A \" tag=U", 2, "two stations with device id"},
      {"station address=20 id=A tag=T fb-selector=0xF8", 1, "the FB VCR selector must lie in 0x20..0xF7"},
      {"station address=20 id=A tag=T fb-selector=maybe", 1, "fb-selector is a number or none"},
      {"station address=20 id=A tag=T vcr-capacity=1", 1, "the VCR capacity must lie in 2..90"},
      {"station address=20 id=A tag=T present=perhaps", 1, "present is yes or no"},
      {"station address=20 id=A tag=T manufacturer=0x1000000", 1, "not a number in 0..16777215"},
      {"block ai", 1, "a block line before any station"},
      {"station address=20 id=A tag=T\nblock pump", 2, "unknown block kind \"pump\""},
      {"station address=20 id=A tag=T\nblock", 2, "a block line names one kind"},
      {"station address=20 id=A tag=T\nblock ai tag value=1.5", 2, "expected key=value after \"tag\""},
      {"station address=20 id=A tag=T\nblock resource value=1", 2, "a resource block has no value"},
      {"station address=20 id=A tag=T\nblock ai value=inf", 2, "value is a finite decimal number"},
      {"station address=20 id=A tag=T\nblock transducer channel=2", 2, "only an ai block has a channel"},
      {"station address=20 id=A tag=T\nblock resource\nblock resource", 1, "more than one resource block"},
      {"station address=20 id=A tag=T\nblock ai index=300\nblock ai index=320", 1, "overlap"},
      {"station address=20 id=A tag=T\nblock ai index=100", 1, "does not fit at index 100"},
      {"station address=20 id=A tag=T\nblock ai index=65530", 1, "does not fit at index 65530"},
      {"station address=20 id=A tag=T\nparam index=1 hex=00", 2, "a param line before any block"},
      {"station address=20 id=A tag=T\nblock ai\nparam index=40 hex=00", 3, "parameters 1..36"},
      {"station address=20 id=A tag=T\nblock ai\nparam index=0 hex=00", 3, "parameters 1..36"},
      {"station address=20 id=A tag=T\nblock ai\nparam index=15 hex=01", 3, "CHANNEL takes 2 bytes"},
      {"station address=20 id=A tag=T\nblock ai\nparam index=15 hex=0G01", 3, "even number of hex digits"},
      {"station address=20 id=A tag=T\nblock ai\nparam index=15 hex=001", 3, "even number of hex digits"},
      {"station address=20 id=A tag=T\nblock ai\nparam hex=0001", 3, "param needs index=..."},
      {"station address=20 id=A tag=T\nvcr hex=00", 2, "a VCR static entry takes 44 bytes"},
      {"vcr hex=00", 1, "a vcr line before any station"},
      {"station address=20 id=A tag=T\nvcr", 2, "hex=... is missing"},
      {"interface tag=A\ninterface tag=B", 2, "a second interface line"},
      {"interface serial=12a", 1, "the serial number is 1 to 10 decimal digits"},
      {"interface rejoin-ms=600001", 1, "the rejoin delay exceeds 600000 ms"},
      {"interface h1-timing=on", 1, "h1-timing is yes or no"},
      {"interface h1-timing=yes schedule-us=10000001", 1, "the scheduling delay exceeds 10000000 us"},
      {"interface list-self", 1, "unexpected word \"list-self\""},
      {"station address=20 id=\"A tag=T", 1, "a quoted value is not closed"},
      {"station address=20 id=\"A\\n\" tag=T", 1, "only \\\" and \\\\ may follow a backslash"},
      {"station address=20 id=A\"B\" tag=T", 1, "may not hold '\"' or '='"},
      {"station address=20 id=\"A\"tag=T", 1, "a blank must follow the value of \"id\""},
      {"station address=20 id= tag=T", 1, "a value is missing after '='"},
      {"station address=20 tag=T id=A x", 1, "expected key=value after \"x\""},
      {"station address=20 !id=A", 1, "unexpected character '!'"},
      {"=station", 1, "a line starts with a keyword"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseSegment(c.text);
    EXPECT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(c.line, parsed.line) << c.text << " -> " << parsed.error;
    EXPECT_NE(std::string::npos, parsed.error.find(c.error)) << c.text << " -> " << parsed.error;
  }
}

TEST(SegmentFile, LimitsItsInput) {
  EXPECT_EQ("line 2: the line is longer than 1024 characters",
            ParseSegment("# fine\n" + std::string(1025, ' ')).Message());
  EXPECT_EQ("the file is larger than 1 MiB", ParseSegment(std::string(kMaxSegmentFileSize + 1, '\n')).Message());
  std::string many;
  for (int i = 0; i < 65; ++i)
    many += "station address=" + std::to_string(16 + i) + " tag=T" + std::to_string(i) + " id=D" + std::to_string(i) + "\n";
  auto parsed = ParseSegment(many);
  EXPECT_EQ(65u, parsed.line);
  EXPECT_EQ("more than 64 stations", parsed.error);
  std::string blocks = "station address=20 id=A tag=T\n";
  for (int i = 0; i < 21; ++i) blocks += "block ai\n";
  EXPECT_EQ("line 22: more than 20 blocks in a station", ParseSegment(blocks).Message());
}

TEST(SegmentFile, FilesNameThemselvesInTheirErrors) {
  // A file that cannot be read says why, in the system's words; what is no
  // file is refused at once, a named pipe without waiting for a writer.
  qxtest::TempFolder folder("qxtest-segment");
  const std::string pipe = folder.Path("pipe.seg");
  ASSERT_TRUE(qxtest::MakeNamedPipe(pipe));
  const std::string socket = folder.Path("socket.seg");
  ASSERT_TRUE(qxtest::MakeSocketFile(socket));
  const std::pair<std::string, std::string> unreadable[] = {
      {"/nonexistent/x.seg", "No such file or directory"},
      {SegmentPath("default.seg") + "/..", "Not a directory"},
      {"/", "Is a directory"},
      {pipe, "is a named pipe, not a file"},
      {socket, "is a socket, not a file"},
      {"/dev/null", "is a device, not a file"},
  };
  for (const auto& [path, reason] : unreadable) {
    SegmentParseResult result;
    ASSERT_TRUE(qxtest::EndsWithoutWaiting(pipe, [&, path = path] { result = LoadSegmentFile(path); })) << path;
    EXPECT_FALSE(result.ok());
    EXPECT_EQ("cannot open segment file \"" + path + "\": " + reason, result.Message());
  }
  auto good = LoadSegmentFile(SegmentPath("default.seg"));
  ASSERT_TRUE(good.ok()) << good.Message();
  EXPECT_EQ(5u, good.segment.stations.size());
  good.error = "broken";
  good.line = 3;
  EXPECT_EQ(SegmentPath("default.seg") + ": line 3: broken", good.Message());
}

class SegmentOverrideTest : public SimFixture {};

TEST_F(SegmentOverrideTest, ParameterOverrideIsWhatTheDeviceReads) {
  Load(R"(
station address=20 tag=T id=A
  block ai tag=AI value=7.0
  param index=15 hex=0009
  param index=2 hex=5441475F44455343202020202020202020202020202020202020202020202020
)");
  Send(LinkParameters(18));
  Drain();
  Open(1, 20, 0x20);
  EXPECT_EQ(Hex("0009"), ReadValue(1, 400 + 15));
  EXPECT_EQ("TAG_DESC", Text(ReadValue(1, 400 + 2), 0, 8));
  EXPECT_EQ(Hex("80 40E00000"), ReadValue(1, 400 + 7));
}

}  // namespace
}  // namespace qxsim::test
