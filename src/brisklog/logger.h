// The logger of the brisklog core: turns one message at one level into one
// record line and hands it to its sinks.

#ifndef BRISKLOG_LOGGER_H_
#define BRISKLOG_LOGGER_H_

#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "formatter.h"
#include "level.h"
#include "record.h"
#include "text_layout.h"

// How the core reports a record that could not be written. The message is a
// std::string ending in "\n". An embedding defines this before including the
// core (an R binding raises an R error); by default a brisklog::log_error is
// thrown.
#ifndef BRISKLOG_RAISE_ERROR
#define BRISKLOG_RAISE_ERROR(message) throw ::brisklog::log_error(message)
#endif

namespace brisklog {

// The error a record failure raises unless BRISKLOG_RAISE_ERROR says otherwise.
class log_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A base for what a sink throws when the failure is not the logger's to
// report: the embedding's own unwinding, interrupted inside the sink and to be
// resumed by the caller. log_sv_ abandons the record and lets such an
// exception through as it is, where any other one becomes a log error.
struct pass_through {};

namespace detail {

// A lock that does nothing, for loggers used by one thread at a time.
struct null_mutex {
  void lock() const noexcept {}
  void unlock() const noexcept {}
  bool try_lock() const noexcept { return true; }
};

}  // namespace detail

// A logger over a lock type and one or more sink types. A sink has
//   void write(const char* data, std::size_t size);  // one whole record line
//   void flush();
// The level test is the caller's: log_sv_ writes every record it is given.
template <typename Mutex, typename... Sinks>
class logger_impl {
  static_assert(sizeof...(Sinks) >= 1, "a logger needs at least one sink");

 public:
  // Inline storage of the record buffer: records up to this size allocate
  // nothing.
  static constexpr std::size_t inline_buffer_size = 250;
  using buffer_type = fmt::basic_memory_buffer<char, inline_buffer_size>;

  explicit logger_impl(std::string name = {})
      : name_(std::move(name)), formatter_(name_) {}

  logger_impl(std::string name, level flush_at, Sinks... sinks)
      : name_(std::move(name)),
        flush_level(flush_at),
        formatter_(name_),
        sinks_(std::move(sinks)...) {}

  logger_impl(const logger_impl&) = delete;
  logger_impl& operator=(const logger_impl&) = delete;

  const std::string& name() const noexcept { return name_; }

  // Replaces the name and rebuilds the header template for it with the current
  // options; the next record writes its date and time afresh. If memory runs
  // out, name and template stay as they were.
  void set_name(std::string name) {
    formatter_.rebuild_header(name);
    name_ = std::move(name);
  }

  // The formatter with the current options and template.
  const formatter& header_formatter() const noexcept { return formatter_; }
  // The same, for layouts that patch its template for a record.
  formatter& header_formatter() noexcept { return formatter_; }

  // Replaces the formatter with `f`, which must have been built for name().
  void set_formatter(formatter&& f) noexcept { formatter_ = std::move(f); }

  const buffer_type& record_buffer() const noexcept { return buffer_; }

  std::tuple<Sinks...>& sinks() noexcept { return sinks_; }

  // Writes one record: header, message bytes unchanged, "\r\n", in one write
  // per sink; then flushes when `lvl` is at or above flush_level. `lvl` is a
  // record level, trace to critical: the level test is the caller's, and a
  // threshold value such as n_levels has no tag.
  void log_sv_(level lvl, std::string_view message) const {
    assert(lvl <= level::critical && "log_sv_ takes record levels only");
    const log_time time = now();
    std::lock_guard<Mutex> lock(mutex_);
    try {
      build_record(lvl, time, message);
      std::apply(
          [&](auto&... s) { (s.write(buffer_.data(), buffer_.size()), ...); },
          sinks_);
      if (lvl >= flush_level)
        std::apply([](auto&... s) { (s.flush(), ...); }, sinks_);
    } catch (const pass_through&) {
      throw;
    } catch (const std::exception& e) {
      BRISKLOG_RAISE_ERROR(std::string("brisklog: log error: ") + e.what() +
                           "\n");
    } catch (...) {
      BRISKLOG_RAISE_ERROR(std::string("brisklog: unknown log error\n"));
    }
  }

  // Assembles the record line of `message` at `lvl` and `time` in the record
  // buffer, without writing it, and returns the buffer. With `thread_id` the
  // header shows that id (a record made by another thread) instead of the
  // calling thread's. Throws std::bad_alloc when the buffer cannot grow; the
  // caller holds the lock, if there is one.
  const buffer_type& build_record(level lvl, log_time time,
                                  std::string_view message) const {
    buffer_.clear();
    formatter_.format_header(time, lvl, buffer_);
    detail::append_text_body(buffer_, message, {});
    return buffer_;
  }
  const buffer_type& build_record(level lvl, log_time time,
                                  std::uint32_t thread_id,
                                  std::string_view message) const {
    return build_record(lvl, time, thread_id, message, {});
  }
  // The same with the pairs after the message; no pairs give the record of
  // the overloads above.
  const buffer_type& build_record(level lvl, log_time time,
                                  std::uint32_t thread_id,
                                  std::string_view message,
                                  std::span<const field_pair> pairs) const {
    buffer_.clear();
    append_text_record(buffer_, formatter_, lvl, time, thread_id, message,
                       pairs);
    return buffer_;
  }

 private:
  std::string name_;

 public:
  // Threshold: the caller drops records below it before calling log_sv_.
  level log_level = level::info;
  // Records at or above it are followed by a flush of the sinks.
  const level flush_level = level::off;

 private:
  mutable formatter formatter_;
  mutable buffer_type buffer_;
  mutable Mutex mutex_;
  mutable std::tuple<Sinks...> sinks_;
};

}  // namespace brisklog

#endif  // BRISKLOG_LOGGER_H_
