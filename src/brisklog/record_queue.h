// The records that threads other than R's main thread hand over: a bounded
// queue, filled by any thread and emptied by the writer thread
// (record_writer.h) or by the main thread, which write them.

#ifndef BRISKLOG_RECORD_QUEUE_H_
#define BRISKLOG_RECORD_QUEUE_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formatter.h"
#include "level.h"

namespace brisklog {

// One record as its thread made it: the header shows its time and thread
// id, and the name of its package's logger when that has its own. The
// queue keeps the package as its thread gave it and never reads it.
template <typename Package = void>
struct queued_record {
  level lvl = level::info;
  log_time time{};
  std::uint32_t thread_id = 0;
  std::string message;
  Package* package = nullptr;
};

template <typename Package = void>
class record_queue {
 public:
  using record = queued_record<Package>;

  // Room for `capacity` records (at least one). The slots are made on the
  // first push.
  explicit record_queue(std::size_t capacity) noexcept
      : base_(capacity > 0 ? capacity : 1), limit_(base_) {}

  record_queue(const record_queue&) = delete;
  record_queue& operator=(const record_queue&) = delete;

  // How many records it holds at most, now.
  std::size_t capacity() const noexcept {
    return limit_.load(std::memory_order_relaxed);
  }

  // Lets the queue grow, as records come, to `limit` records (not below
  // the capacity it was made with), or back to that capacity: records
  // already queued stay.
  void set_limit(std::size_t limit) noexcept {
    limit_.store(limit > base_ ? limit : base_, std::memory_order_relaxed);
  }

  // Adds a record after those already queued. A full queue (or memory
  // running out) counts the record as dropped instead and returns false.
  // Never throws.
  bool push(level lvl, log_time time, std::uint32_t thread_id,
            std::string_view message, Package* package = nullptr) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.store(true, std::memory_order_relaxed);
    // A waiting writer is woken by the first record after a take.
    if (count_ == 0 && dropped_ == 0) ready_.notify_one();
    try {
      if (count_ == slots_.size() && !grow()) {
        ++dropped_;
        return false;
      }
      record& slot = slots_[(head_ + count_) % slots_.size()];
      // assign() reuses the slot's storage: no allocation in steady state.
      slot.message.assign(message.data(), message.size());
      slot.lvl = lvl;
      slot.time = time;
      slot.thread_id = thread_id;
      slot.package = package;
    } catch (...) {
      ++dropped_;
      return false;
    }
    ++count_;
    return true;
  }

  // Whether a record or a drop awaits take(), or records taken with `hold`
  // are not yet released: one load, for a consumer's quick test. A push
  // that this test misses is seen by the next. When it says false after a
  // release(), what the holder did before release() is seen too.
  bool pending() const noexcept {
    return pending_.load(std::memory_order_acquire);
  }

  // Moves the queued records, oldest first and at most `most` of them, to
  // the front of `out` (grown if needed; strings are swapped with the
  // slots', so their storage goes round) and returns how many it moved.
  // `dropped` receives the number of records dropped since the last take.
  // With `hold`, pending() stays true until release(): a consumer that
  // hands the records on elsewhere is then never seen with nothing pending
  // while it still has them.
  std::size_t take(std::vector<record>& out, std::size_t& dropped,
                   std::size_t most = std::numeric_limits<std::size_t>::max(),
                   bool hold = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t n = count_ < most ? count_ : most;
    if (out.size() < n) out.resize(n);
    if (hold) held_ = true;
    for (std::size_t i = 0; i < n; ++i)
      std::swap(out[i], slots_[(head_ + i) % slots_.size()]);
    head_ = n == count_ ? 0 : (head_ + n) % slots_.size();
    count_ -= n;
    dropped = dropped_;
    dropped_ = 0;
    pending_.store(count_ > 0 || held_, std::memory_order_release);
    return n;
  }

  // Ends a take() with `hold`: the records taken are handed on.
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    pending_.store(count_ > 0 || dropped_ > 0, std::memory_order_release);
  }

  // Waits until a record or a drop awaits take() and `go()` is true, or
  // until `stop()` is; both are asked under the queue's lock, and whoever
  // changes what they read calls wake() afterwards. Returns stop().
  template <typename Go, typename Stop>
  bool wait(Go&& go, Stop&& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(
        lock, [&] { return stop() || ((count_ > 0 || dropped_ > 0) && go()); });
    return stop();
  }

  // Wakes wait() to ask again.
  void wake() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    ready_.notify_all();
  }

  // The queue's lock, for a fork(): held by the parent across it, so that
  // no thread is half way through a push.
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

  // Empties the queue and frees its slots, for a queue whose records were
  // all taken and that its owner leaves (the library's unload); a later
  // push makes them again.
  void free_slots() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<record>().swap(slots_);
    head_ = 0;
    count_ = 0;
    dropped_ = 0;
    held_ = false;
    pending_.store(false, std::memory_order_release);
  }

  // In a child process just forked (with the lock held): the lock and the
  // waiting made afresh, since no other thread exists in the child, and
  // the records forgotten, since the parent writes them.
  void reset_in_child() noexcept {
    new (&mutex_) std::mutex();
    new (&ready_) std::condition_variable();
    head_ = 0;
    count_ = 0;
    dropped_ = 0;
    held_ = false;
    pending_.store(false, std::memory_order_relaxed);
  }

 private:
  // Makes room for more records: the first slots, or twice as many, within
  // the limit; false at the limit. The records keep their order.
  bool grow() {
    const std::size_t limit = capacity();
    const std::size_t size = slots_.size();
    if (size >= limit) return false;
    const std::size_t next = size == 0 ? (base_ < limit ? base_ : limit)
                                       : (size < limit / 2 ? size * 2 : limit);
    std::vector<record> grown(next);
    for (std::size_t i = 0; i < count_; ++i)
      std::swap(grown[i], slots_[(head_ + i) % size]);
    slots_.swap(grown);
    head_ = 0;
    return true;
  }

  const std::size_t base_;
  std::atomic<std::size_t> limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<record> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t dropped_ = 0;
  // Records taken with `hold` and not yet released.
  bool held_ = false;
  std::atomic<bool> pending_{false};
};

}  // namespace brisklog

#endif  // BRISKLOG_RECORD_QUEUE_H_
