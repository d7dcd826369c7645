// The record header: a template built once per configuration, patched in
// place for every record.
//
// A header is a run of bracketed fields, each followed by one space:
//
//   [2024-05-01 13:45:07.123] [pid 5120] [042137] [app] [WRN]
//
// the time (with or without the date, with 0, 3, 6 or 9 sub-second digits),
// the process id (optional, after "pid " so that it is never taken for the
// thread id, which on Linux is the same number in a process's main thread),
// the thread id (optional), the logger name (when not empty) and the level
// tag. The formatter keeps the whole header text and, per record, overwrites
// only what changes: the sub-second digits, the thread id and the tag always,
// the date and time digits only when the record falls in another second, the
// process id only in a forked child.

#ifndef BRISKLOG_FORMATTER_H_
#define BRISKLOG_FORMATTER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "level.h"
#include "os.h"
#include "process.h"
#include "time.h"

namespace brisklog {

class formatter {
 public:
  // Header options. They are read-only outside this class: a new option set
  // means a new formatter, so that the template always matches the options.
  bool utc = false;
  bool show_date = true;
  bool show_thread_id = false;
  time_precision precision = time_precision::ms;
  bool show_pid = false;

  // The current header text, and the positions of its variable fields.
  // `fraction_pos` is read only when `precision` is not `none`,
  // `thread_id_pos` only when `show_thread_id` is set, the process id's
  // digits (`pid_pos`, `pid_size`, showing `pid`) only when `show_pid` is.
  std::string header_template;
  std::size_t fraction_pos = 0;
  std::size_t thread_id_pos = 0;
  std::size_t level_pos = 0;
  std::size_t pid_pos = 0;
  std::size_t pid_size = 0;
  std::uint32_t pid = 0;

  // The second since the epoch whose date and time digits the template holds;
  // 0 after every rebuild.
  std::int64_t last_second = 0;

  formatter(bool utc_, bool show_date_, bool show_thread_id_,
            time_precision precision_, std::string_view name,
            bool show_pid_ = false)
      : utc(utc_),
        show_date(show_date_),
        show_thread_id(show_thread_id_),
        precision(precision_),
        show_pid(show_pid_) {
    rebuild_header(name);
  }

  // The default options: local time, date shown, no thread id, milliseconds.
  explicit formatter(std::string_view name = {})
      : formatter(false, true, false, time_precision::ms, name) {}

  formatter(const formatter&) = default;
  formatter& operator=(const formatter&) = default;
  formatter(formatter&&) noexcept = default;
  formatter& operator=(formatter&&) noexcept = default;

  // Builds the placeholder template for the current options and `name` (any
  // bytes, copied unchanged) and recomputes the field positions. If memory
  // runs out, the formatter is left as it was.
  void rebuild_header(std::string_view name) {
    // The longest template without a name has 47 bytes, and 63 with the
    // process id; a name adds its length, its brackets and a space.
    std::string text;
    text.reserve(63 + name.size() + 3);
    text.append(show_date ? "[0000-00-00 00:00:00" : "[00:00:00");
    std::size_t fraction_at = fraction_pos;
    if (precision != time_precision::none) {
      fraction_at = text.size() + 1;
      text.push_back('.');
      text.append(static_cast<std::size_t>(fraction_digits(precision)), '0');
    }
    text.append("] ");
    std::size_t pid_at = pid_pos;
    std::size_t pid_digits = pid_size;
    const std::uint32_t id = show_pid ? detail::process_id() : pid;
    if (show_pid) {
      text.append("[pid ");
      pid_at = text.size();
      // Not std::to_string: its digit table is a unique symbol, which would
      // keep the library loaded after R unloads it.
      const fmt::format_int digits(id);
      pid_digits = digits.size();
      text.append(digits.data(), digits.size());
      text.append("] ");
    }
    std::size_t thread_id_at = thread_id_pos;
    if (show_thread_id) {
      text.push_back('[');
      thread_id_at = text.size();
      text.append("000000] ");
    }
    if (!name.empty()) {
      text.push_back('[');
      text.append(name);
      text.append("] ");
    }
    text.push_back('[');
    const std::size_t level_at = text.size();
    text.append("INF] ");

    header_template.swap(text);
    fraction_pos = fraction_at;
    thread_id_pos = thread_id_at;
    level_pos = level_at;
    pid_pos = pid_at;
    pid_size = pid_digits;
    pid = id;
    last_second = 0;
  }

  // Writes the date and time digits of `seconds` into the template. The
  // brackets and separators are left as the rebuild wrote them.
  void rebuild_timestamp(std::int64_t seconds) noexcept {
    const std::tm tm = detail::to_calendar(seconds, utc);
    char* p = header_template.data();
    if (show_date) {
      detail::write_digits<4>(p + 1, static_cast<unsigned>(tm.tm_year + 1900));
      detail::write_digits<2>(p + 6, static_cast<unsigned>(tm.tm_mon + 1));
      detail::write_digits<2>(p + 9, static_cast<unsigned>(tm.tm_mday));
      p += 11;  // the time starts where "[HH" would without the date
    }
    detail::write_digits<2>(p + 1, static_cast<unsigned>(tm.tm_hour));
    detail::write_digits<2>(p + 4, static_cast<unsigned>(tm.tm_min));
    detail::write_digits<2>(p + 7, static_cast<unsigned>(tm.tm_sec));
  }

  // Patches the template for a record at `time` and `lvl` (trace to off) and
  // appends it to `buffer`, after whatever the buffer already holds.
  template <typename Buffer>
  void format_header(log_time time, level lvl, Buffer& buffer) {
    format_header(time, lvl, buffer,
                  show_thread_id ? detail::this_thread_id_log() : 0);
  }

  // The same for a record made by another thread: `thread_id` (as
  // detail::this_thread_id_log() gave it on that thread) is the id shown.
  template <typename Buffer>
  void format_header(log_time time, level lvl, Buffer& buffer,
                     std::uint32_t thread_id) {
    const detail::split_time t = detail::split(time);
    // A rebuilt template holds placeholders with last_second 0, so the very
    // first second of the epoch is always converted.
    if (t.second != last_second || t.second == 0) {
      last_second = t.second;
      rebuild_timestamp(t.second);
    }
    if (show_pid) {
      const std::uint32_t id = detail::process_id();
      if (id != pid) replace_pid(id);
    }
    char* p = header_template.data();
    detail::write_fraction(p + fraction_pos, precision, t.nanosecond);
    if (show_thread_id) detail::write_digits<6>(p + thread_id_pos, thread_id);
    std::memcpy(p + level_pos, level_tags[static_cast<std::size_t>(lvl)].data(),
                3);
    buffer.append(header_template.data(),
                  header_template.data() + header_template.size());
  }

 private:
  // Writes process id `id` into the template in place of the one it shows:
  // the fields after it move when the number of digits differs.
  void replace_pid(std::uint32_t id) {
    const fmt::format_int digits(id);
    header_template.replace(pid_pos, pid_size, digits.data(), digits.size());
    const std::size_t moved = digits.size() - pid_size;
    thread_id_pos += moved;
    level_pos += moved;
    pid_size = digits.size();
    pid = id;
  }
};

}  // namespace brisklog

#endif  // BRISKLOG_FORMATTER_H_
