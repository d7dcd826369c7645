// Local-calendar headers under zones with daylight saving time, across both
// transitions. The zones are POSIX TZ rules, which need no zone database.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "brisklog/formatter.h"
#include "brisklog/level.h"
#include "test_support.h"

namespace {

using brisklog::formatter;
using brisklog::level;
using brisklog::log_time;
using brisklog::time_precision;
using brisklog_test::header;
using brisklog_test::LocalZone;
using brisklog_test::use_zone;

// Central European time: UTC+1, summer time UTC+2 from the last Sunday of
// March 01:00 UTC to the last Sunday of October 01:00 UTC.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// Eastern Australia: UTC+10, summer time UTC+11 from the first Sunday of
// October to the first Sunday of April, so summer spans the new year.
constexpr const char* kEasternAustralia = "AEST-10AEDT,M10.1.0,M4.1.0/3";

log_time at(std::int64_t seconds, std::int64_t nanoseconds = 0) {
  return log_time(std::chrono::nanoseconds(seconds * 1000000000 + nanoseconds));
}

struct ZoneCase {
  const char* zone;
  std::int64_t utc_seconds;
  const char* local;  // expected date and time digits
};

TEST_F(LocalZone, HeadersFollowBothDaylightSavingTransitions) {
  const ZoneCase cases[] = {
      // Spring forward: 02:00 local does not exist.
      {kCentralEurope, 1711846799, "2024-03-31 01:59:59"},  // 00:59:59 UTC
      {kCentralEurope, 1711846800, "2024-03-31 03:00:00"},  // 01:00:00 UTC
      // Fall back: 02:00 to 02:59 local happen twice.
      {kCentralEurope, 1729990799, "2024-10-27 02:59:59"},  // CEST
      {kCentralEurope, 1729990800, "2024-10-27 02:00:00"},  // CET
      {kCentralEurope, 1705320000, "2024-01-15 13:00:00"},  // winter
      {kCentralEurope, 1719835200, "2024-07-01 14:00:00"},  // summer
      // Southern hemisphere: the clock goes back in April, forward in
      // October, and summer time holds over the new year.
      {kEasternAustralia, 1712419199, "2024-04-07 02:59:59"},
      {kEasternAustralia, 1712419200, "2024-04-07 02:00:00"},
      {kEasternAustralia, 1728143999, "2024-10-06 01:59:59"},
      {kEasternAustralia, 1728144000, "2024-10-06 03:00:00"},
      {kEasternAustralia, 1735651800, "2025-01-01 00:30:00"},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} at {}", c.zone, c.utc_seconds));
    use_zone(c.zone);
    formatter f(false, true, false, time_precision::none, "");
    EXPECT_EQ(header(f, at(c.utc_seconds)),
              fmt::format("[{}] [WRN] ", c.local));
  }
}

TEST_F(LocalZone, OneFormatterAcrossATransitionRewritesTheClock) {
  use_zone(kCentralEurope);
  formatter f(false, true, false, time_precision::ms, "app");
  // Records in successive seconds through the spring transition, the last
  // second of winter time ending at .999.
  EXPECT_EQ(header(f, at(1711846798, 500000000)),
            "[2024-03-31 01:59:58.500] [app] [WRN] ");
  EXPECT_EQ(header(f, at(1711846799, 999999999)),
            "[2024-03-31 01:59:59.999] [app] [WRN] ");
  EXPECT_EQ(header(f, at(1711846800, 1000000)),
            "[2024-03-31 03:00:00.001] [app] [WRN] ");
  // And back through the autumn one, where the local clock repeats an hour.
  EXPECT_EQ(header(f, at(1729990799)),
            "[2024-10-27 02:59:59.000] [app] [WRN] ");
  EXPECT_EQ(header(f, at(1729990800)),
            "[2024-10-27 02:00:00.000] [app] [WRN] ");
  EXPECT_EQ(header(f, at(1729990800 + 3599)),
            "[2024-10-27 02:59:59.000] [app] [WRN] ");
  EXPECT_EQ(header(f, at(1729990800 + 3600)),
            "[2024-10-27 03:00:00.000] [app] [WRN] ");
}

TEST_F(LocalZone, TimeOnlyHeadersUseTheZoneUtcHeadersDoNot) {
  use_zone(kCentralEurope);
  formatter local_no_date(false, false, false, time_precision::none, "");
  EXPECT_EQ(header(local_no_date, at(1711846800)), "[03:00:00] [WRN] ");
  formatter utc(true, true, false, time_precision::none, "");
  EXPECT_EQ(header(utc, at(1711846800)), "[2024-03-31 01:00:00] [WRN] ");
  EXPECT_EQ(header(utc, at(1729990799)), "[2024-10-27 00:59:59] [WRN] ");
}

TEST_F(LocalZone, AChangedZoneIsPickedUpAtTheNextSecond) {
  // R code may change TZ while the logger lives; a record in a new second
  // converts under the zone in force then.
  use_zone(kCentralEurope);
  formatter f(false, true, false, time_precision::none, "");
  EXPECT_EQ(header(f, at(1719835200)), "[2024-07-01 14:00:00] [WRN] ");
  use_zone("UTC0");
  EXPECT_EQ(header(f, at(1719835201)), "[2024-07-01 12:00:01] [WRN] ");
  use_zone(kEasternAustralia);
  EXPECT_EQ(header(f, at(1719835202)), "[2024-07-01 22:00:02] [WRN] ");
}

}  // namespace
