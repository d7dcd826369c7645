// What a record carries besides its message: key/value pairs (a record's own
// named values and the context around it), and what the record writers share.
//
// The writers append to a Buffer: any type with
//   void append(const char* begin, const char* end);
//   void push_back(char c);
// such as fmt::basic_memory_buffer.

#ifndef BRISKLOG_RECORD_H_
#define BRISKLOG_RECORD_H_

#include <cstdint>
#include <span>
#include <string_view>

namespace brisklog {

// How a pair's value is written in JSON; text records write its text either
// way.
enum class value_kind : std::uint8_t {
  string = 0,
  number = 1,
  boolean = 2,
  null = 3
};

// One key/value pair. Both views are of bytes the caller keeps alive while
// the record is written.
struct field_pair {
  std::string_view key;
  std::string_view text;
  value_kind kind = value_kind::string;
};

namespace detail {

// Appends the bytes of `text` to `out`.
template <typename Buffer>
inline void append_text(Buffer& out, std::string_view text) {
  out.append(text.data(), text.data() + text.size());
}

}  // namespace detail
}  // namespace brisklog

#endif  // BRISKLOG_RECORD_H_
