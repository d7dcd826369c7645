// How a record becomes the bytes of one line: a layout appends it to a
// buffer. The outputs name the layout they write; a record is rendered at
// most once per layout, however many outputs write it.

#ifndef BRISKLOG_LAYOUT_H_
#define BRISKLOG_LAYOUT_H_

#include <cstddef>

#include <fmt/format.h>

#include "record.h"

namespace brisklog {

// A record line; records up to its inline size allocate nothing.
using line_buffer = fmt::basic_memory_buffer<char, 250>;

// Where a line's level tag stands, for a line that has none (a JSON line).
inline constexpr std::size_t no_tag = static_cast<std::size_t>(-1);

// The layouts, by index into the dispatch's rendered lines: the text line
// (header, message, logfmt pairs), the JSON line, and the MSG of a syslog
// frame in the text layout (logger name, message, pairs; the frame has its
// own time and level).
enum class layout_id : unsigned char { text, json, syslog_text };
inline constexpr std::size_t n_layouts = 3;

class layout {
 public:
  virtual ~layout() = default;
  // Appends the line of `r` to `out` and returns where its level tag stands
  // in `out`, or no_tag.
  virtual std::size_t append(const record& r, line_buffer& out) = 0;
};

}  // namespace brisklog

#endif  // BRISKLOG_LAYOUT_H_
