// The library's view of what the package's R side sets in its state
// environment `the`: where records go, the scoped context, packages' own
// thresholds and names, and a record's own pairs. brisklogr_state.cpp is
// the one place that reads `the`, and that hands back to R what R must
// finish (`the$pending`). It owns the outputs, their lock, and the records
// of other threads with the writer thread that writes them to the outputs.
//
// The R side increments `the$version` whenever it changes one of these
// settings. The library compares it at every record written (one lookup)
// and reads the settings again when it changed; the level routine
// (set_level_) does so too, and the R side calls it after a change that must
// take effect at once: files closed, and the package thresholds that C++
// clients read.
//
// With nothing set (`the$output`, `the$context` and the package settings
// empty), the one output is R's standard output, as text.

#ifndef BRISKLOGR_STATE_H_
#define BRISKLOGR_STATE_H_

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "brisklog/filter.h"
#include "brisklog/level.h"
#include "brisklog/outputs.h"
#include "brisklog/record.h"
#include "brisklog/record_queue.h"
#include "brisklog/record_writer.h"
#include "brisklogr.h"
#include "brisklogr_console.h"

namespace brisklogr {

// A package whose records have a threshold or a name of their own (set
// from R with `package =`), or that C++ code logs for. Entries live as long
// as the library, so that C++ clients can keep the threshold's address.
struct package_logger {
  explicit package_logger(std::string package_name)
      : package(std::move(package_name)) {}
  std::string package;
  // What its records pass: its own threshold, else the session's. C++
  // clients read its byte from any thread.
  brisklog::package_threshold threshold;
  // Its own logger name, shown instead of the session's.
  bool own_name = false;
  std::string name;
  // The header for `name` with the session's header options, rebuilt when
  // those change.
  std::optional<brisklog::formatter> header;
};

// The lock of the outputs. Recursive: the main thread's write of a record
// may run R code (a connection, a handler of a warning) that logs again.
inline std::recursive_mutex outputs_lock;

// A record of another thread, and their queue.
using queued_record = brisklog::queued_record<package_logger>;
using record_queue = brisklog::record_queue<package_logger>;

}  // namespace brisklogr

namespace brisklogr::state {

// Which records are written: the session's threshold (the package
// logger's log_level, whose address C++ clients keep) and packages' own.
// A routine drops a record below its lowest() at once, with one
// comparison.
inline brisklog::filter record_filter{logger.log_level};

// Whether `the$version` differs from the version last read. One lookup;
// never touches R's memory manager.
bool stale() noexcept;

// Reads the settings of `the` again; files that cannot be opened are left in
// `the$pending` for R to report. Reads R objects and lists environments,
// which allocates: run it under R's unwind protection, with outputs_lock
// held.
void refresh();

// Runs `read` with outputs_lock held: see sync().
template <typename Read>
[[gnu::noinline]] bool read_again(Read& read) {
  std::lock_guard<std::recursive_mutex> lock(outputs_lock);
  return read();
}

// Brings the library's view of the R side's settings up to date when
// `the$version` changed: `read()` runs refresh() under R's unwind protection,
// catching R's jumps as its caller must (a routine lets them go on to R, the
// C++ interface stops them), and returns whether the settings were read.
// True when nothing changed.
template <typename Read>
inline bool sync(Read&& read) {
  return !stale() || read_again(read);
}

// Called by set_level_ after it stored the session's threshold: packages
// without a threshold of their own follow it, and the lowest threshold is
// recomputed.
void session_level_changed() noexcept;

// Whether headers and JSON lines show the process id (`the$format$show_pid`),
// as last read.
bool show_pid() noexcept;

// The outputs: standard output alone unless the R side chose others.
brisklog::output_set& the_outputs() noexcept;
inline brisklog::output_set* const outputs_ = &the_outputs();
inline brisklog::output_set& outputs() noexcept { return *outputs_; }

// Held by a main-thread record from the dispatch until its console writes
// are made: outputs_lock while some output is written by the writer thread
// too (its batches reuse the line buffers), nothing otherwise, when the
// writer has nothing to write. A record that R code logs meanwhile may add
// such an output; the writer's batches then overwrite buffers whose bytes
// the outer record has already handed to R (its second console write goes
// from a copy), and the outer record touches the outputs no more.
class outputs_guard {
 public:
  outputs_guard() : locked_(outputs().has_any_thread()) {
    if (locked_) outputs_lock.lock();
  }
  ~outputs_guard() {
    if (locked_) outputs_lock.unlock();
  }
  outputs_guard(const outputs_guard&) = delete;
  outputs_guard& operator=(const outputs_guard&) = delete;

 private:
  bool locked_;
};

// Gives `r` the logger name of `package`, which has one of its own, and
// the header for it.
void use_package_name(brisklog::record& r, package_logger& package);

// The record of `message` at `severity` for `package` (nullptr: the
// session's): its logger name and header are its package's when that has
// a name of its own, else the session's.
inline brisklog::record record_of(brisklog::level severity,
                                  brisklog::log_time time,
                                  std::uint32_t thread_id,
                                  std::string_view message,
                                  std::span<const brisklog::field_pair> pairs,
                                  package_logger* package) {
  brisklog::record r{severity,
                     time,
                     thread_id,
                     logger.name(),
                     message,
                     pairs,
                     &logger.header_formatter()};
  if (package != nullptr && package->own_name) use_package_name(r, *package);
  return r;
}

// The context's pairs, as last read.
std::span<const brisklog::field_pair> context() noexcept;

// How the console stream `stream` shows level tags (`the$colour`), as last
// read.
const colour_mode* the_colours() noexcept;
inline const colour_mode* const colours_ = the_colours();
inline colour_mode colour(console_stream stream) noexcept {
  return colours_[stream == console_stream::out ? 0 : 1];
}

// What the R side set for one record in `the$record`: the values of its
// call or its own pairs, and the package it belongs to. Taking it clears the
// binding, so the record owns it alone; a nested record sets its own. Set
// only when the message matches (a record whose routine never ran leaves
// nothing behind that a later record could take). Keeps the R object
// protected while it lives.
//
// `values` (a list) are the log call's values, raw: the routine's message
// is their pattern, which the library fills (brisklogr_values.h), and the
// named values that no field uses are the record's pairs. With `literal =
// TRUE` the message is written as it is and every value is a pair. Values
// that the library does not fill exactly as the R side would leave the
// record refused: `the$record` is put back for the R side to fill, and
// nothing is written.
class record_data {
 public:
  record_data() = default;
  record_data(const record_data&) = delete;
  record_data& operator=(const record_data&) = delete;
  ~record_data();

  // Takes `the$record` if it belongs to `message`.
  void take(std::string_view message);

  // Whether the R side must fill this record: nothing is written.
  bool refused() const noexcept { return refused_; }

  // The text to write: the filled pattern, else `message` as given.
  std::string_view message(std::string_view message) const noexcept {
    return filled_ ? std::string_view(message_.data(), message_.size())
                   : message;
  }

  // The record's own pairs followed by the context's.
  std::span<const brisklog::field_pair> pairs() const noexcept {
    return pairs_;
  }
  // Its package, or nullptr for the session's.
  package_logger* package() const noexcept { return package_; }

 private:
  bool read_values(SEXP record, SEXP values, std::string_view message);

  SEXP object_ = nullptr;
  std::vector<brisklog::field_pair> pairs_;
  package_logger* package_ = nullptr;
  bool refused_ = false;
  bool filled_ = false;
  fmt::basic_memory_buffer<char, 256> message_;
  // The text of the pairs made from values, and where each begins.
  fmt::basic_memory_buffer<char, 256> pair_text_;
  fmt::basic_memory_buffer<std::size_t, 16> pair_offsets_;
};

// When `the$record` holds pairs for `message` alone, with no values and no
// package (as fmt() sets it), takes it and appends the pairs' logfmt text
// to `message`; false, with nothing changed, otherwise.
bool append_record_pairs(std::string& message);

// Clears `the$record`: a record that the library drops before taking it.
void drop_record() noexcept;

// The package logger of `package`, made when first asked for: it follows
// the session until the R side gives it settings of its own. Thread-safe;
// nullptr when memory runs out.
package_logger* find_package(std::string_view package) noexcept;

// Writes `report` to `the$pending` for R to finish, adding to what is there,
// and clears it. Allocates: run it under R's unwind protection.
void publish(brisklog::output_report& report);

// Closes every file and frees the storage of other threads' records, at
// unload, once the writer thread has stopped and what was queued is written.
void shut_down() noexcept;

// ---- Records of other threads ---------------------------------------------
//
// Records that threads other than R's main thread log through
// brisklogr/api.h are queued: the writer thread writes them to the outputs
// that need no R (files, syslog), and the main thread to the others, or to
// all while the writer takes none. Kept here with the outputs, which the
// writer writes under outputs_lock and whose new assignment it is told of.

// The writer thread's side of the outputs (brisklog/record_writer.h).
struct writer_outputs {
  // What writing left to report (failed outputs, rotations), under
  // outputs_lock, and whether it holds anything, for the main thread's
  // quick test. Dropped with the outputs when they are assigned anew.
  brisklog::output_report report;
  std::atomic<bool> failed{false};
  // The records of a batch, as the outputs take them.
  std::vector<brisklog::record> batch;

  bool takes_records() noexcept;
  void write_batch(std::span<queued_record> records, std::size_t dropped);

 private:
  void write(brisklog::output_set& d, std::span<queued_record> records);
};

// The queues of other threads' records and the writer thread.
struct thread_records {
  // Records that other threads may queue before the main thread writes
  // them; while the writer thread writes them (to files, syslog), the queue
  // may grow to grown_capacity, so that a burst of records from many
  // threads waits for the writer rather than being dropped.
  static constexpr std::size_t queue_capacity = 16384;
  static constexpr std::size_t grown_capacity = 16 * queue_capacity;

  record_queue queue{queue_capacity};
  // Records that the writer thread wrote to the files and syslog daemons
  // and that the console streams or connections still wait for: the main
  // thread writes them there.
  record_queue main_thread{queue_capacity};
  writer_outputs outputs;
  brisklog::record_writer<writer_outputs, package_logger> writer{queue, outputs,
                                                                 outputs_lock};
};

// Made with the settings and never destroyed, like them: the library's
// unload code stops the writer thread and writes what is left.
thread_records& the_threads() noexcept;
inline thread_records* const threads_ = &the_threads();
inline thread_records& threads() noexcept { return *threads_; }

// fork() (parallel::mclapply forks R with the library loaded): the parent
// holds the writer's locks across it, so that the child inherits none held
// by the writer thread, which the child lacks; the child forgets the
// records queued in the parent, which the parent writes, and starts a
// writer thread of its own at its first queued record.
void before_fork();
void after_fork_in_parent();
void after_fork_in_child();

}  // namespace brisklogr::state

#endif  // BRISKLOGR_STATE_H_
