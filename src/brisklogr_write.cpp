// Records written on R's main thread by code that R may not jump through
// (see brisklogr_write.h): the C++ interface's records and the queued
// records of other threads, and their writing at unload.

#include "brisklogr_write.h"

#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <fmt/format.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brisklogr.h"
#include "brisklogr_console.h"
#include "brisklogr_state.h"

using brisklog::level;
using brisklog::log_time;

namespace brisklogr {

namespace {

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

// ---- Writing one record -----------------------------------------------------

// Reads the R side's settings again (see brisklogr_state.h); `failed`, a
// bool, is set if that threw.
SEXP refresh_state(void* failed) {
  try {
    state::refresh();
  } catch (...) {
    *static_cast<bool*>(failed) = true;
  }
  return R_NilValue;
}

SEXP publish_pending(void* p) {
  state::publish(*static_cast<brisklog::output_report*>(p));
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
  return state::sync([&reason] {
    bool failed = false;
    if (!call_r(refresh_state, &failed, reason)) return false;
    if (failed) reason = "the log outputs could not be read";
    return !failed;
  });
}

// What a record's writing left for R to finish. Defined before at_unload, so
// that the records it writes find it.
brisklog::output_report line_report;

// Writes one record to every output of `group`, with the context's pairs when
// `with_context`. What R must finish (the user's connections, failed
// outputs) is finished by output_pending(). False with `reason` if R
// jumped out of a write, or an output failed.
bool write_line(level lvl, log_time time, std::uint32_t thread_id,
                std::string_view message, package_logger* package,
                bool with_context, std::string& reason,
                brisklog::output_group group) {
  if (!sync_state(reason)) return false;
  const state::outputs_guard lock;
  const std::span<const brisklog::field_pair> pairs =
      with_context ? state::context() : std::span<const brisklog::field_pair>();
  brisklog::output_report& report = line_report;
  // Writes one console text; a console stream that failed is a failed
  // output like a file.
  const auto to_console = [&](console_text text, std::string& why) {
    const console_check check(text.stream);
    const bool done = call_r(put_on_console, &text, why);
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
  write_console_texts(console, [&](console_text text) {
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
  write_line(level::warn, brisklog::now(),
             brisklog::detail::this_thread_id_log(), note, nullptr, false,
             ignored, brisklog::output_group::all);
}

// Builds and writes one record to the outputs of `group`; a failed
// write is reported by a warn-level record after it (whose own failure is
// not reported again). Never throws.
void write_record(
    level lvl, log_time time, std::uint32_t thread_id, std::string_view message,
    package_logger* package, bool with_context,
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

// The main thread's copies of taken records, kept for their storage.
std::vector<queued_record> taken_records;

// Writes the records taken into `taken_records` (n of them) to `group`, then
// the count of those dropped while `from` was full.
void write_taken_records(std::size_t n, std::size_t dropped,
                         const record_queue& from,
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
        &from == &state::threads().queue ? ""
                                         : " before the console or connections",
        from.capacity()));
  } catch (...) {
  }
}

// What the writer thread left to report, taken from it.
brisklog::output_report writer_report;

// Hands what the writer thread left to report to `the$pending`; with
// `finish`, R reports it at once (the C++ interface's records), else the
// log function that called the routine does. Under
// options(brisklogr.strict = TRUE) the error R raises is reported in a
// warn-level record, as nothing may unwind through C++ callers.
void report_writer_failures(bool finish) noexcept {
  state::writer_outputs& writer_side = state::threads().outputs;
  if (!writer_side.failed.load(std::memory_order_relaxed)) return;
  brisklog::output_report& report = writer_report;
  try {
    std::lock_guard<std::recursive_mutex> lock(outputs_lock);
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

// Set while write_queued_now() writes: a record written from inside its
// loop (by a handler of a condition the write raised) leaves the rest to
// the loop.
bool writing_queued = false;

// write_queued_records() when something is queued.
[[gnu::noinline]] void write_queued_now(bool finish, bool all) noexcept {
  bool& writing = writing_queued;
  writing = true;
  try {
    // Held throughout: the writer's batch is written and handed over
    // before, and the writer writes no later record until these are
    // written.
    std::lock_guard<std::recursive_mutex> lock(outputs_lock);
    state::thread_records& t = state::threads();
    report_writer_failures(finish);
    std::size_t dropped = 0;
    std::size_t n = t.main_thread.take(taken_records, dropped);
    write_taken_records(n, dropped, t.main_thread,
                        brisklog::output_group::main_thread);
    std::string ignored;
    sync_state(ignored);
    if (all || !t.writer.running() || !state::outputs().has_any_thread()) {
      n = t.queue.take(taken_records, dropped);
      write_taken_records(n, dropped, t.queue, brisklog::output_group::all);
    }
  } catch (...) {
  }
  writing = false;
}

// Writes what is still queued when the library's static objects go: when R
// unloads the library (dlclose) or at the end of the process. (R would not
// find an R_unload_brisklogr hook: the library's symbols are not looked up
// dynamically.) Defined after the logger and the reports above, so
// destroyed before them; the queues, the outputs and the writer are never
// destroyed, and the console write uses no static object.
struct write_at_unload {
  write_at_unload() = default;
  write_at_unload(const write_at_unload&) = delete;
  write_at_unload& operator=(const write_at_unload&) = delete;
  ~write_at_unload() {
    if (unwind_token == nullptr) return;
    // The writer thread writes what it takes first, then the main thread
    // the rest.
    state::threads().writer.stop();
    write_queued_records(true, true);
    {
      std::lock_guard<std::recursive_mutex> lock(outputs_lock);
      state::shut_down();
    }
    R_ReleaseObject(unwind_token);
    unwind_token = nullptr;
  }
} at_unload;

}  // namespace

void init_writes() {
  if (unwind_token == nullptr) {
    unwind_token = R_MakeUnwindCont();
    R_PreserveObject(unwind_token);
  }
}

void write_main_thread_record(level lvl, log_time time, std::uint32_t thread_id,
                              std::string_view message,
                              package_logger* package) noexcept {
  write_record(lvl, time, thread_id, message, package, true);
}

void write_queued_records(bool finish, bool all) noexcept {
  // The queue first: it says pending while the writer holds a batch, and
  // once it says not, the batch's records are in the main thread's queue
  // and its failures in the writer's outputs.
  state::thread_records& t = state::threads();
  if (writing_queued || (!t.queue.pending() && !t.main_thread.pending())) {
    if (t.outputs.failed.load(std::memory_order_relaxed))
      report_writer_failures(finish);
    return;
  }
  write_queued_now(finish, all);
}

}  // namespace brisklogr
