// The library's one write to R's console, and how it cuts a record for R's
// console calls, which take the length as an int. The cutting is free of R,
// so that the C++ tests cover it.

#ifndef BRISKLOGR_CONSOLE_H_
#define BRISKLOGR_CONSOLE_H_

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "brisklog/level.h"
#include "brisklog/output.h"

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brisklogr {

// R's console streams, and the record bytes a console output hands over
// for them.
using brisklog::console_stream;
using brisklog::console_text;
using brisklog::no_tag;

// How a console stream shows the level tags, as the R side decides it:
// plain, coloured, or coloured unless R's output is diverted (sink()) when
// the record is written.
enum class colour_mode : unsigned char { off = 0, on = 1, unless_sunk = 2 };

// Hands `text` to R: to standard output with Rprintf, called with "%.*s"
// (so R's sink() and capture.output() see it), or to standard error with
// REprintf (so that sink(type = "message") does), one call per piece (see
// write_in_pieces()), its level tag coloured as the stream's colour_mode
// says. R may jump out of it, when a sink's connection raises a condition;
// it has nothing to destroy, so callers run it under R's unwind protection.
// Defined in brisklogr_console.cpp.
void write_console(const console_text& text);

// Tells whether R could write one console write to the process's own
// standard output or error: where R writes them through C's streams (Rscript
// and R in a terminal), a closed stream or a pipe whose reader is gone
// leaves the stream's error flag set, which is cleared before and read
// after. Meanwhile SIGPIPE is held back for the calling thread when the
// stream is a pipe or a socket, so that a reader that went away makes the
// write fail instead of raising the signal, whose handler in R would jump
// out of the write with an error of its own. Where R's console is not a C
// stream (a GUI, a sink()), the flag stays clear. Made in the frame that
// the write's R errors come back to, so that its destructor always runs.
class console_check {
 public:
  explicit console_check(console_stream stream) noexcept
      : file_(stream == console_stream::out ? stdout : stderr) {
    std::clearerr(file_);
    errno = 0;
#ifndef _WIN32
    if (is_pipe(stream)) {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_) == 0;
    }
#endif
  }

  ~console_check() {
#ifndef _WIN32
    if (!blocked_) return;
    // Only a failed write can have raised the signal: it is taken, so that
    // it is not delivered once let through.
    if (std::ferror(file_)) {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      const struct timespec no_wait = {0, 0};
      ::sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
#endif
  }

  console_check(const console_check&) = delete;
  console_check& operator=(const console_check&) = delete;

  // 0, or the errno of the failed write (EIO when none is left to read).
  int error() const noexcept {
    if (!std::ferror(file_)) return 0;
    return errno != 0 ? errno : EIO;
  }

 private:
#ifndef _WIN32
  // Whether the stream's descriptor is a pipe or a socket; asked of the
  // system once per stream.
  static bool is_pipe(console_stream stream) noexcept {
    static const bool pipes[2] = {descriptor_is_pipe(STDOUT_FILENO),
                                  descriptor_is_pipe(STDERR_FILENO)};
    return pipes[stream == console_stream::out ? 0 : 1];
  }
  static bool descriptor_is_pipe(int fd) noexcept {
    struct stat st;
    return ::fstat(fd, &st) == 0 &&
           (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  }
  sigset_t old_;
  bool blocked_ = false;
#endif
  std::FILE* file_;
};

// Hands the console writes of a record to `write`, in order. R code that a
// write runs (a sink's connection, a handler of its warning) may log a
// record of its own, which reuses the buffers: the second write goes from a
// copy.
template <typename Write>
void write_console_texts(const brisklog::console_writes& console,
                         Write&& write) {
  if (console.count == 1) {
    write(console.items[0]);
  } else if (console.count == 2) {
    const console_text last = console.items[1];
    const std::string copy(last.data, last.size);
    write(console.items[0]);
    write(console_text{last.stream, copy.data(), copy.size(), last.tag,
                       last.position});
  }
}

namespace detail {

// The record `text` with its level tag coloured, in `out`; false, with
// `out` untouched, when `text` has no tag of a record level there.
inline bool colour_tag(const console_text& text, std::string& out) {
  if (text.tag == no_tag || text.size < 3 || text.tag > text.size - 3)
    return false;
  const std::string_view tag(text.data + text.tag, 3);
  for (std::size_t i = 0; i < brisklog::n_record_levels; ++i) {
    if (brisklog::level_tags[i] != tag) continue;
    const brisklog::level_entry& e = brisklog::level_table[i];
    out.reserve(text.size + e.colour_start.size() + e.colour_end.size());
    out.append(text.data, text.tag);
    out.append(e.colour_start);
    out.append(tag);
    out.append(e.colour_end);
    out.append(text.data + text.tag + 3, text.size - text.tag - 3);
    return true;
  }
  return false;
}

// Longest piece one console call takes.
inline constexpr std::size_t max_console_piece = INT_MAX;

// Hands [data, data + size) to `put` in pieces of at most `max_piece` bytes,
// in order: one piece for any line shorter than 2^31 bytes.
template <typename Put>
void write_in_pieces(const char* data, std::size_t size, std::size_t max_piece,
                     Put&& put) {
  while (size > max_piece) {
    put(data, max_piece);
    data += max_piece;
    size -= max_piece;
  }
  put(data, size);
}

}  // namespace detail

}  // namespace brisklogr

#endif  // BRISKLOGR_CONSOLE_H_
