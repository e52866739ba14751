// qxFFdrv: the FF H1 interface driver library. Five C functions open a USB
// interface or one FF channel of a Trelbox gateway by name and carry
// 256-byte command and report frames unchanged.
#pragma once

#include <stdint.h>

#if defined(QXFFDRV_BUILD)
#define QXFF_API __attribute__((visibility("default")))
#else
#define QXFF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Result codes. Every function but qxFF_EnumerateDevices answers one of
// these (a byte, widened); callers rely on QXFF_OK, QXFF_NO_REPORT and
// QXFF_FAILURE from qxFF_ReadReport, and treat every other value as a failure.
enum {
  QXFF_OK = 0,
  QXFF_OPEN_FAILED = 1,           // the interface was found but could not be opened
  QXFF_NOT_FOUND = 2,             // no interface or gateway answers to the name
  QXFF_FAILURE = 3,               // a transfer failed or timed out, or the device is lost
  QXFF_BAD_ARGUMENT = 4,          // a bad name, a null pointer, or a handle that is not open
  QXFF_COMMAND_REJECTED = 7,      // the interface refused the command frame
  QXFF_NO_REPORT = 8,             // no report is pending; poll again later
  QXFF_NO_FREE_HANDLE = 9,        // all QXFF_MAX_DEVICES handles are open
  QXFF_IN_USE = 15,               // the name is open here, or another process holds the interface
  QXFF_NETWORK_FAILURE = 16,      // the gateway's network failed
  QXFF_CHANNEL_NOT_SUPPORTED = 17 // the gateway's module has no such FF channel
};

#define QXFF_FRAME_SIZE 256
#define QXFF_MAX_DEVICES 100

// Threads: any thread may call any function, and opens of different
// interfaces run in parallel. The one exception to keep: a handle must not be
// closed while another thread of the caller still writes or reads on it.

// Opens the interface `name` and makes it ready for frames.
//   name:  "qxFF USB: <serial>" (the serial in canonical decimal, as
//          qxFF_EnumerateDevices gives it) for a USB interface, or
//          "zoVur FF: <gateway> Module<1-5> Channel<1-4>" for one FF channel
//          of a Trelbox gateway (<gateway> its address or serial number).
//   error: receives the result code: QXFF_OK on success, else QXFF_BAD_ARGUMENT
//          (null or ill-formed name), QXFF_NOT_FOUND, QXFF_OPEN_FAILED,
//          QXFF_IN_USE (the name is already open, or another process holds the
//          USB interface), QXFF_NO_FREE_HANDLE, QXFF_FAILURE (set-up failed or
//          timed out), QXFF_NETWORK_FAILURE, QXFF_CHANNEL_NOT_SUPPORTED.
// Returns a handle from 1 to QXFF_MAX_DEVICES, or 0 on failure. A null `error`
// returns 0 and opens nothing.
// Blocks while the interface is set up: for USB the firmware download and the
// pipe synchronisation (each transfer bounded by 5 s); for a gateway the
// discovery, the port request, the connection and the handshake, at most 30 s.
QXFF_API int32_t qxFF_OpenDevice(const char* name, int32_t* error);

// Writes one command frame of QXFF_FRAME_SIZE bytes to the interface,
// unchanged.
//   handle: from qxFF_OpenDevice.
//   frame:  QXFF_FRAME_SIZE bytes, read only during the call.
// Returns QXFF_OK when the interface took the frame; QXFF_BAD_ARGUMENT for a
// null frame or a handle that is not open; QXFF_COMMAND_REJECTED;
// QXFF_FAILURE on a failed or timed-out transfer; QXFF_NETWORK_FAILURE. For a
// gateway the status byte of its reply is returned as it came.
// Blocks for one transfer (USB: at most 5 s per pipe transfer) or one gateway
// round trip (at most 5 s); writes and reads on one handle take turns.
QXFF_API int32_t qxFF_WriteCommand(int32_t handle, const uint8_t* frame);

// Fetches the next report frame, if one is pending; never waits for one.
//   handle: from qxFF_OpenDevice.
//   frame:  the caller's buffer of QXFF_FRAME_SIZE bytes; written only when
//           the result is QXFF_OK.
// Returns QXFF_OK with the report in `frame`; QXFF_NO_REPORT when none is
// pending (poll again later); QXFF_FAILURE when the transfer failed or the
// interface is lost (callers then give the interface up);
// QXFF_NETWORK_FAILURE; QXFF_BAD_ARGUMENT for a null frame or a handle that is
// not open.
// Blocks for the transfer only, bounded as qxFF_WriteCommand's.
QXFF_API int32_t qxFF_ReadReport(int32_t handle, uint8_t* frame);

// Closes the interface and frees its handle; the same name may then be opened
// again.
//   handle: from qxFF_OpenDevice.
// Returns the device's close result (QXFF_OK), or QXFF_BAD_ARGUMENT for a
// handle that is not open (or is being opened or closed by another thread).
// Blocks until the interface has heard the close (USB: one control transfer)
// or the gateway connection's thread has ended, and until a write or read
// that is still running on the handle has returned.
QXFF_API int32_t qxFF_CloseDevice(int32_t handle);

// Names the index-th USB interface attached now.
//   index:  0, 1, 2, ...; ask until the result is null.
//   status: accepted for compatibility and never written; may be null.
// Returns "qxFF USB: <serial>" in a buffer of the library's that the next
// call overwrites (copy it), or null past the last interface. Gateways are not
// listed.
// Not for two threads at once: the buffer is shared. Blocks while the USB
// devices are listed (no transfer to an interface).
QXFF_API const char* qxFF_EnumerateDevices(int32_t index, int32_t* status);

// The same functions as a caller binds them after loading the library by name.
typedef int32_t (*PFN_qxFF_OpenDevice)(const char*, int32_t*);
typedef int32_t (*PFN_qxFF_WriteCommand)(int32_t, const uint8_t*);
typedef int32_t (*PFN_qxFF_ReadReport)(int32_t, uint8_t*);
typedef int32_t (*PFN_qxFF_CloseDevice)(int32_t);
typedef const char* (*PFN_qxFF_EnumerateDevices)(int32_t, int32_t*);

#ifdef __cplusplus
}
#endif
