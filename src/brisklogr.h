// The binding of the brisklog core to R: the console sink, the package
// logger and the operations that the registered routines call.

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

// Hands each record line to R's standard console output through Rcout, one
// Rprintf call per line (per piece, for lines of 2^31 bytes or more). The
// call runs under R's unwind protection: an R error or warning-turned-error
// raised by the console is carried out of the C++ frames as an exception and
// resumed by the routine wrapper, so R sees its own condition.
struct r_sink {
  void write(const char* data, std::size_t size) const;
  void flush() const;
};

using logger_type = brisklog::logger_impl<brisklog::detail::null_mutex, r_sink>;

// The package logger: empty name, threshold info, never flushed, default
// header options. Built once, when the library is loaded.
inline logger_type logger;

// Writes, before a record of R's, the records that other threads queued
// through brisklogr/api.h, to where that record goes. Never throws or jumps.
void write_queued_records() noexcept;

// Called, with outputs_lock held, once the outputs were assigned
// anew: the writer thread asks again whether it writes queued records, and
// what it left to report about the outputs before is dropped with
// them.
void outputs_changed() noexcept;

// Writes the console_text at `text` (brisklogr_console.h) with
// write_console(), for R_UnwindProtect and Rcpp::unwindProtect: it has
// nothing to destroy when R jumps out of it. Defined beside write_console()
// in brisklogr.cpp, whose stream objects outlive the C++ interface's
// writes at unload.
SEXP put_on_console(void* text);

// Level and precision names, matched exactly; an unknown name is an error.
brisklog::level stringToLevel(const std::string& name);
brisklog::time_precision stringToTimeprecision(const std::string& name);
const char* levelToString(brisklog::level lvl) noexcept;

}  // namespace brisklogr

#endif  // BRISKLOGR_H_
