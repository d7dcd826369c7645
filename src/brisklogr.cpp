// The operations behind the registered routines: logging at six levels,
// threshold, name and header settings, and runtime-pattern formatting.

#include "brisklogr.h"

// Rcpp includes its unwind protection only in builds that use it for every
// evaluation, which this one does not (see Makevars.in); the console write
// uses it on its own.
#include <Rcpp/unwindProtect.h>

#include <ios>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brisklogr_console.h"
#include "brisklogr_format.h"

using brisklog::level;
using brisklog::time_precision;
using brisklogr::logger;

namespace brisklogr {

namespace {

// An R jump (an error, a warning turned into one, an interrupt) that began
// inside the console write, carried as Rcpp carries it: the logger core lets
// it through unreported, and the routine wrapper's long-jump handler resumes
// it once every C++ frame of the call is gone.
struct console_jump : Rcpp::LongjumpException, brisklog::pass_through {
  explicit console_jump(SEXP token) : Rcpp::LongjumpException(token) {}
};

struct console_text {
  const char* data;
  std::size_t size;
};

// Runs under R_UnwindProtect, so R may jump out of it: only Rprintf and the
// stream buffer's xsputn lie between here and R, and neither has anything to
// destroy. (Rcout.write would add the ostream sentry, whose destructor a jump
// would skip.)
SEXP put_on_console(void* p) {
  const auto* text = static_cast<const console_text*>(p);
  detail::write_in_pieces(text->data, text->size, detail::max_console_piece,
                          [](const char* piece, std::size_t n) {
                            Rcpp::Rcout.rdbuf()->sputn(
                                piece, static_cast<std::streamsize>(n));
                          });
  return R_NilValue;
}

}  // namespace

void r_sink::write(const char* data, std::size_t size) const {
  console_text text{data, size};
  try {
    Rcpp::unwindProtect(put_on_console, &text);
  } catch (const Rcpp::LongjumpException& jump) {
    throw console_jump(jump.token);
  }
}

void r_sink::flush() const { Rcpp::Rcout.flush(); }

level stringToLevel(const std::string& name) {
  static const std::unordered_map<std::string, level> levelMap = {
      {"trace", level::trace}, {"debug", level::debug},
      {"info", level::info},   {"warn", level::warn},
      {"error", level::error}, {"critical", level::critical},
      {"off", level::off},     {"n_levels", level::n_levels}};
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
  static const char* const names[] = {"trace", "debug",    "info", "warn",
                                      "error", "critical", "off",  "n_levels"};
  return names[static_cast<std::size_t>(lvl)];
}

namespace {

// Replaces the logger's formatter with one built from a full option set.
void replace_formatter(bool utc, bool show_date, bool show_thread_id,
                       time_precision precision) {
  logger.set_formatter(brisklog::formatter(utc, show_date, show_thread_id,
                                           precision, logger.name()));
}

// The level test comes first: a filtered record costs one byte comparison.
// Records queued by other threads go before the record.
inline void log_at(level lvl, const std::string& msg) {
  if (logger.log_level <= lvl) {
    write_queued_records();
    logger.log_sv_(lvl, msg);
  }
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

// [[Rcpp::export]]
std::string formatter_(const std::string pattern,
                       std::vector<std::string> args) {
  if (args.size() > brisklogr::max_format_args)
    Rcpp::stop("Only up to %d arguments supported.",
               static_cast<int>(brisklogr::max_format_args));
  return brisklogr::format_vector(pattern, args);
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

// [[Rcpp::export]]
void set_level_(std::string name) {
  logger.log_level = brisklogr::stringToLevel(name);
}

// [[Rcpp::export]]
std::string get_level_() { return brisklogr::levelToString(logger.log_level); }

// [[Rcpp::export]]
void set_name_(const std::string& name) { logger.set_name(name); }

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
