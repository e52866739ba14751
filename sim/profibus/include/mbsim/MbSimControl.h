// The test exports of the simulated PROFIBUS master driver (libqxMBdrv.so
// built into build/<preset>/profibus/): load a segment, set faults, and read
// what the master was sent. Without a word from a test, the first use loads
// the segment file that QXMB_SIM_SEGMENT names (nothing when unset).
#pragma once

#include <cstdint>

extern "C" {
// 0, or -1 with the reason in error; the whole configuration is replaced.
typedef int (*PFN_qxmbsim_Load)(const char* segmentText, char* error, int32_t errorSize);
typedef int (*PFN_qxmbsim_LoadFile)(const char* path, char* error, int32_t errorSize);
// A fault for one request code of a channel (all zero clears it); 0, or -1 for an unknown channel.
typedef int (*PFN_qxmbsim_SetFault)(uint8_t device, uint8_t channel, uint8_t code, int32_t drop, uint32_t delayMs,
                                    uint8_t status, uint32_t remaining);
// The last request of that code the channel was sent: 0, or -1 when none.
typedef int (*PFN_qxmbsim_LastFrame)(uint8_t device, uint8_t channel, uint8_t code, uint8_t* frame);
typedef uint32_t (*PFN_qxmbsim_Count)(uint8_t device, uint8_t channel, uint8_t code);
typedef uint32_t (*PFN_qxmbsim_OnlineCalls)(uint8_t device, uint8_t channel);
// Every request of the channel in order (at most 4096): its size, and entry `index` copied.
typedef uint32_t (*PFN_qxmbsim_LogSize)(uint8_t device, uint8_t channel);
typedef int (*PFN_qxmbsim_LogEntry)(uint8_t device, uint8_t channel, uint32_t index, uint8_t* frame);
// ResetDevice calls that reset an initialised device.
typedef uint32_t (*PFN_qxmbsim_Resets)();
typedef int (*PFN_qxmbsim_IsInitialised)(uint8_t device);
typedef int (*PFN_qxmbsim_SetStationPresent)(uint8_t device, uint8_t channel, uint8_t address, int32_t present);
// A report of the test's own, due now.
typedef int (*PFN_qxmbsim_InjectReport)(uint8_t device, uint8_t channel, const uint8_t* frame);
}
