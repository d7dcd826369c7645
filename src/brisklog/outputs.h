// The outputs of a logger and the one dispatch of its records: each record
// is rendered at most once per layout, and its line goes to every output
// whose threshold it passes; what failed is collected for the caller.

#ifndef BRISKLOG_OUTPUTS_H_
#define BRISKLOG_OUTPUTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection_output.h"
#include "console_output.h"
#include "file_output.h"
#include "json_layout.h"
#include "layout.h"
#include "level.h"
#include "output.h"
#include "record.h"
#include "syslog_output.h"
#include "text_layout.h"

namespace brisklog {

// Standard output and error, a file, a connection of the caller's (handed
// back as text), a syslog daemon.
enum class output_kind : unsigned char { out, err, file, connection, syslog };

// One output as its owner describes it.
struct output_spec {
  output_kind kind = output_kind::out;
  bool json = false;
  // Its own threshold; trace when it has none.
  level threshold = level::trace;
  // Files: the absolute path, and rotation (max_size 0 and period none:
  // none), retention (max_files 0: any number, with rotation by time;
  // max_age 0: any age) and the seconds added to the records' clock.
  std::string path;
  std::uint64_t max_size = 0;
  unsigned max_files = 5;
  rotation_period period = rotation_period::none;
  std::int64_t max_age = 0;
  std::int64_t clock_offset = 0;
  bool compress = false;
  // Syslog: the daemon's address ("udp://host:port", "tcp://host:port" or
  // a socket's absolute path), the facility code and the APP-NAME.
  std::string address;
  int facility = 1;
  std::string app_name;
};

inline std::unique_ptr<output> make_output(const output_spec& spec) {
  const layout_id layout = spec.json ? layout_id::json : layout_id::text;
  switch (spec.kind) {
    case output_kind::file: {
      file_options o;
      o.max_size = spec.max_size;
      o.max_files = spec.max_files;
      o.period = spec.period;
      o.max_age = spec.max_age;
      o.clock_offset = spec.clock_offset;
      o.compress = spec.compress;
      return std::make_unique<file_output>(layout, spec.threshold, spec.path,
                                           o);
    }
    case output_kind::syslog:
      return std::make_unique<syslog_output>(spec.json, spec.threshold,
                                             spec.address, spec.facility,
                                             spec.app_name);
    case output_kind::connection:
      return std::make_unique<connection_output>(layout, spec.threshold);
    case output_kind::err:
      return std::make_unique<console_output>(console_stream::err, layout,
                                              spec.threshold);
    case output_kind::out:
      break;
  }
  return std::make_unique<console_output>(console_stream::out, layout,
                                          spec.threshold);
}

// Which outputs a write reaches: all, those written without R's main
// thread (files, syslog daemons; the writer thread's), or those that need
// it (the console streams, connections).
enum class output_group : unsigned char { all, any_thread, main_thread };

// With no outputs assigned, or once cleared, a set writes standard output
// alone, as text.
class output_set {
 public:
  output_set() { clear(); }
  output_set(const output_set&) = delete;
  output_set& operator=(const output_set&) = delete;

  // Makes `specs` the outputs. Files and sockets already open to the same
  // place the same way are kept, new ones opened (one that cannot be opened
  // is reported in `report` like a failed write), and the rest closed.
  void assign(const std::vector<output_spec>& specs, output_report& report) {
    std::vector<std::unique_ptr<output>> next;
    next.reserve(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i)
      next.push_back(make_output(specs[i]));
    assign(std::move(next), report);
  }

  // The same with outputs made by the caller.
  void assign(std::vector<std::unique_ptr<output>> next,
              output_report& report) {
    for (std::size_t i = 0; i < next.size(); ++i) {
      output& o = *next[i];
      o.position = static_cast<int>(i);
      bool kept = false;
      for (auto& old : outputs_)
        if ((kept = o.take_over(*old))) break;
      if (kept) continue;
      if (const int error = o.open(); error != 0) {
        o.failed = true;
        report.failed.push_back({o.position, error});
      }
    }
    // What is left of the old outputs closes its files here.
    outputs_ = std::move(next);
    has_any_thread_ = false;
    has_main_thread_ = false;
    for (const auto& o : outputs_)
      (o->needs_main_thread() ? has_main_thread_ : has_any_thread_) = true;
  }

  // Closes every file: standard output is the one output again (none if
  // memory runs out).
  void clear() noexcept {
    try {
      std::vector<std::unique_ptr<output>> only;
      only.push_back(std::make_unique<console_output>(
          console_stream::out, layout_id::text, level::trace));
      outputs_ = std::move(only);
    } catch (...) {
      outputs_.clear();
    }
    has_any_thread_ = false;
    has_main_thread_ = true;
  }

  // Whether some output is written by any thread (a file, a syslog
  // daemon), and whether some needs R's main thread.
  bool has_any_thread() const noexcept { return has_any_thread_; }
  bool has_main_thread() const noexcept { return has_main_thread_; }

  std::size_t size() const noexcept { return outputs_.size(); }

  // Writes `r` to each output of `group` whose threshold it passes and
  // returns the console writes, which the caller makes, in order, with
  // bytes valid until the next record. Connections' text and failures go
  // to `report`; an output that failed is skipped from then on.
  console_writes write(const record& r, output_report& report,
                       output_group group = output_group::all) {
    begin_record();
    console_writes console;
    write_target target{report, console};
    if (report.text.size() < outputs_.size()) {
      report.text.resize(outputs_.size());
      report.has_text.resize(outputs_.size(), 0);
    }
    for (auto& o : outputs_) {
      if (o->failed || r.severity < o->threshold()) continue;
      if (group != output_group::all &&
          o->needs_main_thread() != (group == output_group::main_thread))
        continue;
      const std::size_t l = static_cast<std::size_t>(o->layout());
      const std::string_view line = render(r, l);
      note(*o, o->write(r, line, tags_[l], target), report);
    }
    return console;
  }

  // Writes records that other threads queued to the outputs written by any
  // thread, in their order: each file's lines in one write() per batch (see
  // line_batch). Failures go to `report` as in write().
  void write_batch(std::span<const record> records, output_report& report) {
    if (!has_any_thread_) return;
    console_writes console;
    write_target target{report, console};
    for (const record& r : records) {
      begin_record();
      for (auto& o : outputs_) {
        if (o->failed || o->needs_main_thread() || r.severity < o->threshold())
          continue;
        const std::size_t l = static_cast<std::size_t>(o->layout());
        note(*o, o->add_to_batch(r, render(r, l), target), report);
      }
    }
    for (auto& o : outputs_)
      if (!o->failed && !o->needs_main_thread())
        note(*o, o->flush_batch(), report);
  }

 private:
  void begin_record() noexcept { rendered_ = 0; }

  // The line of `r` in layout `l`, rendered on first use.
  std::string_view render(const record& r, std::size_t l) {
    const unsigned bit = 1u << l;
    if ((rendered_ & bit) == 0) {
      lines_[l].clear();
      tags_[l] = layouts_[l]->append(r, lines_[l]);
      rendered_ |= bit;
    }
    return {lines_[l].data(), lines_[l].size()};
  }

  static void note(output& o, write_status status, output_report& report) {
    if (status.rotate_error != 0)
      report.rotations.push_back({o.position, status.rotate_error});
    if (status.error != 0) {
      o.failed = true;
      o.drop_batch();
      report.failed.push_back({o.position, status.error});
    }
  }

  std::vector<std::unique_ptr<output>> outputs_;
  bool has_any_thread_ = false;
  bool has_main_thread_ = true;
  // One per layout_id.
  std::array<std::unique_ptr<layout>, n_layouts> layouts_ = {
      std::make_unique<text_layout>(), std::make_unique<json_layout>(),
      std::make_unique<syslog_text_layout>()};
  std::array<line_buffer, n_layouts> lines_;
  std::array<std::size_t, n_layouts> tags_{};
  unsigned rendered_ = 0;
};

}  // namespace brisklog

#endif  // BRISKLOG_OUTPUTS_H_
