// Allocations of the logger: none per record once the buffer is large
// enough, text or JSON, pairs included, and a failed one reported as a log
// error. The replaced global
// operator new lives in this program alone, so the other tests run on the
// standard one.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <tuple>

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "brisklog/formatter.h"
#include "brisklog/json.h"
#include "brisklog/level.h"
#include "brisklog/logger.h"
#include "brisklog/record.h"
#include "test_support.h"

// ---------------------------------------------------------------------------
// Global allocation hooks, replaced for this program only: every operator
// new is counted, and one can be made to fail.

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
using brisklog_test::counting_sink;
using brisklog_test::expect_unchanged;
using brisklog_test::log_error_text;

using counting_logger = brisklog::logger_impl<null_mutex, counting_sink>;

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

// Records with pairs, as text and as JSON lines (key clashes included),
// once their buffers have room: nothing allocated.
TEST(LoggerAllocation, RecordsWithPairsAllocateNothing) {
  using brisklog::field_pair;
  using brisklog::value_kind;
  counting_logger lg("app", level::off, counting_sink{});
  const std::vector<field_pair> pairs = {{"rows", "32", value_kind::number},
                                         {"msg", "a clash", value_kind::string},
                                         {"ok", "TRUE", value_kind::boolean},
                                         {"note", "NA", value_kind::null}};
  const brisklog::log_time t(std::chrono::seconds(1797466180));
  brisklog::json_clock clock(false, brisklog::time_precision::ms);
  fmt::basic_memory_buffer<char, 250> json;
  brisklog::json_record r;
  r.lvl = level::info;
  r.time = t;
  r.logger = "app";
  r.message = "loaded";
  r.pairs = pairs;
  // Warm-up: thread-local and zone setup.
  lg.build_record(level::info, t, 0, "loaded", pairs);
  brisklog::append_json_record(json, clock, r);

  const std::size_t before = alloc_hook::count;
  for (int i = 0; i < 3; ++i) {
    lg.build_record(level::warn, t, 0, "loaded", pairs);
    json.clear();
    brisklog::append_json_record(json, clock, r);
  }
  EXPECT_EQ(alloc_hook::count - before, 0u);
}

}  // namespace
