// Report frames from the FF H1 interface are outside input. The channel's
// interface layer is bound to a driver of this target's own, whose
// functions take every report from the input: first unsolicited reports
// through the dispatcher, then the answer to each command the directory
// readers send (identify, connect, reads, GetOD, writes, release), which
// may match the command, name another code or key, or not come at all.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FFH1Interface.h"
#include "fuzz_harness.h"
#include "fuzz_interface_driver.h"

namespace {

qxfuzz::SInput g_input;
CFFH1Interface* g_interface = nullptr;

// Control byte: bit 0 no answer; bit 1 a code of the input's; bit 2 a key
// of the input's; bit 3 a status of the input's; bit 4 a second answer.
int32_t Write(int32_t, const uint8_t* command) {
  if (g_input.Empty()) return QXFF_FAILURE;
  const uint8_t control = g_input.Byte();
  if (control & 0x01) return QXFF_OK;
  for (int n = 0; n < ((control & 0x10) ? 2 : 1); ++n) {
    uint8_t report[qxff::kFrameSize] = {};
    report[0] = (control & 0x02) ? g_input.Byte() : static_cast<uint8_t>(command[0] | 0x80);
    report[1] = (control & 0x08) ? g_input.Byte() : 0;
    report[2] = command[2];
    report[3] = command[3];
    if (control & 0x04) report[command[0] >= 0x29 ? 2 : 3] = g_input.Byte();
    if (report[0] == 0xAC) {
      report[3] = g_input.Byte();
      g_input.Take(report + 4, report[3] > 252 ? 252 : report[3]);
    } else if (report[0] == 0x94) {
      g_input.Take(report + 4, 64);
    } else {
      report[4] = g_input.Byte();
    }
    g_interface->HandleReport(report);
  }
  return QXFF_OK;
}

class CNoOwner : public IFFH1InterfaceOwner {
 public:
  void OnLiveListReport() override {}
  void OnInterfaceLosing() override {}
  void OnInterfaceLost() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  CNoOwner owner;
  CFFH1Interface itf(&owner);
  qxfuzz::BindFakeDriver(itf, Write);
  g_interface = &itf;
  g_input = qxfuzz::SInput{data, size, 0};
  int32_t nError = 0;
  itf.OpenDevice("qxFF USB: 1", &nError);

  // Unsolicited reports, each a whole frame, while their count lasts.
  const uint8_t nUnsolicited = g_input.Byte() % 8;
  for (uint8_t i = 0; i < nUnsolicited; ++i) {
    uint8_t report[qxff::kFrameSize];
    g_input.Take(report, sizeof report);
    if (report[0] == 0x46) report[0] = 0x47;  // no identify thread here
    itf.HandleReport(report);
  }

  SSlaveProp prop;
  prop.byNodeAddress = 20;
  itf.SmIdentify(20, &prop);
  qxfuzz::Check(prop.vecVfds.size() <= FFH1_MAX_VFD_ENTRIES);
  FFH1ScanIdentification entry;
  itf.ReadDeviceVfds(&prop, &entry);
  const BYTE byCR = itf.NewCrNumber();
  if (itf.FasConnect(byCR, 0x20, 20, qxff::kConnectParameter)) {
    CComBSTR bsLine;
    itf.ReadVfdIdentification(byCR, CComBSTR(L"FBAP"), &bsLine);
    itf.FasDisconnect(byCR);
  }
  qxfuzz::Check(itf.PendingCount() == 0);
  g_interface = nullptr;
  return 0;
}
