// The library's one write to R's console, for the routines' records and the
// C++ interface's alike. It calls Rprintf and REprintf itself, with no
// stream object: records written while the library unloads find nothing
// destroyed.

#include <R_ext/Print.h>

#include <cstddef>
#include <string>

#include "brisklogr.h"
#include "brisklogr_console.h"
#include "brisklogr_state.h"

namespace brisklogr {

namespace {

// Whether R's output of `stream` goes elsewhere than the console, as
// sink() diverts it: for standard output, stdout() is the connection R
// writes to, 1 unless diverted (a closure around an internal call, cheap);
// for standard error, sink.number(type = "message") is, 2 unless diverted
// (its match.arg() costs some microseconds). Evaluates R code.
bool console_sunk(console_stream stream) {
  static SEXP calls[2] = {nullptr, nullptr};
  if (calls[0] == nullptr) {
    calls[0] = Rf_lang1(Rf_install("stdout"));
    R_PreserveObject(calls[0]);
    const SEXP type = PROTECT(Rf_mkString("message"));
    calls[1] = Rf_lang2(Rf_install("sink.number"), type);
    R_PreserveObject(calls[1]);
    UNPROTECT(1);
    SET_TAG(CDR(calls[1]), Rf_install("type"));
  }
  const bool out = stream == console_stream::out;
  const int n = Rf_asInteger(Rf_eval(calls[out ? 0 : 1], R_BaseEnv));
  return n != (out ? 1 : 2);
}

}  // namespace

void write_console(const console_text& text) {
  // One call per piece, with its length as an int (pieces fit one).
  const bool out = text.stream == console_stream::out;
  const auto put = [out](const char* piece, std::size_t n) {
    if (out)
      Rprintf("%.*s", static_cast<int>(n), piece);
    else
      REprintf("%.*s", static_cast<int>(n), piece);
  };
  const colour_mode mode =
      text.tag == no_tag ? colour_mode::off : state::colour(text.stream);
  if (mode != colour_mode::off &&
      (mode == colour_mode::on || !console_sunk(text.stream))) {
    // A copy of its own: R code that the write runs may log.
    std::string coloured;
    if (detail::colour_tag(text, coloured)) {
      detail::write_in_pieces(coloured.data(), coloured.size(),
                              detail::max_console_piece, put);
      return;
    }
  }
  detail::write_in_pieces(text.data, text.size, detail::max_console_piece, put);
}

// Runs under R_UnwindProtect: only Rprintf and REprintf lie between here and
// R, and nothing here has a destructor that a jump would skip.
SEXP put_on_console(void* text) {
  write_console(*static_cast<const console_text*>(text));
  return R_NilValue;
}

}  // namespace brisklogr
