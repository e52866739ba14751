// Command frames reach the simulated interface from its transports: any
// sequence of frames gives reports or refusals, never a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "sim/InterfaceCore.h"
#include "sim/SegmentFile.h"

namespace {

constexpr const char* kSegment = R"(
station address=20 tag="PT-101" id="DEV-PT-101"
  block transducer
  block ai
station address=249 tag="LT-105" id="DEV-LT-105" vcr-capacity=3
station address=248 id="DEV-NEW" fb-selector=none
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The segment is parsed once; each input gets a new interface made from it,
  // since its frames change the stations.
  static const qxsim::SegmentParseResult s_parsed = qxsim::ParseSegment(kSegment);
  auto core = qxsim::InterfaceCore::Create(s_parsed.segment, nullptr);
  qxsim::SimTime now(0);
  qxsim::Frame frame{};
  frame[0] = qxsim::kSetLinkParameters;
  frame[1] = 18;
  frame[20] = 8;
  frame[22] = 10;
  core->Submit(frame, now);
  // Each step: one byte of milliseconds to pass, then up to 256 bytes of
  // command frame. 0x46 sets a fault on a code, 0x47 switches the timing model.
  for (size_t at = 0; at < size && at < 64 * 257;) {
    now += std::chrono::milliseconds(data[at++]);
    frame.fill(0);
    const size_t n = std::min<size_t>(qxsim::kFrameSize, size - at);
    std::copy_n(data + at, n, frame.begin());
    at += n;
    if (frame[0] == 0x46) {
      core->Faults().SetForCode(frame[1], qxsim::Fault{.delay = std::chrono::milliseconds(frame[2]),
                                                       .remaining = frame[4],
                                                       .duplicate = (frame[3] & 1) != 0,
                                                       .leave = (frame[3] & 2) != 0,
                                                       .vanish = frame[3] == 0xFF});
    }
    if (frame[0] == 0x47) core->SetH1Timing({frame[1] != 0, qxsim::SimTime(qxsim::GetU16(&frame[2]))});
    core->Submit(frame, now);
    qxsim::Frame report{};
    for (int i = 0; i < 8 && core->TakeReport(now, report) == qxsim::kDriverOk; ++i) {
    }
  }
  return 0;
}
