// A file output: the record lines of one file, written through
// file_sink, one write() per record, or per batch of other threads' records.

#ifndef BRISKLOG_FILE_OUTPUT_H_
#define BRISKLOG_FILE_OUTPUT_H_

#include <cstddef>
#include <cstdint>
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

}  // namespace brisklog

#endif  // BRISKLOG_FILE_OUTPUT_H_
