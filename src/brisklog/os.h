// What the core asks of the operating system: the calling thread's id, cached
// per thread, the conversion of a second since the epoch to a calendar time
// and back, and the file calls of the file sink (open for appending, whole
// writes, writes to pipes without SIGPIPE, size, modification time, the last
// byte, rename, removal, a directory's names, the system's text for an
// error).

#ifndef BRISKLOG_OS_H_
#define BRISKLOG_OS_H_

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#elif defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(__APPLE__)
#include <pthread.h>
#else
#include <functional>
#include <thread>
#endif

// Descriptors and their status; on Windows the CRT's calls on them.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brisklog::detail {

// The calling thread's id as headers show it, cached per thread.
inline thread_local std::uint32_t cached = 0;
inline thread_local bool cached_set = false;

// The operating system's numeric id of the calling thread.
inline std::uint32_t os_thread_id() noexcept {
#ifdef _WIN32
  return static_cast<std::uint32_t>(::GetCurrentThreadId());
#elif defined(__linux__)
  return static_cast<std::uint32_t>(::syscall(SYS_gettid));
#elif defined(__APPLE__)
  std::uint64_t id = 0;
  ::pthread_threadid_np(nullptr, &id);
  return static_cast<std::uint32_t>(id);
#else
  return static_cast<std::uint32_t>(
      std::hash<std::thread::id>()(std::this_thread::get_id()));
#endif
}

// Six decimal digits of a thread id: 1234567 is shown as 234567.
constexpr std::uint32_t thread_id_for_log(std::uint32_t os_id) noexcept {
  return os_id % 1000000;
}

// The calling thread's id for headers, from 0 to 999999. The system is asked
// once per thread.
inline std::uint32_t this_thread_id_log() noexcept {
  if (!cached_set) {
    cached = thread_id_for_log(os_thread_id());
    cached_set = true;
  }
  return cached;
}

// Broken-down calendar time of `seconds`, in UTC or in the local zone under
// the current zone rules. The conversion's status is not looked at. The
// fields start at 0, and a conversion that fails is free to leave some of
// them written: glibc, for a year beyond an int, has already stored the time
// of day and a wrapped year and leaves month and day 0. Such a time then
// shows meaningless digits, but no field is ever read uninitialised.
inline std::tm to_calendar(std::int64_t seconds, bool utc) noexcept {
  std::tm tm{};
#ifdef _WIN32
  const __time64_t t = seconds;
  if (utc)
    _gmtime64_s(&tm, &t);
  else
    _localtime64_s(&tm, &t);
#else
  const std::time_t t = static_cast<std::time_t>(seconds);
  if (utc) {
    ::gmtime_r(&t, &tm);
  } else {
    // localtime_r need not look at TZ again; tzset makes it follow changes.
    ::tzset();
    ::localtime_r(&t, &tm);
  }
#endif
  return tm;
}

// The second since the epoch of the calendar time `tm`, read in UTC or in
// the local zone (whose daylight saving time mktime() decides).
inline std::int64_t from_calendar(std::tm tm, bool utc) noexcept {
#ifdef _WIN32
  return utc ? static_cast<std::int64_t>(::_mkgmtime64(&tm))
             : static_cast<std::int64_t>(::_mktime64(&tm));
#else
  if (utc) return static_cast<std::int64_t>(::timegm(&tm));
  ::tzset();
  return static_cast<std::int64_t>(::mktime(&tm));
#endif
}

// Files, written without a buffer of the core's: what write_all() returns
// from has been handed to the system. Failures are errno values on every
// system, so that error_text() describes them.

// A file descriptor; no_file when there is none.
using file_handle = int;
inline constexpr file_handle no_file = -1;

// The most bytes one write is asked to take: macOS refuses more than INT_MAX,
// and the UCRT's _write takes an unsigned int and returns an int.
inline constexpr std::size_t max_write_size = INT_MAX;

#ifdef _WIN32
// The errno value closest to a Win32 error code; EIO for the others.
inline int errno_of_win32(DWORD code) noexcept {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}
#endif

// Opens `path` for appending, creating it (mode 0666 less the umask) if
// missing, close-on-exec. Returns no_file with `error` set to the errno on
// failure.
inline file_handle open_append(const char* path, int& error) noexcept {
#ifdef _WIN32
  // Not _open(): the UCRT's _O_APPEND seeks to the end and then writes, two
  // steps another writer can come between, and a file it opened cannot be
  // renamed while open. A handle with FILE_APPEND_DATA and no FILE_WRITE_DATA
  // appends in one step, FILE_SHARE_DELETE lets the file be renamed under
  // it, and without security attributes it is not inherited.
  const HANDLE handle =
      ::CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = errno_of_win32(::GetLastError());
    return no_file;
  }
  // Flags 0: binary, and no seek of the CRT's before each write.
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), 0);
  if (fd == -1) {
    error = errno;
    ::CloseHandle(handle);
    return no_file;
  }
  return fd;
#else
  // O_NONBLOCK: a FIFO that no process reads fails at once with ENXIO
  // instead of blocking until one does. Writes block as usual afterwards.
  for (;;) {
    const int fd = ::open(
        path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      return fd;
    }
    if (errno != EINTR) {
      error = errno;
      return no_file;
    }
  }
#endif
}

// Opens `path` for reading, close-on-exec. Returns no_file with `error`
// set to the errno on failure.
inline file_handle open_read(const char* path, int& error) noexcept {
#ifdef _WIN32
  const int fd = ::_open(path, _O_RDONLY | _O_BINARY);
#else
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
  if (fd == -1) error = errno;
  return fd;
}

// Reads up to `size` bytes of the open file at `offset`: the count, 0 at
// the end, or the errno negated.
inline std::int64_t read_at(file_handle fd, char* buffer, std::size_t size,
                            std::int64_t offset) noexcept {
#ifdef _WIN32
  if (::_lseeki64(fd, offset, SEEK_SET) != offset) return -errno;
  const int got = ::_read(fd, buffer, static_cast<unsigned>(size));
  return got < 0 ? -errno : got;
#else
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -errno;
  }
#endif
}

// Whether the open file is a regular one (not a FIFO, a socket or a
// device); true when that cannot be told.
inline bool is_regular_file(file_handle fd) noexcept {
#ifdef _WIN32
  struct _stat64 st;
  return ::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFREG) != 0;
#else
  struct stat st;
  return ::fstat(fd, &st) != 0 || S_ISREG(st.st_mode);
#endif
}

// Whether the file at `path`, of `size` bytes, ends in a line feed, read
// through a descriptor of its own (the sink's is opened for writing only).
// True for an empty file and when the byte cannot be read.
//
// Another process may be appending a record meanwhile: the kernel copies a
// write in page by page and grows the file's size with each page, so a size
// read then can end inside a record whose rest is still to come. An end
// without a line feed is therefore a torn record only while the file keeps
// that size: once the writes in flight are over (lseek(SEEK_HOLE) waits for
// them where the file system takes the file's lock for it, as ext4 does),
// and a few moments more for file systems where it does not. A file that
// has grown meanwhile got the rest of the record, or records after it.
inline bool ends_in_line_feed(const char* path, std::int64_t size) noexcept {
  if (size <= 0) return true;
  char last = '\n';
#ifdef _WIN32
  const int fd = ::_open(path, _O_RDONLY | _O_BINARY);
  if (fd == -1) return true;
  if (::_lseeki64(fd, size - 1, SEEK_SET) == size - 1) ::_read(fd, &last, 1);
  ::_close(fd);
#else
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd == -1) return true;
  if (::pread(fd, &last, 1, static_cast<off_t>(size - 1)) != 1) last = '\n';
  for (int look = 0; last != '\n' && look < 4; ++look) {
    if (look == 0) {
#ifdef SEEK_HOLE
      (void)::lseek(fd, 0, SEEK_HOLE);
#endif
    } else {
      const struct timespec moment = {0, 1000000};  // 1 ms
      ::nanosleep(&moment, nullptr);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size != size) last = '\n';
  }
  ::close(fd);
#endif
  return last == '\n';
}

// Writes all of [data, data + size) with write(), going on after a short
// write and retrying after EINTR. Returns 0, or the errno of the write that
// failed.
inline int write_all(file_handle fd, const char* data,
                     std::size_t size) noexcept {
  while (size > 0) {
    const std::size_t chunk = size < max_write_size ? size : max_write_size;
#ifdef _WIN32
    const int written = ::_write(fd, data, static_cast<unsigned>(chunk));
#else
    const ssize_t written = ::write(fd, data, chunk);
#endif
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing would be asked again forever.
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// write_all() for a descriptor that may be a pipe, a FIFO or a socket: a
// reader that went away makes the write fail with EPIPE, never raise
// SIGPIPE, whose handler (R's among them) could jump out of the caller.
// The signal is held back for the calling thread during the write, and the
// one the write raised is taken before it is let through again.
inline int write_all_no_sigpipe(file_handle fd, const char* data,
                                std::size_t size) noexcept {
#ifdef _WIN32
  return write_all(fd, data, size);
#else
  sigset_t pipe_signal;
  sigset_t old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  const int error = write_all(fd, data, size);
  if (error == EPIPE && !was_pending) {
    const struct timespec no_wait = {0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) == -1 &&
           errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return error;
#endif
}

// The size of the open file, or -1 with `error` set.
inline std::int64_t file_size(file_handle fd, int& error) noexcept {
#ifdef _WIN32
  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0) {
#else
  struct stat st;
  if (::fstat(fd, &st) != 0) {
#endif
    error = errno;
    return -1;
  }
  return static_cast<std::int64_t>(st.st_size);
}

// Whether `path` names the open file `fd` (the same file, not one made
// under its name after it was moved or removed). True when that cannot be
// told.
inline bool path_names_file(const char* path, file_handle fd) noexcept {
#ifdef _WIN32
  (void)path;
  (void)fd;
  return true;
#else
  struct stat named;
  struct stat open;
  if (::fstat(fd, &open) != 0) return true;
  if (::stat(path, &named) != 0) return false;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
#endif
}

// An advisory lock that processes take before they rotate the file at
// `path`, so that one rotates at a time: flock() on a descriptor opened for
// the lock alone, since one inherited across fork() shares its lock with
// the parent's. With `beside`, `path` names a lock file of its own, created
// if missing and never removed, which stays the same file across
// rotations. Held until destroyed. Where the file cannot be opened for
// reading, or on Windows, no lock is taken and rotation goes on unlocked.
class rotation_lock {
 public:
  explicit rotation_lock(const char* path, bool beside = false) noexcept
      : beside_(beside) {
#ifndef _WIN32
    fd_ = beside ? ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666)
                 : ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ == -1) {
      open_error_ = errno;
      return;
    }
    while (::flock(fd_, LOCK_EX) == -1 && errno == EINTR) {
    }
#else
    (void)path;
#endif
  }
  ~rotation_lock() {
#ifndef _WIN32
    // Closing the descriptor releases the lock.
    if (fd_ != -1) ::close(fd_);
#endif
  }
  rotation_lock(const rotation_lock&) = delete;
  rotation_lock& operator=(const rotation_lock&) = delete;

  // Whether the lock is on the open file `fd` (the path may have named
  // another file when the lock was taken), or on a lock file. True where
  // rotation goes on unlocked, false when the path named no file.
  bool holds(file_handle fd) const noexcept {
#ifndef _WIN32
    if (beside_) return true;
    if (fd_ == -1) return open_error_ != ENOENT;
    struct stat locked;
    struct stat open;
    if (::fstat(fd_, &locked) != 0 || ::fstat(fd, &open) != 0) return true;
    return locked.st_dev == open.st_dev && locked.st_ino == open.st_ino;
#else
    (void)fd;
    return true;
#endif
  }

 private:
  int fd_ = -1;
  int open_error_ = 0;
  bool beside_;
};

// Renames `from` to `to`, replacing `to`. 0 or the errno.
inline int rename_file(const char* from, const char* to) noexcept {
#ifdef _WIN32
  if (::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
  return errno_of_win32(::GetLastError());
#else
  return std::rename(from, to) == 0 ? 0 : errno;
#endif
}

inline bool file_exists(const char* path) noexcept {
#ifdef _WIN32
  return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat st;
  return ::stat(path, &st) == 0;
#endif
}

// The last modification time of the open file, in seconds since the epoch;
// -1 when it cannot be told.
inline std::int64_t file_mtime(file_handle fd) noexcept {
#ifdef _WIN32
  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0) return -1;
#else
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
#endif
  return static_cast<std::int64_t>(st.st_mtime);
}

// The same for the file at `path`.
inline std::int64_t file_mtime(const char* path) noexcept {
#ifdef _WIN32
  struct _stat64 st;
  if (::_stat64(path, &st) != 0) return -1;
#else
  struct stat st;
  if (::stat(path, &st) != 0) return -1;
#endif
  return static_cast<std::int64_t>(st.st_mtime);
}

// Removes the file at `path`. 0 or the errno.
inline int remove_file(const char* path) noexcept {
  return std::remove(path) == 0 ? 0 : errno;
}

// Hands the name of each entry of the directory `dir` ("." and ".." left
// out) to `use`. Nothing when the directory cannot be read.
template <typename Use>
void for_each_name(const std::string& dir, Use&& use) {
#ifdef _WIN32
  WIN32_FIND_DATAA found;
  const HANDLE h = ::FindFirstFileA((dir + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::string_view name(found.cFileName);
    if (name != "." && name != "..") use(name);
  } while (::FindNextFileA(h, &found));
  ::FindClose(h);
#else
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const struct dirent* entry = ::readdir(d)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") use(name);
  }
  ::closedir(d);
#endif
}

// Closes `fd`. An EINTR is not retried: on Linux the descriptor is already
// gone, and another thread may have been given its number.
inline void close_file(file_handle fd) noexcept {
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
}

#ifndef _WIN32
// strerror_r() is GNU's, which returns the text (not always in the buffer),
// or XSI's, which fills the buffer and returns 0 or an error number;
// overloading on what it returns takes either.
inline const char* strerror_text(const char* text, const char*) noexcept {
  return text;
}
inline const char* strerror_text(int status, const char* buffer) noexcept {
  return status == 0 ? buffer : nullptr;
}
#endif

// The operating system's text for an errno, such as "No space left on
// device"; "error <n>" when the system has none.
inline std::string error_text(int error) {
  char buffer[256] = "";
#ifdef _WIN32
  const char* text =
      ::strerror_s(buffer, sizeof buffer, error) == 0 ? buffer : nullptr;
#else
  const char* text =
      strerror_text(::strerror_r(error, buffer, sizeof buffer), buffer);
#endif
  if (text == nullptr || *text == '\0') {
    // Not std::to_string: see file_sink::numbered().
    char fallback[32];
    std::snprintf(fallback, sizeof fallback, "error %d", error);
    return fallback;
  }
  return text;
}

}  // namespace brisklog::detail

#endif  // BRISKLOG_OS_H_
