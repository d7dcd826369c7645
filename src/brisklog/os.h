// What the core asks of the operating system: the calling thread's id, cached
// per thread, and the conversion of a second since the epoch to a calendar
// time.

#ifndef BRISKLOG_OS_H_
#define BRISKLOG_OS_H_

#include <cstdint>
#include <ctime>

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

}  // namespace brisklog::detail

#endif  // BRISKLOG_OS_H_
