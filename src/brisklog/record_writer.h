// The writer thread: it takes the records that other threads queue
// (record_queue.h) and writes them, in batches, to the outputs that need no
// R's main thread (files, syslog), so that they never wait for it.
//
// One lock, the outputs' lock that the writer is given, serialises every
// use of those outputs: a batch of the writer's, the main thread's writes,
// and the main thread's changes of the outputs. The writer holds it for one
// batch at a time, so the main thread waits for one batch's writes at most.
//
// fork(): the parent holds that lock and the queue's lock across it (see
// before_fork()), so the child inherits neither held by the writer; the
// child, which has no writer thread, starts its own at its first queued
// record.

#ifndef BRISKLOG_RECORD_WRITER_H_
#define BRISKLOG_RECORD_WRITER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "record_queue.h"

namespace brisklog {

// The writer thread over `Outputs`, which has, called with the outputs'
// lock held:
//   bool takes_records();  // whether the writer writes queued records now
//   void write_batch(std::span<queued_record<Package>> records,
//                    std::size_t dropped);
// When takes_records() is false (no output that the writer can write), the
// records stay queued for the main thread. Whoever changes what
// takes_records() says calls outputs_changed() afterwards.
template <typename Outputs, typename Package = void>
class record_writer {
 public:
  using queue_type = record_queue<Package>;
  using record = queued_record<Package>;

  // Records taken at most at once: the longest the main thread waits for
  // the lock is one such batch's writes.
  static constexpr std::size_t max_batch = 4096;

  // `lock` is the outputs' lock; recursive, since the main thread's write
  // of a record may log again.
  record_writer(queue_type& queue, Outputs& outputs,
                std::recursive_mutex& lock) noexcept
      : queue_(queue), outputs_(outputs), lock_(lock) {}

  record_writer(const record_writer&) = delete;
  record_writer& operator=(const record_writer&) = delete;

  ~record_writer() { stop(); }

  // Starts the thread unless it runs; any thread may call it. False when
  // it cannot be started (the records then wait for the main thread).
  bool start() noexcept {
    if (running_.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(start_mutex_);
    if (running_.load(std::memory_order_relaxed)) return true;
    try {
      stopping_.store(false, std::memory_order_relaxed);
      thread_ = new std::thread([this] { run(); });
    } catch (...) {
      return false;
    }
    running_.store(true, std::memory_order_release);
    return true;
  }

  bool running() const noexcept {
    return running_.load(std::memory_order_acquire);
  }

  // Asks the thread to ask takes_records() again.
  void outputs_changed() {
    taking_.store(true, std::memory_order_relaxed);
    queue_.wake();
  }

  // Stops the thread once it has written what is queued (while
  // takes_records() says so), and waits for it. Not from the writer.
  void stop() noexcept {
    std::lock_guard<std::mutex> lock(start_mutex_);
    if (thread_ == nullptr) return;
    stopping_.store(true, std::memory_order_relaxed);
    try {
      queue_.wake();
      thread_->join();
    } catch (...) {
    }
    delete thread_;
    thread_ = nullptr;
    running_.store(false, std::memory_order_release);
  }

  // fork() handlers. The parent takes the outputs' lock (waiting for the
  // writer's batch) and the queue's, and gives them back in both
  // processes; in the child, where only the forking thread exists, the
  // locks are made afresh and the writer is forgotten.
  void before_fork() {
    start_mutex_.lock();
    lock_.lock();
    queue_.lock();
  }
  void after_fork_in_parent() {
    queue_.unlock();
    lock_.unlock();
    start_mutex_.unlock();
  }
  void after_fork_in_child() noexcept {
    queue_.reset_in_child();
    new (&lock_) std::recursive_mutex();
    new (&start_mutex_) std::mutex();
    // The parent's thread object names a thread that the child lacks: it
    // is left as it is, neither joined nor destroyed.
    thread_ = nullptr;
    running_.store(false, std::memory_order_relaxed);
    stopping_.store(false, std::memory_order_relaxed);
  }

 private:
  void run() {
    std::vector<record> batch;
    for (;;) {
      const bool stopping = queue_.wait(
          [this] { return taking_.load(std::memory_order_relaxed); },
          [this] { return stopping_.load(std::memory_order_relaxed); });
      std::lock_guard<std::recursive_mutex> lock(lock_);
      const bool takes = outputs_.takes_records();
      taking_.store(takes, std::memory_order_relaxed);
      std::size_t dropped = 0;
      // Held until written: the queue says pending meanwhile, so that the
      // main thread, finding nothing pending, knows that write_batch() has
      // handed on every record it took.
      const std::size_t n =
          takes ? queue_.take(batch, dropped, max_batch, true) : 0;
      if (n > 0 || dropped > 0) {
        try {
          outputs_.write_batch(std::span<record>(batch.data(), n), dropped);
        } catch (...) {
        }
      }
      if (takes) queue_.release();
      if (n == 0 && dropped == 0 && stopping) return;
    }
  }

  queue_type& queue_;
  Outputs& outputs_;
  std::recursive_mutex& lock_;
  std::mutex start_mutex_;
  std::thread* thread_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  // What takes_records() said last: while false the thread sleeps until
  // outputs_changed().
  std::atomic<bool> taking_{true};
};

}  // namespace brisklog

#endif  // BRISKLOG_RECORD_WRITER_H_
