// The library side of brisklogr/api.h: the entry points that other packages'
// C++ code reaches through R_GetCCallable. A record of R's main thread is
// written at once, without a jump through the caller (brisklogr_write.h);
// one of another thread is queued for the writer thread
// (brisklogr_state.h).

#include <R_ext/Rdynload.h>
#include <Rcpp.h>
#include <Rinternals.h>
#include <pthread.h>

#include <brisklogr/api.h>
#include <fmt/args.h>
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "brisklogr.h"
#include "brisklogr_state.h"
#include "brisklogr_write.h"

// api.h, which client packages compile without the core's headers, keeps its
// own copy of the level values; they must be the core's.
#define BRISKLOGR_SAME_LEVEL_(name)                              \
  static_assert(static_cast<int>(brisklogr::api::level::name) == \
                    static_cast<int>(brisklog::level::name),     \
                "api.h's level " #name " differs from the core's")
BRISKLOGR_SAME_LEVEL_(trace);
BRISKLOGR_SAME_LEVEL_(debug);
BRISKLOGR_SAME_LEVEL_(info);
BRISKLOGR_SAME_LEVEL_(warn);
BRISKLOGR_SAME_LEVEL_(error);
BRISKLOGR_SAME_LEVEL_(critical);
BRISKLOGR_SAME_LEVEL_(off);
#undef BRISKLOGR_SAME_LEVEL_
static_assert(sizeof(brisklogr::api::level) == sizeof(brisklog::level),
              "api.h's threshold byte is the core's");

using brisklog::level;
using brisklog::log_time;
using brisklogr::logger;

namespace {

namespace api_detail = brisklogr::api::detail;

std::thread::id main_thread;

bool on_main_thread() noexcept {
  return std::this_thread::get_id() == main_thread;
}

// One record from C++, passed the threshold in the caller's code, for
// `package` (nullptr: the session's logger). A main-thread record gets the
// context's pairs; a queued one does not (the context belongs to the R code
// running on the main thread when it is written).
void log_message(brisklogr::package_logger* package, level lvl,
                 std::string_view message) noexcept {
  const log_time t = brisklog::now();
  const std::uint32_t id = brisklog::detail::this_thread_id_log();
  if (!on_main_thread()) {
    brisklogr::state::thread_records& threads = brisklogr::state::threads();
    threads.queue.push(lvl, t, id, message, package);
    threads.writer.start();
    return;
  }
  brisklogr::write_queued_records(true, false);
  brisklogr::write_main_thread_record(lvl, t, id, message, package);
}

bool record_level(int lvl) noexcept {
  return lvl >= 0 && lvl <= static_cast<int>(level::critical);
}

// ---- Entry points ----------------------------------------------------------

const unsigned char* api_threshold() {
  return reinterpret_cast<const unsigned char*>(&logger.log_level);
}

// The logger of a package: its threshold byte, which follows the session's
// until the package has its own, and the handle its records carry.
void* api_package(const char* name, std::size_t size) {
  return brisklogr::state::find_package(std::string_view(name, size));
}

const unsigned char* api_package_threshold(void* package) {
  return &static_cast<brisklogr::package_logger*>(package)->threshold.value;
}

// The message of a pattern filled with values from the interface, or an
// error record that names the pattern and why it could not be filled.
std::string fill_pattern(level& at, std::string_view p,
                         const api_detail::arg* args, std::size_t n) {
  try {
    fmt::dynamic_format_arg_store<fmt::format_context> store;
    store.reserve(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const api_detail::arg& a = args[i];
      switch (a.type) {
        case api_detail::arg::signed_int:
          store.push_back(a.i);
          break;
        case api_detail::arg::unsigned_int:
          store.push_back(a.u);
          break;
        case api_detail::arg::floating:
          store.push_back(a.d);
          break;
        case api_detail::arg::single:
          store.push_back(a.f);
          break;
        case api_detail::arg::boolean:
          store.push_back(a.b);
          break;
        case api_detail::arg::text:
          store.push_back(fmt::string_view(a.s.data, a.s.size));
          break;
      }
    }
    return fmt::vformat(fmt::string_view(p.data(), p.size()), store);
  } catch (const fmt::format_error& e) {
    at = level::error;
    return std::string("brisklogr: pattern \"") + std::string(p) +
           "\": " + e.what();
  } catch (const std::exception& e) {
    at = level::error;
    return std::string("brisklogr: pattern \"") + std::string(p) +
           "\" not filled: " + e.what();
  }
}

void api_log_package(void* package, int lvl, const char* data,
                     std::size_t size) {
  if (!record_level(lvl)) return;
  log_message(static_cast<brisklogr::package_logger*>(package),
              static_cast<level>(lvl), std::string_view(data, size));
}

void api_log_format_package(void* package, int lvl, const char* pattern,
                            std::size_t pattern_size,
                            const api_detail::arg* args, std::size_t n) {
  if (!record_level(lvl)) return;
  level at = static_cast<level>(lvl);
  std::string message;
  try {
    message =
        fill_pattern(at, std::string_view(pattern, pattern_size), args, n);
  } catch (...) {
    return;
  }
  log_message(static_cast<brisklogr::package_logger*>(package), at, message);
}

void api_log(int lvl, const char* data, std::size_t size) {
  api_log_package(nullptr, lvl, data, size);
}

void api_log_format(int lvl, const char* pattern, std::size_t pattern_size,
                    const api_detail::arg* args, std::size_t n) {
  api_log_format_package(nullptr, lvl, pattern, pattern_size, args, n);
}

void api_flush() {
  if (on_main_thread()) brisklogr::write_queued_records(true, true);
}

// A function pointer as R keeps entry points (by way of void (*)(), which
// compilers accept as a cast between function types).
template <typename F>
DL_FUNC entry(F* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

}  // namespace

// [[Rcpp::init]]
void brisklogr_api_init(DllInfo* dll) {
  (void)dll;
  main_thread = std::this_thread::get_id();
  // Once per load of the library; glibc forgets the handlers of a library
  // that is unloaded.
  static const bool handlers =
      pthread_atfork(brisklogr::state::before_fork,
                     brisklogr::state::after_fork_in_parent,
                     brisklogr::state::after_fork_in_child) == 0;
  (void)handlers;
  brisklogr::init_writes();
  // The entry points that brisklogr/api.h looks up by these names.
  const struct {
    const char* name;
    DL_FUNC fun;
  } entries[] = {
      {"api_threshold", entry(api_threshold)},
      {"api_log", entry(api_log)},
      {"api_log_format", entry(api_log_format)},
      {"api_flush", entry(api_flush)},
      {"api_package", entry(api_package)},
      {"api_package_threshold", entry(api_package_threshold)},
      {"api_log_package", entry(api_log_package)},
      {"api_log_format_package", entry(api_log_format_package)},
  };
  for (const auto& e : entries) R_RegisterCCallable("brisklogr", e.name, e.fun);
}
