// How the console sink cuts a record for R's console call, which takes the
// length as an int. Free of R, so that the C++ tests cover it.

#ifndef BRISKLOGR_CONSOLE_H_
#define BRISKLOGR_CONSOLE_H_

#include <climits>
#include <cstddef>

namespace brisklogr::detail {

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

}  // namespace brisklogr::detail

#endif  // BRISKLOGR_CONSOLE_H_
