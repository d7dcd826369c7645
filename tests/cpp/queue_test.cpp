// The bounded queue of records made by threads other than R's main thread,
// and the header of a record written for another thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "brisklog/record_queue.h"
#include "test_support.h"

namespace {

using brisklog::level;
using brisklog::log_time;
using queued_record = brisklog::queued_record<>;
using record_queue = brisklog::record_queue<>;

log_time at(long long ns) { return log_time(std::chrono::nanoseconds(ns)); }

TEST(RecordQueue, TakesRecordsInOrderWithWhatTheirThreadGave) {
  record_queue q(4);
  EXPECT_FALSE(q.pending());
  ASSERT_TRUE(q.push(level::warn, at(1), 11, "first"));
  // The temporary string is gone when push returns, so the queue must hold its own copy of the
  // text for the check below to succeed.
  ASSERT_TRUE(q.push(level::info, at(2), 22, std::string(300, 'x')));
  EXPECT_TRUE(q.pending());
  std::vector<queued_record> out;
  // Starts at a value that is not expected, so the 0 below must have been stored by take.
  std::size_t dropped = 99;
  ASSERT_EQ(q.take(out, dropped), 2u);
  EXPECT_EQ(dropped, 0u);
  EXPECT_FALSE(q.pending());
  EXPECT_EQ(out[0].lvl, level::warn);
  EXPECT_EQ(out[0].time, at(1));
  EXPECT_EQ(out[0].thread_id, 11u);
  EXPECT_EQ(out[0].message, "first");
  EXPECT_EQ(out[1].message, std::string(300, 'x'));
  EXPECT_EQ(q.take(out, dropped), 0u);
}

TEST(RecordQueue, CountsWhatAFullQueueDropsUntilTheNextTake) {
  record_queue q(3);
  // Pushes 0 to 2 fill the three slots, and 3 and 4 return false. The newest records are the ones
  // dropped: m2 is the last one taken, and dropped is 2.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(q.push(level::info, at(i), 1, fmt::format("m{}", i)), i < 3);
  std::vector<queued_record> out;
  std::size_t dropped = 0;
  ASSERT_EQ(q.take(out, dropped), 3u);
  EXPECT_EQ(dropped, 2u);
  EXPECT_EQ(out[2].message, "m2");
  // Room again, and the count starts over; the ring wraps around.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(q.push(level::info, at(i), 1, "a"));
  ASSERT_EQ(q.take(out, dropped), 2u);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(q.push(level::info, at(i), 1, fmt::format("w{}", i)));
  ASSERT_EQ(q.take(out, dropped), 3u);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(out[0].message, "w0");
  EXPECT_EQ(out[2].message, "w2");
}

TEST(RecordQueue, FreedSlotsAreMadeAgainByTheNextPush) {
  record_queue q(2);
  // The third push overflows the two slots, so free_slots has a dropped count to reset as well as
  // records to discard.
  for (int i = 0; i < 3; ++i) q.push(level::info, at(i), 1, "gone");
  q.free_slots();
  EXPECT_FALSE(q.pending());
  ASSERT_TRUE(q.push(level::warn, at(7), 2, "new"));
  ASSERT_TRUE(q.push(level::info, at(8), 2, "newer"));
  std::vector<queued_record> out;
  std::size_t dropped = 99;
  ASSERT_EQ(q.take(out, dropped), 2u);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(out[0].message, "new");
  EXPECT_EQ(out[1].message, "newer");
}

TEST(RecordQueue, KeepsEachThreadsRecordsInOrderAndLosesNoneUncounted) {
  constexpr int threads = 4;
  constexpr int per_thread = 5000;
  // Far smaller than the 20000 records pushed, so drops are to be expected and the test must allow
  // for them.
  record_queue q(1000);
  std::vector<queued_record> out;
  // For each thread, the lowest number that its next record may have.
  std::vector<int> next(threads, 0);
  std::size_t taken = 0;
  std::size_t dropped_total = 0;
  // Runs on the test's own thread only, so its counters need no lock while the others push.
  auto drain = [&] {
    std::size_t dropped = 0;
    const std::size_t n = q.take(out, dropped);
    dropped_total += dropped;
    // Goes by the returned count, not by the size of out.
    for (std::size_t i = 0; i < n; ++i) {
      const int t = static_cast<int>(out[i].thread_id);
      const int k = std::stoi(out[i].message);
      // Later than the last record taken from that thread.
      EXPECT_GE(k, next[t]);
      next[t] = k + 1;
    }
    taken += n;
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&q, t] {
      for (int i = 0; i < per_thread; ++i)
        q.push(level::info, at(i), static_cast<std::uint32_t>(t),
               std::to_string(i));
    });
  for (int i = 0; i < 200; ++i) drain();
  for (auto& th : pool) th.join();
  // Drains once more after the joins, when no push can follow. Records still queued would
  // otherwise be missing from the sum.
  drain();
  EXPECT_EQ(taken + dropped_total,
            static_cast<std::size_t>(threads) * per_thread);
}

TEST(RecordForOtherThread, HeaderShowsTheGivenThreadIdAndTime) {
  brisklog_test::SavedThreadId saved;
  brisklog_test::seed_thread_id(123456);
  brisklog::logger_impl<brisklog::detail::null_mutex,
                        brisklog_test::counting_sink>
      logger("app");
  logger.set_formatter(brisklog::formatter(
      true, true, true, brisklog::time_precision::ms, "app"));
  // With no id given, the header shows the calling thread's, seeded above. The time is 1.5 seconds
  // after the epoch, shown as 00:00:01.500.
  const auto& own = logger.build_record(level::info, at(1500000000), "m");
  EXPECT_EQ(fmt::to_string(own),
            "[1970-01-01 00:00:01.500] [123456] [app] [INF] m\r\n");
  // The id passed in replaces the caller's for this record, as a record taken from the queue
  // needs.
  const auto& other =
      logger.build_record(level::warn, at(2000000000), 654321, "n");
  EXPECT_EQ(fmt::to_string(other),
            "[1970-01-01 00:00:02.000] [654321] [app] [WRN] n\r\n");
}

}  // namespace
