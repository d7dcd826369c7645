// The cost of a record that brisklogr/api.h filters out in the caller's
// code, the session's or a package's logger, against a bare relaxed load and
// comparison of a byte. R is not
// there: R_FindSymbol and R_GetCCallable are replaced below by stand-ins
// (brisklogr's library loaded, a table of entry points), so the header runs
// as in a client package, without a call into the library.
//
// Usage: api_bench [google-benchmark flags]

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>

#include "brisklogr/api.h"

namespace {

namespace detail = brisklogr::api::detail;

// The threshold: info, as when brisklogr is loaded.
unsigned char threshold = 2;
std::size_t written = 0;

const unsigned char* stub_threshold() { return &threshold; }
void stub_log(int, const char*, std::size_t) { ++written; }
void stub_log_format(int, const char*, std::size_t, const detail::arg*,
                     std::size_t) {
  ++written;
}
void stub_flush() {}

// A package's threshold: warn, its own.
unsigned char package_threshold = 3;
void* stub_package(const char*, std::size_t) { return &package_threshold; }
const unsigned char* stub_package_threshold(void* package) {
  return static_cast<const unsigned char*>(package);
}
void stub_log_package(void*, int, const char*, std::size_t) { ++written; }
void stub_log_format_package(void*, int, const char*, std::size_t,
                             const detail::arg*, std::size_t) {
  ++written;
}

template <typename F>
DL_FUNC entry(F f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

}  // namespace

// Every routine is found: brisklogr's library is loaded.
extern "C" DL_FUNC R_FindSymbol(const char*, const char*,
                                R_RegisteredNativeSymbol*) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(stub_flush));
}

extern "C" DL_FUNC R_GetCCallable(const char*, const char* name) {
  if (std::strcmp(name, "api_threshold") == 0) return entry(stub_threshold);
  if (std::strcmp(name, "api_log") == 0) return entry(stub_log);
  if (std::strcmp(name, "api_log_format") == 0) return entry(stub_log_format);
  if (std::strcmp(name, "api_package") == 0) return entry(stub_package);
  if (std::strcmp(name, "api_package_threshold") == 0)
    return entry(stub_package_threshold);
  if (std::strcmp(name, "api_log_package") == 0) return entry(stub_log_package);
  if (std::strcmp(name, "api_log_format_package") == 0)
    return entry(stub_log_format_package);
  return entry(stub_flush);
}

// Reference: the least a level test can be, one relaxed byte load and one
// comparison per record.
static void BM_ByteCompare(benchmark::State& state) {
  const unsigned char* t = &threshold;
  for (auto _ : state) {
    bool pass = __atomic_load_n(t, __ATOMIC_RELAXED) <= 1;
    benchmark::DoNotOptimize(pass);
  }
}
BENCHMARK(BM_ByteCompare);

// api::debug() with a pattern and two values, below the threshold.
static void BM_ApiFiltered(benchmark::State& state) {
  brisklogr::api::enabled(brisklogr::api::level::info);  // first use
  int i = 0;
  for (auto _ : state) {
    brisklogr::api::debug("row {} of {}", i, "table");
    benchmark::ClobberMemory();
    ++i;
  }
  if (written != 0) state.SkipWithError("a filtered record was written");
}
BENCHMARK(BM_ApiFiltered);

// A package's logger: info() with a pattern and two values, below the
// package's own threshold.
static void BM_ApiPackageFiltered(benchmark::State& state) {
  static const brisklogr::api::logger log("mypkg");
  log.enabled(brisklogr::api::level::info);  // first use
  int i = 0;
  for (auto _ : state) {
    log.info("row {} of {}", i, "table");
    benchmark::ClobberMemory();
    ++i;
  }
  if (written != 0) state.SkipWithError("a filtered record was written");
}
BENCHMARK(BM_ApiPackageFiltered);

BENCHMARK_MAIN();
