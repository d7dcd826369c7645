// One record on its way to the outputs, the key/value pairs it carries (a
// record's own named values and the context around it), and what the
// record writers share.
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

#include "level.h"
#include "time.h"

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

class formatter;

// One record: what every layout renders. The views are of bytes that its
// maker keeps alive while the record is written.
struct record {
  level severity = level::info;  // a record level, trace to critical
  log_time time{};
  std::uint32_t thread_id = 0;  // shown when the header shows thread ids
  std::string_view logger;      // the logger's name; empty for none
  std::string_view message;
  // The record's own pairs, then the context's.
  std::span<const field_pair> pairs;
  // The text header of the logger named `logger`, whose options (clock,
  // precision, thread and process ids) the JSON lines follow too.
  formatter* header = nullptr;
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
