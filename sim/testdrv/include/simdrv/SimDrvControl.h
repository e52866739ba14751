/* The control functions of the test driver module (libqxFFdrv.so built into
 * build/<preset>/testdrv/): besides the driver library's five exports it
 * exports these, which tests bind by name after loading the module. Each
 * names an interface by its serial number ("qxFF USB: <serial>").
 * Results: 0 done, -1 not done (the error text, when asked for, says why). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Plugs in an interface over the in-process simulator, described by the
 * segment file text (or by the file at that path). A null or empty serial
 * takes the serial of the segment's interface line. -1 when the segment is
 * bad or an interface with that serial is plugged. */
int qxsimdrv_Plug(const char* serial, const char* segmentText, char* error, int32_t errorSize);
int qxsimdrv_PlugFile(const char* serial, const char* path, char* error, int32_t errorSize);
/* The interface vanishes: it is no longer listed, and every call on a
 * handle that has it open fails with 3 until the handle is closed. */
int qxsimdrv_Unplug(const char* serial);
void qxsimdrv_UnplugAll(void);
/* Unplugs every interface and frees every handle, as a fresh load of the
 * module would find it (a test fixture's end). */
void qxsimdrv_Reset(void);

/* Runs fn with the interface's qxsim::InterfaceCore and the time on its
 * clock (microseconds), under the interface's lock: faults, stations, the
 * timing model. fn must not call the driver functions. */
/* How many calls of the five driver functions the module has had since it
 * was loaded or last reset. */
int qxsimdrv_DriverCalls(void);

typedef void (*QxSimDrvCoreFn)(void* context, void* core, int64_t nowUs);
int qxsimdrv_WithCore(const char* serial, QxSimDrvCoreFn fn, void* context);

typedef int (*PFN_qxsimdrv_Plug)(const char*, const char*, char*, int32_t);
typedef int (*PFN_qxsimdrv_PlugFile)(const char*, const char*, char*, int32_t);
typedef int (*PFN_qxsimdrv_Unplug)(const char*);
typedef void (*PFN_qxsimdrv_UnplugAll)(void);
typedef void (*PFN_qxsimdrv_Reset)(void);
typedef int (*PFN_qxsimdrv_WithCore)(const char*, QxSimDrvCoreFn, void*);
typedef int (*PFN_qxsimdrv_DriverCalls)(void);

#ifdef __cplusplus
}
#endif
