// The header formatter: templates per option set, per-record patching, the
// calendar conversion once per second, and the thread id.
//
// Every time here is a fixed count of nanoseconds and every thread id a seeded
// cache value, so each expected header is one exact string.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "brisklog/formatter.h"
#include "brisklog/level.h"
#include "test_support.h"

namespace {

using namespace std::string_view_literals;
using brisklog::formatter;
using brisklog::level;
using brisklog::log_time;
using brisklog::time_precision;
using brisklog_test::header;
using brisklog_test::SeededThreadId;

// A UTC calendar time as a log_time.
constexpr log_time at(int y, unsigned mo, unsigned d, int h, int mi, int s,
                      std::int64_t ns = 0) {
  using namespace std::chrono;
  // The date becomes a day count and the rest is added as plain durations, so a field past its
  // range carries over instead of being rejected: hour 24 would give midnight of the next day.
  return log_time{sys_days{year{y} / month{mo} / day{d}}} + hours{h} +
         minutes{mi} + seconds{s} + nanoseconds{ns};
}

constexpr log_time ns_since_epoch(std::int64_t ns) {
  return log_time{std::chrono::nanoseconds{ns}};
}

// The instants used below, checked against their epoch counts.
constexpr log_time may_day = at(2024, 5, 1, 13, 45, 7, 123456789);
// The first ten digits are the whole seconds, 1714571107, and the last nine the sub-second part,
// 123456789. Later tests compare last_second with that seconds part, so the two have to agree.
static_assert(may_day.time_since_epoch().count() == 1714571107123456789);
static_assert(at(2024, 3, 5, 9, 4, 2).time_since_epoch().count() ==
              1709629442000000000);
// This instant and the next one asserted are one second apart, 1735689599 and 1735689600, with the
// year boundary between them.
static_assert(at(2024, 12, 31, 23, 59, 59).time_since_epoch().count() ==
              1735689599000000000);
static_assert(at(2025, 1, 1, 0, 0, 0).time_since_epoch().count() ==
              1735689600000000000);

// ---------------------------------------------------------------------------
// Templates

struct TemplateRow {
  bool show_date;
  time_precision precision;
  bool show_thread_id;
  std::string_view text;
  // Counts the trailing space too: "[0000-00-00 00:00:00] " is 22 characters and "[INF] " another
  // 6, which gives 28.
  std::size_t length;
  // Index of the first digit after the point. With a date, the bracket, 19 characters of date and
  // time and the point fill indexes 0 to 20, so it is 21; without a date it is 10.
  std::size_t fraction_pos;   // read only when precision is not none
  std::size_t thread_id_pos;  // read only when the thread id is shown
  // Index of the tag's first letter, one past its bracket. It comes after the optional fields, so
  // it moves with each of them: showing the thread id adds the 9 characters of "[000000] ", as
  // from 23 to 32 in the first two rows.
  std::size_t level_pos;
};

constexpr time_precision none = time_precision::none;
constexpr time_precision ms = time_precision::ms;
constexpr time_precision us = time_precision::us;
constexpr time_precision ns = time_precision::ns;

// Two date settings, four precisions and two thread id settings give 16 rows. Digits stand as
// zeros and the tag as INF until a record is formatted. A position of 0 fills the place of a field
// that the row does not show.
constexpr TemplateRow template_rows[] = {
    {true, none, false, "[0000-00-00 00:00:00] [INF] ", 28, 0, 0, 23},
    {true, none, true, "[0000-00-00 00:00:00] [000000] [INF] ", 37, 0, 23, 32},
    {true, ms, false, "[0000-00-00 00:00:00.000] [INF] ", 32, 21, 0, 27},
    {true, ms, true, "[0000-00-00 00:00:00.000] [000000] [INF] ", 41, 21, 27,
     36},
    {true, us, false, "[0000-00-00 00:00:00.000000] [INF] ", 35, 21, 0, 30},
    {true, us, true, "[0000-00-00 00:00:00.000000] [000000] [INF] ", 44, 21, 30,
     39},
    {true, ns, false, "[0000-00-00 00:00:00.000000000] [INF] ", 38, 21, 0, 33},
    {true, ns, true, "[0000-00-00 00:00:00.000000000] [000000] [INF] ", 47, 21,
     33, 42},
    {false, none, false, "[00:00:00] [INF] ", 17, 0, 0, 12},
    {false, none, true, "[00:00:00] [000000] [INF] ", 26, 0, 12, 21},
    {false, ms, false, "[00:00:00.000] [INF] ", 21, 10, 0, 16},
    {false, ms, true, "[00:00:00.000] [000000] [INF] ", 30, 10, 16, 25},
    {false, us, false, "[00:00:00.000000] [INF] ", 24, 10, 0, 19},
    {false, us, true, "[00:00:00.000000] [000000] [INF] ", 33, 10, 19, 28},
    {false, ns, false, "[00:00:00.000000000] [INF] ", 27, 10, 0, 22},
    {false, ns, true, "[00:00:00.000000000] [000000] [INF] ", 36, 10, 22, 31},
};

// Text for SCOPED_TRACE, so that a failure inside the loops names the option set that caused it.
// The precision is cast because it is an enum class value, which would not format as a number by
// itself.
std::string describe(const TemplateRow& r, bool utc, std::string_view name) {
  return fmt::format(
      "show_date={} precision={} show_thread_id={} utc={} name='{}'",
      r.show_date, static_cast<int>(r.precision), r.show_thread_id, utc, name);
}

// Text, length and tag position are passed separately because a name changes them, while the
// fraction and thread id positions come from the row: the name is placed after both fields and
// leaves them where they were.
void expect_template(const formatter& f, const TemplateRow& r,
                     std::string_view text, std::size_t length,
                     std::size_t level_pos) {
  EXPECT_EQ(f.header_template, text);
  EXPECT_EQ(f.header_template.size(), length);
  if (r.precision != none) {
    EXPECT_EQ(f.fraction_pos, r.fraction_pos);
  }
  if (r.show_thread_id) {
    EXPECT_EQ(f.thread_id_pos, r.thread_id_pos);
  }
  EXPECT_EQ(f.level_pos, level_pos);
  // No record has been formatted yet, so the second of the last conversion is still at its
  // starting value.
  EXPECT_EQ(f.last_second, 0);
}

TEST(FormatterTemplate, EveryOptionSetGivesItsPlaceholderText) {
  for (const TemplateRow& r : template_rows) {
    // The row's expectations are the same for both values: the choice of UTC or local time affects
    // the digits written later, not the layout.
    for (bool utc : {false, true}) {
      SCOPED_TRACE(describe(r, utc, ""));
      const formatter f(utc, r.show_date, r.show_thread_id, r.precision, "");
      EXPECT_EQ(f.utc, utc);
      EXPECT_EQ(f.show_date, r.show_date);
      EXPECT_EQ(f.show_thread_id, r.show_thread_id);
      EXPECT_EQ(f.precision, r.precision);
      expect_template(f, r, r.text, r.length, r.level_pos);
    }
  }
}

// A name of n bytes adds "[name] " (n + 3) before the tag field and moves only
// level_pos.
TEST(FormatterTemplate, NameAddsItsFieldBeforeTheTag) {
  for (const TemplateRow& r : template_rows) {
    for (bool utc : {false, true}) {
      SCOPED_TRACE(describe(r, utc, "app"));
      const formatter f(utc, r.show_date, r.show_thread_id, r.precision, "app");
      // Splitting at the bracket keeps the tag field whole. For the first row level_pos is 23, so
      // the text is cut at 22 and "[app] " goes in between; the length becomes 34 and level_pos
      // 29.
      const std::size_t tag_field = r.level_pos - 1;  // the "[" of "[INF] "
      const std::string text = std::string(r.text.substr(0, tag_field)) +
                               "[app] " + std::string(r.text.substr(tag_field));
      expect_template(f, r, text, r.length + 6, r.level_pos + 6);
    }
  }
}

TEST(FormatterTemplate, DefaultsAreLocalTimeDateMillisecondsNoThreadId) {
  const formatter f;
  EXPECT_FALSE(f.utc);
  EXPECT_TRUE(f.show_date);
  EXPECT_FALSE(f.show_thread_id);
  EXPECT_EQ(f.precision, ms);
  EXPECT_EQ(f.header_template, "[0000-00-00 00:00:00.000] [INF] ");
  EXPECT_EQ(f.last_second, 0);

  // Giving just a name leaves the other options at their defaults, so the date and the three
  // fraction digits are still there.
  const formatter named("app");
  EXPECT_EQ(named.header_template, "[0000-00-00 00:00:00.000] [app] [INF] ");
}

// ---------------------------------------------------------------------------
// Headers of single records

struct HeaderCase {
  const char* what;
  bool show_date;
  bool show_thread_id;
  time_precision precision;
  // A view carries its own length, so the case with a NUL byte reaches the formatter whole. That
  // case needs the sv suffix: built from a plain literal, the view would end at the NUL.
  std::string_view name;
  log_time time;
  level lvl;
  std::string_view expected;
};

// UTC throughout; the thread cache is seeded with system id 1234567.
const HeaderCase header_cases[] = {
    {"defaults", true, false, ms, "", may_day, level::warn,
     "[2024-05-01 13:45:07.123] [WRN] "},
    {"microseconds", true, false, us, "", may_day, level::warn,
     "[2024-05-01 13:45:07.123456] [WRN] "},
    {"nanoseconds", true, false, ns, "", may_day, level::warn,
     "[2024-05-01 13:45:07.123456789] [WRN] "},
    {"whole seconds", true, false, none, "", may_day, level::warn,
     "[2024-05-01 13:45:07] [WRN] "},
    {"no date", false, false, ms, "", may_day, level::warn,
     "[13:45:07.123] [WRN] "},
    {"no date, whole seconds", false, false, none, "", may_day, level::warn,
     "[13:45:07] [WRN] "},
    {"thread id", true, true, ms, "", may_day, level::warn,
     "[2024-05-01 13:45:07.123] [234567] [WRN] "},
    {"thread id and name", true, true, ms, "app", may_day, level::warn,
     "[2024-05-01 13:45:07.123] [234567] [app] [WRN] "},
    {"every field, no date", false, true, ns, "app", may_day, level::error,
     "[13:45:07.123456789] [234567] [app] [ERR] "},
    {"fraction truncated, ms", true, false, ms, "",
     at(2024, 5, 1, 13, 45, 7, 999999999), level::warn,
     "[2024-05-01 13:45:07.999] [WRN] "},
    {"fraction truncated, us", true, false, us, "",
     at(2024, 5, 1, 13, 45, 7, 999999999), level::warn,
     "[2024-05-01 13:45:07.999999] [WRN] "},
    {"one-digit fields, whole second", true, false, ms, "",
     at(2024, 3, 5, 9, 4, 2), level::warn, "[2024-03-05 09:04:02.000] [WRN] "},
    {"one-digit fields, no date", false, false, ns, "",
     at(2024, 3, 5, 9, 4, 2, 5), level::warn, "[09:04:02.000000005] [WRN] "},
    {"name with spaces and bracket", true, false, ms, "a b] c", may_day,
     level::warn, "[2024-05-01 13:45:07.123] [a b] c] [WRN] "},
    {"name with NUL and UTF-8 bytes", true, false, ms, "x\0\xc3\xa9"sv, may_day,
     level::warn, "[2024-05-01 13:45:07.123] [x\0\xc3\xa9] [WRN] "sv},
    {"trace tag", true, false, ms, "", may_day, level::trace,
     "[2024-05-01 13:45:07.123] [TRC] "},
    {"debug tag", true, false, ms, "", may_day, level::debug,
     "[2024-05-01 13:45:07.123] [DBG] "},
    {"critical tag", true, false, ms, "", may_day, level::critical,
     "[2024-05-01 13:45:07.123] [CRT] "},
    {"off tag", true, false, ms, "", may_day, level::off,
     "[2024-05-01 13:45:07.123] [OFF] "},
    {"epoch", true, false, ms, "", ns_since_epoch(0), level::warn,
     "[1970-01-01 00:00:00.000] [WRN] "},
    {"end of the epoch's first second", true, false, ns, "",
     ns_since_epoch(999999999), level::warn,
     "[1970-01-01 00:00:00.999999999] [WRN] "},
    {"1 ns before the epoch", true, false, ms, "", ns_since_epoch(-1),
     level::warn, "[1969-12-31 23:59:59.999] [WRN] "},
    {"1 ns before the epoch, ns", true, false, ns, "", ns_since_epoch(-1),
     level::warn, "[1969-12-31 23:59:59.999999999] [WRN] "},
    {"1 s before the epoch", true, false, ms, "", ns_since_epoch(-1000000000),
     level::warn, "[1969-12-31 23:59:59.000] [WRN] "},
    {"1 s and 1 ns before the epoch", true, false, ms, "",
     ns_since_epoch(-1000000001), level::warn,
     "[1969-12-31 23:59:58.999] [WRN] "},
};

using FormatterHeader = SeededThreadId;

TEST_F(FormatterHeader, EachCaseGivesItsExactHeader) {
  for (const HeaderCase& c : header_cases) {
    SCOPED_TRACE(c.what);
    // A new formatter for each case starts with no converted second. Many cases share the same
    // instant, and with a shared formatter they could pass on digits left by an earlier case.
    formatter f(true, c.show_date, c.show_thread_id, c.precision, c.name);
    EXPECT_EQ(header(f, c.time, c.lvl), c.expected);
    // The template keeps the header of the last record.
    EXPECT_EQ(f.header_template, c.expected);
  }
}

TEST_F(FormatterHeader, ThreadIdIsSixDigitsOfTheSystemId) {
  using brisklog::detail::thread_id_for_log;
  // The logged id is the system id modulo 1000000, its last six decimal digits. An exact multiple
  // such as 1000000 therefore gives 0, and the largest 32-bit value, 4294967295, gives 967295.
  static_assert(thread_id_for_log(1234567) == 234567);
  static_assert(thread_id_for_log(999999) == 999999);
  static_assert(thread_id_for_log(1000000) == 0);
  static_assert(thread_id_for_log(4294967295u) == 967295);

  EXPECT_EQ(brisklog::detail::this_thread_id_log(), 234567u);

  formatter f(true, false, true, none, "");
  // The same formatter and the same second are used for all three ids, so the id has to be patched
  // for each record apart from the calendar digits. Short ids are padded with zeros to six digits,
  // which keeps the later fields in place.
  seed(42);
  EXPECT_EQ(header(f, may_day, level::info), "[13:45:07] [000042] [INF] ");
  seed(1000000);
  EXPECT_EQ(header(f, may_day, level::info), "[13:45:07] [000000] [INF] ");
  seed(999999);
  EXPECT_EQ(header(f, may_day, level::info), "[13:45:07] [999999] [INF] ");
}

TEST_F(FormatterHeader, UnsetCacheAsksTheSystemOnce) {
  // Both the value and its flag are cleared. Whether the cache is filled is kept in the flag,
  // since 0 is a valid logged id, as for system id 1000000.
  brisklog::detail::cached = 0;
  brisklog::detail::cached_set = false;
  const std::uint32_t id = brisklog::detail::this_thread_id_log();
  EXPECT_TRUE(brisklog::detail::cached_set);
  EXPECT_EQ(id, brisklog::detail::os_thread_id() % 1000000);
  // Later calls return the cached value.
  brisklog::detail::cached = 77;
  EXPECT_EQ(brisklog::detail::this_thread_id_log(), 77u);
}

TEST_F(FormatterHeader, NewYearRewritesEveryDateAndTimeDigit) {
  formatter f(true, true, false, ms, "");
  EXPECT_EQ(header(f, at(2024, 12, 31, 23, 59, 59, 999999999), level::warn),
            "[2024-12-31 23:59:59.999] [WRN] ");
  // This record is one nanosecond after the previous one, yet year, month, day, hour, minute and
  // second all change. A conversion that updated just the time would leave the old date in the
  // template.
  EXPECT_EQ(header(f, at(2025, 1, 1, 0, 0, 0), level::warn),
            "[2025-01-01 00:00:00.000] [WRN] ");
}

// Within one second the date and time digits are not converted again: a digit
// overwritten by hand after the first record survives the second record, while
// the sub-second digits, the thread id and the tag are patched.
TEST_F(FormatterHeader, RecordsInOneSecondConvertTheCalendarOnce) {
  formatter f(true, true, true, ms, "");
  EXPECT_EQ(header(f, may_day, level::warn),
            "[2024-05-01 13:45:07.123] [234567] [WRN] ");
  // The cached key is the whole second of the record, with the fraction dropped. The next record
  // differs from it by its fraction alone, so it maps to the same key.
  EXPECT_EQ(f.last_second, 1714571107);

  f.header_template[1] = 'X';   // year
  f.header_template[19] = 'Y';  // units of the second
  seed(654321);
  EXPECT_EQ(header(f, at(2024, 5, 1, 13, 45, 7, 456000000), level::error),
            "[X024-05-01 13:45:0Y.456] [654321] [ERR] ");
  EXPECT_EQ(f.last_second, 1714571107);

  // The next second converts again and rewrites every digit.
  EXPECT_EQ(header(f, at(2024, 5, 1, 13, 45, 8), level::info),
            "[2024-05-01 13:45:08.000] [654321] [INF] ");
  EXPECT_EQ(f.last_second, 1714571108);
}

TEST_F(FormatterHeader, RebuildForcesAConversionInTheSameSecond) {
  formatter f(true, true, false, ms, "");
  EXPECT_EQ(header(f, may_day, level::warn),
            "[2024-05-01 13:45:07.123] [WRN] ");

  // Rebuilding puts the zero placeholders back, so the remembered second has to be dropped with
  // them. If it stayed at 1714571107, the next record would count as already converted and show a
  // date of zeros.
  f.rebuild_header("app");
  EXPECT_EQ(f.header_template, "[0000-00-00 00:00:00.000] [app] [INF] ");
  EXPECT_EQ(f.last_second, 0);
  // The tag sits at 27 without a name, and "[app] " moves it by 6.
  EXPECT_EQ(f.level_pos, 33u);

  EXPECT_EQ(header(f, at(2024, 5, 1, 13, 45, 7, 500000000), level::warn),
            "[2024-05-01 13:45:07.500] [app] [WRN] ");
}

// The template's placeholders belong to second 0 as far as last_second goes,
// so records in the epoch's first second must still be converted.
TEST_F(FormatterHeader, EpochFirstSecondIsConvertedNotLeftAsPlaceholders) {
  formatter f(true, true, false, ms, "");
  EXPECT_EQ(header(f, ns_since_epoch(500000000), level::warn),
            "[1970-01-01 00:00:00.500] [WRN] ");
  // One nanosecond before the epoch belongs to second -1, so the seconds must be rounded down.
  // Truncating toward zero would give second 0 and print 1970 with a wrong fraction.
  EXPECT_EQ(header(f, ns_since_epoch(-1), level::warn),
            "[1969-12-31 23:59:59.999] [WRN] ");
  EXPECT_EQ(f.last_second, -1);
  EXPECT_EQ(header(f, ns_since_epoch(0), level::warn),
            "[1970-01-01 00:00:00.000] [WRN] ");

  // The previous record was a real conversion of second 0. After the rebuild the digits are
  // placeholders again, so second 0 must be converted once more although the same second was the
  // last one seen.
  f.rebuild_header("");
  EXPECT_EQ(header(f, ns_since_epoch(1000000), level::warn),
            "[1970-01-01 00:00:00.001] [WRN] ");
}

TEST_F(FormatterHeader, AppendsAfterWhatTheBufferHolds) {
  formatter f(true, true, false, ms, "");
  fmt::memory_buffer buf;
  const std::string_view earlier = "earlier text|";
  buf.append(earlier.data(), earlier.data() + earlier.size());
  // The formatter is called directly here so that the buffer can already hold text. The header
  // must go after that text, neither replacing it nor starting at index 0.
  f.format_header(may_day, level::warn, buf);
  EXPECT_EQ(std::string(buf.data(), buf.size()),
            "earlier text|[2024-05-01 13:45:07.123] [WRN] ");
}

TEST_F(FormatterHeader, LongHeaderIsAppendedWholeAndTheBufferGrows) {
  const std::string name(300, 'n');
  formatter f(true, true, false, ms, name);
  // The inline storage of 250 bytes is smaller than the header, which forces the buffer to grow
  // while the header is appended.
  fmt::basic_memory_buffer<char, 250> buf;
  f.format_header(may_day, level::warn, buf);
  const std::string expected =
      "[2024-05-01 13:45:07.123] [" + name + "] [WRN] ";
  // 32 characters for the dated millisecond header plus 303 for the name with its brackets and
  // space.
  ASSERT_EQ(expected.size(), 335u);
  EXPECT_EQ(std::string(buf.data(), buf.size()), expected);
  EXPECT_GE(buf.capacity(), expected.size());
}

// ---------------------------------------------------------------------------
// Local time. TZ is set to fixed POSIX zones (no zone files, no daylight
// saving).

// The thread id seeded as in FormatterHeader; TZ restored afterwards.
class LocalTime : public brisklog_test::LocalZone {
 protected:
  // "YYYY-MM-DD hh:mm:ss" of `seconds` in the C library's local calendar.
  static std::string c_local(std::int64_t seconds) {
    // POSIX does not require localtime_r to read TZ again, so a zone set by the test is loaded
    // explicitly first.
    tzset();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    return text;
  }
};

TEST_F(LocalTime, OnlyTheDateAndTimeDigitsDifferFromUtc) {
  // In a POSIX zone string the number is what must be added to local time to get UTC, so +14 lies
  // west: 13:45 minus 14 hours is 23:45 on April 30.
  ASSERT_EQ(setenv("TZ", "ABC+14", 1), 0);  // UTC-14: the day before
  formatter utc(true, true, true, ns, "app");
  formatter local(false, true, true, ns, "app");
  const std::string u = header(utc, may_day, level::info);
  const std::string l = header(local, may_day, level::info);
  EXPECT_EQ(u, "[2024-05-01 13:45:07.123456789] [234567] [app] [INF] ");
  EXPECT_EQ(l, "[2024-04-30 23:45:07.123456789] [234567] [app] [INF] ");
  EXPECT_EQ(l.substr(1, 19), c_local(1714571107));

  ASSERT_EQ(u.size(), l.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    // Indexes 1 to 19 cover "YYYY-MM-DD hh:mm:ss"; 5, 8, 11, 14 and 17 are its separators. Those,
    // the fraction, the thread id, the name and the tag must be equal in both headers.
    const bool date_or_time_digit =
        i >= 1 && i <= 19 && i != 5 && i != 8 && i != 11 && i != 14 && i != 17;
    if (!date_or_time_digit) {
      EXPECT_EQ(u[i], l[i]) << "index " << i;
    }
  }

  // A zone change is followed from the next conversion on.
  ASSERT_EQ(setenv("TZ", "XYZ-05:30", 1), 0);  // UTC+5:30
  // The record is one second later on purpose: within the same second the digits converted for the
  // old zone would be kept. 13:45:08 plus 5:30 is 19:15:08.
  EXPECT_EQ(header(local, at(2024, 5, 1, 13, 45, 8), level::info),
            "[2024-05-01 19:15:08.000000000] [234567] [app] [INF] ");
  EXPECT_EQ(c_local(1714571108), "2024-05-01 19:15:08");

  // A new formatter has nothing converted yet, so it can use the earlier second again and still
  // show the new zone.
  formatter no_date(false, false, false, ms, "");
  EXPECT_EQ(header(no_date, may_day, level::info), "[19:15:07.123] [INF] ");
}

// The process id follows the time; a forked child writes its own, and the
// fields after it move with its width.
TEST_F(SeededThreadId, ProcessIdFollowsTheTimeAndForkedChildren) {
  // The width of a process id varies, so the expected text is built from the real id instead of
  // being a fixed string.
  const std::string pid = std::to_string(brisklog::detail::process_id());
  formatter f(true, true, true, ms, "app", true);
  EXPECT_EQ(header(f, may_day), "[2024-05-01 13:45:07.123] [pid " + pid +
                                    "] [234567] [app] [WRN] ");
  formatter off(true, true, true, ms, "app");
  EXPECT_EQ(header(off, may_day),
            "[2024-05-01 13:45:07.123] [234567] [app] [WRN] ");
#ifndef _WIN32
  // The template as a parent with a one-digit id would have left it.
  f.header_template.replace(f.pid_pos, f.pid_size, "7");
  // Both later fields move left by the digits removed: with a five-digit id they move by 4. These
  // lines need the old pid_size, so it is set to 1 after them.
  f.thread_id_pos = f.thread_id_pos + 1 - f.pid_size;
  f.level_pos = f.level_pos + 1 - f.pid_size;
  f.pid_size = 1;
  f.pid = 7;
  // The second is the same as in the first record, so the process id must be noticed as changed
  // without a calendar conversion, and the field widened again before the thread id and tag are
  // patched.
  EXPECT_EQ(
      header(f, may_day, level::error),
      "[2024-05-01 13:45:07.123] [pid " + pid + "] [234567] [app] [ERR] ");
  const pid_t child = ::fork();
  // Checked before the branch, because -1 is not a child: waitpid would take it as a request to
  // wait for any child.
  ASSERT_NE(child, -1);
  if (child == 0) {
    const std::string own = std::to_string(::getpid());
    const bool ok = header(f, may_day) == "[2024-05-01 13:45:07.123] [pid " +
                                              own + "] [234567] [app] [WRN] ";
    // The child has its own copy of the test state, so its result goes back through the exit
    // status. _Exit skips exit handlers and static destructors, so the child does not go on to run
    // the rest of the test program.
    std::_Exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning just for a normal exit, so WIFEXITED is tested first; a child
  // ended by a signal fails here as well.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

}  // namespace
