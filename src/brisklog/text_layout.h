// The text layout: the header, the message bytes unchanged, the pairs in the
// logfmt style, "\r\n".

#ifndef BRISKLOG_TEXT_LAYOUT_H_
#define BRISKLOG_TEXT_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formatter.h"
#include "layout.h"
#include "logfmt.h"
#include "record.h"

namespace brisklog {

namespace detail {

// What follows the header of a text record: the message bytes unchanged, the
// pairs in the logfmt style, "\r\n".
template <typename Buffer>
void append_text_body(Buffer& out, std::string_view message,
                      std::span<const field_pair> pairs) {
  append_text(out, message);
  append_logfmt_pairs(out, pairs);
  append_text(out, "\r\n");
}
}  // namespace detail

// Appends one text record to `out`: the header `f` makes for `time`, `lvl` (a
// record level) and `thread_id` (shown when `f` shows thread ids), then the
// message bytes unchanged, the pairs in the logfmt style and "\r\n".
template <typename Buffer>
void append_text_record(Buffer& out, formatter& f, level lvl, log_time time,
                        std::uint32_t thread_id, std::string_view message,
                        std::span<const field_pair> pairs) {
  f.format_header(time, lvl, out, thread_id);
  detail::append_text_body(out, message, pairs);
}

class text_layout final : public layout {
 public:
  std::size_t append(const record& r, line_buffer& out) override {
    const std::size_t start = out.size();
    append_text_record(out, *r.header, r.severity, r.time, r.thread_id,
                       r.message, r.pairs);
    return start + r.header->level_pos;
  }
};

inline const layout_kind text_layout_kind{"text", make_layout<text_layout>};

}  // namespace brisklog

#endif  // BRISKLOG_TEXT_LAYOUT_H_
