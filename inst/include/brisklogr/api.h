// brisklogr's logger for the C++ code of other packages.
//
// A package that logs from C++ needs, in its DESCRIPTION,
//
//   Imports: brisklogr
//   LinkingTo: brisklogr
//   SystemRequirements: C++17
//
// and then
//
//   #include <brisklogr/api.h>
//   namespace api = brisklogr::api;
//   api::info("fitted {} rows in {:.2f} s", n, seconds);
//
// Records go through the package logger: the threshold, name, header options,
// destinations and context set from R apply, and a record has the bytes of
// one logged from R. A record below the threshold costs one byte load and a
// comparison in the caller's code.
//
// The functions above log as the session does. A package whose users should
// be able to turn its records up or down alone (in R,
// set_log_level("debug", package = "mypkg")) logs through a logger of its
// own, which follows the threshold and the logger name that R gives that
// package, and the session's where it has none:
//
//   static const brisklogr::api::logger log("mypkg");
//   log.debug("row {}", i);  // a load and a compare while filtered
//
// Threads: any thread may log. A record from a thread other than R's main
// thread is queued and written, with its own time and thread id (and its
// package's name): to files and syslog by brisklogr's writer thread as it
// comes, without waiting for R; to the console and connections by the main
// thread at its next record (from R or C++), at flush(), or when brisklogr is
// unloaded or R ends. Each thread's records keep their order everywhere. A
// queued record gets no context pairs: the context belongs to the R code
// that runs on the main thread. The queue is bounded (16,384 records, growing
// to 262,144 while the writer thread writes to files or syslog): records
// beyond it are counted, and a warn-level record says how many. The
// first call of this interface once brisklogr is loaded must come from R's main
// thread (it looks up brisklogr's entry points), and threads must stop logging
// before brisklogr is unloaded. Calls made before brisklogr is loaded (by a
// package that does not import it, say) do nothing: their records are dropped.
//
// Nothing here throws or lets an R condition unwind through the caller: a
// pattern error becomes an error-level record naming the pattern and the
// reason, and an R condition raised while a record is written (say a warning
// from a connection that cannot encode the text) is caught and reported in a
// warn-level record after it.

#ifndef BRISKLOGR_API_H_
#define BRISKLOGR_API_H_

#include <R_ext/Rdynload.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace brisklogr::api {

enum class level : unsigned char {
  trace,
  debug,
  info,
  warn,
  error,
  critical,
  off
};

namespace detail {

// A value for a pattern field, passed to the library without its type.
struct arg {
  enum kind : int { signed_int, unsigned_int, floating, single, boolean, text };
  kind type;
  union {
    long long i;
    unsigned long long u;
    double d;
    float f;
    bool b;
    struct {
      const char* data;
      std::size_t size;
    } s;
  };
};

// The library's entry points, as registered with R_RegisterCCallable.
using threshold_fn = const unsigned char* (*)();
using log_fn = void (*)(int, const char*, std::size_t);
using log_format_fn = void (*)(int, const char*, std::size_t, const arg*,
                               std::size_t);
using flush_fn = void (*)();
using package_fn = void* (*)(const char*, std::size_t);
using package_threshold_fn = const unsigned char* (*)(void*);
using log_package_fn = void (*)(void*, int, const char*, std::size_t);
using log_format_package_fn = void (*)(void*, int, const char*, std::size_t,
                                       const arg*, std::size_t);

struct entry_points {
  const unsigned char* threshold;
  log_fn log;
  log_format_fn log_format;
  flush_fn flush;
  package_fn package;
  package_threshold_fn package_threshold;
  log_package_fn log_package;
  log_format_package_fn log_format_package;
};

// A function pointer from R_GetCCallable as its real type (by way of
// void (*)(), which compilers accept as a cast between function types).
template <typename F>
F entry_point(const char* name) noexcept {
  return reinterpret_cast<F>(
      reinterpret_cast<void (*)()>(R_GetCCallable("brisklogr", name)));
}

// The entry points once found, and where they are kept: zero-initialized,
// with no initializer that could fail.
inline entry_points found_entries;
inline std::atomic<const entry_points*> resolved{nullptr};

// The library's entry points, or nullptr while brisklogr's library is not
// loaded. R_GetCCallable would then try to load brisklogr's namespace and
// raise an R error if it cannot, a jump through the noexcept callers. The
// library registers its routines just before its entry points, as it is
// loaded; R_FindSymbol looks for one of them among the libraries loaded
// under the name brisklogr, and raises nothing. (R_getDllInfo takes a
// library's path, not its name.) Until the entry points are found, every
// call looks again, so that the first call once brisklogr is loaded finds
// them.
inline const entry_points* entries() noexcept {
  const entry_points* e = resolved.load(std::memory_order_acquire);
  if (e == nullptr &&
      R_FindSymbol("_brisklogr_get_level_", "brisklogr", nullptr) != nullptr) {
    found_entries.threshold = entry_point<threshold_fn>("api_threshold")();
    found_entries.log = entry_point<log_fn>("api_log");
    found_entries.log_format = entry_point<log_format_fn>("api_log_format");
    found_entries.flush = entry_point<flush_fn>("api_flush");
    found_entries.package = entry_point<package_fn>("api_package");
    found_entries.package_threshold =
        entry_point<package_threshold_fn>("api_package_threshold");
    found_entries.log_package = entry_point<log_package_fn>("api_log_package");
    found_entries.log_format_package =
        entry_point<log_format_package_fn>("api_log_format_package");
    e = &found_entries;
    resolved.store(e, std::memory_order_release);
  }
  return e;
}

// The logger's threshold byte, once looked up, kept apart so that a
// filtered record loads one pointer and one byte.
inline std::atomic<const unsigned char*> threshold{nullptr};

// The byte at `t`, which R's main thread changes while other threads read
// it.
inline unsigned char load_threshold(const unsigned char* t) noexcept {
#ifdef _MSC_VER
  return *static_cast<const volatile unsigned char*>(t);
#else
  return __atomic_load_n(t, __ATOMIC_RELAXED);
#endif
}

// The logger's threshold; off while brisklogr is not loaded, so that
// nothing is written.
inline unsigned char current_threshold() noexcept {
  const unsigned char* t = threshold.load(std::memory_order_relaxed);
  if (t == nullptr) {
    const entry_points* e = entries();
    if (e == nullptr) return static_cast<unsigned char>(level::off);
    t = e->threshold;
    threshold.store(t, std::memory_order_relaxed);
  }
  return load_threshold(t);
}

template <typename T>
arg to_arg(const T& value) noexcept {
  using U = std::decay_t<T>;
  arg a;
  if constexpr (std::is_same_v<U, bool>) {
    a.type = arg::boolean;
    a.b = value;
  } else if constexpr (std::is_same_v<U, char>) {
    a.type = arg::text;
    a.s = {&value, 1};
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    a.type = arg::signed_int;
    a.i = value;
  } else if constexpr (std::is_integral_v<U>) {
    a.type = arg::unsigned_int;
    a.u = value;
  } else if constexpr (std::is_same_v<U, float>) {
    a.type = arg::single;
    a.f = value;
  } else if constexpr (std::is_floating_point_v<U>) {
    a.type = arg::floating;
    a.d = static_cast<double>(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    const std::string_view v = value;
    a.type = arg::text;
    a.s = {v.data(), v.size()};
  } else {
    static_assert(std::is_arithmetic_v<U>,
                  "brisklogr::api takes integers, floating point, bool and "
                  "strings");
  }
  return a;
}

}  // namespace detail

// Whether a record at `lvl` would be written now.
inline bool enabled(level lvl) noexcept {
  return lvl < level::off &&
         static_cast<unsigned char>(lvl) >= detail::current_threshold();
}

// Writes `message` as it is, at `lvl`, if enabled(lvl).
inline void log(level lvl, std::string_view message) noexcept {
  if (enabled(lvl))
    detail::entries()->log(static_cast<int>(lvl), message.data(),
                           message.size());
}

// Writes, if enabled(lvl), the fmt-style `pattern` filled with `values`;
// without values, `pattern` is the message, braces included.
template <typename... Values>
void log(level lvl, std::string_view pattern,
         const Values&... values) noexcept {
  if constexpr (sizeof...(Values) == 0) {
    log(lvl, pattern);
  } else {
    if (!enabled(lvl)) return;
    const detail::arg args[] = {detail::to_arg(values)...};
    detail::entries()->log_format(static_cast<int>(lvl), pattern.data(),
                                  pattern.size(), args, sizeof...(Values));
  }
}

// Writes what other threads have queued (waiting for the writer thread's
// current batch at most). Call it from R's main thread; from another thread,
// or before brisklogr is loaded, it does nothing.
inline void flush() noexcept {
  if (const detail::entry_points* e = detail::entries()) e->flush();
}

// trace() to critical(): log() at that level, with `qualifiers` (the free
// functions' and a logger's members alike).
#define BRISKLOGR_API_LEVEL_(name, qualifiers)                              \
  template <typename... Values>                                             \
  void name(std::string_view pattern, const Values&... values) qualifiers { \
    log(level::name, pattern, values...);                                   \
  }
#define BRISKLOGR_API_LEVELS_(qualifiers) \
  BRISKLOGR_API_LEVEL_(trace, qualifiers) \
  BRISKLOGR_API_LEVEL_(debug, qualifiers) \
  BRISKLOGR_API_LEVEL_(info, qualifiers)  \
  BRISKLOGR_API_LEVEL_(warn, qualifiers)  \
  BRISKLOGR_API_LEVEL_(error, qualifiers) \
  BRISKLOGR_API_LEVEL_(critical, qualifiers)

BRISKLOGR_API_LEVELS_(noexcept)

// The logger of the package named `package`: its records pass the threshold
// that R gives that package (else the session's), and show the logger name
// R gives it (else the session's). `package` must outlive the logger, as a
// string literal does. Cheap to make, and usable as a static: it finds the
// package's logger in brisklogr at its first record, and is filtered by one
// load and a compare after that.
class logger {
 public:
  explicit constexpr logger(std::string_view package) noexcept
      : package_(package) {}

  logger(const logger&) = delete;
  logger& operator=(const logger&) = delete;

  std::string_view package() const noexcept { return package_; }

  // Whether a record at `lvl` would be written now.
  bool enabled(level lvl) const noexcept {
    if (lvl >= level::off) return false;
    const unsigned char* t = threshold_.load(std::memory_order_acquire);
    if (t == nullptr && (t = find()) == nullptr) return false;
    return static_cast<unsigned char>(lvl) >= detail::load_threshold(t);
  }

  // Writes `message` as it is, at `lvl`, if enabled(lvl).
  void log(level lvl, std::string_view message) const noexcept {
    if (enabled(lvl))
      detail::entries()->log_package(handle_.load(std::memory_order_relaxed),
                                     static_cast<int>(lvl), message.data(),
                                     message.size());
  }

  // Writes, if enabled(lvl), the fmt-style `pattern` filled with `values`;
  // without values, `pattern` is the message, braces included.
  template <typename... Values>
  void log(level lvl, std::string_view pattern,
           const Values&... values) const noexcept {
    if constexpr (sizeof...(Values) == 0) {
      log(lvl, pattern);
    } else {
      if (!enabled(lvl)) return;
      const detail::arg args[] = {detail::to_arg(values)...};
      detail::entries()->log_format_package(
          handle_.load(std::memory_order_relaxed), static_cast<int>(lvl),
          pattern.data(), pattern.size(), args, sizeof...(Values));
    }
  }

  BRISKLOGR_API_LEVELS_(const noexcept)

 private:
  // The package's threshold byte, looked up in brisklogr (which makes the
  // package's logger when it has none yet); nullptr while brisklogr is not
  // loaded.
  const unsigned char* find() const noexcept {
    const detail::entry_points* e = detail::entries();
    if (e == nullptr) return nullptr;
    void* handle = e->package(package_.data(), package_.size());
    if (handle == nullptr) return nullptr;
    handle_.store(handle, std::memory_order_relaxed);
    const unsigned char* t = e->package_threshold(handle);
    threshold_.store(t, std::memory_order_release);
    return t;
  }

  std::string_view package_;
  mutable std::atomic<void*> handle_{nullptr};
  mutable std::atomic<const unsigned char*> threshold_{nullptr};
};

#undef BRISKLOGR_API_LEVELS_
#undef BRISKLOGR_API_LEVEL_

}  // namespace brisklogr::api

#endif  // BRISKLOGR_API_H_
