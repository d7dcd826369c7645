// The logger: record line assembly, one write per record, flushing, the
// record buffer, failures and allocations; and write_in_pieces.
//
// log_sv_ reads the system clock itself, so the header of a record is checked
// against the formatter's template, which holds exactly the header of the last
// record, and against the header's fixed shape.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "brisklog/formatter.h"
#include "brisklog/level.h"
#include "brisklog/logger.h"

// ---------------------------------------------------------------------------
// Global allocation hooks for the whole test program: every operator new is
// counted, and one can be made to fail.

namespace alloc_hook {
std::size_t count = 0;
bool fail_next = false;
}  // namespace alloc_hook

namespace {
void* counted_alloc(std::size_t size) {
  if (alloc_hook::fail_next) {
    alloc_hook::fail_next = false;
    throw std::bad_alloc();
  }
  ++alloc_hook::count;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using brisklog::formatter;
using brisklog::level;
using brisklog::time_precision;
using brisklog::detail::null_mutex;

// Keeps every write as a string and notes writes ('w') and flushes ('f') in
// order.
struct capture_sink {
  std::vector<std::string> lines;
  std::string events;
  void write(const char* data, std::size_t size) {
    lines.emplace_back(data, size);
    events += 'w';
  }
  void flush() { events += 'f'; }
};

// Counts calls and allocates nothing.
struct counting_sink {
  std::size_t writes = 0;
  std::size_t flushes = 0;
  std::size_t last_size = 0;
  void write(const char*, std::size_t size) {
    ++writes;
    last_size = size;
  }
  void flush() { ++flushes; }
};

// Throws from write: a std::runtime_error("boom"), or an int.
struct throwing_sink {
  bool throw_int = false;
  bool armed = true;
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
using counting_logger = brisklog::logger_impl<null_mutex, counting_sink>;

std::string buffer_text(const capture_logger& lg) {
  return std::string(lg.record_buffer().data(), lg.record_buffer().size());
}

// The header shape for the default options, as a regex over the whole header.
std::string default_header_regex(const std::string& name, std::string_view tag) {
  std::string re = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )";
  if (!name.empty()) re += "\\[" + name + "\\] ";
  return re + "\\[" + std::string(tag) + "\\] ";
}

// The what() text of the brisklog::log_error that `f` raises; "" if none.
template <typename F>
std::string log_error_text(F&& f) {
  try {
    f();
  } catch (const brisklog::log_error& e) {
    return e.what();
  }
  return "";
}

// ---------------------------------------------------------------------------
// Record lines

TEST(LoggerCreation, StartsWithDefaultsAndATemplateForItsName) {
  const capture_logger lg("app", level::warn, capture_sink{});
  EXPECT_EQ(lg.name(), "app");
  EXPECT_EQ(lg.log_level, level::info);
  EXPECT_EQ(lg.flush_level, level::warn);
  const formatter& f = lg.header_formatter();
  EXPECT_FALSE(f.utc);
  EXPECT_TRUE(f.show_date);
  EXPECT_FALSE(f.show_thread_id);
  EXPECT_EQ(f.precision, time_precision::ms);
  EXPECT_EQ(f.header_template, "[0000-00-00 00:00:00.000] [app] [INF] ");
  EXPECT_EQ(lg.record_buffer().size(), 0u);
  EXPECT_EQ(lg.record_buffer().capacity(), 250u);

  const capture_logger unnamed;
  EXPECT_EQ(unnamed.name(), "");
  EXPECT_EQ(unnamed.flush_level, level::off);
  EXPECT_EQ(unnamed.header_formatter().header_template,
            "[0000-00-00 00:00:00.000] [INF] ");
}

// Each message is copied byte for byte between the header and "\r\n", in one
// write, with no formatting, escaping or line handling.
TEST(LoggerRecord, LineIsHeaderThenMessageBytesThenCrLf) {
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
    capture_logger lg("app", level::off, capture_sink{});
    lg.log_sv_(level::warn, message);
    const capture_sink& sink = std::get<0>(lg.sinks());
    ASSERT_EQ(sink.lines.size(), 1u);
    const std::string& line = sink.lines[0];
    const std::string& head = lg.header_formatter().header_template;
    EXPECT_TRUE(std::regex_match(head, std::regex(default_header_regex("app", "WRN"))))
        << head;
    EXPECT_EQ(line, head + std::string(message) + "\r\n");
  }

  capture_logger lg;
  lg.log_sv_(level::info, "");
  lg.log_sv_(level::info, "x\n");
  const capture_sink& sink = std::get<0>(lg.sinks());
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0].substr(sink.lines[0].size() - 8), "[INF] \r\n");
  EXPECT_EQ(sink.lines[1].substr(sink.lines[1].size() - 4), "x\n\r\n");
}

TEST(LoggerRecord, BelowTheThresholdStillWrites) {
  capture_logger lg;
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
  EXPECT_EQ(second.last_size, first.lines[0].size());
}

// Flush follows the write exactly when the record's level is at or above
// flush_level; off and n_levels never flush.
TEST(LoggerFlush, FlushesRecordsAtOrAboveTheFlushLevel) {
  struct row {
    level flush_level;
    const char* events;  // records at trace, debug, info, warn, error, critical
  };
  const row rows[] = {
      {level::trace, "wfwfwfwfwfwf"},  {level::debug, "wwfwfwfwfwf"},
      {level::info, "wwwfwfwfwf"},     {level::warn, "wwwwfwfwf"},
      {level::error, "wwwwwfwf"},      {level::critical, "wwwwwwf"},
      {level::off, "wwwwww"},          {level::n_levels, "wwwwww"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.flush_level));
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
  lg.set_name("new name");
  EXPECT_EQ(lg.name(), "new name");
  EXPECT_EQ(lg.header_formatter().header_template,
            "[0000-00-00 00:00:00.000] [new name] [INF] ");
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
  const std::uint32_t saved = brisklog::detail::cached;
  const bool saved_set = brisklog::detail::cached_set;
  brisklog::detail::cached = brisklog::detail::thread_id_for_log(1234567);
  brisklog::detail::cached_set = true;

  capture_logger lg("app", level::off, capture_sink{});
  lg.set_formatter(formatter(true, false, true, time_precision::ns, lg.name()));
  lg.log_sv_(level::debug, "m");
  const std::string& line = std::get<0>(lg.sinks()).lines.at(0);
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(\[\d{2}:\d{2}:\d{2}\.\d{9}\] \[234567\] \[app\] \[DBG\] m\r\n)")))
      << line;

  brisklog::detail::cached = saved;
  brisklog::detail::cached_set = saved_set;
}

TEST(LoggerBuffer, HoldsOnlyTheLastRecord) {
  capture_logger lg;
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
  EXPECT_EQ(line, lg.header_formatter().header_template + long_message + "\r\n");
  EXPECT_EQ(line.size(), 32u + 1000u + 2u);
  EXPECT_GE(lg.record_buffer().capacity(), line.size());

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

// Everything but the buffer and the formatter's digits survives a failure,
// and the next record is written normally.
template <typename Logger>
void expect_unchanged(const Logger& lg, std::string_view name) {
  EXPECT_EQ(lg.name(), name);
  EXPECT_EQ(lg.log_level, level::debug);
  EXPECT_EQ(lg.flush_level, level::error);
  const formatter& f = lg.header_formatter();
  EXPECT_TRUE(f.utc);
  EXPECT_FALSE(f.show_date);
  EXPECT_TRUE(f.show_thread_id);
  EXPECT_EQ(f.precision, time_precision::us);
  EXPECT_EQ(f.header_template.size(), 39u);  // "[hh:mm:ss.uuuuuu] [tttttt] [app] [LVL] "
}

TEST(LoggerFailure, SinkExceptionsBecomeLogErrors) {
  using throwing_logger = brisklog::logger_impl<null_mutex, throwing_sink>;
  for (bool throw_int : {false, true}) {
    SCOPED_TRACE(throw_int ? "int" : "std::runtime_error");
    throwing_logger lg("app", level::error, throwing_sink{throw_int});
    lg.log_level = level::debug;
    lg.set_formatter(formatter(true, false, true, time_precision::us, "app"));

    EXPECT_EQ(log_error_text([&] { lg.log_sv_(level::info, "m"); }),
              throw_int ? "brisklog: unknown log error\n"
                        : "brisklog: log error: boom\n");
    expect_unchanged(lg, "app");

    std::get<0>(lg.sinks()).armed = false;
    lg.log_sv_(level::info, "m");
    EXPECT_EQ(std::get<0>(lg.sinks()).writes, 1u);
  }
}

TEST(LoggerFailure, ExhaustedMemoryBecomesALogError) {
  counting_logger lg("app", level::error, counting_sink{});
  lg.log_level = level::debug;
  lg.set_formatter(formatter(true, false, true, time_precision::us, "app"));
  lg.log_sv_(level::info, "warm-up");
  const std::string long_message(1000, 'm');

  alloc_hook::fail_next = true;
  const std::string text =
      log_error_text([&] { lg.log_sv_(level::info, long_message); });
  const bool hook_fired = !alloc_hook::fail_next;
  alloc_hook::fail_next = false;
  ASSERT_TRUE(hook_fired) << "the record did not allocate";
  EXPECT_EQ(text, "brisklog: log error: std::bad_alloc\n");
  expect_unchanged(lg, "app");
  EXPECT_EQ(std::get<0>(lg.sinks()).writes, 1u);  // nothing written for it

  lg.log_sv_(level::info, long_message);
  EXPECT_EQ(std::get<0>(lg.sinks()).writes, 2u);
  EXPECT_EQ(std::get<0>(lg.sinks()).last_size, 39u + 1000u + 2u);
}

// ---------------------------------------------------------------------------
// Allocations

TEST(LoggerAllocation, RecordInTheInlineBufferAllocatesNothing) {
  counting_logger lg("app", level::off, counting_sink{});
  const std::string message(150, 'm');
  lg.log_sv_(level::info, message);  // warm-up: thread-local and zone setup

  const std::size_t before = alloc_hook::count;
  for (int i = 0; i < 3; ++i) lg.log_sv_(level::warn, message);
  EXPECT_EQ(alloc_hook::count - before, 0u);
  EXPECT_EQ(std::get<0>(lg.sinks()).last_size, 38u + 150u + 2u);
  EXPECT_EQ(lg.record_buffer().capacity(), 250u);
}

TEST(LoggerAllocation, GrownBufferIsReusedWithoutAllocating) {
  counting_logger lg;
  const std::string big(1000, 'b');
  lg.log_sv_(level::info, "warm-up");
  lg.log_sv_(level::info, big);
  const std::size_t capacity = lg.record_buffer().capacity();
  ASSERT_GE(capacity, 32u + 1000u + 2u);

  const std::string fits(capacity - 32 - 2, 'f');  // exactly the grown size
  const std::size_t before = alloc_hook::count;
  lg.log_sv_(level::info, big);
  lg.log_sv_(level::info, "short");
  lg.log_sv_(level::info, fits);
  EXPECT_EQ(alloc_hook::count - before, 0u);
  EXPECT_EQ(std::get<0>(lg.sinks()).last_size, capacity);
  EXPECT_EQ(lg.record_buffer().capacity(), capacity);
}

// ---------------------------------------------------------------------------
// write_in_pieces

struct piece {
  std::size_t offset;
  std::size_t size;
};

std::vector<piece> pieces_of(const char* data, std::size_t size,
                             std::size_t max_piece) {
  std::vector<piece> out;
  brisklog::detail::write_in_pieces(
      data, size, max_piece, [&](const char* p, std::size_t n) {
        out.push_back({static_cast<std::size_t>(p - data), n});
      });
  return out;
}

// Pieces come in order, none over the limit, none empty unless the input is,
// and together they are the input exactly once.
TEST(WriteInPieces, SplitsInOrderWithinTheLimit) {
  const std::string input = "0123456789";
  for (std::size_t size = 0; size <= input.size(); ++size) {
    SCOPED_TRACE(size);
    const std::vector<piece> pieces = pieces_of(input.data(), size, 4);
    std::string joined;
    std::size_t next = 0;
    for (const piece& p : pieces) {
      EXPECT_EQ(p.offset, next);
      EXPECT_LE(p.size, 4u);
      if (size > 0) {
        EXPECT_GT(p.size, 0u);
      }
      joined.append(input.data() + p.offset, p.size);
      next = p.offset + p.size;
    }
    EXPECT_EQ(joined, input.substr(0, size));
    EXPECT_EQ(pieces.size(), size == 0 ? 1u : (size + 3) / 4);
  }
}

// A line of 2^31 bytes or more is handed on in pieces whose length fits an
// int. The address range is mapped but never touched.
TEST(WriteInPieces, LinesBeyondIntMaxAreSplitAtIntMax) {
  const std::size_t size = (std::size_t{1} << 31) + 2;  // INT_MAX + 3
  void* map = ::mmap(nullptr, size, PROT_READ,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "cannot map 2 GiB of address space";
  const std::vector<piece> pieces =
      pieces_of(static_cast<const char*>(map), size, INT_MAX);
  ::munmap(map, size);
  const std::size_t max = INT_MAX;
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].offset, 0u);
  EXPECT_EQ(pieces[0].size, max);
  EXPECT_EQ(pieces[1].offset, max);
  EXPECT_EQ(pieces[1].size, 3u);
}

}  // namespace
