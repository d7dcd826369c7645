// The operations behind the registered routines: logging at six levels,
// threshold, name and header settings, and runtime-pattern formatting.

#include "brisklogr.h"

// Rcpp includes its unwind protection only in builds that use it for every
// evaluation, which this one does not (see Makevars.in); the console write
// uses it on its own.
#include <Rcpp/unwindProtect.h>

#include <chrono>
#include <exception>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brisklogr_console.h"
#include "brisklogr_format.h"
#include "brisklogr_state.h"
#include "brisklogr_write.h"

using brisklog::level;
using brisklog::time_precision;
using brisklogr::logger;

namespace brisklogr {

namespace {

// An R jump (an error, a warning turned into one, an interrupt) that began
// inside a console write, carried as Rcpp carries it: the logger core lets
// it through unreported, and the routine wrapper's long-jump handler resumes
// it once every C++ frame of the call is gone.
struct console_jump : Rcpp::LongjumpException, brisklog::pass_through {
  explicit console_jump(SEXP token) : Rcpp::LongjumpException(token) {}
};

// Writes `text` to R's console from a routine: an R jump out of the write
// goes on as a console_jump. Returns 0, or the errno of a console stream of
// the process that could not take it (see console_check).
int console_write(console_text text) {
  console_check check(text.stream);
  try {
    Rcpp::unwindProtect(put_on_console, &text);
  } catch (const Rcpp::LongjumpException& jump) {
    throw console_jump(jump.token);
  }
  return check.error();
}

// The errno of the last failed console write of the package logger's sink
// (r_sink), which writes only for code that logs through `logger` itself;
// 0 when none failed.
int r_sink_error = 0;

// Runs `f()` under R's unwind protection, from a routine: an R jump out of
// it goes on as Rcpp::LongjumpException, which the routine wrapper resumes,
// and a C++ exception is carried across R's frames and thrown again here.
// `f` may not hold anything that needs destroying across its R calls.
template <typename F>
void r_protected(F&& f) {
  struct call {
    F* f;
    std::exception_ptr error;
  } c{&f, nullptr};
  Rcpp::unwindProtect(
      [](void* p) -> SEXP {
        auto* c = static_cast<call*>(p);
        try {
          (*c->f)();
        } catch (...) {
          c->error = std::current_exception();
        }
        return R_NilValue;
      },
      &c);
  if (c.error) std::rethrow_exception(c.error);
}

}  // namespace

void r_sink::write(const char* data, std::size_t size) const {
  if (const int error = console_write({console_stream::out, data, size,
                                       logger.header_formatter().level_pos, 0}))
    r_sink_error = error;
}

void r_sink::flush() const { R_FlushConsole(); }

namespace {

// Reads the R side's settings again when they changed; R's jumps go on to
// the routine wrapper, and a C++ exception becomes R's error.
inline void sync_state() {
  state::sync([] {
    r_protected([] { state::refresh(); });
    return true;
  });
}

}  // namespace

level stringToLevel(const std::string& name) {
  static const std::unordered_map<std::string, level> levelMap = [] {
    std::unordered_map<std::string, level> map;
    for (const brisklog::level_entry& entry : brisklog::level_table)
      map.emplace(entry.name, entry.value);
    return map;
  }();
  const auto found = levelMap.find(name);
  if (found == levelMap.end()) Rcpp::stop("Unknown level " + name);
  return found->second;
}

time_precision stringToTimeprecision(const std::string& name) {
  static const std::unordered_map<std::string, time_precision> levelMap = {
      {"none", time_precision::none},
      {"ms", time_precision::ms},
      {"us", time_precision::us},
      {"ns", time_precision::ns}};
  const auto found = levelMap.find(name);
  if (found == levelMap.end()) Rcpp::stop("Unknown time precision " + name);
  return found->second;
}

const char* levelToString(level lvl) noexcept {
  return brisklog::level_names[static_cast<std::size_t>(lvl)].data();
}

namespace {

// Replaces the logger's formatter with one built from a full option set;
// the process id is shown as the R side last said (state::show_pid()).
void replace_formatter(bool utc, bool show_date, bool show_thread_id,
                       time_precision precision) {
  std::lock_guard<std::recursive_mutex> lock(outputs_lock);
  logger.set_formatter(brisklog::formatter(utc, show_date, show_thread_id,
                                           precision, logger.name(),
                                           state::show_pid()));
}

// What a record written by a routine leaves for R to finish.
brisklog::output_report report;

// A record that passed the filter, with its pairs (its own and the
// context's) and package. Rendered once per layout and written to every
// output; what R must finish (the user's connections, failures) goes to
// `the$pending`, and the console streams are written last.
void write_record(level lvl, std::string_view msg,
                  const state::record_data& data) {
  const state::outputs_guard lock;
  const brisklog::log_time time = brisklog::now();
  brisklog::console_writes console;
  try {
    const std::uint32_t thread_id = logger.header_formatter().show_thread_id
                                        ? brisklog::detail::this_thread_id_log()
                                        : 0;
    console =
        state::outputs().write(state::record_of(lvl, time, thread_id, msg,
                                                data.pairs(), data.package()),
                               report);
    if (!report.empty()) r_protected([] { state::publish(report); });
  } catch (const Rcpp::LongjumpException&) {
    throw;
  } catch (const std::exception& e) {
    report.clear();
    Rcpp::stop(std::string("brisklog: log error: ") + e.what() + "\n");
  }
  // A console stream that failed is a failed output like a file.
  bool failed = false;
  write_console_texts(console, [&failed](const console_text& text) {
    if (const int error = console_write(text)) {
      report.failed.push_back({text.position, error});
      failed = true;
    }
  });
  if (failed) r_protected([] { state::publish(report); });
}

// The level test comes first: a filtered record costs one byte comparison
// (and drops what the R side set for it). The record's own data is taken
// next, before the records queued by other threads go out (their writing
// may run R code that logs); a record whose values the R side must fill
// itself is left to it, unwritten. Its threshold is its package's, else the
// session's.
inline void log_at(level lvl, const std::string& msg) {
  if (state::record_filter.lowest() > lvl) {
    state::drop_record();
    return;
  }
  sync_state();
  state::record_data data;
  data.take(msg);
  if (data.refused()) return;
  write_queued_records(false, false);
  const package_logger* package = data.package();
  if (!state::record_filter.enabled(
          lvl, package != nullptr ? &package->threshold : nullptr))
    return;
  write_record(lvl, data.message(msg), data);
}

}  // namespace

}  // namespace brisklogr

// Top-level const on a parameter makes the generated wrapper convert that
// argument when it is declared (Rcpp's ConstInputParameter) rather than when
// the operation is called, where the compiler may convert the arguments in
// any order (GCC: last to first). Declared const, the pattern is converted
// before the argument vector, and the flags of set_format_ in argument order
// before the precision name, so the first bad argument is the one reported.
// The function types stay (std::string, std::vector<std::string>) and
// (bool, bool, bool, const std::string&).

// When the R side has put pairs for the message in `the$record` (fmt()
// does), the message is followed by their logfmt text.
// [[Rcpp::export]]
std::string formatter_(const std::string pattern,
                       std::vector<std::string> args) {
  if (args.size() > brisklogr::max_format_args)
    Rcpp::stop("Only up to %d arguments supported.",
               static_cast<int>(brisklogr::max_format_args));
  std::string message = brisklogr::format_vector(pattern, args);
  brisklogr::state::append_record_pairs(message);
  return message;
}

// [[Rcpp::export]]
void trace_(std::string msg) { brisklogr::log_at(level::trace, msg); }

// [[Rcpp::export]]
void debug_(std::string msg) { brisklogr::log_at(level::debug, msg); }

// [[Rcpp::export]]
void info_(std::string msg) { brisklogr::log_at(level::info, msg); }

// [[Rcpp::export]]
void warn_(std::string msg) { brisklogr::log_at(level::warn, msg); }

// [[Rcpp::export]]
void error_(std::string msg) { brisklogr::log_at(level::error, msg); }

// [[Rcpp::export]]
void critical_(std::string msg) { brisklogr::log_at(level::critical, msg); }

// Packages that follow the session follow the new threshold. The R side
// calls this routine after changing package settings, so the library reads
// them again here when they changed.
// [[Rcpp::export]]
void set_level_(std::string name) {
  logger.log_level = brisklogr::stringToLevel(name);
  brisklogr::sync_state();
  brisklogr::state::session_level_changed();
}

// [[Rcpp::export]]
std::string get_level_() { return brisklogr::levelToString(logger.log_level); }

// [[Rcpp::export]]
void set_name_(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(brisklogr::outputs_lock);
  logger.set_name(name);
}

// [[Rcpp::export]]
std::string get_name_() { return logger.name(); }

// [[Rcpp::export]]
void set_precision_(const std::string& precision) {
  brisklogr::replace_formatter(false, true, false,
                               brisklogr::stringToTimeprecision(precision));
}

// [[Rcpp::export]]
void show_thread_id_(bool show) {
  brisklogr::replace_formatter(false, true, show, time_precision::ms);
}

// [[Rcpp::export]]
void show_date_(bool show) {
  brisklogr::replace_formatter(false, show, false, time_precision::ms);
}

// [[Rcpp::export]]
void show_utc_(bool utc) {
  brisklogr::replace_formatter(utc, true, false, time_precision::ms);
}

// [[Rcpp::export]]
void set_format_(const bool utc, const bool show_date,
                 const bool show_thread_id, const std::string& precision) {
  const time_precision p = brisklogr::stringToTimeprecision(precision);
  brisklogr::replace_formatter(utc, show_date, show_thread_id, p);
}

// [[Rcpp::export]]
int cppstandard() { return static_cast<int>(__cplusplus); }
