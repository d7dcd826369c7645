// The records that threads other than R's main thread hand over: a bounded
// queue, filled by any thread and emptied by the main thread, which writes
// them. Free of R, so that the C++ tests cover it.

#ifndef BRISKLOGR_QUEUE_H_
#define BRISKLOGR_QUEUE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brisklog/formatter.h"
#include "brisklog/level.h"

namespace brisklogr {

struct package_logger;

// One record as its thread made it: the header shows its time and thread
// id, and the name of its package's logger when that has its own.
struct queued_record {
  brisklog::level lvl = brisklog::level::info;
  brisklog::log_time time{};
  std::uint32_t thread_id = 0;
  std::string message;
  package_logger* package = nullptr;
};

class record_queue {
 public:
  // Room for `capacity` records (at least one). The slots are made on the
  // first push.
  explicit record_queue(std::size_t capacity) noexcept
      : capacity_(capacity > 0 ? capacity : 1) {}

  record_queue(const record_queue&) = delete;
  record_queue& operator=(const record_queue&) = delete;

  std::size_t capacity() const noexcept { return capacity_; }

  // Adds a record after those already queued. A full queue (or memory
  // running out) counts the record as dropped instead and returns false.
  // Never throws.
  bool push(brisklog::level lvl, brisklog::log_time time,
            std::uint32_t thread_id, std::string_view message,
            package_logger* package = nullptr) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.store(true, std::memory_order_relaxed);
    if (count_ == capacity_) {
      ++dropped_;
      return false;
    }
    try {
      if (slots_.empty()) slots_.resize(capacity_);
      queued_record& slot = slots_[(head_ + count_) % capacity_];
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

  // Whether a record or a drop awaits take(): one relaxed load, for the
  // writer's quick test. A push that this test misses is seen by the next.
  bool pending() const noexcept {
    return pending_.load(std::memory_order_relaxed);
  }

  // Moves every queued record, oldest first, to the front of `out` (grown if
  // needed; strings are swapped with the slots', so their storage goes round)
  // and returns how many it moved. `dropped` receives the number of records
  // dropped since the last take. The queue is then empty.
  std::size_t take(std::vector<queued_record>& out, std::size_t& dropped) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t n = count_;
    if (out.size() < n) out.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      std::swap(out[i], slots_[(head_ + i) % capacity_]);
    head_ = 0;
    count_ = 0;
    dropped = dropped_;
    dropped_ = 0;
    pending_.store(false, std::memory_order_relaxed);
    return n;
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::vector<queued_record> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t dropped_ = 0;
  std::atomic<bool> pending_{false};
};

}  // namespace brisklogr

#endif  // BRISKLOGR_QUEUE_H_
