// The per-thread id cache behind the thread-id field of the header.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "brisklog/formatter.h"
#include "brisklog/level.h"
#include "test_support.h"

namespace {

using brisklog::formatter;
using brisklog::level;
using brisklog::log_time;
using brisklog::time_precision;
namespace detail = brisklog::detail;

std::uint32_t kernel_thread_id() {
  return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

// What one thread saw: its kernel id, the first id the cache gave, the id
// after the cache was overwritten, and a header with the thread id.
struct ThreadView {
  std::uint32_t kernel = 0;
  std::uint32_t first = 0;
  std::uint32_t again = 0;
  std::uint32_t after_overwrite = 0;
  std::string header;
  std::string header_after_overwrite;
};

ThreadView observe(std::uint32_t overwrite_with) {
  ThreadView v;
  v.kernel = kernel_thread_id();
  formatter f(true, true, true, time_precision::none, "");
  const log_time t(
      std::chrono::seconds(1714571107));  // 2024-05-01 13:45:07 UTC
  v.header = brisklog_test::header(f, t, level::info);
  v.first = detail::this_thread_id_log();
  v.again = detail::this_thread_id_log();
  // Once the cache is set the system is not asked again: what the cache holds
  // is what the next calls give.
  detail::cached = overwrite_with;
  v.after_overwrite = detail::this_thread_id_log();
  v.header_after_overwrite = brisklog_test::header(f, t, level::info);
  return v;
}

std::string expected_header(std::uint32_t id) {
  return fmt::format("[2024-05-01 13:45:07] [{:06}] [INF] ", id);
}

TEST(ThreadIdCache, EachThreadHasItsOwnKernelIdAskedForOnce) {
  ThreadView a, b;
  std::thread ta([&] { a = observe(111111); });
  ta.join();
  std::thread tb([&] { b = observe(222222); });
  tb.join();
  // Two threads one after the other (the kernel may give the second the
  // first one's id), then two side by side, whose ids must differ.
  ThreadView c, d;
  std::thread tc([&] { c = observe(333333); });
  std::thread td([&] { d = observe(444444); });
  tc.join();
  td.join();
  EXPECT_NE(c.kernel, d.kernel);

  for (const ThreadView* v : {&a, &b, &c, &d}) {
    SCOPED_TRACE(fmt::format("kernel id {}", v->kernel));
    EXPECT_EQ(v->first, v->kernel % 1000000);
    EXPECT_EQ(v->again, v->first);
    EXPECT_EQ(v->header, expected_header(v->kernel % 1000000));
  }
  EXPECT_EQ(a.after_overwrite, 111111u);
  EXPECT_EQ(b.after_overwrite, 222222u);
  EXPECT_EQ(c.after_overwrite, 333333u);
  EXPECT_EQ(d.after_overwrite, 444444u);
  EXPECT_EQ(c.header_after_overwrite, expected_header(333333));
  EXPECT_EQ(d.header_after_overwrite, expected_header(444444));
}

TEST(ThreadIdCache, AnotherThreadsCacheDoesNotLeakIntoThisOne) {
  std::uint32_t seen_in_thread = 0;
  std::thread t([&] {
    detail::cached = 7;
    detail::cached_set = true;
    seen_in_thread = detail::this_thread_id_log();
  });
  t.join();
  EXPECT_EQ(seen_in_thread, 7u);
  // A fresh thread starts with an unset cache and asks the system.
  std::uint32_t fresh = 0, fresh_kernel = 0;
  bool was_set = true;
  std::thread u([&] {
    was_set = detail::cached_set;
    fresh_kernel = kernel_thread_id();
    fresh = detail::this_thread_id_log();
  });
  u.join();
  EXPECT_FALSE(was_set);
  EXPECT_EQ(fresh, fresh_kernel % 1000000);
}

TEST(ThreadIdCache, IdsAreShownModuloOneMillion) {
  EXPECT_EQ(detail::thread_id_for_log(0), 0u);
  EXPECT_EQ(detail::thread_id_for_log(999999), 999999u);
  EXPECT_EQ(detail::thread_id_for_log(1000000), 0u);
  EXPECT_EQ(detail::thread_id_for_log(1234567), 234567u);
  EXPECT_EQ(detail::thread_id_for_log(4294967295u), 967295u);
}

}  // namespace
