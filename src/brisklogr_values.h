// A record's values as the library writes them: the pattern of a log call
// filled with fmt's typed arguments, the text of a double as R prints it,
// and the exact text of a pair's value. Free of R: the bridge
// (brisklogr_state.cpp) reads the R values into `value`s, and the C++ tests
// run this very code.
//
// The filler takes what it can write exactly as the package's R side would
// (fmt() gives the reference text) and refuses the rest: a pattern it does
// not read, a field without a value, a value that no field uses, a value of
// a type a field does not take. The R side then fills the record itself.

#ifndef BRISKLOGR_VALUES_H_
#define BRISKLOGR_VALUES_H_

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include <fmt/args.h>
#include <fmt/format.h>

#include "brisklog/record.h"

namespace brisklogr::values {

// The R types of the single values the library takes.
enum class value_type : std::uint8_t { integer, real, logical, string };

// One value of a log call: a single integer, double, logical or string
// without attributes. `na` marks R's NA of any type (a double NaN that is
// not NA is a number); `integer` holds a logical's 0 or 1 too.
struct value {
  value_type type = value_type::string;
  bool na = false;
  int integer = 0;
  double real = 0;
  std::string_view text;
  std::string_view name;  // empty: unnamed
};

// How R prints doubles: getOption("digits") and getOption("scipen"). The
// filler writes doubles at 1 to 14 digits.
struct print_options {
  int digits = 7;
  int scipen = 0;
};

namespace detail {

inline long double power10(int k) noexcept {
  return std::pow(10.0L, static_cast<long double>(k));
}

// What R finds of a finite double before it chooses fixed or scientific
// notation: its sign, its power of ten once rounded to `digits` significant
// digits, the significant digits left after dropping trailing zeros, and
// whether the rounding carries into one more digit left of the point.
struct r_digits {
  bool negative = false;
  int kpower = 0;
  int nsig = 1;
  bool rounding_widens = false;
};

inline r_digits significant(double x, int digits) noexcept {
  r_digits s;
  if (x == 0.0) return s;
  s.negative = x < 0;
  const double r = s.negative ? -x : x;
  int kp = static_cast<int>(std::floor(std::log10(r))) - digits + 1;
  long double scaled = r;
  if (kp > 0 && kp < 10) {
    scaled /= power10(kp);
  } else if (kp < 0 && kp > -10) {
    scaled *= power10(-kp);
  } else if (kp <= -308) {
    scaled = (static_cast<long double>(r) * 1e303L) / power10(kp + 303);
  } else if (kp != 0) {
    scaled /= power10(kp);
  }
  if (scaled < power10(digits - 1)) {
    scaled *= 10.0L;
    --kp;
  }
  double alpha = static_cast<double>(std::nearbyint(scaled));
  s.nsig = digits;
  for (int j = 1; j <= digits; ++j) {
    alpha /= 10.0;
    if (alpha != std::floor(alpha)) break;
    --s.nsig;
  }
  if (s.nsig == 0) {
    s.nsig = 1;
    ++kp;
  }
  s.kpower = kp + digits - 1;
  // Fixed notation may round less than scientific: 9996 with 3 digits is
  // 1e+04 but 9996.
  int right = digits - s.kpower;
  right = right < 0 ? 0 : right > 22 ? 22 : right;
  const long double fuzz = 0.5L / power10(right);
  s.rounding_widens = s.kpower > 0 && s.kpower <= 22 &&
                      static_cast<long double>(r) < power10(s.kpower) - fuzz;
  return s;
}

// Appends `x` as R prints it with `digits` and `scipen` when its shortest
// text has at most `digits` significant digits, from that text: R's rounding
// to `digits` digits then keeps those digits exactly, and the notation
// follows from their number and the power of ten. False, with nothing
// appended, for other doubles, and for a fixed notation of 10^16 or more,
// where R writes the double's binary digits.
template <typename Buffer>
bool append_short_double(Buffer& out, double x, int digits, int scipen) {
  char shortest[32];
  const auto done = std::to_chars(shortest, shortest + sizeof shortest, x,
                                  std::chars_format::scientific);
  if (done.ec != std::errc()) return false;
  const std::string_view text(shortest,
                              static_cast<std::size_t>(done.ptr - shortest));
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) return false;
  const bool negative = text[0] == '-';
  char mantissa[20];
  int nsig = 0;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (text[i] == '.') continue;
    if (nsig == static_cast<int>(sizeof mantissa)) return false;
    mantissa[nsig++] = text[i];
  }
  if (nsig > digits) return false;
  int kpower = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1),
                  text.data() + text.size(), kpower);
  const int neg = negative ? 1 : 0;
  int right = nsig - kpower - 1;
  if (right < 0) right = 0;
  const int fixed_width =
      neg + (kpower < 0 ? 1 : kpower + 1) + right + (right != 0 ? 1 : 0);
  const int sci_width = neg + (nsig > 1 ? nsig : 0) + 1 + 4 +
                        (kpower >= 100 || kpower <= -99 ? 1 : 0);
  const bool fixed = fixed_width <= sci_width + scipen;
  if (fixed && kpower >= 16) return false;
  const auto put = [&out](char c) { out.push_back(c); };
  if (negative) put('-');
  if (fixed) {
    if (kpower < 0) {
      put('0');
      put('.');
      for (int z = -kpower - 1; z > 0; --z) put('0');
      for (int i = 0; i < nsig; ++i) put(mantissa[i]);
    } else {
      for (int i = 0; i <= kpower; ++i) put(i < nsig ? mantissa[i] : '0');
      if (nsig > kpower + 1) {
        put('.');
        for (int i = kpower + 1; i < nsig; ++i) put(mantissa[i]);
      }
    }
    return true;
  }
  put(mantissa[0]);
  if (nsig > 1) {
    put('.');
    for (int i = 1; i < nsig; ++i) put(mantissa[i]);
  }
  put('e');
  put(kpower < 0 ? '-' : '+');
  const int magnitude = kpower < 0 ? -kpower : kpower;
  if (magnitude < 10) put('0');
  fmt::format_to(std::back_inserter(out), "{}", magnitude);
  return true;
}

}  // namespace detail

// Appends the text of double `x` as R prints one number with `digits`
// significant digits (1 to 15) and `scipen`: fixed notation unless
// scientific is narrower by more than `scipen` characters. NA and the
// special values are written as R writes them.
template <typename Buffer>
void append_r_double(Buffer& out, double x, bool na, int digits, int scipen) {
  const auto append = [&out](std::string_view s) {
    out.append(s.data(), s.data() + s.size());
  };
  if (na) return append("NA");
  if (std::isnan(x)) return append("NaN");
  if (std::isinf(x)) return append(x > 0 ? "Inf" : "-Inf");
  if (x == 0.0) x = 0.0;  // R writes no sign for a negative zero
  if (detail::append_short_double(out, x, digits, scipen)) return;
  const detail::r_digits s = detail::significant(x, digits);
  int left = s.kpower + 1;
  if (s.rounding_widens) --left;
  const int neg = s.negative ? 1 : 0;
  const int fixed_left = neg + (left <= 0 ? 1 : left);
  int right = s.nsig - left;
  if (right < 0) right = 0;
  const int fixed_width = fixed_left + right + (right != 0 ? 1 : 0);
  const int exponent_digits = s.kpower >= 100 || s.kpower <= -99 ? 2 : 1;
  const int mantissa = s.nsig - 1;
  const int sci_width =
      neg + (mantissa > 0 ? 1 : 0) + mantissa + 4 + exponent_digits;
  char text[400];
  int n = fixed_width <= sci_width + scipen
              ? std::snprintf(text, sizeof text, "%.*f", right, x)
              : std::snprintf(text, sizeof text, "%.*e", mantissa, x);
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
  append(std::string_view(text, static_cast<std::size_t>(n)));
}

// Appends the text of `v` as a pair's value and gives its kind: a double as
// the shortest text that reads back to the same double, integers whole,
// logicals TRUE or FALSE, strings as they are. NA, NaN and the infinities
// are null (their R text in text records), so that a key keeps its kind.
template <typename Buffer>
brisklog::value_kind append_pair_text(Buffer& out, const value& v) {
  using brisklog::value_kind;
  const auto append = [&out](std::string_view s) {
    out.append(s.data(), s.data() + s.size());
  };
  if (v.na) {
    append("NA");
    return value_kind::null;
  }
  switch (v.type) {
    case value_type::integer:
      fmt::format_to(std::back_inserter(out), "{}", v.integer);
      return value_kind::number;
    case value_type::logical:
      append(v.integer != 0 ? "TRUE" : "FALSE");
      return value_kind::boolean;
    case value_type::real:
      if (!std::isfinite(v.real)) {
        append(std::isnan(v.real) ? "NaN" : v.real > 0 ? "Inf" : "-Inf");
        return value_kind::null;
      }
      fmt::format_to(std::back_inserter(out), "{}", v.real);
      return value_kind::number;
    case value_type::string:
      break;
  }
  append(v.text);
  return value_kind::string;
}

namespace detail {

// The options of one field, read as the R side reads them:
// [[fill]align][sign]["#"]["0"][width]["." precision][type], the type one of
// "s" and the numeric types. `numbers` is true when they ask for a number
// (a numeric type, a sign, "#" or "0").
struct field_options {
  bool align = false;
  bool alt = false;
  bool zero = false;
  bool precision = false;
  bool numbers = false;
  char type = 0;
};

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr bool is_whole_type(char t) noexcept {
  return t == 'd' || t == 'x' || t == 'X' || t == 'o' || t == 'b' || t == 'B';
}

constexpr bool is_float_type(char t) noexcept {
  return t == 'f' || t == 'F' || t == 'e' || t == 'E' || t == 'g' || t == 'G';
}

// The length of the UTF-8 code point led by byte `b`, at least 1.
constexpr std::size_t code_point_length(unsigned char b) noexcept {
  return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

constexpr bool is_align(char c) noexcept {
  return c == '<' || c == '>' || c == '^';
}

// Reads `spec`; false when it is not of that form.
inline bool read_options(std::string_view spec, field_options& o) noexcept {
  std::size_t k = 0;
  const std::size_t n = spec.size();
  if (n > 0) {
    const std::size_t after_fill =
        code_point_length(static_cast<unsigned char>(spec[0]));
    if (after_fill < n && is_align(spec[after_fill])) {
      o.align = true;
      k = after_fill + 1;
    } else if (is_align(spec[0])) {
      o.align = true;
      k = 1;
    }
  }
  bool sign = false;
  if (k < n && (spec[k] == '+' || spec[k] == '-' || spec[k] == ' ')) {
    sign = true;
    ++k;
  }
  if (k < n && spec[k] == '#') {
    o.alt = true;
    ++k;
  }
  if (k < n && spec[k] == '0') {
    o.zero = true;
    ++k;
  }
  std::size_t digits = 0;
  while (k < n && is_digit(spec[k])) ++k, ++digits;
  if (digits > 9) return false;
  if (k < n && spec[k] == '.') {
    ++k;
    digits = 0;
    while (k < n && is_digit(spec[k])) ++k, ++digits;
    if (digits == 0 || digits > 9) return false;
    o.precision = true;
  }
  if (k + 1 == n) {
    o.type = spec[k];
    ++k;
    if (o.type != 's' && !is_whole_type(o.type) && !is_float_type(o.type))
      return false;
  }
  if (k != n) return false;
  o.numbers = sign || o.alt || o.zero || (o.type != 0 && o.type != 's');
  return true;
}

constexpr bool is_name_start(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '.';
}

constexpr bool is_name_char(char c) noexcept {
  return is_name_start(c) || is_digit(c);
}

// The R text of a value in a field without numeric options.
template <typename Buffer>
void append_value_text(Buffer& out, const value& v,
                       const print_options& print) {
  const auto append = [&out](std::string_view s) {
    out.append(s.data(), s.data() + s.size());
  };
  if (v.na) return append("NA");
  switch (v.type) {
    case value_type::integer:
      fmt::format_to(std::back_inserter(out), "{}", v.integer);
      return;
    case value_type::logical:
      return append(v.integer != 0 ? "TRUE" : "FALSE");
    case value_type::real:
      return append_r_double(out, v.real, false, print.digits, print.scipen);
    case value_type::string:
      return append(v.text);
  }
}

// One argument of the fmt call: a whole number, a double, or text, either
// a value's own string or a range of the filler's text buffer.
struct argument {
  enum class kind : std::uint8_t { whole, real, text, own_text } k;
  long long whole = 0;
  double real = 0;
  std::string_view text;
  std::size_t begin = 0, end = 0;
};

// The argument that field options `o` make of `v`: the number itself for
// numeric options, else its R text, written to `texts`. False when the R
// side writes it otherwise (NA, or a value not a number), or refuses it.
template <typename Buffer>
bool make_argument(argument& a, Buffer& texts, const value& v,
                   const field_options& o, const print_options& print) {
  if (!o.numbers) {
    if (v.type == value_type::string && !v.na) {
      a.k = argument::kind::own_text;
      a.text = v.text;
      return true;
    }
    // R writes subnormal doubles, and every double at 15 digits or more,
    // by rules of its own.
    if (v.type == value_type::real && !v.na && std::isfinite(v.real) &&
        v.real != 0 &&
        (print.digits > 14 || std::fabs(v.real) < 2.2250738585072014e-308))
      return false;
    a.k = argument::kind::text;
    a.begin = texts.size();
    append_value_text(texts, v, print);
    a.end = texts.size();
    return true;
  }
  if (v.na || (o.align && o.zero)) return false;
  const bool whole =
      is_whole_type(o.type) || (o.type == 0 && v.type == value_type::integer);
  if (v.type == value_type::integer) {
    if (whole) {
      if (o.precision) return false;
      a.k = argument::kind::whole;
      a.whole = v.integer;
    } else {
      if (o.alt) return false;
      a.k = argument::kind::real;
      a.real = v.integer;
    }
    return true;
  }
  if (v.type != value_type::real || !std::isfinite(v.real)) return false;
  if (o.type == 0) return false;  // R writes its own text, signed or padded
  if (whole) {
    if (o.precision || v.real != std::trunc(v.real) ||
        std::fabs(v.real) >= 9.2e18 || (v.real == 0 && std::signbit(v.real)))
      return false;
    a.k = argument::kind::whole;
    a.whole = static_cast<long long>(v.real);
    return true;
  }
  // "#" keeps the point as C's printf does, which fmt does otherwise.
  if (o.alt) return false;
  a.k = argument::kind::real;
  a.real = v.real;
  return true;
}

}  // namespace detail

// Most fields and unnamed values the filler takes, as the R side's fields.
inline constexpr std::size_t max_fields = 15;

// Most values the filler takes (the fields' and the pairs').
inline constexpr std::size_t max_values = 64;

// Fills `pattern` with `values` into `message` (a Buffer, as in
// brisklog/record.h, cleared first), as the R side fills it: `{}` and `{0}`
// take the unnamed values, `{name}` the first value of that name, and the
// options after a colon apply to the value's R text, or to the number
// itself when they ask for a number. Returns the named values that no field
// uses, one bit each by position; nullopt, with `message` unspecified, when
// the R side must fill it.
// `get_print()` gives the print options; it is called only when a double
// is written as R's text.
template <typename Buffer, typename Print>
requires std::is_invocable_r_v<print_options, Print&>
    std::optional<std::uint64_t> fill_pattern(std::string_view pattern,
                                              std::span<const value> values,
                                              Print&& get_print,
                                              Buffer& message) {
  if (values.size() > max_values) return std::nullopt;
  print_options print;
  bool have_print = false;
  std::size_t unnamed_index[max_fields];
  std::size_t n_unnamed = 0;
  std::uint64_t named = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].name.empty()) {
      named |= std::uint64_t{1} << i;
      continue;
    }
    if (n_unnamed == max_fields) return std::nullopt;
    unnamed_index[n_unnamed++] = i;
  }
  std::uint64_t used_positions = 0, used_names = 0;
  fmt::basic_memory_buffer<char, 256> rewritten;
  fmt::basic_memory_buffer<char, 128> texts;
  detail::argument args[max_fields];
  std::size_t fields = 0, next_auto = 0;
  bool any_auto = false, any_index = false;
  const auto add = [&rewritten](std::string_view s) {
    rewritten.append(s.data(), s.data() + s.size());
  };
  const std::size_t n = pattern.size();
  for (std::size_t i = 0; i < n;) {
    // Text up to the next brace.
    const std::size_t brace = pattern.find_first_of("{}", i);
    const std::size_t stop = brace == std::string_view::npos ? n : brace;
    add(pattern.substr(i, stop - i));
    i = stop;
    if (i == n) break;
    if (pattern[i] == '}') {
      if (i + 1 < n && pattern[i + 1] == '}') {
        add("}}");
        i += 2;
        continue;
      }
      return std::nullopt;
    }
    if (i + 1 < n && pattern[i + 1] == '{') {
      add("{{");
      i += 2;
      continue;
    }
    // A field: its value, then its options up to the closing brace.
    std::size_t j = i + 1;
    std::size_t which = 0;
    if (j < n && detail::is_digit(pattern[j])) {
      std::size_t position = 0;
      for (; j < n && detail::is_digit(pattern[j]); ++j) {
        position = position * 10 + static_cast<std::size_t>(pattern[j] - '0');
        if (position >= max_fields) return std::nullopt;
      }
      any_index = true;
      if (position >= n_unnamed) return std::nullopt;
      used_positions |= std::uint64_t{1} << position;
      which = unnamed_index[position];
    } else if (j < n && detail::is_name_start(pattern[j])) {
      const std::size_t start = j;
      while (j < n && detail::is_name_char(pattern[j])) ++j;
      const std::string_view name = pattern.substr(start, j - start);
      std::size_t k = 0;
      while (k < values.size() && values[k].name != name) ++k;
      if (k == values.size()) return std::nullopt;
      used_names |= std::uint64_t{1} << k;
      which = k;
    } else {
      any_auto = true;
      if (next_auto >= n_unnamed) return std::nullopt;
      used_positions |= std::uint64_t{1} << next_auto;
      which = unnamed_index[next_auto++];
    }
    if (any_auto && any_index) return std::nullopt;
    std::string_view spec;
    if (j >= n) return std::nullopt;
    if (pattern[j] == ':') {
      const std::size_t end = pattern.find_first_of("{}", j + 1);
      if (end == std::string_view::npos || pattern[end] != '}')
        return std::nullopt;
      spec = pattern.substr(j + 1, end - j - 1);
      j = end;
    } else if (pattern[j] != '}') {
      return std::nullopt;
    }
    detail::field_options options;
    if (!detail::read_options(spec, options) || fields == max_fields)
      return std::nullopt;
    if (!options.numbers && !have_print &&
        values[which].type == value_type::real) {
      print = get_print();
      have_print = true;
    }
    if (!detail::make_argument(args[fields], texts, values[which], options,
                               print))
      return std::nullopt;
    rewritten.push_back('{');
    fmt::format_to(fmt::appender(rewritten), "{}", fields++);
    if (!spec.empty()) {
      rewritten.push_back(':');
      add(spec);
    }
    rewritten.push_back('}');
    i = j + 1;
  }
  if (used_positions != (std::uint64_t{1} << n_unnamed) - 1)
    return std::nullopt;
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  store.reserve(fields, 0);
  for (std::size_t f = 0; f < fields; ++f) {
    const detail::argument& a = args[f];
    switch (a.k) {
      case detail::argument::kind::whole:
        store.push_back(a.whole);
        break;
      case detail::argument::kind::real:
        store.push_back(a.real);
        break;
      case detail::argument::kind::text:
        store.push_back(
            fmt::string_view(texts.data() + a.begin, a.end - a.begin));
        break;
      case detail::argument::kind::own_text:
        store.push_back(fmt::string_view(a.text.data(), a.text.size()));
        break;
    }
  }
  try {
    message.clear();
    fmt::vformat_to(std::back_inserter(message),
                    fmt::string_view(rewritten.data(), rewritten.size()),
                    store);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return named & ~used_names;
}

// The same with print options `print`.
template <typename Buffer>
std::optional<std::uint64_t> fill_pattern(std::string_view pattern,
                                          std::span<const value> values,
                                          const print_options& print,
                                          Buffer& message) {
  return fill_pattern(
      pattern, values, [&print] { return print; }, message);
}

}  // namespace brisklogr::values

#endif  // BRISKLOGR_VALUES_H_
