// Key/value pairs after the message of a text record, in the logfmt style:
//
//   [2024-05-01 13:45:07.123] [app] [INF] loaded rows=120 file="a b.csv"
//
// Keys are written as given. A value is quoted where logfmt needs it: when it
// is empty or holds a space, "=", '"', DEL or a byte below 0x20. Inside the
// quotes '"' and '\' are escaped, and so are the line feed, carriage return
// and tab, which would break the record; other bytes stay as they are.

#ifndef BRISKLOG_LOGFMT_H_
#define BRISKLOG_LOGFMT_H_

#include <span>
#include <string_view>

#include "record.h"

namespace brisklog {
namespace detail {

// Whether logfmt needs `text` quoted.
constexpr bool logfmt_needs_quotes(std::string_view text) noexcept {
  if (text.empty()) return true;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '=' || c == '"') return true;
  }
  return false;
}

// The letter that follows '\' for a byte escaped inside quotes, or 0.
constexpr char logfmt_escape(char c) noexcept {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

// Appends `text`, quoted and escaped if logfmt needs it.
template <typename Buffer>
void append_logfmt_value(Buffer& out, std::string_view text) {
  if (!logfmt_needs_quotes(text)) {
    append_text(out, text);
    return;
  }
  out.push_back('"');
  const char* run = text.data();  // start of the bytes not yet appended
  const char* const end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    const char escape = logfmt_escape(*p);
    if (escape == 0) continue;
    out.append(run, p);
    out.push_back('\\');
    out.push_back(escape);
    run = p + 1;
  }
  out.append(run, end);
  out.push_back('"');
}

}  // namespace detail

// Appends " key=value" for each pair in order.
template <typename Buffer>
void append_logfmt_pairs(Buffer& out, std::span<const field_pair> pairs) {
  for (const field_pair& pair : pairs) {
    out.push_back(' ');
    detail::append_text(out, pair.key);
    out.push_back('=');
    detail::append_logfmt_value(out, pair.text);
  }
}

}  // namespace brisklog

#endif  // BRISKLOG_LOGFMT_H_
