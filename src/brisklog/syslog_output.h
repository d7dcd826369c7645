// A syslog output: one frame per record to a daemon, its MSG the record in
// the syslog text layout (logger name, message, pairs) when the output's
// layout is text, else in the output's layout without its line end.

#ifndef BRISKLOG_SYSLOG_OUTPUT_H_
#define BRISKLOG_SYSLOG_OUTPUT_H_

#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "layout.h"
#include "logfmt.h"
#include "output.h"
#include "record.h"
#include "syslog_sink.h"
#include "text_layout.h"

namespace brisklog {

// A syslog frame's MSG: "[logger] " when the record has a logger name, the
// message, the pairs in the logfmt style; no line end.
class syslog_text_layout final : public layout {
 public:
  std::size_t append(const record& r, line_buffer& out) override {
    if (!r.logger.empty()) {
      out.push_back('[');
      detail::append_text(out, r.logger);
      detail::append_text(out, "] ");
    }
    detail::append_text(out, r.message);
    append_logfmt_pairs(out, r.pairs);
    return no_tag;
  }
};

inline const layout_kind syslog_text_layout_kind{
    "syslog text", make_layout<syslog_text_layout>};

class syslog_output final : public output {
 public:
  // `layout`: the layout of the MSG; the text layout's is the syslog text.
  syslog_output(layout_id layout, level threshold, std::string address,
                int facility, std::string app_name)
      : output(
            layout == text_layout_kind.id ? syslog_text_layout_kind.id : layout,
            threshold),
        address_(std::move(address)),
        facility_(facility),
        app_name_(std::move(app_name)) {}

  // Connects to the daemon; an address that cannot be parsed is EINVAL.
  int open() override {
    int error = EINVAL;
    if (auto where = syslog::parse_address(address_)) {
      sink_.emplace(std::move(*where), facility_, app_name_);
      error = sink_->open();
    }
    if (error != 0) sink_.reset();
    return error;
  }

  // A socket already connected to the same daemon, with the same facility
  // and APP-NAME, is kept.
  bool take_over(output& old) noexcept override {
    auto* same = dynamic_cast<syslog_output*>(&old);
    if (same == nullptr || same->failed || !same->sink_ ||
        same->address_ != address_ || same->facility_ != facility_ ||
        same->app_name_ != app_name_)
      return false;
    sink_ = std::move(same->sink_);
    same->sink_.reset();
    return true;
  }

  write_status write(const record& r, std::string_view line, std::size_t,
                     write_target&) override {
    if (layout() != syslog_text_layout_kind.id) {
      // A line's end is the frame's.
      if (line.ends_with('\n')) line.remove_suffix(1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    return {sink_->write(r.severity, r.time, r.pairs, line), 0};
  }

 private:
  std::string address_;
  int facility_;
  std::string app_name_;
  std::optional<syslog_sink> sink_;
};

// Options: the daemon's `address` ("udp://host:port", "tcp://host:port" or
// a socket's absolute path), the `facility` code (1 unless set) and the
// `app_name`.
inline const output_kind syslog_output_kind{
    "syslog",
    [](const output_options& o, layout_id layout,
       level threshold) -> std::unique_ptr<output> {
      const bool named = o.has_text("address") && o.has_text("app_name");
      return std::make_unique<syslog_output>(
          layout, threshold, std::string(o.text("address")),
          named ? static_cast<int>(o.number("facility", 1)) : 1,
          std::string(o.text("app_name")));
    }};

}  // namespace brisklog

#endif  // BRISKLOG_SYSLOG_OUTPUT_H_
