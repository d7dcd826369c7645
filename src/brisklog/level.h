// Severity levels and sub-second precisions of the brisklog core.

#ifndef BRISKLOG_LEVEL_H_
#define BRISKLOG_LEVEL_H_

#include <array>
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

// Three-letter tag of each level from `trace` to `off`, indexed by value.
inline constexpr std::array<std::string_view, 7> level_tags = {
    "TRC", "DBG", "INF", "WRN", "ERR", "CRT", "OFF"};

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
