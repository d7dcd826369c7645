// The id of the calling process, for headers, JSON lines and syslog frames.

#ifndef BRISKLOG_PROCESS_H_
#define BRISKLOG_PROCESS_H_

#include <atomic>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace brisklog {
namespace detail {

// Asked of the system once: a system call costs as much as the rest of a
// record's header. Where fork() handlers that a shared library registers go
// with the library when it is unloaded (glibc), the child of a fork() asks
// again; elsewhere every call asks.
inline std::atomic<std::uint32_t> known_pid{0};

inline std::uint32_t process_id() noexcept {
#ifdef _WIN32
  return static_cast<std::uint32_t>(::GetCurrentProcessId());
#elif defined(__GLIBC__)
  std::uint32_t pid = known_pid.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  static const bool watched = ::pthread_atfork(nullptr, nullptr, [] {
                                known_pid.store(0, std::memory_order_relaxed);
                              }) == 0;
  pid = static_cast<std::uint32_t>(::getpid());
  if (watched) known_pid.store(pid, std::memory_order_relaxed);
  return pid;
#else
  return static_cast<std::uint32_t>(::getpid());
#endif
}

}  // namespace detail
}  // namespace brisklog

#endif  // BRISKLOG_PROCESS_H_
