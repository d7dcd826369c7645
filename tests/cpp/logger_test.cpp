// The logger: record line assembly, one write per record, flushing, the
// record buffer and failures. Allocations are tested in allocation_test.cpp.
//
// log_sv_ reads the system clock itself, so the header of a record is checked
// against the formatter's template, which holds exactly the header of the last
// record, and against the header's fixed shape.

#include <cstddef>
#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "brisklog/formatter.h"
#include "brisklog/level.h"
#include "brisklog/logger.h"
#include "test_support.h"

namespace {

using brisklog::formatter;
using brisklog::level;
using brisklog::time_precision;
using brisklog::detail::null_mutex;

// Keeps every write as a string and notes writes ('w') and flushes ('f') in
// order.
struct capture_sink {
  // One element per call of write, so the size counts the writes: a record sent in two pieces
  // would show up as two elements.
  std::vector<std::string> lines;
  // For two records of which only the second is flushed this reads "wwf". Counts alone could not
  // show a flush that came before its write.
  std::string events;
  void write(const char* data, std::size_t size) {
    lines.emplace_back(data, size);
    events += 'w';
  }
  void flush() { events += 'f'; }
};

// Throws from write: a std::runtime_error("boom"), or an int.
struct throwing_sink {
  bool throw_int = false;
  bool armed = true;
  // Counts completed writes only, since a throw leaves the function before the increment.
  std::size_t writes = 0;
  void write(const char*, std::size_t) {
    if (armed) {
      if (throw_int) throw 42;
      throw std::runtime_error("boom");
    }
    ++writes;
  }
  void flush() {}
};

using capture_logger = brisklog::logger_impl<null_mutex, capture_sink>;
using brisklog_test::counting_sink;
using counting_logger = brisklog::logger_impl<null_mutex, counting_sink>;
using brisklog_test::expect_unchanged;
using brisklog_test::log_error_text;

// Built from data and size, not from a C string, so a NUL byte inside a record does not cut the
// text short.
std::string buffer_text(const capture_logger& lg) {
  return std::string(lg.record_buffer().data(), lg.record_buffer().size());
}

// The header shape for the default options, as a regex over the whole header.
std::string default_header_regex(const std::string& name,
                                 std::string_view tag) {
  // The name goes into the pattern unescaped, so callers must pass names without regex
  // metacharacters. An empty name drops its whole bracket group, as the header does.
  std::string re = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )";
  if (!name.empty()) re += "\\[" + name + "\\] ";
  return re + "\\[" + std::string(tag) + "\\] ";
}

// ---------------------------------------------------------------------------
// Record lines

TEST(LoggerCreation, StartsWithDefaultsAndATemplateForItsName) {
  // The second argument sets flush_level and not log_level: the checks below expect warn for the
  // one and the default info for the other.
  const capture_logger lg("app", level::warn, capture_sink{});
  EXPECT_EQ(lg.name(), "app");
  EXPECT_EQ(lg.log_level, level::info);
  EXPECT_EQ(lg.flush_level, level::warn);
  const formatter& f = lg.header_formatter();
  EXPECT_FALSE(f.utc);
  EXPECT_TRUE(f.show_date);
  EXPECT_FALSE(f.show_thread_id);
  EXPECT_EQ(f.precision, time_precision::ms);
  // Before the first record the time digits are zeros and the tag is INF. A record fills both in,
  // so the other tests read the template after logging.
  EXPECT_EQ(f.header_template, "[0000-00-00 00:00:00.000] [app] [INF] ");
  EXPECT_EQ(lg.record_buffer().size(), 0u);
  // The starting capacity. The growth test below depends on its message of 1000 bytes being longer
  // than this.
  EXPECT_EQ(lg.record_buffer().capacity(), 250u);

  // With no name the brackets around it go too, so no empty pair is left in the template.
  const capture_logger unnamed;
  EXPECT_EQ(unnamed.name(), "");
  EXPECT_EQ(unnamed.flush_level, level::off);
  EXPECT_EQ(unnamed.header_formatter().header_template,
            "[0000-00-00 00:00:00.000] [INF] ");
}

// Each message is copied byte for byte between the header and "\r\n", in one
// write, with no formatting, escaping or line handling.
TEST(LoggerRecord, LineIsHeaderThenMessageBytesThenCrLf) {
  // The last message needs its explicit length of 11: built from a plain literal, the view would
  // end at the NUL after three bytes. A new entry with a NUL inside needs its length too.
  const std::string_view messages[] = {
      "hello",
      "",
      "{} {0} {:d} %s %d %% \\ \\n \\\\",
      "first\nsecond\r\nthird",
      "ends in a line feed\n",
      std::string_view("nul\0inside\xff", 11),
  };
  for (std::string_view message : messages) {
    SCOPED_TRACE(std::string(message));
    // A new logger for each message, so that lines[0] and the template both belong to the message
    // under test.
    capture_logger lg("app", level::off, capture_sink{});
    lg.log_sv_(level::warn, message);
    const capture_sink& sink = std::get<0>(lg.sinks());
    ASSERT_EQ(sink.lines.size(), 1u);
    const std::string& line = sink.lines[0];
    // Read after log_sv_, because logging rewrites the template's digits and tag. Taken as a copy
    // before the call, it would still hold the zeros and INF.
    const std::string& head = lg.header_formatter().header_template;
    EXPECT_TRUE(
        std::regex_match(head, std::regex(default_header_regex("app", "WRN"))))
        << head;
    EXPECT_EQ(line, head + std::string(message) + "\r\n");
  }

  capture_logger lg;
  lg.log_sv_(level::info, "");
  lg.log_sv_(level::info, "x\n");
  const capture_sink& sink = std::get<0>(lg.sinks());
  ASSERT_EQ(sink.lines.size(), 2u);
  // Eight bytes are the six of "[INF] " and the two of the line end, so an empty message adds
  // nothing between them.
  EXPECT_EQ(sink.lines[0].substr(sink.lines[0].size() - 8), "[INF] \r\n");
  // A line feed that ends the message does not stand in for the line end: both are in the record.
  EXPECT_EQ(sink.lines[1].substr(sink.lines[1].size() - 4), "x\n\r\n");
}

TEST(LoggerRecord, BelowTheThresholdStillWrites) {
  capture_logger lg;
  // A trace record is far below error and still comes out, so log_sv_ does not compare the level
  // with log_level. That test is left to the caller.
  lg.log_level = level::error;
  lg.log_sv_(level::trace, "caller's test");
  const capture_sink& sink = std::get<0>(lg.sinks());
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_TRUE(sink.lines[0].ends_with("[TRC] caller's test\r\n"));
}

TEST(LoggerRecord, EverySinkGetsTheLineOnce) {
  brisklog::logger_impl<null_mutex, capture_sink, counting_sink> lg(
      "", level::error, capture_sink{}, counting_sink{});
  lg.log_sv_(level::critical, "both");
  const capture_sink& first = std::get<0>(lg.sinks());
  const counting_sink& second = std::get<1>(lg.sinks());
  ASSERT_EQ(first.lines.size(), 1u);
  EXPECT_EQ(first.events, "wf");
  EXPECT_EQ(second.writes, 1u);
  EXPECT_EQ(second.flushes, 1u);
  // The counting sink is compared by size with the text that the first sink kept.
  EXPECT_EQ(second.last_size, first.lines[0].size());
}

// Flush follows the write exactly when the record's level is at or above
// flush_level; off and n_levels never flush.
TEST(LoggerFlush, FlushesRecordsAtOrAboveTheFlushLevel) {
  struct row {
    level flush_level;
    const char* events;  // records at trace, debug, info, warn, error, critical
  };
  // Example for warn: trace, debug and info give "www", then warn, error and critical give "wf"
  // each, together "wwwwfwfwf".
  const row rows[] = {
      {level::trace, "wfwfwfwfwfwf"}, {level::debug, "wwfwfwfwfwf"},
      {level::info, "wwwfwfwfwf"},    {level::warn, "wwwwfwfwf"},
      {level::error, "wwwwwfwf"},     {level::critical, "wwwwwwf"},
      {level::off, "wwwwww"},         {level::n_levels, "wwwwww"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.flush_level));
    // A new logger for each row, so events starts empty and holds just the six records of this
    // row.
    capture_logger lg("", r.flush_level, capture_sink{});
    for (level l : {level::trace, level::debug, level::info, level::warn,
                    level::error, level::critical})
      lg.log_sv_(l, "m");
    EXPECT_EQ(std::get<0>(lg.sinks()).events, r.events);
  }
}

TEST(LoggerRecord, NewNameIsInTheNextHeaderWithFreshDateDigits) {
  capture_logger lg("old", level::off, capture_sink{});
  lg.log_sv_(level::info, "before");
  // The new name rebuilds the template, which brings back the zero digits and the INF tag, as the
  // check below shows.
  lg.set_name("new name");
  EXPECT_EQ(lg.name(), "new name");
  EXPECT_EQ(lg.header_formatter().header_template,
            "[0000-00-00 00:00:00.000] [new name] [INF] ");
  // This record usually falls in the same second as "before". If the formatter still took that
  // second as already written, the zeros of the rebuilt template would stay in the line.
  lg.log_sv_(level::error, "after");
  const std::string& line = std::get<0>(lg.sinks()).lines.at(1);
  EXPECT_TRUE(std::regex_match(
      line, std::regex(default_header_regex("new name", "ERR") + "after\r\n")))
      << line;
  // The rebuilt template's placeholder date was replaced.
  EXPECT_NE(line.substr(0, 11), "[0000-00-00");
  EXPECT_NE(lg.header_formatter().last_second, 0);
}

TEST(LoggerRecord, SetFormatterChangesTheHeaderOptions) {
  const brisklog_test::SavedThreadId saved;
  // Seven digits go in and the pattern below expects 234567: the header shows the last six.
  brisklog_test::seed_thread_id(1234567);

  capture_logger lg("app", level::off, capture_sink{});
  // The arguments are UTC, date, thread id, precision and name. The formatter carries the name for
  // the header itself, so the logger's own name is handed on to it.
  lg.set_formatter(formatter(true, false, true, time_precision::ns, lg.name()));
  lg.log_sv_(level::debug, "m");
  const std::string& line = std::get<0>(lg.sinks()).lines.at(0);
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(
          R"(\[\d{2}:\d{2}:\d{2}\.\d{9}\] \[234567\] \[app\] \[DBG\] m\r\n)")))
      << line;
}

TEST(LoggerBuffer, HoldsOnlyTheLastRecord) {
  capture_logger lg;
  // The longer record comes first, so bytes left over from it would show after "second".
  lg.log_sv_(level::info, "a much longer first message");
  lg.log_sv_(level::info, "second");
  EXPECT_EQ(buffer_text(lg), std::get<0>(lg.sinks()).lines.at(1));
  EXPECT_TRUE(buffer_text(lg).ends_with("[INF] second\r\n"));
}

TEST(LoggerBuffer, GrowsForALongRecordAndKeepsTheStorage) {
  capture_logger lg;
  const std::string long_message(1000, 'm');
  lg.log_sv_(level::warn, long_message);
  const std::string& line = std::get<0>(lg.sinks()).lines.at(0);
  EXPECT_EQ(line,
            lg.header_formatter().header_template + long_message + "\r\n");
  // The header has 32 bytes: 26 for the bracketed date and time with its space, and 6 for "[WRN]
  // ". With the message and the line end the record has 1034.
  EXPECT_EQ(line.size(), 32u + 1000u + 2u);
  EXPECT_GE(lg.record_buffer().capacity(), line.size());

  // Pointer and capacity are noted after the growth. If both are the same after a short record,
  // the buffer was neither shrunk nor allocated again.
  const char* storage = lg.record_buffer().data();
  const std::size_t capacity = lg.record_buffer().capacity();
  lg.log_sv_(level::warn, "short");
  EXPECT_EQ(lg.record_buffer().data(), storage);
  EXPECT_EQ(lg.record_buffer().capacity(), capacity);
  EXPECT_EQ(buffer_text(lg), std::get<0>(lg.sinks()).lines.at(1));
  EXPECT_TRUE(buffer_text(lg).ends_with("[WRN] short\r\n"));
}

// ---------------------------------------------------------------------------
// Failures

TEST(LoggerFailure, SinkExceptionsBecomeLogErrors) {
  using throwing_logger = brisklog::logger_impl<null_mutex, throwing_sink>;
  for (bool throw_int : {false, true}) {
    SCOPED_TRACE(throw_int ? "int" : "std::runtime_error");
    // The braces set throw_int because it is the first member of the aggregate, and armed keeps
    // its default of true. A change in the order of the members would change what this sets.
    throwing_logger lg("app", level::error, throwing_sink{throw_int});
    // This level and the formatter below are the same in both tests that call expect_unchanged,
    // which gets only the logger and its name. Change them together.
    lg.log_level = level::debug;
    lg.set_formatter(formatter(true, false, true, time_precision::us, "app"));

    // A std::exception gives its what() text to the message. An int has no text, so a fixed line
    // takes its place.
    EXPECT_EQ(log_error_text([&] { lg.log_sv_(level::info, "m"); }),
              throw_int ? "brisklog: unknown log error\n"
                        : "brisklog: log error: boom\n");
    expect_unchanged(lg, "app");

    // sinks() gives access to the logger's own sink and not to a copy, so disarming it here
    // affects the next record.
    std::get<0>(lg.sinks()).armed = false;
    lg.log_sv_(level::info, "m");
    // One write for two records: the record that failed was not counted and is not tried again.
    EXPECT_EQ(std::get<0>(lg.sinks()).writes, 1u);
  }
}

// A sink's exception derived from pass_through is not the logger's failure:
// it leaves log_sv_ as the very object thrown, and the logger goes on.
TEST(LoggerFailure, PassThroughExceptionsLeaveUnchanged) {
  // The type is also a std::runtime_error, which the test above shows turned into a log error. So
  // it is the pass_through base that lets it out.
  struct jump : std::runtime_error, brisklog::pass_through {
    using std::runtime_error::runtime_error;
  };
  struct jumping_sink {
    bool armed = true;
    std::size_t writes = 0;
    void write(const char*, std::size_t) {
      if (armed) throw jump("unwinding");
      ++writes;
    }
    void flush() {}
  };
  brisklog::logger_impl<null_mutex, jumping_sink> lg("app", level::error,
                                                     jumping_sink{});
  lg.log_level = level::debug;
  lg.set_formatter(formatter(true, false, true, time_precision::us, "app"));
  try {
    lg.log_sv_(level::info, "m");
    // Without this line an exception swallowed by the logger would skip the handler and the test
    // would still pass.
    ADD_FAILURE() << "nothing was thrown";
  } catch (const jump& e) {
    EXPECT_STREQ(e.what(), "unwinding");
  }
  expect_unchanged(lg, "app");
  std::get<0>(lg.sinks()).armed = false;
  lg.log_sv_(level::info, "m");
  EXPECT_EQ(std::get<0>(lg.sinks()).writes, 1u);
}

// Only record levels have tags: a threshold value is refused where asserts
// are on.
TEST(LoggerFailureDeathTest, ThresholdValueIsNotARecordLevel) {
  counting_logger lg;
  // The second argument is a regular expression searched for in the standard error of the dying
  // process. With NDEBUG defined the statement simply runs and no death is expected.
  EXPECT_DEBUG_DEATH(lg.log_sv_(level::n_levels, "m"), "record levels only");
}

}  // namespace
