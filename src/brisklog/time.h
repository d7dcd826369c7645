// Record times: the clock's type, its split into second and fraction, the
// digits the header and JSON records write, and the RFC 3339 text of JSON
// records.

#ifndef BRISKLOG_TIME_H_
#define BRISKLOG_TIME_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "level.h"
#include "os.h"

namespace brisklog {

// A point of the system clock, in nanoseconds since 1970-01-01 00:00:00 UTC.
using log_time = std::chrono::time_point<std::chrono::system_clock,
                                         std::chrono::nanoseconds>;

// The time of a record made now.
inline log_time now() noexcept {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now());
}

namespace detail {

// Writes the N low decimal digits of v at p, zero-filled on the left.
template <int N>
inline void write_digits(char* p, std::uint64_t v) noexcept {
  for (int i = N - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// A time split into its second since the epoch and the nanoseconds within
// that second (0 to 999999999), counting back from the previous second
// before the epoch.
struct split_time {
  std::int64_t second;
  std::int64_t nanosecond;
};

inline split_time split(log_time time) noexcept {
  constexpr std::int64_t ns_per_s = 1000000000;
  const std::int64_t t = time.time_since_epoch().count();
  split_time out{t / ns_per_s, t % ns_per_s};
  if (out.nanosecond < 0) {
    out.nanosecond += ns_per_s;
    --out.second;
  }
  return out;
}

// Writes the sub-second digits of `nanosecond` that `precision` shows at p:
// truncated, never carried into the second.
inline void write_fraction(char* p, time_precision precision,
                           std::int64_t nanosecond) noexcept {
  const auto r = static_cast<std::uint64_t>(nanosecond);
  switch (precision) {
    case time_precision::none:
      break;
    case time_precision::ms:
      write_digits<3>(p, r / 1000000);
      break;
    case time_precision::us:
      write_digits<6>(p, r / 1000);
      break;
    case time_precision::ns:
      write_digits<9>(p, r);
      break;
  }
}

// Days from 1970-01-01 to year `y`, month `m` (1 to 12), day `d` of the
// proleptic Gregorian calendar.
constexpr std::int64_t days_from_civil(std::int64_t y, std::int64_t m,
                                       std::int64_t d) noexcept {
  y -= m <= 2;  // years counted from March, so that February comes last
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;  // 0 to 399
  const std::int64_t day_of_year = (153 * ((m + 9) % 12) + 2) / 5 + d - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The offset from UTC, in whole minutes truncated toward zero, of a zone
// whose calendar time at second `seconds` is `local`.
inline std::int64_t utc_offset_minutes(const std::tm& local,
                                       std::int64_t seconds) noexcept {
  const std::int64_t local_seconds =
      days_from_civil(std::int64_t{local.tm_year} + 1900, local.tm_mon + 1,
                      local.tm_mday) *
          86400 +
      local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return (local_seconds - seconds) / 60;
}

}  // namespace detail

// The "time" text of JSON records in RFC 3339 form, for one clock (UTC or
// local) and one precision:
//
//   2024-05-01T13:45:07.123+02:00    2024-05-01T11:45:07Z
//
// The sub-second digits are those of the header at the same precision. Like
// the header formatter, it keeps the text of the last second and converts the
// calendar time only when a record falls in another one; a local time is
// followed by the zone's offset at that second (truncated to minutes), a UTC
// time by "Z".
class json_clock {
 public:
  json_clock(bool utc, time_precision precision) noexcept
      : utc_(utc), precision_(precision) {
    const int digits = fraction_digits(precision);
    offset_pos_ = digits == 0
                      ? fraction_pos_ - 1
                      : fraction_pos_ + static_cast<std::size_t>(digits);
    const std::string_view offset = utc ? "Z" : "+00:00";
    offset.copy(text_ + offset_pos_, offset.size());
    size_ = offset_pos_ + offset.size();
  }

  bool utc() const noexcept { return utc_; }
  time_precision precision() const noexcept { return precision_; }

  // Appends the text of `time` to `out`.
  template <typename Buffer>
  void append(Buffer& out, log_time time) {
    const detail::split_time t = detail::split(time);
    if (t.second != second_ || !converted_) rebuild(t.second);
    detail::write_fraction(text_ + fraction_pos_, precision_, t.nanosecond);
    out.append(text_, text_ + size_);
  }

 private:
  // Writes the date, the time of day and, for local time, the offset of
  // second `seconds`.
  void rebuild(std::int64_t seconds) noexcept {
    const std::tm tm = detail::to_calendar(seconds, utc_);
    char* p = text_;
    detail::write_digits<4>(
        p, static_cast<std::uint64_t>(std::int64_t{tm.tm_year} + 1900));
    detail::write_digits<2>(p + 5, static_cast<unsigned>(tm.tm_mon + 1));
    detail::write_digits<2>(p + 8, static_cast<unsigned>(tm.tm_mday));
    detail::write_digits<2>(p + 11, static_cast<unsigned>(tm.tm_hour));
    detail::write_digits<2>(p + 14, static_cast<unsigned>(tm.tm_min));
    detail::write_digits<2>(p + 17, static_cast<unsigned>(tm.tm_sec));
    if (!utc_) {
      const std::int64_t minutes = detail::utc_offset_minutes(tm, seconds);
      const auto magnitude =
          static_cast<std::uint64_t>(minutes < 0 ? -minutes : minutes);
      p = text_ + offset_pos_;
      p[0] = minutes < 0 ? '-' : '+';
      detail::write_digits<2>(p + 1, magnitude / 60);
      detail::write_digits<2>(p + 4, magnitude % 60);
    }
    second_ = seconds;
    converted_ = true;
  }

  bool utc_;
  time_precision precision_;
  bool converted_ = false;  // whether text_ holds the time of second_
  std::int64_t second_ = 0;
  // "YYYY-MM-DDTHH:MM:SS", ".fffffffff" at the precision, "Z" or "+hh:mm".
  static constexpr std::size_t fraction_pos_ = 20;
  std::size_t offset_pos_ = 0;
  std::size_t size_ = 0;
  char text_[35] = "0000-00-00T00:00:00.000000000";
};

}  // namespace brisklog

#endif  // BRISKLOG_TIME_H_
