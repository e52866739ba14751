// qxff-driver-demo: the driver library's main job against interfaces named
// on the command line. Loads qxFFdrv by name as the DTM and the browser do,
// opens each interface, sends the link parameters, reads the live list and
// identifies every live station. "--list" prints the attached USB interfaces.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/modules.h"
#include "kernel/threads.h"
#include "kernel/time.h"
#include "ResultNames.h"
#include "qxFFdrv.h"
#include "qxFFdrvBinding.h"
#include "support/ff_frames.h"

namespace {

// The pointers are null until BindDriver() fills them; Run() calls them without checking, so it
// must come after a successful bind.
struct Driver {
  PFN_qxFF_OpenDevice open = nullptr;
  PFN_qxFF_WriteCommand write = nullptr;
  PFN_qxFF_ReadReport read = nullptr;
  PFN_qxFF_CloseDevice close = nullptr;
  PFN_qxFF_EnumerateDevices enumerate = nullptr;
};

bool BindDriver(Driver* d) {
  // The library is not released again, so the pointers taken from it hold until the process ends.
  HMODULE module = LoadLibraryW(L"qxFFdrv");
  if (!module) return false;
  const auto lookup = [module](const char* name) { return GetProcAddress(module, name); };
  // The order here is open, close, write, read, enumerate, which differs from the order of the
  // fields in Driver.
  return qxff::BindDriverExports(lookup, d->open, d->close, d->write, d->read, d->enumerate);
}

// Waits up to 5 s for a report with `code` (and, when `reference` >= 0, that
// reference in byte 3); other reports are passed over.
int ReadReportWith(const Driver& d, int32_t h, uint8_t code, int reference, uint8_t* report) {
  // The limit runs from the call, not from the last report, so a stream of unrelated reports
  // cannot prolong the wait. `report` must have room for QXFF_FRAME_SIZE bytes.
  const ULONGLONG deadline = GetTickCount64() + 5000;
  while (GetTickCount64() < deadline) {
    // Cleared before each read, so no bytes of a report that was passed over remain in the next.
    std::memset(report, 0, QXFF_FRAME_SIZE);
    int32_t r = d.read(h, report);
    // An empty queue is no error and is asked again after 10 ms; another result than QXFF_OK ends
    // the wait at once. Running out of time returns QXFF_FAILURE.
    if (r == QXFF_NO_REPORT) {
      Sleep(10);
      continue;
    }
    if (r != QXFF_OK) return r;
    if (report[0] == code && (reference < 0 || report[3] == reference)) return QXFF_OK;
  }
  return QXFF_FAILURE;
}

std::string Text32(const uint8_t* bytes) {
  // Takes the full 32 bytes first, since a field that is filled completely has no terminating
  // zero; then cuts at the first zero, if there is one, and drops trailing spaces.
  std::string s(reinterpret_cast<const char*>(bytes), 32);
  s = s.substr(0, s.find('\0'));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Addresses from 255 down to 16, the unpolled range left out, one bit each.
std::vector<int> LiveAddresses(const uint8_t* report) {
  const int first = report[5];
  const int count = report[6];
  std::vector<int> live;
  int bit = 0;
  for (int address = 255; address >= 16; --address) {
    // A left-out address uses up no bit. With 40 to 219 left out, address 220 is bit 35, mask 0x10
    // in report[11], and the next bit belongs to address 39.
    if (address >= first && address < first + count) continue;
    // Inserting at the front turns the descending scan into an ascending list.
    if (report[7 + bit / 8] & (0x80 >> (bit % 8))) live.insert(live.begin(), address);
    ++bit;
  }
  return live;
}

int Fail(const std::string& what, int code) {
  std::fprintf(stderr, "qxff-driver-demo: %s failed: %s\n", what.c_str(), qxtools::DriverResultText(code).c_str());
  return 1;
}

// The interface answered the command with a status other than 0.
int Refused(const char* what, int status) {
  std::fprintf(stderr, "qxff-driver-demo: %s was refused by the interface with status %d\n", what, status);
  return 1;
}

// Once the interface is open, each way out closes the handle; an early return added here has to do
// so too.
int Run(const Driver& d, const char* name) {
  int32_t error = 0;
  int32_t h = d.open(name, &error);
  if (!h) return Fail(std::string("opening \"") + name + "\"", error);
  std::printf("Opened \"%s\" (handle %d)\n", name, h);

  uint8_t report[QXFF_FRAME_SIZE];
  int r = d.write(h, qxframes::LinkParameters(18).data());
  if (r == QXFF_OK) r = ReadReportWith(d, h, 0x84, -1, report);
  // The comma closes the interface first and then returns the value of Fail(), which is 1.
  if (r != QXFF_OK) return d.close(h), Fail("setting the link parameters", r);
  if (report[1] != 0) return d.close(h), Refused("setting the link parameters", report[1]);
  std::printf("Link parameters confirmed: own address 18, unpolled 40-219\n");

  // At most 20 tries with 100 ms between them. If the interface is still busy after the last,
  // status 17 is reported as a refusal below.
  for (int attempt = 0; attempt < 20; ++attempt) {
    r = d.write(h, qxframes::Command(qxframes::kGetLiveList).data());
    if (r == QXFF_OK) r = ReadReportWith(d, h, 0x85, -1, report);
    if (r != QXFF_OK || report[1] != 17) break;  // 17: busy, ask again
    Sleep(100);
  }
  if (r != QXFF_OK) return d.close(h), Fail("reading the live list", r);
  if (report[1] != 0) return d.close(h), Refused("reading the live list", report[1]);
  std::vector<int> live = LiveAddresses(report);
  std::printf("Live list: %zu station(s)\n", live.size());

  int reference = 1;
  for (int address : live) {
    // References stay within 1 to 254: the first station gets 2, and 254 is followed by 1. As each
    // request has a new one, a late answer for the previous station is passed over instead of
    // being taken for this one's.
    reference = reference >= 254 ? 1 : reference + 1;
    r = d.write(h, qxframes::Identify(static_cast<uint8_t>(address), static_cast<uint8_t>(reference)).data());
    if (r == QXFF_OK) r = ReadReportWith(d, h, 0x94, reference, report);
    // A station that does not answer costs only its own line; the loop goes on with the next.
    if (r != QXFF_OK) {
      std::printf("  address %3d  (no identification: %s)\n", address, qxtools::DriverResultText(r).c_str());
      continue;
    }
    if (report[1] != 0) {
      std::printf("  address %3d  (no identification: status %d)\n", address, report[1]);
      continue;
    }
    std::printf("  address %3d  PD tag \"%s\"  device id \"%s\"\n", address, Text32(report + 4).c_str(),
                Text32(report + 36).c_str());
  }
  r = d.close(h);
  if (r != QXFF_OK) return Fail("closing", r);
  std::printf("Closed.\n");
  return 0;
}

}  // namespace

const char kUsage[] =
    "usage: qxff-driver-demo --list | \"<interface name>\"...\n"
    "Loads the driver library qxFFdrv by name, opens each interface (\"qxFF USB: <serial>\",\n"
    "\"zoVur FF: <gateway> Module<n> Channel<n>\"), sends the link parameters and prints\n"
    "the live list with each station's address, PD tag and device id.\n"
    "  --list   print the USB interfaces the driver library finds\n";

int main(int argc, char** argv) {
  // Help is looked for in all arguments first, so it wins over a wrong option elsewhere on the
  // line.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("%s", kUsage);
      return 0;
    }
  }
  // Interface names never begin with '-': such an argument is a wrong option.
  for (int i = 1; i < argc; ++i) {
    // All arguments are checked before the driver is loaded, so a mistyped option stops the run
    // before any interface is opened.
    const bool list = std::strcmp(argv[i], "--list") == 0;
    if (list && argc > 2) {
      std::fprintf(stderr, "qxff-driver-demo: --list takes no interface names\n%s", kUsage);
      return 2;
    }
    if (argv[i][0] == '-' && !list) {
      std::fprintf(stderr, "qxff-driver-demo: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  Driver driver;
  if (!BindDriver(&driver)) {
    std::fprintf(stderr, "qxff-driver-demo: the driver library qxFFdrv or one of its functions is missing\n");
    return 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    // Counts up from 0 until the driver returns null, which ends the list.
    for (int i = 0; const char* name = driver.enumerate(i, nullptr); ++i) std::printf("%s\n", name);
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  int status = 0;
  // Each interface is tried even when an earlier one failed; the exit status is 1 if at least one
  // did.
  for (int i = 1; i < argc; ++i) status |= Run(driver, argv[i]);
  return status;
}
