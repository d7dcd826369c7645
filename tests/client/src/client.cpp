// Logs through brisklogr/api.h, for brisklogr's tests and benchmarks. Each
// routine below is called from R as brisklogrclient:::C_<name>.

#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <brisklogr/api.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace api = brisklogr::api;

namespace {

// The logger of this package: its threshold and name are those R gives
// "brisklogrclient", else the session's.
const api::logger own("brisklogrclient");

api::level level_of(SEXP lvl) {
  return static_cast<api::level>(Rf_asInteger(lvl));
}

std::string string_of(SEXP x) {
  return std::string(CHAR(STRING_ELT(x, 0)), LENGTH(STRING_ELT(x, 0)));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

extern "C" {

// enabled(level), level given as its number (trace 0 to off 6).
SEXP enabled(SEXP lvl) { return Rf_ScalarLogical(api::enabled(level_of(lvl))); }

// log(level, message).
SEXP log_message(SEXP lvl, SEXP msg) {
  api::log(level_of(lvl), string_of(msg));
  return R_NilValue;
}

// One record of each kind of value: integers, floating point, bool, strings.
SEXP log_values() {
  const std::string table = "db";
  api::warn("{} rows from {}", 3, "db");
  api::info("{} {} {} {} {} {} {} {}", -7LL, 42u, 2.5, 0.1f, true, 'x',
            std::string_view("view"), table);
  api::info("{1}-{0}", "a", "b");
  return R_NilValue;
}

// `pattern` filled with 3 and "db": a bad pattern is written as an error.
SEXP log_pattern(SEXP pattern) {
  api::info(string_of(pattern), 3, "db");
  return R_NilValue;
}

// `threads` threads each log `n` info records "thread T record I", then join;
// flush() afterwards if `flush`.
SEXP log_threads(SEXP threads, SEXP n, SEXP flush) {
  const int nt = Rf_asInteger(threads);
  const int nr = Rf_asInteger(n);
  std::vector<std::thread> pool;
  for (int t = 0; t < nt; ++t)
    pool.emplace_back([t, nr] {
      for (int i = 0; i < nr; ++i) api::info("thread {} record {}", t, i);
    });
  for (auto& th : pool) th.join();
  if (Rf_asLogical(flush)) api::flush();
  return R_NilValue;
}

// The same through this package's logger: enabled(level), log(level,
// message), and `threads` threads logging `n` records each, then flush().
SEXP package_enabled(SEXP lvl) {
  return Rf_ScalarLogical(own.enabled(level_of(lvl)));
}

SEXP log_package(SEXP lvl, SEXP msg) {
  own.log(level_of(lvl), string_of(msg));
  own.log(level_of(lvl), "{} again", string_of(msg));
  return R_NilValue;
}

SEXP log_package_threads(SEXP threads, SEXP n) {
  const int nt = Rf_asInteger(threads);
  const int nr = Rf_asInteger(n);
  std::vector<std::thread> pool;
  for (int t = 0; t < nt; ++t)
    pool.emplace_back([t, nr] {
      for (int i = 0; i < nr; ++i) own.info("thread {} record {}", t, i);
    });
  for (auto& th : pool) th.join();
  api::flush();
  return R_NilValue;
}

// flush().
SEXP flush() {
  api::flush();
  return R_NilValue;
}

// Seconds for `n` info records of `msg`.
SEXP bench_log(SEXP n, SEXP msg) {
  const std::string m = string_of(msg);
  const int count = Rf_asInteger(n);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) api::info(m);
  return Rf_ScalarReal(seconds_since(start));
}

// Seconds for `n` Rprintf calls of the whole line `text`.
SEXP bench_rprintf(SEXP n, SEXP text) {
  const std::string t = string_of(text);
  const int count = Rf_asInteger(n);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i)
    Rprintf("%.*s", static_cast<int>(t.size()), t.data());
  return Rf_ScalarReal(seconds_since(start));
}

// Seconds for `threads` threads to queue `n` records each, and then for the
// main thread to write them.
SEXP bench_threads(SEXP threads, SEXP n) {
  const int nt = Rf_asInteger(threads);
  const int nr = Rf_asInteger(n);
  std::vector<std::thread> pool;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < nt; ++t)
    pool.emplace_back([t, nr] {
      for (int i = 0; i < nr; ++i) api::info("thread {} record {}", t, i);
    });
  for (auto& th : pool) th.join();
  const double queued = seconds_since(start);
  const auto written_start = std::chrono::steady_clock::now();
  api::flush();
  const double written = seconds_since(written_start);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(out)[0] = queued;
  REAL(out)[1] = written;
  UNPROTECT(1);
  return out;
}

}  // extern "C"

static const R_CallMethodDef routines[] = {
    {"enabled", reinterpret_cast<DL_FUNC>(enabled), 1},
    {"log_message", reinterpret_cast<DL_FUNC>(log_message), 2},
    {"log_values", reinterpret_cast<DL_FUNC>(log_values), 0},
    {"log_pattern", reinterpret_cast<DL_FUNC>(log_pattern), 1},
    {"log_threads", reinterpret_cast<DL_FUNC>(log_threads), 3},
    {"package_enabled", reinterpret_cast<DL_FUNC>(package_enabled), 1},
    {"log_package", reinterpret_cast<DL_FUNC>(log_package), 2},
    {"log_package_threads", reinterpret_cast<DL_FUNC>(log_package_threads), 2},
    {"flush", reinterpret_cast<DL_FUNC>(flush), 0},
    {"bench_log", reinterpret_cast<DL_FUNC>(bench_log), 2},
    {"bench_rprintf", reinterpret_cast<DL_FUNC>(bench_rprintf), 2},
    {"bench_threads", reinterpret_cast<DL_FUNC>(bench_threads), 2},
    {nullptr, nullptr, 0}};

extern "C" void R_init_brisklogrclient(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
