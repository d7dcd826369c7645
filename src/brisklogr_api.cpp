// The library side of brisklogr/api.h: the entry points that other packages'
// C++ code reaches through R_GetCCallable, the queue of records made by other
// threads and the writer thread that writes them to files and syslog, and
// the writing of records from C++ without a jump through the caller.

#include <R_ext/Rdynload.h>
#include <Rcpp.h>
#include <Rinternals.h>
#include <pthread.h>

#include <brisklogr/api.h>
#include <fmt/args.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "brisklogr.h"
#include "brisklogr_console.h"
#include "brisklogr_queue.h"
#include "brisklogr_state.h"
#include "brisklogr_writer.h"

// api.h, which client packages compile without the core's headers, keeps its
// own copy of the level values; they must be the core's.
#define BRISKLOGR_SAME_LEVEL_(name)                              \
  static_assert(static_cast<int>(brisklogr::api::level::name) == \
                    static_cast<int>(brisklog::level::name),     \
                "api.h's level " #name " differs from the core's")
BRISKLOGR_SAME_LEVEL_(trace);
BRISKLOGR_SAME_LEVEL_(debug);
BRISKLOGR_SAME_LEVEL_(info);
BRISKLOGR_SAME_LEVEL_(warn);
BRISKLOGR_SAME_LEVEL_(error);
BRISKLOGR_SAME_LEVEL_(critical);
BRISKLOGR_SAME_LEVEL_(off);
#undef BRISKLOGR_SAME_LEVEL_
static_assert(sizeof(brisklogr::api::level) == sizeof(brisklog::level),
              "api.h's threshold byte is the core's");

using brisklog::level;
using brisklog::log_time;
using brisklogr::logger;

namespace {

namespace api_detail = brisklogr::api::detail;

// Records that other threads may queue before the main thread writes them;
// while the writer thread writes them (to files, syslog), the queue may
// grow to grown_capacity, so that a burst of records from many threads
// waits for the writer rather than being dropped.
constexpr std::size_t queue_capacity = 16384;
constexpr std::size_t grown_capacity = 16 * queue_capacity;

brisklogr::record_queue queue(queue_capacity);
// Records that the writer thread wrote to the files and syslog daemons and
// that the console streams or connections still wait for: the main thread
// writes them there.
brisklogr::record_queue main_thread_queue(queue_capacity);
// The main thread's copies of taken records, kept for their storage.
std::vector<brisklogr::queued_record> taken_records;

log_time now() noexcept;

// What the writer thread writes to: the outputs that need no R, when
// there are any.
struct writer_outputs {
  // What writing left to report (failed outputs, rotations), under
  // outputs_lock, and whether it holds anything, for the main
  // thread's quick test.
  brisklog::output_report report;
  std::atomic<bool> failed{false};
  // The records of a batch, as the outputs take them.
  std::vector<brisklog::record> batch;

  bool takes_records() noexcept {
    return brisklogr::state::outputs().has_any_thread();
  }

  void write_batch(std::span<brisklogr::queued_record> records,
                   std::size_t dropped) {
    brisklog::output_set& d = brisklogr::state::outputs();
    if (dropped > 0) {
      // After the records taken with the count: those queued before the
      // drops.
      brisklogr::queued_record note;
      note.lvl = level::warn;
      note.time = now();
      note.thread_id = brisklog::detail::this_thread_id_log();
      note.message = fmt::format(
          "brisklogr: {} record{} from other threads dropped: the queue of {} "
          "was full",
          dropped, dropped == 1 ? "" : "s", queue.capacity());
      write(d, records);
      write(d, std::span<brisklogr::queued_record>(&note, 1));
    } else {
      write(d, records);
    }
    if (!report.empty()) failed.store(true, std::memory_order_relaxed);
  }

  void write(brisklog::output_set& d,
             std::span<brisklogr::queued_record> records) {
    batch.clear();
    for (const auto& q : records)
      batch.push_back(brisklogr::state::record_of(q.lvl, q.time, q.thread_id,
                                                  q.message, {}, q.package));
    d.write_batch(batch, report);
    if (d.has_main_thread())
      for (const auto& r : records)
        main_thread_queue.push(r.lvl, r.time, r.thread_id, r.message,
                               r.package);
  }
} writer_side;

brisklogr::record_writer<writer_outputs> writer(queue, writer_side);

std::thread::id main_thread;

bool on_main_thread() noexcept {
  return std::this_thread::get_id() == main_thread;
}

log_time now() noexcept {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now());
}

// ---- Calling R without a jump through the caller -------------------------
//
// Every R call below runs inside R_UnwindProtect. A jump that starts inside
// (an R error, a warning turned into an error, a handler of the caller's that
// exits, an interrupt) stops at it: the cleanup returns to the setjmp point,
// and the jump is not resumed. What it carried is described in a warn-level
// record written after the record it interrupted.

// Where the cleanup of a jump returns to. Between R_UnwindProtect and the
// R calls there are only frames without destructors.
struct jump_point {
  std::jmp_buf buf;
};

void stop_jump(void* p, Rboolean jump) {
  if (jump) std::longjmp(static_cast<jump_point*>(p)->buf, 1);
}

// The text of the condition a caught jump carried: the message of the
// condition object a caller's exiting handler received, or R's error text
// for an error raised from C; empty when the jump says nothing. Reads only,
// so it cannot jump itself; the bytes are the message's, unconverted.
std::string jump_reason(SEXP token) {
  const SEXP value = CAR(token);
  if (TYPEOF(value) != VECSXP || XLENGTH(value) < 2) return {};
  const SEXP cond = VECTOR_ELT(value, 0);
  if (cond == R_NilValue) {
    std::string text = R_curErrorBuf();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  if (TYPEOF(cond) != VECSXP || !Rf_inherits(cond, "condition")) return {};
  const SEXP names = Rf_getAttrib(cond, R_NamesSymbol);
  for (R_xlen_t i = 0; i < XLENGTH(cond) && names != R_NilValue; ++i) {
    const SEXP elt = VECTOR_ELT(cond, i);
    if (std::strcmp(CHAR(STRING_ELT(names, i)), "message") == 0 &&
        TYPEOF(elt) == STRSXP && XLENGTH(elt) == 1)
      return CHAR(STRING_ELT(elt, 0));
  }
  return {};
}

// Runs fun(data); returns false if R jumped out of it, with `reason` set.
// Needs a token made by R_MakeUnwindCont (kept preserved: making one
// allocates, which may itself jump).
SEXP unwind_token = nullptr;

bool call_r(SEXP (*fun)(void*), void* data, std::string& reason) {
  jump_point point;
  if (setjmp(point.buf)) {
    reason = jump_reason(unwind_token);
    SETCAR(unwind_token, R_NilValue);
    return false;
  }
  R_UnwindProtect(fun, data, stop_jump, &point, unwind_token);
  return true;
}

// ---- Writing one record
// ------------------------------------------------------

// Reads the R side's settings again (see brisklogr_state.h); `failed`, a
// bool, is set if that threw.
SEXP refresh_state(void* failed) {
  try {
    brisklogr::state::refresh();
  } catch (...) {
    *static_cast<bool*>(failed) = true;
  }
  return R_NilValue;
}

SEXP publish_pending(void* p) {
  brisklogr::state::publish(*static_cast<brisklog::output_report*>(p));
  return R_NilValue;
}

// output_pending(NULL) in the namespace: writes the user's connections and
// reports the outputs that failed.
SEXP call_output_pending(void*) {
  const SEXP ns =
      Rf_findVarInFrame(R_NamespaceRegistry, Rf_install("brisklogr"));
  const SEXP call = PROTECT(Rf_lang2(Rf_install("output_pending"), R_NilValue));
  Rf_eval(call, ns);
  UNPROTECT(1);
  return R_NilValue;
}

// Brings the library's view of the R side's settings up to date. False
// with `reason` if that failed.
bool sync_state(std::string& reason) {
  if (!brisklogr::state::stale()) return true;
  std::lock_guard<std::recursive_mutex> lock(brisklogr::outputs_lock);
  bool failed = false;
  if (!call_r(refresh_state, &failed, reason)) return false;
  if (failed) reason = "the log outputs could not be read";
  return !failed;
}

// Writes one record to every output of `group`, with the context's pairs when
// `with_context`. What R must finish (the user's connections, failed
// outputs) is finished by output_pending(). False with `reason` if R
// jumped out of a write, or an output failed.
bool write_line(brisklog::level lvl, log_time time, std::uint32_t thread_id,
                std::string_view message, brisklogr::package_logger* package,
                bool with_context, std::string& reason,
                brisklog::output_group group) {
  namespace state = brisklogr::state;
  if (!sync_state(reason)) return false;
  const brisklogr::state::outputs_guard lock;
  const std::span<const brisklog::field_pair> pairs =
      with_context ? state::context() : std::span<const brisklog::field_pair>();
  static brisklog::output_report report;
  // Writes one console text; a console stream that failed is a failed
  // output like a file.
  const auto to_console = [&](brisklogr::console_text text, std::string& why) {
    const brisklogr::console_check check(text.stream);
    const bool done = call_r(brisklogr::put_on_console, &text, why);
    if (const int error = check.error())
      report.failed.push_back({text.position, error});
    return done;
  };
  const auto finish = [&](std::string& why) {
    return report.empty() || (call_r(publish_pending, &report, why) &&
                              call_r(call_output_pending, nullptr, why));
  };
  const brisklog::console_writes console = state::outputs().write(
      state::record_of(lvl, time, thread_id, message, pairs, package), report,
      group);
  bool written = finish(reason);
  brisklogr::write_console_texts(console, [&](brisklogr::console_text text) {
    std::string why;
    if (!to_console(text, why) && written) {
      written = false;
      reason = std::move(why);
    }
  });
  std::string why;
  if (!finish(why) && written) {
    written = false;
    reason = std::move(why);
  }
  return written;
}

// Writes a warn-level record of the library's own, to every output.
void write_note(const std::string& note) {
  std::string ignored;
  write_line(level::warn, now(), brisklog::detail::this_thread_id_log(), note,
             nullptr, false, ignored, brisklog::output_group::all);
}

// Builds and writes one record to the outputs of `group`; a failed
// write is reported by a warn-level record after it (whose own failure is
// not reported again). Never throws.
void write_record(
    level lvl, log_time time, std::uint32_t thread_id, std::string_view message,
    brisklogr::package_logger* package, bool with_context,
    brisklog::output_group group = brisklog::output_group::all) noexcept {
  std::string reason;
  bool written = false;
  try {
    written = write_line(lvl, time, thread_id, message, package, with_context,
                         reason, group);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (written) return;
  try {
    write_note(fmt::format(
        "brisklogr: a record was not written whole: {}",
        reason.empty() ? std::string("R jumped out of its write") : reason));
  } catch (...) {
  }
}

// Writes the records taken into `taken_records` (n of them) to `group`, then
// the count of those dropped while `from` was full.
void write_taken_records(std::size_t n, std::size_t dropped,
                         const brisklogr::record_queue& from,
                         brisklog::output_group group) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const auto& r = taken_records[i];
    write_record(r.lvl, r.time, r.thread_id, r.message, r.package, false,
                 group);
  }
  if (dropped == 0) return;
  try {
    write_note(fmt::format(
        "brisklogr: {} record{} from other threads dropped{}: the queue of {} "
        "was full",
        dropped, dropped == 1 ? "" : "s",
        &from == &queue ? "" : " before the console or connections",
        from.capacity()));
  } catch (...) {
  }
}

// Hands what the writer thread left to report to `the$pending`; with
// `finish`, R reports it at once (the C++ interface's records), else the
// log function that called the routine does. Under
// options(brisklogr.strict = TRUE) the error R raises is reported in a
// warn-level record, as nothing may unwind through C++ callers.
void report_writer_failures(bool finish) noexcept {
  if (!writer_side.failed.load(std::memory_order_relaxed)) return;
  static brisklog::output_report report;
  try {
    std::lock_guard<std::recursive_mutex> lock(brisklogr::outputs_lock);
    std::swap(report, writer_side.report);
    writer_side.report.clear();
    writer_side.failed.store(false, std::memory_order_relaxed);
  } catch (...) {
    return;
  }
  std::string reason;
  if (!call_r(publish_pending, &report, reason) ||
      (finish && !call_r(call_output_pending, nullptr, reason))) {
    try {
      write_note("brisklogr: " + reason);
    } catch (...) {
    }
  }
  report.clear();
}

// Writes, on the main thread, what other threads queued for it: the
// records that wait for the console and connections after the writer
// thread wrote them elsewhere, then the queue itself while the writer
// thread does not take records (no file or syslog output, or no
// writer thread), or with `all` (flush(): the main thread writes what the
// writer has not taken yet). Reports what the writer thread left to report
// first, once its batch is written.
// Set while write_queued() writes: a record written from inside its loop
// (by a handler of a condition the write raised) leaves the rest to the
// loop.
bool writing_queued = false;

void write_queued_now(bool finish, bool all) noexcept;

void write_queued(bool finish, bool all) noexcept {
  // The queue first: it says pending while the writer holds a batch, and
  // once it says not, the batch's records are in main_thread_queue and its
  // failures in writer_side.
  if (writing_queued || (!queue.pending() && !main_thread_queue.pending())) {
    if (writer_side.failed.load(std::memory_order_relaxed))
      report_writer_failures(finish);
    return;
  }
  write_queued_now(finish, all);
}

// write_queued() when something is queued.
[[gnu::noinline]] void write_queued_now(bool finish, bool all) noexcept {
  bool& writing = writing_queued;
  writing = true;
  try {
    // Held throughout: the writer's batch is written and handed over
    // before, and the writer writes no later record until these are
    // written.
    std::lock_guard<std::recursive_mutex> lock(brisklogr::outputs_lock);
    report_writer_failures(finish);
    std::size_t dropped = 0;
    std::size_t n = main_thread_queue.take(taken_records, dropped);
    write_taken_records(n, dropped, main_thread_queue,
                        brisklog::output_group::main_thread);
    std::string ignored;
    sync_state(ignored);
    if (all || !writer.running() ||
        !brisklogr::state::outputs().has_any_thread()) {
      n = queue.take(taken_records, dropped);
      write_taken_records(n, dropped, queue, brisklog::output_group::all);
    }
  } catch (...) {
  }
  writing = false;
}

// One record from C++, passed the threshold in the caller's code, for
// `package` (nullptr: the session's logger). A main-thread record gets the
// context's pairs; a queued one does not (the context belongs to the R code
// running on the main thread when it is written).
void log_message(brisklogr::package_logger* package, level lvl,
                 std::string_view message) noexcept {
  const log_time t = now();
  const std::uint32_t id = brisklog::detail::this_thread_id_log();
  if (!on_main_thread()) {
    queue.push(lvl, t, id, message, package);
    writer.start();
    return;
  }
  write_queued(true, false);
  write_record(lvl, t, id, message, package, true);
}

bool record_level(int lvl) noexcept {
  return lvl >= 0 && lvl <= static_cast<int>(level::critical);
}

// ---- Entry points ----------------------------------------------------------

const unsigned char* api_threshold() {
  return reinterpret_cast<const unsigned char*>(&logger.log_level);
}

// The logger of a package: its threshold byte, which follows the session's
// until the package has its own, and the handle its records carry.
void* api_package(const char* name, std::size_t size) {
  return brisklogr::state::find_package(std::string_view(name, size));
}

const unsigned char* api_package_threshold(void* package) {
  return &static_cast<brisklogr::package_logger*>(package)->threshold.value;
}

// The message of a pattern filled with values from the interface, or an
// error record that names the pattern and why it could not be filled.
std::string fill_pattern(level& at, std::string_view p,
                         const api_detail::arg* args, std::size_t n) {
  try {
    fmt::dynamic_format_arg_store<fmt::format_context> store;
    store.reserve(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const api_detail::arg& a = args[i];
      switch (a.type) {
        case api_detail::arg::signed_int:
          store.push_back(a.i);
          break;
        case api_detail::arg::unsigned_int:
          store.push_back(a.u);
          break;
        case api_detail::arg::floating:
          store.push_back(a.d);
          break;
        case api_detail::arg::single:
          store.push_back(a.f);
          break;
        case api_detail::arg::boolean:
          store.push_back(a.b);
          break;
        case api_detail::arg::text:
          store.push_back(fmt::string_view(a.s.data, a.s.size));
          break;
      }
    }
    return fmt::vformat(fmt::string_view(p.data(), p.size()), store);
  } catch (const fmt::format_error& e) {
    at = level::error;
    return std::string("brisklogr: pattern \"") + std::string(p) +
           "\": " + e.what();
  } catch (const std::exception& e) {
    at = level::error;
    return std::string("brisklogr: pattern \"") + std::string(p) +
           "\" not filled: " + e.what();
  }
}

void api_log_package(void* package, int lvl, const char* data,
                     std::size_t size) {
  if (!record_level(lvl)) return;
  log_message(static_cast<brisklogr::package_logger*>(package),
              static_cast<level>(lvl), std::string_view(data, size));
}

void api_log_format_package(void* package, int lvl, const char* pattern,
                            std::size_t pattern_size,
                            const api_detail::arg* args, std::size_t n) {
  if (!record_level(lvl)) return;
  level at = static_cast<level>(lvl);
  std::string message;
  try {
    message =
        fill_pattern(at, std::string_view(pattern, pattern_size), args, n);
  } catch (...) {
    return;
  }
  log_message(static_cast<brisklogr::package_logger*>(package), at, message);
}

void api_log(int lvl, const char* data, std::size_t size) {
  api_log_package(nullptr, lvl, data, size);
}

void api_log_format(int lvl, const char* pattern, std::size_t pattern_size,
                    const api_detail::arg* args, std::size_t n) {
  api_log_format_package(nullptr, lvl, pattern, pattern_size, args, n);
}

void api_flush() {
  if (on_main_thread()) write_queued(true, true);
}

// Writes what is still queued when the library's static objects go: when R
// unloads the library (dlclose) or at the end of the process. (R would not
// find an R_unload_brisklogr hook: the library's symbols are not looked up
// dynamically.) Defined after the queue and the logger, so destroyed before
// them.
struct write_at_unload {
  write_at_unload() = default;
  write_at_unload(const write_at_unload&) = delete;
  write_at_unload& operator=(const write_at_unload&) = delete;
  ~write_at_unload() {
    if (unwind_token == nullptr) return;
    // The writer thread writes what it takes first, then the main thread
    // the rest.
    writer.stop();
    write_queued(true, true);
    {
      std::lock_guard<std::recursive_mutex> lock(brisklogr::outputs_lock);
      brisklogr::state::shut_down();
    }
    R_ReleaseObject(unwind_token);
    unwind_token = nullptr;
  }
} at_unload;

}  // namespace

namespace brisklogr {

void write_queued_records() noexcept { write_queued(false, false); }

void outputs_changed() noexcept {
  queue.set_limit(state::outputs().has_any_thread() ? grown_capacity
                                                    : queue_capacity);
  writer_side.report.clear();
  writer_side.failed.store(false, std::memory_order_relaxed);
  writer.outputs_changed();
}

}  // namespace brisklogr

namespace {

// A function pointer as R keeps entry points (by way of void (*)(), which
// compilers accept as a cast between function types).
template <typename F>
DL_FUNC entry(F* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

// fork() (parallel::mclapply forks R with the library loaded): the parent
// holds the writer's locks across it, so that the child inherits none held
// by the writer thread, which the child lacks; the child forgets the
// records queued in the parent, which the parent writes, and starts a
// writer thread of its own at its first queued record.
void before_fork() {
  writer.before_fork();
  main_thread_queue.lock();
}
void after_fork_in_parent() {
  main_thread_queue.unlock();
  writer.after_fork_in_parent();
}
void after_fork_in_child() {
  main_thread_queue.reset_in_child();
  writer.after_fork_in_child();
}

}  // namespace

// [[Rcpp::init]]
void brisklogr_api_init(DllInfo* dll) {
  (void)dll;
  main_thread = std::this_thread::get_id();
  // Once per load of the library; glibc forgets the handlers of a library
  // that is unloaded.
  static const bool handlers = pthread_atfork(before_fork, after_fork_in_parent,
                                              after_fork_in_child) == 0;
  (void)handlers;
  if (unwind_token == nullptr) {
    unwind_token = R_MakeUnwindCont();
    R_PreserveObject(unwind_token);
  }
  // The entry points that brisklogr/api.h looks up by these names.
  const struct {
    const char* name;
    DL_FUNC fun;
  } entries[] = {
      {"api_threshold", entry(api_threshold)},
      {"api_log", entry(api_log)},
      {"api_log_format", entry(api_log_format)},
      {"api_flush", entry(api_flush)},
      {"api_package", entry(api_package)},
      {"api_package_threshold", entry(api_package_threshold)},
      {"api_log_package", entry(api_log_package)},
      {"api_log_format_package", entry(api_log_format_package)},
  };
  for (const auto& e : entries) R_RegisterCCallable("brisklogr", e.name, e.fun);
}
