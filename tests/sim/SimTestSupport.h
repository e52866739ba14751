// Command frames as the channel and the browser build them, and a fixture
// that drives the simulator core on a clock the test advances.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "sim/InterfaceCore.h"
#include "sim/SegmentFile.h"
#include "support/ff_frames.h"

namespace qxsim::test {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Path of a file under sim/segments/ of the source tree.
std::string SegmentPath(const std::string& name);

using qxframes::Command;
using qxframes::Identify;
using qxframes::LinkParameters;
// The fields of a PD tag or device id, padded with blanks (browser) or NULs (channel).
using qxframes::PutText;
Frame SetPdTag(uint8_t node, uint8_t ref, std::string_view tag, std::string_view id, uint8_t flag);
Frame SetAddress(uint8_t to, uint8_t node, uint8_t ref, std::string_view tag, std::string_view id,
                 uint8_t pad = 0);
Frame ClearAddress(uint8_t node, uint8_t ref, std::string_view tag, std::string_view id,
                   uint8_t pad = 0);
Frame EnableNode(uint8_t node, uint8_t ref);
// The channel puts the CR number in bytes 1 and 2, the browser its request id in byte 2 only.
Frame Connect(uint8_t cr, uint8_t node, uint8_t selector, bool browser = false);
Frame Release(uint8_t cr);
Frame Request(uint8_t cr, const Bytes& pdu);
Bytes ReadPdu(uint16_t index);
Bytes ReadSubPdu(uint16_t index, uint8_t sub);
Bytes GetOdPdu(uint16_t index, bool all);
Bytes WritePdu(uint16_t index, const Bytes& data);
Bytes WriteSubPdu(uint16_t index, uint8_t sub, const Bytes& data);

Bytes PduOf(const Frame& report);  // bytes 4 .. 3+length of an 0xAC report
Bytes Hex(std::string_view hex);
std::string Text(const Bytes& bytes, std::size_t from, std::size_t count);
uint16_t Word(const Bytes& bytes, std::size_t at);

// The MIB VFD's identifier on every station.
inline constexpr uint8_t kMib = 0xF8;

inline constexpr std::string_view kTestSegment = R"(
station address=20 tag="PT-101" id="DEV-PT-101" manufacturer=0x00ABCD device-type=0x0001 device-rev=2 dd-rev=3 vfd-tag="PT-101 FBAP"
  block resource tag="PT-101 RB"
  block transducer tag="PT-101 TB" value=1.5
  block ai tag="PT-101 AI" value=1.5
station address=249 tag="LT-105" id="DEV-LT-105"
station address=248 id="DEV-NEW"
)";

class SimFixture : public testing::Test {
 protected:
  void Load(std::string_view text = kTestSegment);
  void Send(const Frame& command);
  // The one report available now; fails the test when there is none.
  Frame Next();
  std::vector<Frame> Drain();
  // Link parameters with address 18 and the default unpolled range; drains what follows.
  void GoOnline(uint8_t address = 18);
  Frame Exchange(const Frame& command) {
    Send(command);
    return Next();
  }
  // Opens CR cr to the station's VFD at selector and checks the 0xA9.
  void Open(uint8_t cr, uint8_t node, uint8_t selector);
  Frame Fms(uint8_t cr, const Bytes& pdu) { return Exchange(Request(cr, pdu)); }
  // The value of a successful read: the data after the 0x2x tag.
  Bytes ReadValue(uint8_t cr, uint16_t index);

  std::unique_ptr<InterfaceCore> core;
  SimTime now{0};
};

}  // namespace qxsim::test
