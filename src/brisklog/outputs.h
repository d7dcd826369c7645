// The outputs of a logger and the one dispatch of its records: each record
// is rendered at most once per layout, and its line goes to every output
// whose threshold it passes; what failed is collected for the caller.

#ifndef BRISKLOG_OUTPUTS_H_
#define BRISKLOG_OUTPUTS_H_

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

// The output that `options` describe: its kind by name (`kind`; standard
// output when unknown), the threshold (`level`, a level's value; trace when
// it has none) and the layout (`layout`, by name; text when unknown) that
// every kind has, and the rest read by the kind's own maker.
inline std::unique_ptr<output> make_output(const output_options& options) {
  const layout_id layout =
      find_layout(options.text("layout"), text_layout_kind.id);
  const double value = options.number("level", 0);
  const level threshold = value <= 0 ? level::trace
                          : value >= static_cast<double>(level::off)
                              ? level::off
                              : static_cast<level>(static_cast<int>(value));
  const std::string_view kind = options.text("kind", "stdout");
  for (const auto& [name, make] : output_kinds())
    if (name == kind) return make(options, layout, threshold);
  return std::make_unique<console_output>(console_stream::out, layout,
                                          threshold);
}

// Which outputs a write reaches: all, those written without R's main
// thread (files, syslog daemons; the writer thread's), or those that need
// it (the console streams, connections).
enum class output_group : unsigned char { all, any_thread, main_thread };

// With no outputs assigned, or once cleared, a set writes standard output
// alone, as text.
class output_set {
 public:
  output_set() {
    make_layouts();
    clear();
  }
  output_set(const output_set&) = delete;
  output_set& operator=(const output_set&) = delete;

  // Makes `specs` the outputs. Files and sockets already open to the same
  // place the same way are kept, new ones opened (one that cannot be opened
  // is reported in `report` like a failed write), and the rest closed.
  void assign(const std::vector<output_options>& specs, output_report& report) {
    std::vector<std::unique_ptr<output>> next;
    next.reserve(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i)
      next.push_back(make_output(specs[i]));
    assign(std::move(next), report);
  }

  // The same with outputs made by the caller.
  void assign(std::vector<std::unique_ptr<output>> next,
              output_report& report) {
    make_layouts();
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
    note_only_console();
  }

  // Closes every file: standard output is the one output again (none if
  // memory runs out).
  void clear() noexcept {
    try {
      std::vector<std::unique_ptr<output>> only;
      only.push_back(std::make_unique<console_output>(
          console_stream::out, text_layout_kind.id, level::trace));
      outputs_ = std::move(only);
    } catch (...) {
      outputs_.clear();
    }
    has_any_thread_ = false;
    has_main_thread_ = true;
    note_only_console();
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
    if (only_console_ != nullptr && group != output_group::any_thread) {
      // The one output is a console stream: nothing can fail here.
      const console_output& o = *only_console_;
      if (!o.failed && r.severity >= o.threshold()) {
        const layout_id l = o.layout();
        const std::string_view line = render(r, l);
        o.add(line, tags_[l], console);
      }
      return console;
    }
    write_each(r, report, group, console);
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
        const layout_id l = o->layout();
        note(*o, o->add_to_batch(r, render(r, l), target), report);
      }
    }
    for (auto& o : outputs_)
      if (!o->failed && !o->needs_main_thread())
        note(*o, o->flush_batch(), report);
  }

 private:
  // write() to every output of `group`.
  void write_each(const record& r, output_report& report, output_group group,
                  console_writes& console) {
    write_target target{report, console};
    for (auto& o : outputs_) {
      if (o->failed || r.severity < o->threshold()) continue;
      if (group != output_group::all &&
          o->needs_main_thread() != (group == output_group::main_thread))
        continue;
      const layout_id l = o->layout();
      const std::string_view line = render(r, l);
      if (o->console)
        static_cast<const console_output&>(*o).add(line, tags_[l], console);
      else
        note(*o, o->write(r, line, tags_[l], target), report);
    }
  }

  void begin_record() noexcept { rendered_ = 0; }

  // One of every registered layout, with its line and tag; layouts
  // registered since are added.
  void make_layouts() {
    const auto& kinds = layout_kinds();
    for (std::size_t i = layouts_.size(); i < kinds.size(); ++i)
      layouts_.push_back(kinds[i].second());
    lines_.resize(layouts_.size());
    tags_.resize(layouts_.size());
  }

  void note_only_console() noexcept {
    only_console_ = outputs_.size() == 1 && outputs_[0]->console
                        ? static_cast<console_output*>(outputs_[0].get())
                        : nullptr;
  }

  // The line of `r` in layout `l`, rendered on first use.
  std::string_view render(const record& r, layout_id l) {
    const unsigned bit = 1u << l;
    if ((rendered_ & bit) == 0) {
      lines_[l].clear();
      tags_[l] = layouts_[l]->append(r, lines_[l]);
      rendered_ |= bit;
    }
    return {lines_[l].data(), lines_[l].size()};
  }

  static void note(output& o, write_status status, output_report& report) {
    if ((status.error | status.rotate_error) != 0) [[unlikely]]
      note_fault(o, status, report);
  }

  static void note_fault(output& o, write_status status,
                         output_report& report) {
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
  // The one output when that is a console stream (the default): its
  // records skip the loop.
  const console_output* only_console_ = nullptr;
  // One per layout_id.
  std::vector<std::unique_ptr<layout>> layouts_;
  std::vector<line_buffer> lines_;
  std::vector<std::size_t> tags_;
  unsigned rendered_ = 0;
};

}  // namespace brisklog

#endif  // BRISKLOG_OUTPUTS_H_
