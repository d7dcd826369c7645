// A sink that writes record lines to a file itself, with rotation by size or
// by time, retention of the rotated files by count and by age, their
// compression, and a reopen of the path once it no longer names the open
// file.
//
// Each record goes to the system in one write() from the caller's bytes, on a
// descriptor opened with O_APPEND. The sink keeps no buffer, so there is
// nothing to flush: a record whose write has returned survives the process
// being killed, and `tail -f` shows it at once. O_APPEND puts every write at
// the end of the file as it is at that moment, so that
//   - processes writing to the file, through their own descriptors or through
//     one inherited across fork(), leave whole lines, never interleaved;
//   - after logrotate's copytruncate has emptied the file, writing goes on at
//     its start, with no run of zeros before it.
//
// Rotation, when max_size is not 0: a record that would take a non-empty file
// past max_size first renames path.<max_files-1> to path.<max_files>
// (replacing it: the oldest file goes), and so on down to path.1 to path.2
// (stopping below the first number that has no file), then path to path.1,
// and opens a new path; the record then goes whole into
// the new file. A record longer than max_size going into an empty file is
// written whole, leaving the file over the limit.
//
// The size is kept in memory: read at open, increased by every record. Only
// when it says that a record would cross the limit is the file's real size
// asked for and used instead, since the file may have been emptied by
// copytruncate or grown by another writer. Between those checks another
// writer's records are not counted, so the file can pass the limit by them.
//
// A rotation that fails leaves the record and those after it in the current
// file and is reported once: the sink rotates no more for the rest of its
// life. A compression that fails is reported once likewise, and leaves the
// rotated files as they are.
//
// A file that does not end in a line feed when the sink opens it, or after a
// write that failed part way (a full disk), holds a torn record: the next
// record begins with a line feed, so that it stands on a line of its own.
//
// A FIFO (or another file that is not a regular one) is written with
// SIGPIPE held back: a reader that went away is a failed write (EPIPE).
//
// Several processes (forked children with a copy of the sink included) may
// write and rotate one path: a rotation takes an advisory lock (flock()) and
// looks again under it, so that one process rotates and the others move to
// the new file; a record written meanwhile to the old one stays there, in
// the rotated file, whole. Every record is kept once, as long as max_files
// keeps every rotated file.
//
// Rotation by time, when `period` is hourly or daily: the first record whose
// time falls past the period of the file's records renames the file to
// stem.<period>ext, stem and ext being the file's name split before its
// last dot (app.log: app.2026-12-17.log daily, app.2026-12-17T13.log
// hourly; a name without a dot gets the period at its end), and opens a
// new file; a name already taken gets .1, .2... before ext. Periods follow
// the header's clock: local time, or UTC when the header shows UTC. The
// period of a file is its first record's, or, for a file the sink finds
// with records in it, that of its last modification, so that a file left
// from an earlier period is rotated by the first record of a later one.
// A record costs one comparison of its second with the period's end. Locks
// and looks again as rotation by size does.
//
// Retention: each rotation removes the rotated files past max_files (the
// oldest first; rotation by time with max_files 0 keeps any number) and
// those last modified more than max_age seconds before the record (0: any
// age).
//
// Reopen: at most once a second by the records' own clock, the sink asks
// whether its path still names the file it has open (logrotate's `create`,
// a move, a removal), and opens the path afresh when it does not; a record
// otherwise costs its one write(). copytruncate needs nothing: O_APPEND
// writes at the new end. A path that cannot be opened (its folder gone) is
// reported once, and writing goes on in the open file until it can be.
//
// Compression, with `compress`: a rotated file is gzipped to <name>.gz
// (and removed) once no record has reached it for 5 seconds, since other
// processes may go on writing it until they notice the rotation: by the
// process that rotated it, at its first record after that, else at a later
// rotation of any process. One file at a time, after the record is
// written, so that a record waits for at most one file's compression.
// Rotations then lock a file beside the path, path.lock, that all
// processes share across rotations, so that a compression never overlaps
// the rotation of a later file.
//
// The records' clock can be moved by `clock_offset` seconds for rotation
// by time, so that tests can cross a period's end at will.
//
// Limits: a sink is not thread-safe (the logger's lock serialises its calls).

#ifndef BRISKLOG_FILE_SINK_H_
#define BRISKLOG_FILE_SINK_H_

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gzip.h"
#include "os.h"

namespace brisklog {

// What one write reports.
struct write_result {
  // The errno of the write that failed, after which the record may be in the
  // file in part; 0 when the record was written whole.
  int error = 0;
  // The errno of a rotation, a reopen or a compression that failed around
  // this record; each is reported once (a reopen once until one succeeds).
  int rotate_error = 0;
};

enum class rotation_period : unsigned char { none, hourly, daily };

// How a file sink rotates, keeps and reopens its file.
struct file_options {
  // Rotation by size past this many bytes; 0: none.
  std::uint64_t max_size = 0;
  // Rotation by time; none with rotation by size.
  rotation_period period = rotation_period::none;
  // Rotated files kept: at least 1 with rotation by size; 0 keeps any
  // number with rotation by time.
  unsigned max_files = 5;
  // Rotated files older than this many seconds are removed; 0: any age.
  std::int64_t max_age = 0;
  // Seconds added to the records' clock for rotation by time.
  std::int64_t clock_offset = 0;
  // Whether the path is looked at once a second to reopen a moved file.
  bool reopen_checks = true;
  // Whether rotated files are compressed with gzip.
  bool compress = false;
};

class file_sink {
 public:
  // `path` is used as given (callers pass an absolute path). With max_size 0
  // there is no rotation by size; otherwise rotation keeps the max_files
  // numbered files path.1 ... path.<max_files> (a max_files of 0 is taken
  // as 1).
  explicit file_sink(std::string path, std::uint64_t max_size = 0,
                     unsigned max_files = 5)
      : file_sink(std::move(path), size_options(max_size, max_files)) {}

  file_sink(std::string path, const file_options& options)
      : path_(std::move(path)), options_(options) {
    if (options_.period != rotation_period::none) {
      options_.max_size = 0;
    } else if (options_.max_files == 0) {
      options_.max_files = 1;
    }
  }

  ~file_sink() { close(); }

  // A moved-from sink is closed.
  file_sink(file_sink&& other) noexcept { take(other); }

  file_sink& operator=(file_sink&& other) noexcept {
    if (this != &other) {
      close();
      take(other);
    }
    return *this;
  }

  file_sink(const file_sink&) = delete;
  file_sink& operator=(const file_sink&) = delete;

  // Opens the file for appending, creating it if missing, and reads its size.
  // An open sink opens it afresh (after it was moved away, say) and keeps its
  // old descriptor if that fails. 0 or the errno.
  int open() noexcept {
    int error = 0;
    const detail::file_handle fd = detail::open_append(path_.c_str(), error);
    if (fd == detail::no_file) return error;
    const std::int64_t size = detail::file_size(fd, error);
    if (size < 0) {
      detail::close_file(fd);
      return error;
    }
    close();
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(size);
    regular_ = detail::is_regular_file(fd);
    torn_ = regular_ && !detail::ends_in_line_feed(path_.c_str(), size);
    check_end_ = false;
    forget_period();
    return 0;
  }

  bool is_open() const noexcept { return fd_ != detail::no_file; }

  // Whether the path still names the open file: false once it was moved
  // away or removed (a new file may stand under its name).
  bool at_path() const noexcept {
    return fd_ != detail::no_file &&
           detail::path_names_file(path_.c_str(), fd_);
  }

  const std::string& path() const noexcept { return path_; }
  const file_options& options() const noexcept { return options_; }

  // Periods in UTC (true) or local time; the header's choice.
  void use_utc(bool utc) noexcept {
    if (utc != utc_) {
      utc_ = utc;
      if (file_second_ != unknown) set_period(file_second_);
    }
  }

  void set_clock_offset(std::int64_t seconds) noexcept {
    options_.clock_offset = seconds;
  }

  // Writes one whole record line, after reopening or rotating if it is due.
  // `second` is the record's time in seconds since the epoch. EBADF when the
  // sink is not open. The sink stays usable after a failure.
  write_result write(const char* data, std::size_t size,
                     std::int64_t second) noexcept {
    return write_record(data, size, second, true);
  }

  // Whether `size` more bytes leave the file within max_size, as the sink
  // counts its size: a batch of records that does not fit is split.
  bool fits(std::size_t size) const noexcept {
    return options_.max_size == 0 || !crosses(size_, size);
  }

  // A record without a time: no reopen check and no rotation by time.
  write_result write(const char* data, std::size_t size) noexcept {
    return write_record(data, size, 0, false);
  }

  void close() noexcept {
    if (fd_ != detail::no_file)
      detail::close_file(std::exchange(fd_, detail::no_file));
  }

  // The name a file of the period holding `second` (in the sink's clock) is
  // rotated to, without a number.
  std::string period_name(std::int64_t second) const {
    const std::tm tm = detail::to_calendar(period_start(second), utc_);
    char label[48];
    if (options_.period == rotation_period::hourly) {
      std::snprintf(label, sizeof label, "%04d-%02d-%02dT%02d",
                    tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour);
    } else {
      std::snprintf(label, sizeof label, "%04d-%02d-%02d", tm.tm_year + 1900,
                    tm.tm_mon + 1, tm.tm_mday);
    }
    return stem() + "." + label + extension();
  }

 private:
  static constexpr std::int64_t unknown =
      std::numeric_limits<std::int64_t>::min();
  // How often a rotation by time follows other processes' rotations
  // before it leaves the record to the file it has.
  static constexpr int max_attempts = 8;
  // How long a rotated file stays untouched before it is compressed.
  static constexpr std::int64_t settle_seconds = 5;

  static file_options size_options(std::uint64_t max_size,
                                   unsigned max_files) noexcept {
    file_options o;
    o.max_size = max_size;
    o.max_files = max_files;
    return o;
  }

  write_result write_record(const char* data, std::size_t size,
                            std::int64_t second, bool timed) noexcept {
    write_result result;
    if (fd_ == detail::no_file) {
      result.error = EBADF;
      return result;
    }
    if (timed && second >= next_check_ && options_.reopen_checks && regular_)
      result.rotate_error = reopen_if_moved(second);
    if (options_.period != rotation_period::none) {
      const std::int64_t t = second + options_.clock_offset;
      if (timed && t >= period_end_ && !rotation_failed_) {
        if (const int error = rotate_if_period_over(t, second))
          result.rotate_error = error;
      }
    } else if (options_.max_size > 0 && !rotation_failed_ &&
               crosses(size_, size)) {
      if (const int error = rotate_if_full(size, second))
        result.rotate_error = error;
    }
    if (check_end_) {
      check_end_ = false;
      int error = 0;
      torn_ = !detail::ends_in_line_feed(path_.c_str(),
                                         detail::file_size(fd_, error));
    }
    if (torn_ && put("\n", 1) == 0) {
      torn_ = false;
      size_ += 1;
    }
    result.error = put(data, size);
    // A failed write may have left part of the record: counting all of it
    // errs high, which at worst asks for the real size a record early.
    size_ += size;
    if (result.error != 0) check_end_ = regular_;
    if (timed && second >= compress_due_ && options_.compress &&
        !compression_failed_) {
      const int error = compress_settled(second);
      if (error != 0 && result.rotate_error == 0) result.rotate_error = error;
    }
    return result;
  }

  void take(file_sink& other) noexcept {
    path_ = std::move(other.path_);
    options_ = other.options_;
    fd_ = std::exchange(other.fd_, detail::no_file);
    size_ = other.size_;
    rotation_failed_ = other.rotation_failed_;
    reopen_failed_ = other.reopen_failed_;
    regular_ = other.regular_;
    torn_ = other.torn_;
    check_end_ = other.check_end_;
    utc_ = other.utc_;
    next_check_ = other.next_check_;
    file_second_ = other.file_second_;
    period_end_ = other.period_end_;
    compress_due_ = other.compress_due_;
    compression_failed_ = other.compression_failed_;
  }

  // ---- Reopen --------------------------------------------------------------

  // Opens the path afresh when it no longer names the open file. A failure
  // (the directory is gone) keeps the old descriptor and is reported once
  // until a reopen succeeds.
  int reopen_if_moved(std::int64_t second) noexcept {
    next_check_ = second + 1;
    if (detail::path_names_file(path_.c_str(), fd_)) return 0;
    const int error = open();
    if (error == 0) {
      reopen_failed_ = false;
      return 0;
    }
    if (reopen_failed_) return 0;
    reopen_failed_ = true;
    return error;
  }

  // ---- Rotation by time ----------------------------------------------------

  // The start of the period holding `second`, and of the next one. A zone
  // change that makes the next start no later than `second` (an hour
  // repeated) gives the next second, so the sink only looks again.
  std::int64_t period_start(std::int64_t second) const noexcept {
    std::tm tm = detail::to_calendar(second, utc_);
    tm.tm_sec = 0;
    tm.tm_min = 0;
    if (options_.period == rotation_period::daily) tm.tm_hour = 0;
    tm.tm_isdst = -1;
    const std::int64_t start = detail::from_calendar(tm, utc_);
    return start <= second ? start : second;
  }

  std::int64_t next_period_start(std::int64_t second) const noexcept {
    std::tm tm = detail::to_calendar(second, utc_);
    tm.tm_sec = 0;
    tm.tm_min = 0;
    if (options_.period == rotation_period::daily) {
      tm.tm_hour = 0;
      tm.tm_mday += 1;
    } else {
      tm.tm_hour += 1;
    }
    tm.tm_isdst = -1;
    const std::int64_t next = detail::from_calendar(tm, utc_);
    return next > second ? next : second + 1;
  }

  void set_period(std::int64_t second) noexcept {
    file_second_ = second;
    period_end_ = next_period_start(second);
  }

  // The file's period becomes known again at the next record.
  void forget_period() noexcept {
    file_second_ = unknown;
    period_end_ = unknown;
  }

  // Sets the period of a file whose period is not known yet: that of `t`
  // for an empty file, else that of its last modification (no later than
  // `t`).
  void settle_period(std::int64_t t) noexcept {
    if (file_second_ != unknown) return;
    int error = 0;
    const std::int64_t size = detail::file_size(fd_, error);
    const std::int64_t modified = detail::file_mtime(fd_);
    if (size <= 0 || modified < 0) {
      set_period(t);
    } else {
      set_period(std::min(modified + options_.clock_offset, t));
    }
  }

  // Rotates when `t` (the record's second on the sink's clock; `second` on
  // the real one) falls past the file's period. Only under a lock on the
  // file that the path names and the sink writes: when the path names
  // another file (another process rotated), that file is opened and its
  // period looked at in turn, under a lock of its own.
  int rotate_if_period_over(std::int64_t t, std::int64_t second) noexcept {
    settle_period(t);
    for (int attempt = 0; t >= period_end_; ++attempt) {
      const detail::rotation_lock lock = lock_rotation();
      if (lock.holds(fd_) && detail::path_names_file(path_.c_str(), fd_)) {
        int error = 0;
        if (detail::file_size(fd_, error) == 0) {
          set_period(t);
          return 0;
        }
        error = rotate_to_period(t, second);
        if (error != 0) rotation_failed_ = true;
        return error;
      }
      // Failing that, writing goes on in the rotated file: nothing is lost.
      if (attempt == max_attempts || open() != 0) return 0;
      settle_period(t);
    }
    return 0;
  }

  // Renames the file to the name of its period (numbered when taken), opens
  // a new one for the period of `t`, and applies retention.
  int rotate_to_period(std::int64_t t, std::int64_t second) noexcept {
    try {
      const std::string base = period_name(file_second_);
      std::string target = base;
      for (unsigned n = 1; detail::file_exists(target.c_str()) ||
                           detail::file_exists((target + ".gz").c_str());
           ++n) {
        if (n > options_.max_files + 1000) return EEXIST;
        target = numbered_period(base, n);
      }
      const int error = detail::rename_file(path_.c_str(), target.c_str());
      if (error != 0) return error;
      const int opened = open_new();
      if (opened != 0) return opened;
      set_period(t);
      keep_period_files(second);
      compress_due_ = unknown;
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
    return 0;
  }

  // "stem.<period>.<n>ext" from "stem.<period>ext".
  std::string numbered_period(const std::string& base, unsigned n) const {
    const std::string ext = extension();
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%u", n);
    return base.substr(0, base.size() - ext.size()) + digits + ext;
  }

  // The file's name without its directory; the directory with its
  // separator.
  std::string_view base_name() const noexcept {
    const std::size_t slash = path_.find_last_of("/\\");
    return slash == std::string::npos
               ? std::string_view(path_)
               : std::string_view(path_).substr(slash + 1);
  }

  std::string directory() const {
    const std::size_t slash = path_.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".")
                                      : path_.substr(0, slash + 1);
  }

  // The last dot of the name and what follows it (".log"); empty when the
  // name has no dot past its first byte.
  std::string extension() const {
    const std::string_view name = base_name();
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos || dot == 0
               ? std::string()
               : std::string(name.substr(dot));
  }

  // The path up to its extension.
  std::string stem() const {
    return path_.substr(0, path_.size() - extension().size());
  }

  // Whether `name` (without directory) is a rotated file of this sink's:
  // stem.<period>[.<n>]ext[.gz], with the period as period_name() writes
  // it; `key` is set to the period and number, to order them.
  bool rotated_by_time(std::string_view name, std::string& key) const {
    const std::string_view base = base_name();
    const std::string ext = extension();
    const std::string_view stem_name = base.substr(0, base.size() - ext.size());
    if (name.size() > 3 && name.substr(name.size() - 3) == ".gz")
      name.remove_suffix(3);
    if (name.size() < stem_name.size() + ext.size() + 1 ||
        name.substr(0, stem_name.size()) != stem_name ||
        name.substr(name.size() - ext.size()) != ext ||
        name[stem_name.size()] != '.')
      return false;
    std::string_view label = name.substr(
        stem_name.size() + 1, name.size() - ext.size() - stem_name.size() - 1);
    // YYYY-MM-DD, then THH when hourly, then .<n>.
    const std::size_t period_size =
        options_.period == rotation_period::hourly ? 13 : 10;
    if (label.size() < period_size) return false;
    const std::string_view date = label.substr(0, period_size);
    for (std::size_t i = 0; i < date.size(); ++i) {
      const char c = date[i];
      const bool ok = i == 4 || i == 7 ? c == '-'
                      : i == 10        ? c == 'T'
                                       : c >= '0' && c <= '9';
      if (!ok) return false;
    }
    const std::string_view rest = label.substr(period_size);
    unsigned n = 0;
    if (!rest.empty()) {
      if (rest[0] != '.' || rest.size() < 2 || rest.size() > 8) return false;
      for (char c : rest.substr(1)) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
      }
    }
    char number[16];
    std::snprintf(number, sizeof number, "%08u", n);
    key = std::string(date) + number;
    return true;
  }

  // Removes the rotated files past max_files, oldest period first, and
  // those older than max_age.
  void keep_period_files(std::int64_t second) {
    if (options_.max_files == 0 && options_.max_age <= 0) return;
    const std::string dir = directory();
    std::vector<std::pair<std::string, std::string>> rotated;  // key, path
    detail::for_each_name(dir, [&](std::string_view name) {
      std::string key;
      if (rotated_by_time(name, key))
        rotated.emplace_back(std::move(key), dir + std::string(name));
    });
    std::sort(rotated.begin(), rotated.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < rotated.size(); ++i) {
      const char* file = rotated[i].second.c_str();
      if ((options_.max_files > 0 && i >= options_.max_files) ||
          too_old(file, second))
        detail::remove_file(file);
    }
  }

  bool too_old(const char* file, std::int64_t second) const noexcept {
    if (options_.max_age <= 0) return false;
    const std::int64_t modified = detail::file_mtime(file);
    return modified >= 0 && second - modified > options_.max_age;
  }

  // ---- Rotation by size ----------------------------------------------------

  // Whether `size` more bytes take a file of `current` bytes past max_size.
  bool crosses(std::uint64_t current, std::size_t size) const noexcept {
    return current > options_.max_size || size > options_.max_size - current;
  }

  // Rotates if a record of `size` bytes takes the file, at its real size, past
  // max_size. Returns 0, or the errno of a rotation that failed, after which
  // the sink rotates no more.
  //
  // Other processes may write the file and rotate it too. One rotates at a
  // time, under a lock, and looks again once it holds it: when the path no
  // longer names the file it writes, another process rotated it, and this
  // one opens the new file instead of rotating; when the file is no longer
  // full, nothing is done.
  int rotate_if_full(std::size_t size, std::int64_t second) noexcept {
    if (!full(size)) return 0;
    const detail::rotation_lock lock = lock_rotation();
    if (!detail::path_names_file(path_.c_str(), fd_)) {
      // Failing that, writing goes on in the rotated file: nothing is lost.
      open();
      return 0;
    }
    if (!full(size)) return 0;
    const int error = rotate(second);
    if (error != 0) rotation_failed_ = true;
    return error;
  }

  // Whether a record of `size` bytes takes the file, at its real size, past
  // max_size; the kept size is set to the real one.
  bool full(std::size_t size) noexcept {
    int error = 0;
    const std::int64_t real = detail::file_size(fd_, error);
    if (real >= 0) size_ = static_cast<std::uint64_t>(real);
    return size_ != 0 && crosses(size_, size);
  }

  // Shifts the numbered files up by one, renames the file to path.1 and
  // opens a new one. Only the run path.1, path.2, ... up to the first
  // missing number moves (the gap takes the shift), so a rotation costs
  // what the files that exist cost, whatever max_files is. A failure stops
  // at that step and writing goes on through the current descriptor: in
  // path, or in path.1 when only the new file could not be opened. Numbered
  // files older than max_age are removed afterwards.
  int rotate(std::int64_t second) noexcept {
    const unsigned max_files = options_.max_files;
    try {
      unsigned last = 0;
      while (last < max_files - 1 && numbered_exists(last + 1)) ++last;
      for (unsigned n = last; n > 0; --n) {
        const int error = move_numbered(n);
        if (error != 0) return error;
      }
      const int error = detail::rename_file(path_.c_str(), numbered(1).c_str());
      if (error != 0) return error;
      if (options_.max_age > 0) {
        for (unsigned n = 2; n <= max_files && numbered_exists(n); ++n) {
          for (const std::string& file : {numbered(n), numbered(n) + ".gz"})
            if (too_old(file.c_str(), second))
              detail::remove_file(file.c_str());
        }
      }
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
    compress_due_ = unknown;
    return open_new();
  }

  // Whether path.<n> exists, compressed or not.
  bool numbered_exists(unsigned n) const {
    const std::string file = numbered(n);
    return detail::file_exists(file.c_str()) ||
           (options_.compress && detail::file_exists((file + ".gz").c_str()));
  }

  // Renames path.<n> to path.<n + 1>, and path.<n>.gz likewise.
  int move_numbered(unsigned n) const {
    const std::string from = numbered(n);
    const std::string to = numbered(n + 1);
    if (detail::file_exists(from.c_str())) {
      const int error = detail::rename_file(from.c_str(), to.c_str());
      if (error != 0) return error;
    }
    if (options_.compress && detail::file_exists((from + ".gz").c_str()))
      return detail::rename_file((from + ".gz").c_str(), (to + ".gz").c_str());
    return 0;
  }

  // ---- Compression ---------------------------------------------------------

  // The lock that rotations take: on the file itself, or, where rotated
  // files are compressed, on a lock file beside it (path.lock), which
  // stays one file across rotations, so that a compression and the
  // rotations of later files never overlap.
  detail::rotation_lock lock_rotation() const {
    if (options_.compress)
      return detail::rotation_lock((path_ + ".lock").c_str(), true);
    return detail::rotation_lock(path_.c_str());
  }

  // Compresses one rotated file that no record has reached for
  // `settle_seconds` (another process may still write a file for a moment
  // after it was rotated), and comes back a second later while others wait.
  // 0, or the errno of a compression that failed, after which the sink
  // compresses no more.
  int compress_settled(std::int64_t second) noexcept {
    compress_due_ = std::numeric_limits<std::int64_t>::max();
    try {
      const detail::rotation_lock lock = lock_rotation();
      bool done = false;
      bool waiting = false;
      for (const std::string& file : uncompressed()) {
        const std::int64_t modified = detail::file_mtime(file.c_str());
        if (modified < 0) continue;
        if (done || second - modified < settle_seconds) {
          waiting = true;
          continue;
        }
        done = true;
        const int error = detail::gzip_file(file);
        if (error != 0) {
          compression_failed_ = true;
          return error;
        }
      }
      if (waiting) compress_due_ = second + 1;
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return 0;
  }

  // The rotated files not compressed yet.
  std::vector<std::string> uncompressed() const {
    std::vector<std::string> files;
    if (options_.period != rotation_period::none) {
      const std::string dir = directory();
      detail::for_each_name(dir, [&](std::string_view name) {
        std::string key;
        if (!(name.size() > 3 && name.substr(name.size() - 3) == ".gz") &&
            rotated_by_time(name, key))
          files.push_back(dir + std::string(name));
      });
    } else {
      for (unsigned n = 1; n <= options_.max_files && numbered_exists(n); ++n)
        if (detail::file_exists(numbered(n).c_str()))
          files.push_back(numbered(n));
    }
    return files;
  }

  // Opens the new file at the path after a rotation; failing that, writing
  // goes on through the current descriptor.
  int open_new() noexcept {
    int error = 0;
    const detail::file_handle fd = detail::open_append(path_.c_str(), error);
    if (fd == detail::no_file) return error;
    detail::close_file(fd_);
    fd_ = fd;
    size_ = 0;
    torn_ = false;
    check_end_ = false;
    return 0;
  }

  int put(const char* data, std::size_t size) noexcept {
    return regular_ ? detail::write_all(fd_, data, size)
                    : detail::write_all_no_sigpipe(fd_, data, size);
  }

  // "path.<n>". (snprintf rather than std::to_string, whose digit table
  // GCC gives a binding that keeps a shared library from being unloaded.)
  std::string numbered(unsigned n) const {
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%u", n);
    return path_ + digits;
  }

  std::string path_;
  file_options options_;
  detail::file_handle fd_ = detail::no_file;
  // The file's size as the sink counts it (see the top of this file).
  std::uint64_t size_ = 0;
  bool rotation_failed_ = false;
  bool reopen_failed_ = false;
  // A regular file, which no write can raise SIGPIPE for.
  bool regular_ = true;
  // The file ends in a torn record; the next write begins a line.
  bool torn_ = false;
  // A write failed: whether it left a torn record is asked at the next.
  bool check_end_ = false;
  // Periods in UTC rather than local time.
  bool utc_ = false;
  // The record second from which the path is looked at again.
  std::int64_t next_check_ = std::numeric_limits<std::int64_t>::min();
  // A second (on the sink's clock) in the period of the file's records, and
  // where that period ends; unknown until the first record after an open.
  std::int64_t file_second_ = unknown;
  std::int64_t period_end_ = unknown;
  // The record second from which rotated files are looked at for
  // compression: at the first record, after a rotation, and each second
  // while one waits to settle.
  std::int64_t compress_due_ = unknown;
  bool compression_failed_ = false;
};

}  // namespace brisklog

#endif  // BRISKLOG_FILE_SINK_H_
