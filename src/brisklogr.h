// The binding of the brisklog core to R: the console sink, the package
// logger and the level and precision names.
//
// Calls between the binding's files go one way: a file calls only those
// below it.
//   brisklogr.cpp       the routines (through RcppExports.cpp)
//   brisklogr_api.cpp   the C++ interface's entry points (brisklogr/api.h)
//   brisklogr_write.cpp records written where R may not jump through the
//                       caller: the C++ interface's, other threads' queued
//   brisklogr_console.cpp  the console write
//   brisklogr_state.cpp the R side's settings; the outputs and their lock,
//                       the queues of other threads' records and the
//                       writer thread
//   brisklog/           the core, free of R

#ifndef BRISKLOGR_H_
#define BRISKLOGR_H_

#include <Rcpp.h>

#include <cstddef>
#include <string>

// Record failures become R errors.
#define BRISKLOG_RAISE_ERROR(message) ::Rcpp::stop(message)
#include "brisklog/level.h"
#include "brisklog/logger.h"

namespace brisklogr {

// Hands each record line to R's standard console output with write_console()
// (brisklogr_console.h), one Rprintf call per line (per piece, for lines of
// 2^31 bytes or more). The call runs under R's unwind protection: an R error
// or warning-turned-error raised by the console is carried out of the C++
// frames as an exception and resumed by the routine wrapper, so R sees its
// own condition.
struct r_sink {
  void write(const char* data, std::size_t size) const;
  void flush() const;
};

using logger_type = brisklog::logger_impl<brisklog::detail::null_mutex, r_sink>;

// The package logger: empty name, threshold info, never flushed, default
// header options. Built once, when the library is loaded.
inline logger_type logger;

// Writes the console_text at `text` (brisklogr_console.h) with
// write_console(), for R_UnwindProtect and Rcpp::unwindProtect: it has
// nothing to destroy when R jumps out of it. Defined in
// brisklogr_console.cpp.
SEXP put_on_console(void* text);

// Level and precision names, matched exactly; an unknown name is an error.
brisklog::level stringToLevel(const std::string& name);
brisklog::time_precision stringToTimeprecision(const std::string& name);
const char* levelToString(brisklog::level lvl) noexcept;

}  // namespace brisklogr

#endif  // BRISKLOGR_H_
