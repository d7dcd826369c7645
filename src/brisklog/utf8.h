// UTF-8 checks shared by the JSON strings and the syslog frame: where a
// sequence ends, whether it is well formed, and what replaces one that is
// not.

#ifndef BRISKLOG_UTF8_H_
#define BRISKLOG_UTF8_H_

#include <cstddef>
#include <string_view>

namespace brisklog::detail {

// What an ill-formed UTF-8 sequence is written as: U+FFFD.
inline constexpr std::string_view utf8_replacement = "\xEF\xBF\xBD";

// A UTF-8 sequence as utf8_sequence_at finds it.
struct utf8_sequence {
  std::size_t size;
  bool valid;
};

// The sequence that starts with the byte at `p` (0x80 or above) and ends by
// `end`. A well-formed one is valid, with its length. Otherwise its size is
// that of its maximal subpart: the lead byte and the continuation bytes after
// it that could still begin a well-formed sequence, or the lone byte when it
// can lead none (a continuation byte, 0xC0, 0xC1, 0xF5 to 0xFF). The bytes
// that end a subpart are checked again as the start of the next sequence.
constexpr utf8_sequence utf8_sequence_at(const unsigned char* p,
                                         const unsigned char* end) noexcept {
  const unsigned lead = p[0];
  // The continuation bytes wanted, and the range of the first of them, which
  // rules out overlong forms, surrogates and code points above U+10FFFF.
  std::size_t wanted = 0;
  unsigned low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    wanted = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    wanted = 2;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates D800 to DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    wanted = 3;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t n = 1; n <= wanted; ++n) {
    if (p + n == end || p[n] < low || p[n] > high) return {n, false};
    low = 0x80;
    high = 0xBF;
  }
  return {wanted + 1, true};
}

// Whether `text` is well-formed UTF-8 throughout.
inline bool valid_utf8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p != end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const utf8_sequence sequence = utf8_sequence_at(p, end);
    if (!sequence.valid) return false;
    p += sequence.size;
  }
  return true;
}

}  // namespace brisklog::detail

#endif  // BRISKLOG_UTF8_H_
