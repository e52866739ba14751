// The byte protocol on the USB interface's two bulk pipes, apart from how
// the bytes travel: synchronisation, command frames and report frames.
#pragma once

#include "include/qxFFdrv.h"
#include "kernel/types.h"

// The two pipes as the protocol needs them. A transfer succeeds only when
// every byte asked for went out or came in.
class CUsbPipes {
 public:
  virtual bool WritePipe(const BYTE* buffer, ULONG length) = 0;
  virtual bool ReadPipe(BYTE* buffer, ULONG length) = 0;

 protected:
  ~CUsbPipes() = default;
};

namespace usbproto {

constexpr ULONG kFrameSize = QXFF_FRAME_SIZE;
constexpr BYTE kCommandRequest = 0xB1;
constexpr BYTE kReportRequest = 0xB2;
constexpr BYTE kSyncRequest = 0xD4;
// Stray bytes a synchronisation reads past before it gives up: a device
// that never answers with the sequence must not hold the open for ever.
constexpr int kSyncReadLimit = 1024;

// Sends the sequence 1..5 and reads until the last five bytes read are
// 1, 2, 3, 4, 5. 0, or 3 on a failed transfer or past the read limit.
BYTE SyncPipes(CUsbPipes& pipes);
// A command frame and its status byte: 0 taken, 7 rejected (status 0), 3 failed.
BYTE ExchangeCommand(CUsbPipes& pipes, const BYTE* frame);
// A report request: 0 with the report in `report`, 8 when none is pending
// (status 0), 3 failed. `report` holds a report only with 0.
BYTE ExchangeReport(CUsbPipes& pipes, BYTE* report);

}  // namespace usbproto
