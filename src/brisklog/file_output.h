// A file output: the record lines of one file, written through
// file_sink, one write() per record, or per batch of other threads' records.

#ifndef BRISKLOG_FILE_OUTPUT_H_
#define BRISKLOG_FILE_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "file_sink.h"
#include "formatter.h"
#include "output.h"

namespace brisklog {

// Record lines for one file, written with one write() per batch. A batch
// is written before a line of another second (reopen checks and rotation
// by time look at the second of a write), before a line that would take
// the file past its size limit (so that rotation by size still splits the
// file between records), and at the end of the writer's batch of records.
//
// Sink: write_result write(const char*, std::size_t, std::int64_t second)
// and bool fits(std::size_t size), whether `size` more bytes leave the file
// within its limit.
class line_batch {
 public:
  // Adds `line`, written first what the batch holds when it must. The
  // result is that of the write made, if any.
  template <typename Sink>
  brisklog::write_result add(Sink& sink, std::string_view line,
                             std::int64_t second) {
    brisklog::write_result result;
    if (!bytes_.empty() &&
        (second != second_ || !sink.fits(bytes_.size() + line.size())))
      result = flush(sink);
    if (bytes_.empty()) second_ = second;
    bytes_.append(line.data(), line.size());
    return result;
  }

  // Writes what the batch holds, in one write.
  template <typename Sink>
  brisklog::write_result flush(Sink& sink) {
    if (bytes_.empty()) return {};
    const brisklog::write_result result =
        sink.write(bytes_.data(), bytes_.size(), second_);
    bytes_.clear();
    return result;
  }

  // Forgets what the batch holds (its file failed).
  void clear() noexcept { bytes_.clear(); }
  bool empty() const noexcept { return bytes_.empty(); }

 private:
  std::string bytes_;
  std::int64_t second_ = 0;
};

class file_output final : public output {
 public:
  file_output(layout_id layout, level threshold, std::string path,
              const file_options& options)
      : output(layout, threshold),
        requested_(options),
        file_(std::move(path), options) {}

  int open() override { return file_.open(); }

  // An open file under the same path and rotation keeps its descriptor,
  // unless the path names another file now (it was moved or removed): then
  // the path is opened afresh.
  bool take_over(output& old) noexcept override {
    auto* same = dynamic_cast<file_output*>(&old);
    if (same == nullptr || same->failed || !same->file_.is_open() ||
        same->file_.path() != file_.path() || !same_rotation(*same) ||
        !same->file_.at_path())
      return false;
    file_ = std::move(same->file_);
    file_.set_clock_offset(requested_.clock_offset);
    return true;
  }

  write_status write(const record& r, std::string_view line, std::size_t,
                     write_target&) override {
    follow_clock(r);
    return status(
        file_.write(line.data(), line.size(), detail::split(r.time).second));
  }

  write_status add_to_batch(const record& r, std::string_view line,
                            write_target&) override {
    follow_clock(r);
    return status(batch_.add(file_, line, detail::split(r.time).second));
  }

  write_status flush_batch() override { return status(batch_.flush(file_)); }

  void drop_batch() noexcept override { batch_.clear(); }

 private:
  // As asked for, before file_sink settles what it does with them.
  bool same_rotation(const file_output& other) const noexcept {
    const file_options& a = requested_;
    const file_options& b = other.requested_;
    return a.max_size == b.max_size && a.max_files == b.max_files &&
           a.period == b.period && a.max_age == b.max_age &&
           a.compress == b.compress;
  }

  // Periods of rotation by time follow the header's clock.
  void follow_clock(const record& r) noexcept {
    if (file_.options().period != rotation_period::none)
      file_.use_utc(r.header->utc);
  }

  static write_status status(write_result result) noexcept {
    return {result.error, result.rotate_error};
  }

  file_options requested_;
  file_sink file_;
  line_batch batch_;
};

// Options: `path` (absolute), rotation by size past `max_size` bytes or by
// `period` ("hourly", "daily"), `max_files` kept (5 unless set; 0: any
// number, with rotation by time), `max_age` in seconds (0: any age),
// `compress` (a flag) and `clock_offset`, seconds added to the records'
// clock.
inline const output_kind file_output_kind{
    "file",
    [](const output_options& o, layout_id layout,
       level threshold) -> std::unique_ptr<output> {
      file_options f;
      if (const double size = o.number("max_size", 0); size > 0)
        f.max_size = static_cast<std::uint64_t>(size);
      const int files = static_cast<int>(o.number("max_files", 5));
      f.max_files = files >= 0 ? static_cast<unsigned>(files) : 5u;
      const std::string_view period = o.text("period");
      f.period = period == "daily"    ? rotation_period::daily
                 : period == "hourly" ? rotation_period::hourly
                                      : rotation_period::none;
      if (const double age = o.number("max_age", 0); age > 0)
        f.max_age = static_cast<std::int64_t>(age);
      f.clock_offset = static_cast<std::int64_t>(o.number("clock_offset", 0));
      f.compress = o.flag("compress");
      return std::make_unique<file_output>(layout, threshold,
                                           std::string(o.text("path")), f);
    }};

}  // namespace brisklog

#endif  // BRISKLOG_FILE_OUTPUT_H_
