// The library's one write to R's console, and how it cuts a record for R's
// console calls, which take the length as an int. The cutting is free of R,
// so that the C++ tests cover it.

#ifndef BRISKLOGR_CONSOLE_H_
#define BRISKLOGR_CONSOLE_H_

#include <climits>
#include <cstddef>

namespace brisklogr {

// R's two console streams: standard output and standard error.
enum class console_stream : unsigned char { out, err };

// Record bytes for one of R's console streams.
struct console_text {
  console_stream stream;
  const char* data;
  std::size_t size;
};

// Hands `text` to R: to standard output through Rcout, whose stream buffer
// calls Rprintf once with "%.*s" (so R's sink() and capture.output() see
// it), or to standard error through Rcerr and REprintf (so that
// sink(type = "message") does), one call per piece (see write_in_pieces()).
// R may jump out of it, when a sink's connection raises a condition; it has
// nothing to destroy, so callers run it under R's unwind protection.
// Defined in brisklogr.cpp, beside the stream objects.
void write_console(const console_text& text);

namespace detail {

// Longest piece one console call takes.
inline constexpr std::size_t max_console_piece = INT_MAX;

// Hands [data, data + size) to `put` in pieces of at most `max_piece` bytes,
// in order: one piece for any line shorter than 2^31 bytes.
template <typename Put>
void write_in_pieces(const char* data, std::size_t size, std::size_t max_piece,
                     Put&& put) {
  while (size > max_piece) {
    put(data, max_piece);
    data += max_piece;
    size -= max_piece;
  }
  put(data, size);
}

}  // namespace detail

}  // namespace brisklogr

#endif  // BRISKLOGR_CONSOLE_H_
