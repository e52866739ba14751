// The Trelbox wire format pinned byte for byte: the module frame header, the
// module and channel byte, the module types and the handshake answer, as
// the driver puts them on a socket. trelbox-sim takes the same header, so a
// change here that both ends would follow alike still fails.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <vector>

#include "GatewayConversation.h"
#include "TrelboxProtocol.h"
#include "qxFFdrv.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct HeaderCase {
  const char* what;
  trelbox::Header header;
  std::array<uint8_t, trelbox::kHeaderSize> bytes;
};

trelbox::Header MakeHeader(uint8_t code, uint8_t moduleChannel, uint16_t sequence, uint16_t length) {
  return {.code = code, .moduleChannel = moduleChannel, .sequence = sequence, .length = length};
}

TEST(TrelboxWire, HeaderBytesFollowTheFrameTable) {
  const HeaderCase cases[] = {
      {"start, first request", MakeHeader(0xA0, 0x00, 1, 0), {0x78, 0x01, 0xA0, 0x00, 0x00, 0x01, 0x00, 0x00}},
      {"write command, big-endian fields", MakeHeader(0xA1, 0x42, 0x1234, 256),
       {0x78, 0x01, 0xA1, 0x42, 0x12, 0x34, 0x01, 0x00}},
      {"read report, last sequence number", MakeHeader(0xA2, 0x83, 0xFFFF, 0),
       {0x78, 0x01, 0xA2, 0x83, 0xFF, 0xFF, 0x00, 0x00}},
      {"longest request payload", MakeHeader(0xA1, 0x00, 0x0100, 264),
       {0x78, 0x01, 0xA1, 0x00, 0x01, 0x00, 0x01, 0x08}},
      {"reply with status 17 and a report", MakeHeader(0x11, 0x21, 0x00FE, 256),
       {0x78, 0x01, 0x11, 0x21, 0x00, 0xFE, 0x01, 0x00}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<uint8_t, trelbox::kHeaderSize> written{};
    c.header.Write(written.data());
    EXPECT_EQ(c.bytes, written);
    const trelbox::Header read = trelbox::Header::Read(c.bytes.data());
    EXPECT_EQ('x', read.start);
    EXPECT_EQ(0x01, read.version);
    EXPECT_EQ(c.header.code, read.code);
    EXPECT_EQ(c.header.moduleChannel, read.moduleChannel);
    EXPECT_EQ(c.header.sequence, read.sequence);
    EXPECT_EQ(c.header.length, read.length);
  }
  EXPECT_EQ(8u, trelbox::kHeaderSize);
  EXPECT_EQ(264, trelbox::kMaxRequestPayload);
  EXPECT_EQ(256, trelbox::kMaxReplyPayload);
  EXPECT_EQ(0xA0, trelbox::kStart);
  EXPECT_EQ(0xA1, trelbox::kWriteCommand);
  EXPECT_EQ(0xA2, trelbox::kReadReport);
}

TEST(TrelboxWire, ModuleChannelByteIsModuleMinusOneShiftedByFiveOrChannel) {
  const struct {
    int module;
    int channel;
    uint8_t byte;
  } cases[] = {{1, 0, 0x00}, {1, 3, 0x03}, {2, 1, 0x21}, {3, 2, 0x42}, {4, 0, 0x60}, {5, 3, 0x83}};
  for (const auto& c : cases)
    EXPECT_EQ(c.byte, trelbox::ModuleChannelByte(c.module, c.channel)) << c.module << " " << c.channel;
}

TEST(TrelboxWire, ModuleTypesGiveTheirChannels) {
  const struct {
    uint8_t type;
    int channels;
  } cases[] = {{'x', 1}, {'y', 2}, {'z', 2}, {'{', 4}, {'w', 0}, {'|', 0}, {'X', 0}, {0, 0}, {'-', 0}};
  for (const auto& c : cases) EXPECT_EQ(c.channels, trelbox::ChannelsOfModuleType(c.type)) << c.type;
}

// A socket pair: the driver's connection on one end, the test playing the
// gateway on the other.
class WirePair {
 public:
  WirePair() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds_)); }
  ~WirePair() {
    close(fds_[0]);
    close(fds_[1]);
  }
  WirePair(const WirePair&) = delete;
  WirePair& operator=(const WirePair&) = delete;

  SOCKET driver() const { return static_cast<SOCKET>(fds_[0]); }
  void GatewaySends(const Bytes& bytes) {
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fds_[1], bytes.data(), bytes.size()));
  }
  // Everything the driver has sent so far.
  Bytes DriverSent() {
    Bytes sent(1024);
    pollfd waiting = {fds_[1], POLLIN, 0};
    const ssize_t n = poll(&waiting, 1, 0) == 1 ? read(fds_[1], sent.data(), sent.size()) : 0;
    sent.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return sent;
  }

 private:
  int fds_[2] = {-1, -1};
};

class DriverOnTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(1, 1), &wsa));
  }
  static void TearDownTestSuite() { WSACleanup(); }
};

TEST_F(DriverOnTheWire, HandshakeAnswerIsChallengeTimesMultiplierPlusAddendLittleEndian) {
  // With the library's default multiplier 0x9E3779B1 and addend 0x7F4A7C15.
  const struct {
    Bytes challenge;
    Bytes answer;
  } cases[] = {
      {{0x01, 0x01, 0, 0, 0, 0, 0, 0, 0}, {0xC6, 0xF5, 0x81, 0x1D, 0x01, 0x00, 0x00, 0x00}},
      {{0x01, 0, 0, 0, 0, 0, 0, 0, 0}, {0x15, 0x7C, 0x4A, 0x7F, 0x00, 0x00, 0x00, 0x00}},
      {{0x01, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, {0x54, 0xD5, 0xC2, 0xA3, 0xAB, 0x89, 0x67, 0x45}},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x64, 0x02, 0x13, 0xE1, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.challenge));
    WirePair wire;
    Bytes fromGateway = c.challenge;
    fromGateway.push_back(0);  // the verdict: accepted
    wire.GatewaySends(fromGateway);
    CSocketReader connection(wire.driver());
    EXPECT_TRUE(GatewayHandshake(connection, SDriverConfig{}, 1000));
    EXPECT_EQ(c.answer, wire.DriverSent());
  }
}

TEST_F(DriverOnTheWire, ARequestIsItsHeaderThenItsPayload) {
  Bytes payload(300);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  const struct {
    const char* what;
    uint8_t code;
    uint8_t moduleChannel;
    uint16_t sequence;
    uint16_t length;
    Bytes header;
    size_t payloadSent;
  } cases[] = {
      {"a command frame", 0xA1, 0x00, 1, QXFF_FRAME_SIZE, {0x78, 0x01, 0xA1, 0x00, 0x00, 0x01, 0x01, 0x00}, 256},
      {"a report request", 0xA2, 0x62, 0x0203, 0, {0x78, 0x01, 0xA2, 0x62, 0x02, 0x03, 0x00, 0x00}, 0},
      {"a payload cut to 264", 0xA1, 0x83, 0xFFFF, 300, {0x78, 0x01, 0xA1, 0x83, 0xFF, 0xFF, 0x01, 0x08}, 264},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WirePair wire;
    // The reply the driver then reads: status 0, no payload, the request's byte 3 and number.
    wire.GatewaySends({0x78, 0x01, 0x00, c.moduleChannel, static_cast<uint8_t>(c.sequence >> 8),
                  static_cast<uint8_t>(c.sequence), 0x00, 0x00});
    CSocketReader connection(wire.driver());
    uint8_t reply[QXFF_FRAME_SIZE];
    WORD replyLength = 0xFFFF;
    bool drop = true;
    EXPECT_EQ(0, GatewayExchange(connection, c.code, c.moduleChannel, c.sequence, payload.data(), c.length, reply,
                                 &replyLength, &drop, 1000));
    EXPECT_FALSE(drop);
    EXPECT_EQ(0, replyLength);
    Bytes expected = c.header;
    expected.insert(expected.end(), payload.begin(), payload.begin() + static_cast<ptrdiff_t>(c.payloadSent));
    EXPECT_EQ(expected, wire.DriverSent());
  }
}

}  // namespace
