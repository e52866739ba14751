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
// A DP-V1 fault for a station (behind >= 0: the PA station of that address
// behind it), function (0 any), slot and index (-1 any): drop, delay, a
// negative answer with `error`, a Read answer cut to `truncate` bytes (-1
// none), for the next `remaining` requests (0 until cleared).
typedef int (*PFN_qxmbsim_SetAcyclicFault)(uint8_t device, uint8_t channel, uint8_t station, int32_t behind,
                                           uint8_t function, int32_t slot, int32_t index, int32_t drop,
                                           uint32_t delayMs, uint8_t error, int32_t truncate, uint32_t remaining);
typedef void (*PFN_qxmbsim_ClearAcyclicFaults)(uint8_t device, uint8_t channel);
// The DP-V1 connections open on the channel.
typedef uint32_t (*PFN_qxmbsim_OpenConnections)(uint8_t device, uint8_t channel);
// A PA device's stored parameter copied into `value`: its length, or -1 when none.
typedef int (*PFN_qxmbsim_PaValue)(uint8_t device, uint8_t channel, uint8_t station, int32_t behind, uint8_t slot,
                                   uint8_t index, uint8_t* value, int32_t size);
}
