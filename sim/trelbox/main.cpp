// trelbox-sim: a simulated Trelbox gateway for the tests and the demo.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "Gateway.h"
#include "Options.h"
#include "sim/DirectFace.h"

namespace {

trelbox_sim::Gateway* g_gateway = nullptr;

void OnSignal(int) {
  if (g_gateway) g_gateway->Stop();
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::printf("%s", trelbox_sim::Usage());
      return 0;
    }
  trelbox_sim::Options options;
  std::string error;
  if (!trelbox_sim::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "trelbox-sim: %s\n%s", error.c_str(), trelbox_sim::Usage());
    return 2;
  }
  if (options.segment.empty()) options.segment = trelbox_sim::DefaultSegment();
  // Every FF channel gets its own interface with its own copy of the segment.
  trelbox_sim::Gateway gateway(options, [&](int, int) -> std::unique_ptr<qxsim::FrameEndpoint> {
    std::string why;
    auto face = qxsim::DirectFace::FromFile(options.segment, &why);
    if (!face) std::fprintf(stderr, "trelbox-sim: %s\n", why.c_str());
    return face;
  });
  if (!gateway.Listen(&error)) {
    std::fprintf(stderr, "trelbox-sim: %s\n", error.c_str());
    return 1;
  }
  g_gateway = &gateway;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::printf("ready %s %u %u\n", options.address.c_str(), gateway.udpPort(), gateway.tcpPort());
  std::fflush(stdout);
  gateway.Run();
  g_gateway = nullptr;
  return 0;
}
