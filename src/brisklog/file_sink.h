// A sink that writes record lines to a file itself, with rotation by size.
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
// life.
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
// Limits: a sink is not thread-safe (the logger's lock serialises its calls).

#ifndef BRISKLOG_FILE_SINK_H_
#define BRISKLOG_FILE_SINK_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "os.h"

namespace brisklog {

// What one write reports.
struct write_result {
  // The errno of the write that failed, after which the record may be in the
  // file in part; 0 when the record was written whole.
  int error = 0;
  // The errno of a rotation that failed before this record was written; set
  // at most once in a sink's life.
  int rotate_error = 0;
};

class file_sink {
 public:
  // `path` is used as given (callers pass an absolute path). With max_size 0
  // there is no rotation; otherwise rotation keeps the max_files numbered
  // files path.1 ... path.<max_files> (a max_files of 0 is taken as 1).
  explicit file_sink(std::string path, std::uint64_t max_size = 0,
                     unsigned max_files = 5)
      : path_(std::move(path)),
        max_size_(max_size),
        max_files_(max_files == 0 ? 1 : max_files) {}

  ~file_sink() { close(); }

  // A moved-from sink is closed.
  file_sink(file_sink&& other) noexcept
      : path_(std::move(other.path_)),
        max_size_(other.max_size_),
        max_files_(other.max_files_),
        fd_(std::exchange(other.fd_, detail::no_file)),
        size_(other.size_),
        rotation_failed_(other.rotation_failed_),
        regular_(other.regular_),
        torn_(other.torn_),
        check_end_(other.check_end_) {}

  file_sink& operator=(file_sink&& other) noexcept {
    if (this != &other) {
      close();
      path_ = std::move(other.path_);
      max_size_ = other.max_size_;
      max_files_ = other.max_files_;
      fd_ = std::exchange(other.fd_, detail::no_file);
      size_ = other.size_;
      rotation_failed_ = other.rotation_failed_;
      regular_ = other.regular_;
      torn_ = other.torn_;
      check_end_ = other.check_end_;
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

  // Writes one whole record line, after rotating if it is due. EBADF when the
  // sink is not open. The sink stays usable after a failure.
  write_result write(const char* data, std::size_t size) noexcept {
    write_result result;
    if (fd_ == detail::no_file) {
      result.error = EBADF;
      return result;
    }
    if (max_size_ > 0 && !rotation_failed_ && crosses(size_, size))
      result.rotate_error = rotate_if_full(size);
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
    return result;
  }

  void close() noexcept {
    if (fd_ != detail::no_file)
      detail::close_file(std::exchange(fd_, detail::no_file));
  }

 private:
  // Whether `size` more bytes take a file of `current` bytes past max_size_.
  bool crosses(std::uint64_t current, std::size_t size) const noexcept {
    return current > max_size_ || size > max_size_ - current;
  }

  // Rotates if a record of `size` bytes takes the file, at its real size, past
  // max_size_. Returns 0, or the errno of a rotation that failed, after which
  // the sink rotates no more.
  //
  // Other processes may write the file and rotate it too. One rotates at a
  // time, under a lock, and looks again once it holds it: when the path no
  // longer names the file it writes, another process rotated it, and this
  // one opens the new file instead of rotating; when the file is no longer
  // full, nothing is done.
  int rotate_if_full(std::size_t size) noexcept {
    if (!full(size)) return 0;
    const detail::rotation_lock lock(path_.c_str());
    if (!detail::path_names_file(path_.c_str(), fd_)) {
      // Failing that, writing goes on in the rotated file: nothing is lost.
      open();
      return 0;
    }
    if (!full(size)) return 0;
    const int error = rotate();
    if (error != 0) rotation_failed_ = true;
    return error;
  }

  // Whether a record of `size` bytes takes the file, at its real size, past
  // max_size_; the kept size is set to the real one.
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
  // path, or in path.1 when only the new file could not be opened.
  int rotate() noexcept {
    try {
      unsigned last = 0;
      while (last < max_files_ - 1 &&
             detail::file_exists(numbered(last + 1).c_str()))
        ++last;
      for (unsigned n = last; n > 0; --n) {
        const int error =
            detail::rename_file(numbered(n).c_str(), numbered(n + 1).c_str());
        if (error != 0) return error;
      }
      const int error = detail::rename_file(path_.c_str(), numbered(1).c_str());
      if (error != 0) return error;
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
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
  std::uint64_t max_size_;
  unsigned max_files_;
  detail::file_handle fd_ = detail::no_file;
  // The file's size as the sink counts it (see the top of this file).
  std::uint64_t size_ = 0;
  bool rotation_failed_ = false;
  // A regular file, which no write can raise SIGPIPE for.
  bool regular_ = true;
  // The file ends in a torn record; the next write begins a line.
  bool torn_ = false;
  // A write failed: whether it left a torn record is asked at the next.
  bool check_end_ = false;
};

}  // namespace brisklog

#endif  // BRISKLOG_FILE_SINK_H_
