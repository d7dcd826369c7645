// JSON Lines records: one object per record, on one line ending in "\n", with
// no spaces and the members in this order (shown here over two lines):
//
//   {"time":"2024-05-01T13:45:07.123+02:00","level":"info","logger":"app",
//    "pid":5120,"thread":42137,"msg":"loaded","rows":120,"file":"a b.csv"}
//
// "logger" is left out when the name is empty, and "pid" and "thread" unless
// asked for; the record's pairs follow "msg" in their order. A pair never
// repeats a member name: a key that is one of the six names above ("pid"
// only in a record that shows it), or that an earlier pair's member has as
// written, gets a "_" in front until it is free.
//
// Every string, keys included, is written as valid JSON whatever its bytes:
// '"' and '\' escaped, \b \f \n \r \t for those controls and \u00xx for the
// other bytes below 0x20, so that a record is always one line. Well-formed
// UTF-8 passes through unchanged; each maximal subpart of an ill-formed
// sequence becomes one U+FFFD (see detail::utf8_sequence_at).

#ifndef BRISKLOG_JSON_H_
#define BRISKLOG_JSON_H_

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string_view>
#include <vector>

#include "formatter.h"
#include "level.h"
#include "os.h"
#include "record.h"
#include "time.h"
#include "utf8.h"

namespace brisklog {

namespace detail {

// The members a record writes itself, whose names pairs never take ("pid"
// only in the records that show it). Each head is the member's text before
// its value: '{' or ',', then the quoted name and ':'.
enum class json_member : std::uint8_t { time, level, logger, thread, msg, pid };
inline constexpr std::array<std::string_view, 6> json_member_heads = {
    R"({"time":)",   R"(,"level":)", R"(,"logger":)",
    R"(,"thread":)", R"(,"msg":)",   R"(,"pid":)"};

constexpr std::string_view json_member_name(std::string_view head) noexcept {
  return head.substr(2, head.size() - 4);
}

// ---------------------------------------------------------------------------
// Strings

// What the string writer does with a byte: copy it, escape it, or check the
// UTF-8 sequence it starts.
enum json_byte : std::uint8_t { json_copy, json_escape, json_multibyte };

inline constexpr std::array<json_byte, 256> json_byte_classes = [] {
  std::array<json_byte, 256> classes{};
  for (int b = 0; b < 0x20; ++b) classes[b] = json_escape;
  classes['"'] = json_escape;
  classes['\\'] = json_escape;
  for (int b = 0x80; b < 0x100; ++b) classes[b] = json_multibyte;
  return classes;
}();

// Appends the escape of `c`, a byte below 0x20, '"' or '\'.
template <typename Buffer>
void append_json_escape(Buffer& out, unsigned char c) {
  char escape[6] = {'\\', 0, 0, 0, 0, 0};
  switch (c) {
    case '"':
    case '\\':
      escape[1] = static_cast<char>(c);
      break;
    case '\b':
      escape[1] = 'b';
      break;
    case '\f':
      escape[1] = 'f';
      break;
    case '\n':
      escape[1] = 'n';
      break;
    case '\r':
      escape[1] = 'r';
      break;
    case '\t':
      escape[1] = 't';
      break;
    default: {
      constexpr char hex[] = "0123456789abcdef";
      escape[1] = 'u';
      escape[2] = '0';
      escape[3] = '0';
      escape[4] = hex[c >> 4];
      escape[5] = hex[c & 0xF];
      out.append(escape, escape + 6);
      return;
    }
  }
  out.append(escape, escape + 2);
}

// Appends the bytes of `text` as the inside of a JSON string: runs of bytes
// that need nothing are appended whole.
template <typename Buffer>
void append_json_chars(Buffer& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  const auto* run = p;  // start of the bytes not yet appended
  const auto flush = [&out, &run](const unsigned char* to) {
    out.append(reinterpret_cast<const char*>(run),
               reinterpret_cast<const char*>(to));
  };
  for (;;) {
    while (p != end && json_byte_classes[*p] == json_copy) ++p;
    if (p == end) break;
    if (json_byte_classes[*p] == json_escape) {
      flush(p);
      append_json_escape(out, *p);
      run = ++p;
      continue;
    }
    const utf8_sequence sequence = utf8_sequence_at(p, end);
    if (!sequence.valid) {
      flush(p);
      append_text(out, utf8_replacement);
      run = p + sequence.size;
    }
    p += sequence.size;
  }
  flush(end);
}

// The character at `p` as the string writer writes it before escaping, and
// `p` moved past it: its own bytes, or U+FFFD for a maximal subpart.
inline std::string_view next_written(const unsigned char*& p,
                                     const unsigned char* end) noexcept {
  const auto* const start = reinterpret_cast<const char*>(p);
  const utf8_sequence sequence =
      *p < 0x80 ? utf8_sequence{1, true} : utf8_sequence_at(p, end);
  p += sequence.size;
  return sequence.valid ? std::string_view(start, sequence.size)
                        : utf8_replacement;
}

// Whether the string writer writes `a` and `b` alike, as it does two texts
// whose ill-formed parts differ (escapes are one to one).
inline bool written_alike(std::string_view a, std::string_view b) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(a.data());
  const auto* q = reinterpret_cast<const unsigned char*>(b.data());
  const auto* const a_end = p + a.size();
  const auto* const b_end = q + b.size();
  while (p != a_end && q != b_end) {
    if (*p < 0x80 && *q < 0x80) {
      if (*p++ != *q++) return false;
    } else if (next_written(p, a_end) != next_written(q, b_end)) {
      return false;
    }
  }
  return p == a_end && q == b_end;
}

// Appends the head of member `m`.
template <typename Buffer>
void append_member_head(Buffer& out, json_member m) {
  append_text(out, json_member_heads[static_cast<std::size_t>(m)]);
}

}  // namespace detail

// Appends `text` to `out` as a JSON string, quotes included.
template <typename Buffer>
void append_json_string(Buffer& out, std::string_view text) {
  out.push_back('"');
  detail::append_json_chars(out, text);
  out.push_back('"');
}

namespace detail {

// ---------------------------------------------------------------------------
// Pair keys and values

// A pair's key as its leading underscores and the rest, its core. Keys with
// the same core differ only in their number of underscores.
struct json_key {
  std::size_t underscores;
  std::string_view core;
};

constexpr json_key split_key(std::string_view key) noexcept {
  const std::size_t n = std::min(key.find_first_not_of('_'), key.size());
  return {n, key.substr(n)};
}

// Whether a pair's key core is the name of a member of a record that shows
// the process id or not (`pid`).
constexpr bool is_member_name(std::string_view core, bool pid) noexcept {
  for (std::size_t m = 0; m < json_member_heads.size(); ++m)
    if ((pid || m != static_cast<std::size_t>(json_member::pid)) &&
        core == json_member_name(json_member_heads[m]))
      return true;
  return false;
}

// The keys the pairs of one record are written under, pair after pair: each
// pair's key with the least number of underscores in front, from its own
// number on, that gives a key no member name and no earlier pair has as
// written. Keys are compared as written, so that two cores whose ill-formed
// bytes both become U+FFFD are alike.
//
// Only the pairs written under another number than their own are kept; the
// first few of them in the object itself, so that nothing is allocated
// unless a record renames more than `inline_renames` keys.
class json_keys {
 public:
  // `pid`: the record shows the process id, whose member name is taken.
  explicit json_keys(std::span<const field_pair> pairs,
                     bool pid = false) noexcept
      : pairs_(pairs), pid_(pid) {}

  json_keys(const json_keys&) = delete;
  json_keys& operator=(const json_keys&) = delete;

  // The number of underscores before the core of pair `i`'s key as written;
  // asked for i = 0, 1, 2, ... in turn.
  std::size_t written_underscores(std::size_t i) {
    const json_key key = split_key(pairs_[i].key);
    const bool member = is_member_name(key.core, pid_);
    // Passes over the earlier keys move x past each taken number they meet,
    // until a pass meets none: every number skipped was taken. A key that
    // clashes with none takes one pass.
    std::size_t x = key.underscores;
    for (bool moved = true; moved;) {
      moved = false;
      if (member && x == 0) {
        x = 1;
        moved = true;
      }
      std::size_t r = 0;  // the first rename not of a pair before j
      for (std::size_t j = 0; j < i; ++j) {
        const json_key k = split_key(pairs_[j].key);
        while (r < renames_ && rename(r).pair < j) ++r;
        const std::size_t written = r < renames_ && rename(r).pair == j
                                        ? rename(r).underscores
                                        : k.underscores;
        if (written == x && written_alike(k.core, key.core)) {
          ++x;
          moved = true;
        }
      }
    }
    if (x != key.underscores) add_rename({i, x});
    return x;
  }

 private:
  struct renamed {
    std::size_t pair;
    std::size_t underscores;
  };
  static constexpr std::size_t inline_renames = 16;

  const renamed& rename(std::size_t r) const noexcept {
    return r < inline_renames ? inline_[r] : more_[r - inline_renames];
  }
  void add_rename(renamed r) {
    if (renames_ < inline_renames)
      inline_[renames_] = r;
    else
      more_.push_back(r);
    ++renames_;
  }

  std::span<const field_pair> pairs_;
  bool pid_;
  std::size_t renames_ = 0;
  renamed inline_[inline_renames];  // read only below renames_
  std::vector<renamed> more_;
};

// Whether `text` is a number in JSON's grammar:
//   -? (0 | [1-9][0-9]*) (\.[0-9]+)? ([eE][+-]?[0-9]+)?
constexpr bool is_json_number(std::string_view text) noexcept {
  std::size_t i = 0;
  const auto at = [&](char c) { return i < text.size() && text[i] == c; };
  const auto digits = [&] {  // skips digits; whether there was one
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (at('-')) ++i;
  if (at('0'))
    ++i;
  else if (!digits())
    return false;
  if (at('.')) {
    ++i;
    if (!digits()) return false;
  }
  if (at('e') || at('E')) {
    ++i;
    if (at('+') || at('-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// Appends the value of `pair` as its kind asks; a text the kind does not
// accept is written as a string.
template <typename Buffer>
void append_json_value(Buffer& out, const field_pair& pair) {
  const std::string_view text = pair.text;
  switch (pair.kind) {
    case value_kind::string:
      break;
    case value_kind::number:
      if (!is_json_number(text)) break;
      append_text(out, text);
      return;
    case value_kind::boolean:
      if (text == "TRUE" || text == "true") {
        append_text(out, "true");
        return;
      }
      if (text == "FALSE" || text == "false") {
        append_text(out, "false");
        return;
      }
      break;
    case value_kind::null:
      append_text(out, "null");
      return;
  }
  append_json_string(out, text);
}

// Appends the decimal digits of `v`.
template <typename Buffer>
void append_decimal(Buffer& out, std::uint32_t v) {
  char digits[10];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out.append(p, digits + sizeof digits);
}

}  // namespace detail

// One JSON record: what it shows besides the time's clock and precision.
struct json_record {
  level lvl = level::info;  // a record level, trace to critical
  log_time time;
  std::string_view logger;
  std::string_view message;
  std::span<const field_pair> pairs;
  bool show_thread_id = false;
  std::uint32_t thread_id = 0;  // shown as the header shows it, 0 to 999999
  bool show_pid = false;
  std::uint32_t pid = 0;  // the process id
};

// Appends the record `r` to `out` as one JSON line, its time from `clock`.
template <typename Buffer>
void append_json_record(Buffer& out, json_clock& clock, const json_record& r) {
  using detail::append_member_head;
  using detail::json_member;
  assert(r.lvl <= level::critical && "JSON records take record levels only");
  append_member_head(out, json_member::time);
  out.push_back('"');
  clock.append(out, r.time);
  out.push_back('"');
  append_member_head(out, json_member::level);
  out.push_back('"');
  // Levels are named as R users write them.
  detail::append_text(out, level_names[static_cast<std::size_t>(r.lvl)]);
  out.push_back('"');
  if (!r.logger.empty()) {
    append_member_head(out, json_member::logger);
    append_json_string(out, r.logger);
  }
  if (r.show_pid) {
    append_member_head(out, json_member::pid);
    detail::append_decimal(out, r.pid);
  }
  if (r.show_thread_id) {
    append_member_head(out, json_member::thread);
    detail::append_decimal(out, r.thread_id);
  }
  append_member_head(out, json_member::msg);
  append_json_string(out, r.message);
  detail::json_keys keys(r.pairs, r.show_pid);
  for (std::size_t i = 0; i < r.pairs.size(); ++i) {
    out.push_back(',');
    out.push_back('"');
    for (std::size_t n = keys.written_underscores(i); n > 0; --n)
      out.push_back('_');
    detail::append_json_chars(out, detail::split_key(r.pairs[i].key).core);
    out.push_back('"');
    out.push_back(':');
    detail::append_json_value(out, r.pairs[i]);
  }
  out.push_back('}');
  out.push_back('\n');
}

}  // namespace brisklog

#endif  // BRISKLOG_JSON_H_
