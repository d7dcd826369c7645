// Where the package logger's records go once the R side has chosen more
// than R's standard output: the destinations, each with its own threshold
// and layout, and the loggers of packages with a name or a threshold of
// their own.
//
// A record is rendered at most once per layout (a text line, a JSON line)
// and its bytes go to every destination whose threshold it passes: files
// with one write() each, syslog daemons with one message each, R's console
// streams through the library's one console write, and the user's
// connections as text handed back to R, which writes them.

#ifndef BRISKLOGR_DESTINATIONS_H_
#define BRISKLOGR_DESTINATIONS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "brisklog/file_sink.h"
#include "brisklog/formatter.h"
#include "brisklog/json.h"
#include "brisklog/level.h"
#include "brisklog/record.h"
#include "brisklog/syslog_sink.h"
#include "brisklogr_console.h"
#include "brisklogr_queue.h"
#include "brisklogr_writer.h"

namespace brisklogr {

enum class layout : unsigned char { text, json };

// R's standard output and error, a file the library writes, a connection
// of the user's, which R writes, a syslog daemon.
enum class destination_kind : unsigned char {
  out,
  err,
  file,
  connection,
  syslog
};

// Which destinations a write reaches: all, those the library writes
// without R (files, syslog daemons; the writer thread's), or those that
// need R's main thread (the console streams, connections).
enum class destination_group : unsigned char { all, native, r_side };

// One destination as the R side describes it.
struct destination_spec {
  destination_kind kind = destination_kind::out;
  layout lay = layout::text;
  // Its own threshold; trace when it has none.
  brisklog::level threshold = brisklog::level::trace;
  // Files: the absolute path, and rotation (max_size 0 and period none:
  // none), retention (max_files 0: any number, with rotation by time;
  // max_age 0: any age) and the seconds added to the records' clock.
  std::string path;
  std::uint64_t max_size = 0;
  unsigned max_files = 5;
  brisklog::rotation_period period = brisklog::rotation_period::none;
  std::int64_t max_age = 0;
  std::int64_t clock_offset = 0;
  bool compress = false;
  // Syslog: the daemon's address ("udp://host:port", "tcp://host:port" or
  // a socket's absolute path), the facility code and the APP-NAME.
  std::string address;
  int facility = 1;
  std::string app_name;
};

// A package whose records have a threshold or a name of their own (set
// from R with `package =`), or that C++ code logs for. Entries live as long
// as the library, so that C++ clients can keep the threshold's address.
struct package_logger {
  explicit package_logger(std::string package_name)
      : package(std::move(package_name)) {}
  std::string package;
  // What its records pass: its own threshold, else the session's. C++
  // clients read this byte from any thread.
  unsigned char threshold = static_cast<unsigned char>(brisklog::level::info);
  bool own_threshold = false;
  // Its own logger name, shown instead of the session's.
  bool own_name = false;
  std::string name;
  // The header for `name` with the session's header options, rebuilt when
  // those change.
  std::optional<brisklog::formatter> header;
};

// One record on its way: made by a routine or by C++ code.
struct record_in {
  brisklog::level lvl;
  brisklog::log_time time;
  std::uint32_t thread_id;
  std::string_view message;
  // The record's own pairs, then the context's.
  std::span<const brisklog::field_pair> pairs;
  // The package whose name it shows (when it has its own); nullptr: the
  // session's.
  package_logger* package = nullptr;
};

// What is left for R once records were written: the text of the user's
// connections, and destinations that failed.
struct pending_work {
  struct failure {
    int position;  // in the R side's list of destinations, from 0
    int error;     // errno
  };
  // Text for each connection, by position; `has_text` says which hold any.
  std::vector<std::string> text;
  std::vector<char> has_text;
  // Writes (and opens) that failed: the destination is no longer written.
  std::vector<failure> failed;
  // Rotations that failed: writing goes on in the current file.
  std::vector<failure> rotations;
  bool empty() const noexcept;
  void clear() noexcept;
};

// The console writes of one record, in order: standard error, then
// standard output, so that an R error raised by a console write leaves
// every other destination written.
struct console_writes {
  console_text items[2];
  int count = 0;
};

// Hands the console writes of a record to `write`, in order. R code that a
// write runs (a sink's connection, a handler of its warning) may log a
// record of its own, which reuses the buffers: the second write goes from a
// copy.
template <typename Write>
void for_each_console_write(const console_writes& console, Write&& write) {
  if (console.count == 1) {
    write(console.items[0]);
  } else if (console.count == 2) {
    const console_text& last = console.items[1];
    const std::string copy(last.data, last.size);
    write(console.items[0]);
    write(console_text{last.stream, copy.data(), copy.size(), last.tag,
                       last.position});
  }
}

class destination_set {
 public:
  destination_set() = default;
  destination_set(const destination_set&) = delete;
  destination_set& operator=(const destination_set&) = delete;

  // Makes `specs` the destinations. Files already open with the same path
  // and rotation are kept, new ones opened (one that cannot be opened is
  // reported in `work` like a failed write), and the rest closed.
  void assign(const std::vector<destination_spec>& specs, pending_work& work);

  // Closes every file and forgets the destinations.
  void clear() noexcept;

  // Whether some destination is written without R (a file, a syslog
  // daemon), and whether some needs R's main thread.
  bool has_native() const noexcept { return has_native_; }
  bool has_r_side() const noexcept { return has_r_side_; }

  // Writes `r` to each destination of `group` whose threshold it passes:
  // files here, connections' text into `work`, console bytes into
  // `console` for the caller to write. Failures go to `work`; a
  // destination that failed is skipped from then on. The bytes stay valid
  // until the next record.
  void write(const record_in& r, pending_work& work, console_writes& console,
             destination_group group = destination_group::all);

  // Writes records that other threads queued to the files and syslog
  // daemons, in their order: each file's lines in one write() per batch
  // (see line_batch), one message per record to a daemon. Failures go to
  // `work` as in write().
  void write_native(std::span<const queued_record> records, pending_work& work);

 private:
  struct entry {
    destination_spec spec;
    std::optional<brisklog::file_sink> file;
    std::optional<brisklog::syslog_sink> syslog;
    line_batch batch;
    bool failed = false;
  };

  // Clears what the record before rendered.
  void begin_record() noexcept {
    text_done_ = false;
    json_done_ = false;
    syslog_text_done_ = false;
  }
  // Writes `r` to syslog entry `i`.
  void write_syslog(entry& e, int i, const record_in& r, pending_work& work);
  // Reports what a file write of entry `i` returned.
  static void file_result(entry& e, int i, brisklog::write_result result,
                          pending_work& work);

  std::string_view text_of(const record_in& r);
  std::string_view json_of(const record_in& r);
  std::string_view syslog_text_of(const record_in& r);
  void open_syslog(entry& e, int position, pending_work& work);

  std::vector<entry> entries_;
  bool has_native_ = false;
  bool has_r_side_ = true;
  // Lines of the current record, rendered on first use: the text line in
  // the logger's own record buffer, or in `text_` for another logger name.
  fmt::basic_memory_buffer<char, 250> text_;
  fmt::basic_memory_buffer<char, 250> json_;
  std::string_view text_line_;
  std::string_view json_line_;
  // The MSG of syslog's text layout: the text line without its time, level
  // tag and line end.
  fmt::basic_memory_buffer<char, 250> syslog_text_;
  // Where the level tag stands in the text line.
  std::size_t text_tag_ = no_tag;
  bool text_done_ = false;
  bool json_done_ = false;
  bool syslog_text_done_ = false;
  std::optional<brisklog::json_clock> clock_;
};

}  // namespace brisklogr

#endif  // BRISKLOGR_DESTINATIONS_H_
