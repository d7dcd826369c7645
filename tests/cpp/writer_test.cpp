// The writer thread of queued records: a file's lines gathered into one
// write per batch, and the thread that takes records from the queue, in
// each thread's order, across a fork().

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "brisklog/file_output.h"
#include "brisklog/record_writer.h"

namespace {

using brisklog::level;
using brisklog::line_batch;
using brisklog::log_time;
using queued_record = brisklog::queued_record<>;
using record_queue = brisklog::record_queue<>;
template <typename Outputs>
using record_writer = brisklog::record_writer<Outputs>;

log_time at(long long ns) { return log_time(std::chrono::nanoseconds(ns)); }

// A file as line_batch sees it: each write kept with its second; a size
// limit; the write numbered `fail_at` fails with ENOSPC.
struct test_file {
  std::vector<std::pair<std::string, std::int64_t>> writes;
  std::size_t size = 0;
  std::size_t limit = std::numeric_limits<std::size_t>::max();
  int fail_at = -1;

  bool fits(std::size_t n) const noexcept { return n <= limit - size; }

  brisklog::write_result write(const char* data, std::size_t n,
                               std::int64_t second) {
    brisklog::write_result result;
    if (static_cast<int>(writes.size()) == fail_at) result.error = ENOSPC;
    writes.emplace_back(result.error ? "<failed>" : std::string(data, n),
                        second);
    if (!result.error) size += n;
    return result;
  }
};

TEST(LineBatch, WritesABatchAtOnceSplitAtASecondOrTheSizeLimit) {
  struct line {
    const char* text;
    std::int64_t second;
  };
  const struct {
    const char* name;
    std::vector<line> lines;
    std::size_t limit;
    std::vector<std::pair<std::string, std::int64_t>> writes;
  } cases[] = {
      {"one second",
       {{"a\n", 5}, {"b\n", 5}, {"c\n", 5}},
       1000,
       {{"a\nb\nc\n", 5}}},
      {"two seconds",
       {{"a\n", 5}, {"b\n", 5}, {"c\n", 6}},
       1000,
       {{"a\nb\n", 5}, {"c\n", 6}}},
      {"size limit",
       {{"aa\n", 5}, {"bb\n", 5}, {"cc\n", 5}},
       7,
       {{"aa\nbb\n", 5}, {"cc\n", 5}}},
      // A line alone over the limit is written whole (the sink rotates).
      {"long line", {{"aaaaaaaa\n", 5}}, 4, {{"aaaaaaaa\n", 5}}},
  };
  for (const auto& c : cases) {
    test_file file;
    file.limit = c.limit;
    line_batch batch;
    for (const line& l : c.lines)
      EXPECT_EQ(batch.add(file, l.text, l.second).error, 0) << c.name;
    EXPECT_EQ(batch.flush(file).error, 0) << c.name;
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(file.writes, c.writes) << c.name;
    // Nothing more to write.
    EXPECT_EQ(batch.flush(file).error, 0);
    EXPECT_EQ(file.writes.size(), c.writes.size()) << c.name;
  }
}

TEST(LineBatch, AFailedWriteIsReportedByTheCallThatMadeIt) {
  test_file file;
  file.fail_at = 0;
  line_batch batch;
  EXPECT_EQ(batch.add(file, "a\n", 1).error, 0);
  // The second's change writes the first batch, which fails.
  EXPECT_EQ(batch.add(file, "b\n", 2).error, ENOSPC);
  EXPECT_EQ(batch.flush(file).error, 0);
  ASSERT_EQ(file.writes.size(), 2u);
  EXPECT_EQ(file.writes[1].first, "b\n");
}

// The destinations' lock, which the writer holds for each batch.
std::recursive_mutex outputs_lock;

// Destinations that keep what the writer thread hands them: each batch's
// messages, and the drops it was told of. takes_records() says `takes`.
// With `queue` set, `hidden` counts the batches during which that queue
// said nothing was pending.
struct test_destinations {
  std::mutex mutex;
  bool takes = true;
  std::vector<std::vector<std::string>> batches;
  std::size_t dropped = 0;
  const record_queue* queue = nullptr;
  int hidden = 0;

  bool takes_records() noexcept { return takes; }

  void write_batch(std::span<queued_record> records, std::size_t n_dropped) {
    std::lock_guard<std::mutex> lock(mutex);
    if (queue != nullptr && !queue->pending()) ++hidden;
    std::vector<std::string>& batch = batches.emplace_back();
    for (const queued_record& r : records) batch.push_back(r.message);
    dropped += n_dropped;
  }

  std::vector<std::string> all() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    for (const auto& b : batches) out.insert(out.end(), b.begin(), b.end());
    return out;
  }
};

// "t:i" for record i of thread t, pushed by `threads` threads.
void push_from_threads(record_queue& q, int threads, int n) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&q, t, n] {
      for (int i = 0; i < n; ++i)
        q.push(level::info, at(i), static_cast<std::uint32_t>(t),
               fmt::format("{}:{}", t, i));
    });
  for (auto& th : pool) th.join();
}

// Each thread's records, in its order, all of them.
void expect_every_record_in_order(const std::vector<std::string>& written,
                                  int threads, int n) {
  std::vector<int> next(static_cast<std::size_t>(threads), 0);
  for (const std::string& m : written) {
    const std::size_t colon = m.find(':');
    ASSERT_NE(colon, std::string::npos) << m;
    const int t = std::stoi(m.substr(0, colon));
    const int i = std::stoi(m.substr(colon + 1));
    ASSERT_EQ(i, next[static_cast<std::size_t>(t)]) << m;
    ++next[static_cast<std::size_t>(t)];
  }
  for (int t = 0; t < threads; ++t)
    EXPECT_EQ(next[static_cast<std::size_t>(t)], n) << "thread " << t;
}

TEST(RecordWriter, WritesEveryThreadsRecordsInOrderAndInBatches) {
  record_queue q(1 << 20);
  test_destinations d;
  d.queue = &q;
  record_writer<test_destinations> writer(q, d, outputs_lock);
  // Queued before the thread starts: its first batch begins with them (the
  // later threads may push while it starts).
  push_from_threads(q, 1, 100);
  ASSERT_TRUE(writer.start());
  push_from_threads(q, 4, 20000);
  writer.stop();
  EXPECT_FALSE(writer.running());
  ASSERT_FALSE(d.batches.empty());
  ASSERT_GE(d.batches[0].size(), 100u);
  const std::vector<std::string> written = d.all();
  ASSERT_EQ(written.size(), 80100u);
  expect_every_record_in_order({written.begin(), written.begin() + 100}, 1,
                               100);
  expect_every_record_in_order({written.begin() + 100, written.end()}, 4,
                               20000);
  for (const auto& b : d.batches)
    EXPECT_LE(b.size(), record_writer<test_destinations>::max_batch);
  EXPECT_EQ(d.dropped, 0u);
  // A batch being written is still pending: the main thread never finds
  // nothing queued while the writer holds records not yet handed on.
  EXPECT_EQ(d.hidden, 0);
}

TEST(RecordWriter, LeavesRecordsQueuedWhileTheDestinationsDoNotTakeThem) {
  record_queue q(64);
  test_destinations d;
  d.takes = false;
  record_writer<test_destinations> writer(q, d, outputs_lock);
  ASSERT_TRUE(writer.start());
  push_from_threads(q, 2, 10);
  // Stopped while nothing takes them: they stay for the main thread.
  writer.stop();
  EXPECT_TRUE(d.all().empty());
  std::vector<queued_record> out;
  std::size_t dropped = 0;
  EXPECT_EQ(q.take(out, dropped), 20u);
  // Taken once the destinations change.
  push_from_threads(q, 1, 5);
  ASSERT_TRUE(writer.start());
  {
    std::lock_guard<std::recursive_mutex> lock(outputs_lock);
    d.takes = true;
  }
  writer.outputs_changed();
  writer.stop();
  expect_every_record_in_order(d.all(), 1, 5);
}

TEST(RecordWriter, CountsDropsOfAFullQueueForTheDestinations) {
  record_queue q(8);
  test_destinations d;
  record_writer<test_destinations> writer(q, d, outputs_lock);
  push_from_threads(q, 1, 20);
  ASSERT_TRUE(writer.start());
  writer.stop();
  EXPECT_EQ(d.all().size(), 8u);
  EXPECT_EQ(d.dropped, 12u);
}

// The process's writer, for fork(): the handlers are registered once.
record_queue fork_queue(1 << 16);
test_destinations fork_destinations;
record_writer<test_destinations> fork_writer(fork_queue, fork_destinations,
                                             outputs_lock);

#if defined(__SANITIZE_ADDRESS__)
#define BRISKLOG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRISKLOG_ASAN 1
#endif
#endif

TEST(RecordWriter, AForkedChildStartsAWriterOfItsOwn) {
#ifdef BRISKLOG_ASAN
  // This toolchain's AddressSanitizer does not lock its allocator around
  // fork(): a child forked while another thread allocates can hang in it.
  GTEST_SKIP() << "fork() while threads allocate is not safe under ASan here";
#endif
  static const int registered =
      pthread_atfork([] { fork_writer.before_fork(); },
                     [] { fork_writer.after_fork_in_parent(); },
                     [] { fork_writer.after_fork_in_child(); });
  ASSERT_EQ(registered, 0);
  ASSERT_TRUE(fork_writer.start());
  // Records come while the process forks, so that the writer is often
  // busy with a batch.
  std::thread busy([] { push_from_threads(fork_queue, 2, 20000); });
  for (int k = 0; k < 4; ++k) {
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      // The parent's records are the parent's to write; the child's own
      // reach its own writer thread.
      {
        std::lock_guard<std::mutex> lock(fork_destinations.mutex);
        fork_destinations.batches.clear();
      }
      bool ok = fork_writer.start();
      push_from_threads(fork_queue, 2, 500);
      fork_writer.stop();
      const std::vector<std::string> written = fork_destinations.all();
      std::vector<int> next(2, 0);
      for (const std::string& m : written) {
        const int t = std::stoi(m.substr(0, m.find(':')));
        const int i = std::stoi(m.substr(m.find(':') + 1));
        ok = ok && i == next[static_cast<std::size_t>(t)]++;
      }
      _exit(ok && written.size() == 1000u ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << k;
  }
  busy.join();
  fork_writer.stop();
  expect_every_record_in_order(fork_destinations.all(), 2, 20000);
}

}  // namespace
