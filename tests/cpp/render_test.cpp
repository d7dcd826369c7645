// Records with key/value pairs: the logfmt pairs of text records, the text
// record with pairs, and JSON records (strings, values, keys, time).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "brisklog/formatter.h"
#include "brisklog/json.h"
#include "brisklog/level.h"
#include "brisklog/logfmt.h"
#include "brisklog/logger.h"
#include "brisklog/record.h"
#include "test_support.h"

namespace {

using brisklog::field_pair;
using brisklog::formatter;
using brisklog::json_clock;
using brisklog::json_record;
using brisklog::level;
using brisklog::log_time;
using brisklog::time_precision;
using brisklog::value_kind;
using brisklog_test::LocalZone;
using brisklog_test::use_zone;
using namespace std::string_view_literals;

log_time at(std::int64_t seconds, std::int64_t nanoseconds = 0) {
  return log_time(std::chrono::nanoseconds(seconds * 1000000000 + nanoseconds));
}

// 2026-12-17 00:09:40 UTC.
constexpr std::int64_t kSecond = 1797466180;

std::string logfmt(std::initializer_list<field_pair> pairs) {
  fmt::memory_buffer out;
  brisklog::append_logfmt_pairs(out, pairs);
  return fmt::to_string(out);
}

std::string json_string(std::string_view text) {
  fmt::memory_buffer out;
  brisklog::append_json_string(out, text);
  return fmt::to_string(out);
}

std::string json_line(json_clock& clock, const json_record& r) {
  fmt::memory_buffer out;
  brisklog::append_json_record(out, clock, r);
  return fmt::to_string(out);
}

// The members after "msg" of a record with `pairs`, each with its comma.
std::string json_pairs(std::span<const field_pair> pairs) {
  json_clock clock(true, time_precision::none);
  json_record r;
  r.time = at(kSecond);
  r.message = "m";
  r.pairs = pairs;
  const std::string line = json_line(clock, r);
  const std::string_view head =
      R"({"time":"2026-12-17T00:09:40Z","level":"info","msg":"m")";
  EXPECT_TRUE(line.starts_with(head) && line.ends_with("}\n")) << line;
  return line.substr(head.size(), line.size() - head.size() - 2);
}

// ---------------------------------------------------------------------------
// logfmt pairs

TEST(LogfmtPairs, ValuesAreQuotedAndEscapedWhereLogfmtNeedsIt) {
  struct row {
    std::string_view text;
    std::string_view written;
  };
  const row rows[] = {
      {"plain", "plain"},
      {"3.5", "3.5"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"a=b", R"("a=b")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      // A backslash alone needs no quotes; inside quotes it is escaped.
      {R"(C:\dir)", R"(C:\dir)"},
      {R"(a b\)", R"("a b\\")"},
      {"l1\nl2", R"("l1\nl2")"},
      {"cr\r", R"("cr\r")"},
      {"t\tb", R"("t\tb")"},
      // Other controls and DEL are quoted but kept as they are.
      {"ctl\x01", "\"ctl\x01\""},
      {"nul\0x"sv, "\"nul\0x\""sv},
      {"esc\x1b", "\"esc\x1b\""},
      {"del\x7f", "\"del\x7f\""},
      // Bytes from 0x80 on, valid UTF-8 or not, are left alone.
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xff\x80", "\xff\x80"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.text));
    EXPECT_EQ(logfmt({{"k", r.text}}), " k=" + std::string(r.written));
  }
}

TEST(LogfmtPairs, KeysAreWrittenAsGivenInOrder) {
  EXPECT_EQ(logfmt({}), "");
  EXPECT_EQ(logfmt({{"rows", "120", value_kind::number},
                    {"file", "a b.csv"},
                    {"my key", "x"},
                    {"ok", "TRUE", value_kind::boolean},
                    {"rows", "", value_kind::null}}),
            R"( rows=120 file="a b.csv" my key=x ok=TRUE rows="")");
}

// ---------------------------------------------------------------------------
// Text records with pairs

TEST(TextRecord, PairsGoBetweenTheMessageAndTheLineEnd) {
  const field_pair pairs[] = {{"rows", "120", value_kind::number},
                              {"file", "a b.csv"}};
  const std::string written = R"( rows=120 file="a b.csv")";
  for (const char* name : {"", "app"}) {
    SCOPED_TRACE(name);
    brisklog::logger_impl<brisklog::detail::null_mutex,
                          brisklog_test::counting_sink>
        lg(name);
    const auto text = [&lg] {
      return std::string(lg.record_buffer().data(), lg.record_buffer().size());
    };
    const log_time t = at(kSecond, 722123456);
    lg.build_record(level::warn, t, "m");
    const std::string base = text();
    EXPECT_EQ(base, lg.header_formatter().header_template + "m\r\n");
    lg.build_record(level::warn, t, 654321, "m");
    EXPECT_EQ(text(), base);  // the header shows no thread id
    lg.build_record(level::warn, t, 654321, "m", {});
    EXPECT_EQ(text(), base);
    lg.build_record(level::warn, t, 654321, "m", pairs);
    EXPECT_EQ(text(), base.substr(0, base.size() - 2) + written + "\r\n");

    // Another formatter, as a binding keeps for another logger name, shows
    // its own header; the calling thread's id is not used.
    formatter other(true, false, true, time_precision::us, "other");
    fmt::memory_buffer out;
    out.append("kept:"sv);
    brisklog::append_text_record(out, other, level::error, t, 654321, "m",
                                 pairs);
    EXPECT_EQ(
        fmt::to_string(out),
        "kept:[00:09:40.722123] [654321] [other] [ERR] m" + written + "\r\n");
  }
}

// ---------------------------------------------------------------------------
// JSON strings

TEST(JsonString, EscapesQuotesBackslashesAndControls) {
  struct row {
    std::string_view text;
    std::string_view written;  // without the quotes
  };
  const row rows[] = {
      {"", ""},
      {"plain text", "plain text"},
      {R"(say "hi")", R"(say \"hi\")"},
      {R"(C:\dir\)", R"(C:\\dir\\)"},
      {"/", "/"},
      {"\b\f\n\r\t", R"(\b\f\n\r\t)"},
      {"\0\x01\x1f"sv, R"(\u0000\u0001\u001f)"},
      {"a\x0b\x1b"
       "b",
       R"(a\u000b\u001bb)"},
      {"del\x7f", "del\x7f"},
      {"\"\"\n\n", R"(\"\"\n\n)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.text));
    EXPECT_EQ(json_string(r.text), "\"" + std::string(r.written) + "\"");
  }
}

// Valid UTF-8 passes unchanged; each maximal subpart of an ill-formed
// sequence becomes one U+FFFD.
TEST(JsonString, ReplacesIllFormedUtf8AndKeepsTheRest) {
  constexpr std::string_view R = "\xef\xbf\xbd";  // U+FFFD
  struct row {
    std::string_view text;
    std::string written;  // without the quotes
  };
  const row rows[] = {
      // Well-formed, at the edges of each length and around the surrogates.
      {"\xc2\x80 \xc3\xa9 \xdf\xbf", "\xc2\x80 \xc3\xa9 \xdf\xbf"},
      {"\xe0\xa0\x80 \xe2\x82\xac \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf",
       "\xe0\xa0\x80 \xe2\x82\xac \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf"},
      {"\xf0\x90\x80\x80 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
       "\xf0\x90\x80\x80 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
      // Stray continuation bytes and bytes that lead nothing: one each.
      {"a\x80"
       "b",
       fmt::format("a{}b", R)},
      {"\x80\xbf", fmt::format("{}{}", R, R)},
      {"\xc0\xaf", fmt::format("{}{}", R, R)},  // overlong '/'
      {"\xc1\xbf", fmt::format("{}{}", R, R)},
      {"\xf5\x80\x80\x80", fmt::format("{}{}{}{}", R, R, R, R)},
      {"\xff"
       "a\xfe",
       fmt::format("{}a{}", R, R)},
      // Overlong, surrogate and too large: the lead byte alone is the
      // subpart, then each continuation byte.
      {"\xe0\x80\xaf", fmt::format("{}{}{}", R, R, R)},
      {"\xed\xa0\x80", fmt::format("{}{}{}", R, R, R)},
      {"\xf0\x80\x80\xaf", fmt::format("{}{}{}{}", R, R, R, R)},
      {"\xf4\x90\x80\x80", fmt::format("{}{}{}{}", R, R, R, R)},
      // Truncated: the valid start is one subpart, the next byte starts
      // afresh.
      {"\xe2\x82", std::string(R)},
      {"\xe2\x82"
       "a",
       fmt::format("{}a", R)},
      {"\xf0\x9f\x98"
       "\xe2\x82\xac",
       fmt::format("{}\xe2\x82\xac", R)},
      {"\xe2\xe2\x82\xac", fmt::format("{}\xe2\x82\xac", R)},
      {"\xc3", std::string(R)},
      {"\xc3\n", fmt::format("{}\\n", R)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(r.text)));
    EXPECT_EQ(json_string(r.text), "\"" + r.written + "\"");
    // Well-formed exactly when nothing was replaced.
    EXPECT_EQ(brisklog::detail::valid_utf8(r.text),
              r.written.find(R) == std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// JSON values and keys

TEST(JsonPairs, ValuesAreWrittenAsTheirKindAsksWhenTheTextFits) {
  const auto number = value_kind::number;
  const auto boolean = value_kind::boolean;
  struct row {
    field_pair pair;
    std::string_view value;
  };
  const row rows[] = {
      // Numbers in JSON's grammar, as R writes them among others.
      {{"k", "0", number}, "0"},
      {{"k", "-0", number}, "-0"},
      {{"k", "3", number}, "3"},
      {{"k", "-2.5", number}, "-2.5"},
      {{"k", "1e+06", number}, "1e+06"},
      {{"k", "1E-7", number}, "1E-7"},
      {{"k", "0.3333333", number}, "0.3333333"},
      {{"k", "120.5e10", number}, "120.5e10"},
      // Anything else with kind number is a string.
      {{"k", "", number}, R"("")"},
      {{"k", "-", number}, R"("-")"},
      {{"k", "01", number}, R"("01")"},
      {{"k", "-01", number}, R"("-01")"},
      {{"k", "+1", number}, R"("+1")"},
      {{"k", "1.", number}, R"("1.")"},
      {{"k", ".5", number}, R"(".5")"},
      {{"k", "1e", number}, R"("1e")"},
      {{"k", "1e+", number}, R"("1e+")"},
      {{"k", "1.5e3.2", number}, R"("1.5e3.2")"},
      {{"k", " 1", number}, R"(" 1")"},
      {{"k", "1 ", number}, R"("1 ")"},
      {{"k", "0x1F", number}, R"("0x1F")"},
      {{"k", "NA", number}, R"("NA")"},
      {{"k", "NaN", number}, R"("NaN")"},
      {{"k", "-Inf", number}, R"("-Inf")"},
      // Booleans as R and JSON write them; anything else is a string.
      {{"k", "TRUE", boolean}, "true"},
      {{"k", "true", boolean}, "true"},
      {{"k", "FALSE", boolean}, "false"},
      {{"k", "false", boolean}, "false"},
      {{"k", "True", boolean}, R"("True")"},
      {{"k", "T", boolean}, R"("T")"},
      {{"k", "NA", boolean}, R"("NA")"},
      {{"k", "", boolean}, R"("")"},
      // null whatever the text; strings stay strings.
      {{"k", "NA", value_kind::null}, "null"},
      {{"k", "", value_kind::null}, "null"},
      {{"k", "3"}, R"("3")"},
      {{"k", "true"}, R"("true")"},
      {{"k", "a\"b\n"}, R"("a\"b\n")"},
      {{"k", "3", static_cast<value_kind>(7)}, R"("3")"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(fmt::format("{} of kind {}", r.pair.text,
                             static_cast<int>(r.pair.kind)));
    EXPECT_EQ(json_pairs({&r.pair, 1}), fmt::format(R"(,"k":{})", r.value));
  }
}

// A key that a member or an earlier pair has gets "_" in front until it is
// free, against the keys as written.
TEST(JsonPairs, KeysNeverRepeatAMemberAsWritten) {
  struct row {
    std::vector<std::string_view> keys;
    std::vector<std::string_view> written;
  };
  const row rows[] = {
      {{"a", "b", "Msg", "msg_", "message"},
       {"a", "b", "Msg", "msg_", "message"}},
      // The five member names are taken even when "logger" and "thread" are
      // left out.
      {{"time", "level", "logger", "thread", "msg"},
       {"_time", "_level", "_logger", "_thread", "_msg"}},
      {{"a", "a", "a"}, {"a", "_a", "__a"}},
      {{"msg", "_msg"}, {"_msg", "__msg"}},
      {{"_msg", "msg", "msg"}, {"_msg", "__msg", "___msg"}},
      {{"_a", "a", "a"}, {"_a", "a", "__a"}},
      {{"a", "_a", "a", "_a"}, {"a", "_a", "__a", "___a"}},
      {{"__a", "a", "a", "a", "_a"}, {"__a", "a", "_a", "___a", "____a"}},
      {{"", "", "_"}, {"", "_", "__"}},
      {{"_", ""}, {"_", ""}},
      {{"a\"b", "a\"b"}, {R"(a\"b)", R"(_a\"b)"}},
      // Keys are alike when written alike.
      {{"\xff", "\xef\xbf\xbd", "\xe2\x82", "a"},
       {"\xef\xbf\xbd", "_\xef\xbf\xbd", "__\xef\xbf\xbd", "a"}},
      {{"m\xc0"
        "g",
        "m\xf5"
        "g",
        "_m\xef\xbf\xbdg"},
       {"m\xef\xbf\xbdg", "_m\xef\xbf\xbdg", "__m\xef\xbf\xbdg"}},
      {{"\xe2\x82\xac", "\xe2\x82"}, {"\xe2\x82\xac", "\xef\xbf\xbd"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(r.keys, " ")));
    std::vector<field_pair> pairs;
    std::string expected;
    for (std::size_t i = 0; i < r.keys.size(); ++i) {
      pairs.push_back({r.keys[i], "1", value_kind::number});
      expected += fmt::format(R"(,"{}":1)", r.written[i]);
    }
    EXPECT_EQ(json_pairs(pairs), expected);
  }

  // More renamed keys than the writer keeps in place, two cores taking
  // turns.
  std::vector<field_pair> pairs;
  std::string expected;
  for (std::size_t i = 0; i < 40; ++i) {
    const std::string_view key = i % 2 == 0 ? "a" : "b";
    pairs.push_back({key, "1", value_kind::number});
    expected += fmt::format(R"(,"{}{}":1)", std::string(i / 2, '_'), key);
  }
  EXPECT_EQ(json_pairs(pairs), expected);
}

// ---------------------------------------------------------------------------
// JSON records

TEST(JsonRecord, MembersComeInOrderAndOnlyWhenShown) {
  const field_pair pairs[] = {{"rows", "120", value_kind::number},
                              {"file", "a b.csv"}};
  // "pid" is a member's name only in a record that shows the process id.
  const field_pair pid_pair[] = {{"pid", "x"}};
  struct row {
    json_record record;
    std::string_view line;
  };
  const row rows[] = {
      {{level::info, at(kSecond), "", "m", {}, false, 0},
       R"({"time":"2026-12-17T00:09:40Z","level":"info","msg":"m"})"},
      {{level::critical, at(kSecond), "app", "", pairs, true, 234567},
       R"({"time":"2026-12-17T00:09:40Z","level":"critical","logger":"app",)"
       R"("thread":234567,"msg":"","rows":120,"file":"a b.csv"})"},
      {{level::warn, at(kSecond), "", "two\nlines", {}, true, 0},
       R"({"time":"2026-12-17T00:09:40Z","level":"warn","thread":0,)"
       R"("msg":"two\nlines"})"},
      {{level::error, at(kSecond), "a \"b\"\t", "m", {}, false, 1},
       R"({"time":"2026-12-17T00:09:40Z","level":"error",)"
       R"("logger":"a \"b\"\t","msg":"m"})"},
      {{level::info, at(kSecond), "app", "m", pid_pair, true, 234567, true,
        5120},
       R"({"time":"2026-12-17T00:09:40Z","level":"info","logger":"app",)"
       R"("pid":5120,"thread":234567,"msg":"m","_pid":"x"})"},
      {{level::info, at(kSecond), "", "m", pid_pair, false, 0, false, 5120},
       R"({"time":"2026-12-17T00:09:40Z","level":"info","msg":"m",)"
       R"("pid":"x"})"},
  };
  for (const row& r : rows) {
    json_clock clock(true, time_precision::none);
    EXPECT_EQ(json_line(clock, r.record), std::string(r.line) + "\n");
  }

  // Each record level by its R name; text already in the buffer is kept.
  const std::string_view names[] = {"trace", "debug", "info",
                                    "warn",  "error", "critical"};
  json_clock clock(true, time_precision::none);
  for (int l = 0; l < 6; ++l) {
    fmt::memory_buffer out;
    out.append("kept:"sv);
    json_record r;
    r.lvl = static_cast<level>(l);
    r.time = at(kSecond);
    brisklog::append_json_record(out, clock, r);
    EXPECT_EQ(fmt::to_string(out),
              fmt::format(R"(kept:{{"time":"2026-12-17T00:09:40Z",)"
                          R"("level":"{}","msg":""}})"
                          "\n",
                          names[l]));
  }
}

std::string clock_text(json_clock& clock, log_time t) {
  fmt::memory_buffer out;
  clock.append(out, t);
  return fmt::to_string(out);
}

// The sub-second digits are truncated as in the header; times before the
// epoch count back from the second before.
TEST(JsonClock, ShowsTheHeaderDigitsInUtc) {
  struct row {
    time_precision precision;
    log_time time;
    std::string_view text;
  };
  const row rows[] = {
      {time_precision::none, at(kSecond, 722123456), "2026-12-17T00:09:40Z"},
      {time_precision::ms, at(kSecond, 722123456), "2026-12-17T00:09:40.722Z"},
      {time_precision::us, at(kSecond, 722123456),
       "2026-12-17T00:09:40.722123Z"},
      {time_precision::ns, at(kSecond, 722123456),
       "2026-12-17T00:09:40.722123456Z"},
      {time_precision::ms, at(kSecond, 999999999), "2026-12-17T00:09:40.999Z"},
      {time_precision::ms, at(0), "1970-01-01T00:00:00.000Z"},
      {time_precision::ns, at(0, -1), "1969-12-31T23:59:59.999999999Z"},
      {time_precision::ms, at(-2, 500000000), "1969-12-31T23:59:58.500Z"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    json_clock clock(true, r.precision);
    EXPECT_EQ(clock_text(clock, r.time), r.text);
  }
}

TEST_F(LocalZone, JsonClockShowsTheLocalOffsetOfThatInstant) {
  struct row {
    const char* zone;
    std::int64_t seconds;
    std::string_view text;
  };
  const row rows[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", kSecond, "2026-12-17T01:09:40.722+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1719835200,
       "2024-07-01T14:00:00.722+02:00"},
      {"EST5EDT,M3.2.0,M11.1.0", kSecond, "2026-12-16T19:09:40.722-05:00"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1735651800,
       "2025-01-01T00:30:00.722+11:00"},
      {"IST-5:30", kSecond, "2026-12-17T05:39:40.722+05:30"},
      {"NST3:30", kSecond, "2026-12-16T20:39:40.722-03:30"},
      {"<+0545>-5:45", kSecond, "2026-12-17T05:54:40.722+05:45"},
      {"UTC0", kSecond, "2026-12-17T00:09:40.722+00:00"},
      // Offsets with seconds are truncated to minutes.
      {"LMT-0:09:21", kSecond, "2026-12-17T00:19:01.722+00:09"},
      {"LMT0:09:21", kSecond, "2026-12-17T00:00:19.722-00:09"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.zone);
    use_zone(r.zone);
    json_clock clock(false, time_precision::ms);
    EXPECT_EQ(clock_text(clock, at(r.seconds, 722000000)), r.text);
  }
}

// The calendar time is converted when a record falls in another second than
// the one before, in either direction, and only then.
TEST_F(LocalZone, JsonClockConvertsEachNewSecond) {
  json_clock utc(true, time_precision::ms);
  EXPECT_EQ(clock_text(utc, at(1797465599, 999000000)),
            "2026-12-16T23:59:59.999Z");
  EXPECT_EQ(clock_text(utc, at(1797465600)), "2026-12-17T00:00:00.000Z");
  EXPECT_EQ(clock_text(utc, at(1797465599, 500000000)),
            "2026-12-16T23:59:59.500Z");

  use_zone("CET-1CEST,M3.5.0,M10.5.0/3");
  json_clock local(false, time_precision::ms);
  EXPECT_EQ(clock_text(local, at(1711846799, 999000000)),
            "2024-03-31T01:59:59.999+01:00");
  EXPECT_EQ(clock_text(local, at(1711846800, 1000000)),
            "2024-03-31T03:00:00.001+02:00");
  // The zone's rules are read again with the next second, not before.
  use_zone("UTC0");
  EXPECT_EQ(clock_text(local, at(1711846800, 2000000)),
            "2024-03-31T03:00:00.002+02:00");
  EXPECT_EQ(clock_text(local, at(1711846801)), "2024-03-31T01:00:01.000+00:00");
}

}  // namespace
