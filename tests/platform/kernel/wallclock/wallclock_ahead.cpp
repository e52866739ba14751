// clock_gettime with the wall clock 3 s ahead of the kernel's; every other
// clock reads as it is. Asks the kernel itself, so it needs no other
// clock_gettime to call on.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) {
  const long rc = syscall(SYS_clock_gettime, clock, ts);
  if (rc == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) ts->tv_sec += 3;
  return static_cast<int>(rc);
}
