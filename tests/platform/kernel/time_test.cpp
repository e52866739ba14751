#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "kernel/time.h"
#include "support/scoped_env.h"

namespace {

ULONGLONG FakeTicks() { return 0x100000000ULL + 5; }
void FakeLocal(LPSYSTEMTIME st) { *st = SYSTEMTIME{2026, 12, 6, 12, 8, 9, 10, 11}; }

}  // namespace

TEST(Clock, ATestCanReplaceTheTickCountAndLocalTime) {
  qx::ClockHooks hooks;
  hooks.tickCount64 = FakeTicks;
  hooks.localTime = FakeLocal;
  qx::SetClockHooks(&hooks);
  EXPECT_EQ(5u, GetTickCount());  // 32 bits, wrapped
  SYSTEMTIME st;
  GetLocalTime(&st);
  EXPECT_EQ(2026, st.wYear);
  EXPECT_EQ(11, st.wMilliseconds);
  qx::SetClockHooks(nullptr);
  EXPECT_NE(5u, GetTickCount());
}

TEST(Clock, SystemTimeAndFileTimeConvertBothWays) {
  struct Case {
    SYSTEMTIME st;
    ULONGLONG ft;
  } cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
      {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ULL},
  };
  for (const auto& c : cases) {
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
    EXPECT_EQ(c.ft, (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(c.st.wYear, back.wYear);
    EXPECT_EQ(c.st.wDay, back.wDay);
    EXPECT_EQ(c.st.wDayOfWeek, back.wDayOfWeek);
    EXPECT_EQ(c.st.wMilliseconds, back.wMilliseconds);
  }
  const SYSTEMTIME bad[] = {{2001, 2, 0, 29, 0, 0, 0, 0}, {2001, 13, 0, 1, 0, 0, 0, 0}, {1600, 1, 0, 1, 0, 0, 0, 0}};
  for (const auto& st : bad) {
    FILETIME ft;
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
  }
}

namespace {

ULONGLONG Ticks100ns(const SYSTEMTIME& st) {
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// CLOCK_REALTIME in 100-ns intervals since 1601.
ULONGLONG RealTime100ns() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL + static_cast<ULONGLONG>(ts.tv_nsec) / 100 +
         116444736000000000ULL;
}

void FakeSystem(LPSYSTEMTIME st) { *st = SYSTEMTIME{2024, 2, 4, 29, 23, 59, 58, 7}; }

}  // namespace

// System time is UTC whatever the zone, with a true day of the week; local
// time is the zone's. Each reading is bracketed by the ones around it.
TEST(Clock, SystemTimeIsUtcAndLocalTimeFollowsTheZone) {
  // The zone is put back at the end, then read again (in reverse order).
  struct ReadZoneAtEnd {
    ~ReadZoneAtEnd() { tzset(); }
  } readZoneAtEnd;
  qxtest::ScopedEnv tz("TZ", "QXT-5");  // five hours east of UTC, no summer time
  tzset();

  // The brackets read the clock GetSystemTime reads: time() reads a coarser
  // one, a tick behind it at a second's boundary.
  const ULONGLONG before = RealTime100ns();
  SYSTEMTIME system, local, after;
  GetSystemTime(&system);
  GetLocalTime(&local);
  GetSystemTime(&after);
  const ULONGLONG later = RealTime100ns();

  constexpr ULONGLONG kSecond = 10000000ULL, kMillisecond = 10000ULL;
  EXPECT_LE(before / kMillisecond * kMillisecond, Ticks100ns(system));  // a system time keeps whole ms
  EXPECT_LE(Ticks100ns(system), later);
  EXPECT_LE(Ticks100ns(system) + 5 * 3600 * kSecond, Ticks100ns(local));
  EXPECT_LE(Ticks100ns(local), Ticks100ns(after) + 5 * 3600 * kSecond);
  SYSTEMTIME check;
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&system, &ft));
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &check));
  EXPECT_EQ(check.wDayOfWeek, system.wDayOfWeek);
}

TEST(Clock, ATestCanReplaceTheSystemTimeAndItsFileTime) {
  qx::ClockHooks hooks;
  hooks.systemTime = FakeSystem;
  qx::SetClockHooks(&hooks);
  SYSTEMTIME st;
  GetSystemTime(&st);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  qx::SetClockHooks(nullptr);
  EXPECT_EQ(29, st.wDay);
  SYSTEMTIME fake;
  FakeSystem(&fake);
  EXPECT_EQ(Ticks100ns(fake), (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}
