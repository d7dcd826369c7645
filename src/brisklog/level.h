// Severity levels and sub-second precisions of the brisklog core.

#ifndef BRISKLOG_LEVEL_H_
#define BRISKLOG_LEVEL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brisklog {

// Severity of a record and of the thresholds it is compared with. A record at
// level L passes a threshold T when L >= T (unsigned comparison), so a
// threshold of `off` or `n_levels` passes nothing. Records are only ever made
// at `trace` to `critical`.
enum class level : std::uint8_t {
  trace = 0,
  debug = 1,
  info = 2,
  warn = 3,
  error = 4,
  critical = 5,
  off = 6,
  n_levels = 7  // number of levels from trace to off; has no tag
};

// Levels a record can have: `trace` to `critical`.
inline constexpr std::size_t n_record_levels = 6;

// Everything said about each level, indexed by value from `trace` to
// `n_levels`; every other list of levels is derived from this one or checked
// against it.
struct level_entry {
  level value;
  // As users write it, and as JSON records and the R side show it. A string
  // literal, so data() is NUL-terminated.
  std::string_view name;
  // Three letters in text headers; none for `n_levels`.
  std::string_view tag;
  // RFC 5424 severity (0 to 7) of a record level.
  int syslog_severity;
  // ANSI codes around a record level's tag on a terminal, as terminals show
  // R's messages: grey, cyan, green, yellow, red, bold red.
  std::string_view colour_start;
  std::string_view colour_end;
};
inline constexpr std::array<level_entry, 8> level_table = {{
    {level::trace, "trace", "TRC", 7, "\033[90m", "\033[39m"},
    {level::debug, "debug", "DBG", 7, "\033[36m", "\033[39m"},
    {level::info, "info", "INF", 6, "\033[32m", "\033[39m"},
    {level::warn, "warn", "WRN", 4, "\033[33m", "\033[39m"},
    {level::error, "error", "ERR", 3, "\033[31m", "\033[39m"},
    {level::critical, "critical", "CRT", 2, "\033[1m\033[31m",
     "\033[39m\033[22m"},
    {level::off, "off", "OFF", 0, "", ""},
    {level::n_levels, "n_levels", "", 0, "", ""},
}};

namespace detail {

constexpr bool level_table_in_order() noexcept {
  for (std::size_t i = 0; i < level_table.size(); ++i)
    if (static_cast<std::size_t>(level_table[i].value) != i) return false;
  return level_table.size() == static_cast<std::size_t>(level::n_levels) + 1;
}
static_assert(level_table_in_order(), "level_table is indexed by value");
static_assert(level_table[n_record_levels].value == level::off,
              "the record levels are the ones below off");

template <std::size_t N>
constexpr std::array<std::string_view, N> level_column(
    std::string_view level_entry::*column) noexcept {
  std::array<std::string_view, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = level_table[i].*column;
  return out;
}

}  // namespace detail

// The name of each level from `trace` to `n_levels`, indexed by value.
inline constexpr std::array<std::string_view, 8> level_names =
    detail::level_column<8>(&level_entry::name);

// Three-letter tag of each level from `trace` to `off`, indexed by value.
inline constexpr std::array<std::string_view, 7> level_tags =
    detail::level_column<7>(&level_entry::tag);

// Number of sub-second digits a header shows: 3 x the value.
enum class time_precision : std::int32_t {
  none = 0,  // whole seconds, no "."
  ms = 1,
  us = 2,
  ns = 3
};

constexpr int fraction_digits(time_precision p) noexcept {
  return 3 * static_cast<int>(p);
}

}  // namespace brisklog

#endif  // BRISKLOG_LEVEL_H_
