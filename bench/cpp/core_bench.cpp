// Per-record cost of brisklog::logger_impl::log_sv_ against
//   - a floor loop: one system_clock::now() and one copy of a finished line
//     of the same length into a buffer, the least any logger can do;
//   - spdlog with an equivalent pattern: once with a sink that formats each
//     record into a memory buffer and drops it (what a real spdlog sink does
//     before its write), once with spdlog's null_sink, which skips
//     formatting altogether (a lower bound, not a like-for-like peer).
// Every logger writes to a sink that discards the line, so no I/O is timed.
//
// Heap allocations are counted by replacing the global operator new; each
// benchmark reports allocations per record, counted after a warm-up.
//
// Usage: core_bench [google-benchmark flags] [SAMPLES_FILE]
// SAMPLES_FILE receives one record line of each logger, for the report.

// Three-letter level tags for spdlog too, so that the lines have the same
// length as the core's.
#define SPDLOG_LEVEL_NAMES \
  { "TRC", "DBG", "INF", "WRN", "ERR", "CRT", "OFF" }

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/null_sink.h>

#include "brisklog/file_sink.h"
#include "brisklog/logger.h"

// ---------------------------------------------------------------------------
// Allocation counting

namespace {
std::size_t allocation_count = 0;

void* counted_alloc(std::size_t size) {
  ++allocation_count;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* counted_aligned_alloc(std::size_t size, std::align_val_t align) {
  ++allocation_count;
  const std::size_t a = static_cast<std::size_t>(align);
  const std::size_t rounded = (size + a - 1) / a * a;
  if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) {
  return counted_aligned_alloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return counted_aligned_alloc(size, align);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace {

// ---------------------------------------------------------------------------
// Configurations and sinks

// The message of every record: 26 bytes, a typical short log message.
constexpr std::string_view message = "request handled in 12 ms.";

// The header configurations compared.
enum class config { plain, full };

const char* config_name(config c) {
  return c == config::plain ? "default header" : "ns + thread id + name";
}

// Takes the line and lets the optimiser assume it was read.
struct discard_sink {
  void write(const char* data, std::size_t size) {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(size);
    benchmark::ClobberMemory();
  }
  void flush() {}
};

// Keeps the last line, for the samples file.
struct capture_sink {
  std::string* out;
  void write(const char* data, std::size_t size) { out->assign(data, size); }
  void flush() {}
};

template <typename Sink>
using core_logger = brisklog::logger_impl<brisklog::detail::null_mutex, Sink>;

template <typename Sink>
void configure(core_logger<Sink>& logger, config c) {
  if (c == config::full) {
    logger.set_name("bench");
    logger.set_formatter(brisklog::formatter(
        false, true, true, brisklog::time_precision::ns, logger.name()));
  }
}

// An spdlog sink that does what spdlog's own sinks do before their write:
// format the record into a memory buffer. The buffer is then dropped.
class format_discard_sink final
    : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  std::string* capture = nullptr;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    benchmark::DoNotOptimize(formatted.data());
    benchmark::ClobberMemory();
    if (capture) capture->assign(formatted.data(), formatted.size());
  }
  void flush_() override {}
};

std::unique_ptr<spdlog::logger> make_spdlog(
    config c, std::shared_ptr<spdlog::sinks::sink> sink) {
  const char* pattern = c == config::plain
                            ? "[%Y-%m-%d %H:%M:%S.%e] [%l] %v"
                            : "[%Y-%m-%d %H:%M:%S.%F] [%t] [%n] [%l] %v";
  auto logger = std::make_unique<spdlog::logger>(
      c == config::plain ? "" : "bench", std::move(sink));
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      pattern, spdlog::pattern_time_type::local, "\r\n"));
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::off);
  return logger;
}

// A record line of the core in configuration c.
std::string core_line(config c) {
  std::string line;
  core_logger<capture_sink> logger("", brisklog::level::off,
                                   capture_sink{&line});
  configure(logger, c);
  logger.log_sv_(brisklog::level::info, message);
  return line;
}

std::string spdlog_line(config c) {
  std::string line;
  auto sink = std::make_shared<format_discard_sink>();
  sink->capture = &line;
  make_spdlog(c, sink)->log(spdlog::level::info, message);
  return line;
}

constexpr int warm_up_records = 1000;

void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs_per_record"] =
      static_cast<double>(allocation_count - before) /
      static_cast<double>(state.iterations());
}

// ---------------------------------------------------------------------------
// Benchmarks

void BM_core(benchmark::State& state, config c) {
  core_logger<discard_sink> logger;
  configure(logger, c);
  for (int i = 0; i < warm_up_records; ++i)
    logger.log_sv_(brisklog::level::info, message);
  const std::size_t before = allocation_count;
  for (auto _ : state) logger.log_sv_(brisklog::level::info, message);
  report_allocations(state, before);
  state.SetLabel(config_name(c));
}

// After one 1000-byte record has grown the buffer, records of both sizes
// reuse the grown storage.
void BM_core_grown(benchmark::State& state) {
  core_logger<discard_sink> logger;
  const std::string long_message(1000, 'x');
  for (int i = 0; i < warm_up_records; ++i)
    logger.log_sv_(brisklog::level::info, long_message);
  bool long_record = false;
  const std::size_t before = allocation_count;
  for (auto _ : state) {
    logger.log_sv_(brisklog::level::info,
                   long_record ? std::string_view(long_message) : message);
    long_record = !long_record;
  }
  report_allocations(state, before);
  state.SetLabel("after growth, 1000-byte and short records alternating");
}

// The least a record can cost: one clock read and one copy of a finished
// line of the same length as the core's.
// Both ends of the copy are aligned to a cache line, so that where the
// allocator happened to put the line cannot slow the floor down.
void BM_floor(benchmark::State& state, config c) {
  const std::string line = core_line(c);
  alignas(64) char source[512];
  alignas(64) char buffer[512];
  std::size_t size = line.size();
  std::memcpy(source, line.data(), size);
  const std::size_t before = allocation_count;
  for (auto _ : state) {
    const auto now = std::chrono::system_clock::now();
    benchmark::DoNotOptimize(now);
    benchmark::DoNotOptimize(size);
    std::memcpy(buffer, source, size);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  report_allocations(state, before);
  state.SetLabel(std::string(config_name(c)) + ", " + std::to_string(size) +
                 "-byte line");
}

void BM_spdlog(benchmark::State& state, config c) {
  auto logger = make_spdlog(c, std::make_shared<format_discard_sink>());
  for (int i = 0; i < warm_up_records; ++i)
    logger->log(spdlog::level::info, message);
  const std::size_t before = allocation_count;
  for (auto _ : state) logger->log(spdlog::level::info, message);
  report_allocations(state, before);
  state.SetLabel(std::string(config_name(c)) + ", formatting sink");
}

void BM_spdlog_null_sink(benchmark::State& state, config c) {
  auto logger = make_spdlog(c, std::make_shared<spdlog::sinks::null_sink_st>());
  for (int i = 0; i < warm_up_records; ++i)
    logger->log(spdlog::level::info, message);
  const std::size_t before = allocation_count;
  for (auto _ : state) logger->log(spdlog::level::info, message);
  report_allocations(state, before);
  state.SetLabel(std::string(config_name(c)) + ", null_sink: no formatting");
}

// The parts of a record, to see where the time goes.
// Every benchmark reports the same counters: the CSV output needs them all.
void BM_part_clock(benchmark::State& state) {
  const std::size_t before = allocation_count;
  for (auto _ : state) {
    const auto now = std::chrono::system_clock::now();
    benchmark::DoNotOptimize(now);
  }
  report_allocations(state, before);
  state.SetLabel("one system_clock::now()");
}

void BM_part_header(benchmark::State& state, config c) {
  core_logger<discard_sink> logger;
  configure(logger, c);
  brisklog::formatter f = logger.header_formatter();
  brisklog::logger_impl<brisklog::detail::null_mutex, discard_sink>::buffer_type
      buffer;
  const brisklog::log_time now =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now());
  const std::size_t before = allocation_count;
  for (auto _ : state) {
    buffer.clear();
    f.format_header(now, brisklog::level::info, buffer);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  report_allocations(state, before);
  state.SetLabel(std::string(config_name(c)) +
                 ": patch and append the header, no clock read");
}

// A finished record line through the file sink to a new file in the
// temporary folder, with the record's clock read each time: without reopen
// checks, with them (the default), and with them and rotation by time
// (daily, never due while it runs).
enum class file_variant { plain, checks, daily };

void BM_file(benchmark::State& state, file_variant v) {
  const std::string line = "[2026-12-17 13:45:07.123] [INF] loaded 32 rows\r\n";
  const std::string path =
      (std::filesystem::temp_directory_path() / "brisklog-bench-file.log")
          .string();
  std::filesystem::remove(path);
  brisklog::file_options options;
  options.reopen_checks = v != file_variant::plain;
  if (v == file_variant::daily) {
    options.period = brisklog::rotation_period::daily;
    options.max_files = 0;
  }
  {
    brisklog::file_sink sink(path, options);
    if (sink.open() != 0) {
      state.SkipWithError("cannot open the bench file");
      return;
    }
    const std::size_t before = allocation_count;
    for (auto _ : state) {
      const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now());
      const brisklog::write_result r = sink.write(
          line.data(), line.size(), brisklog::detail::split(now).second);
      benchmark::DoNotOptimize(r);
    }
    report_allocations(state, before);
  }
  std::filesystem::remove(path);
  state.SetLabel(v == file_variant::plain    ? "no reopen checks"
                 : v == file_variant::checks ? "reopen checks"
                                             : "reopen checks, daily");
}

BENCHMARK(BM_part_clock);
BENCHMARK_CAPTURE(BM_part_header, default, config::plain);
BENCHMARK_CAPTURE(BM_part_header, full, config::full);
BENCHMARK_CAPTURE(BM_floor, default, config::plain);
BENCHMARK_CAPTURE(BM_core, default, config::plain);
BENCHMARK_CAPTURE(BM_spdlog, default, config::plain);
BENCHMARK_CAPTURE(BM_spdlog_null_sink, default, config::plain);
BENCHMARK_CAPTURE(BM_floor, full, config::full);
BENCHMARK_CAPTURE(BM_core, full, config::full);
BENCHMARK_CAPTURE(BM_spdlog, full, config::full);
BENCHMARK(BM_core_grown);
BENCHMARK_CAPTURE(BM_file, plain, file_variant::plain);
BENCHMARK_CAPTURE(BM_file, checks, file_variant::checks);
BENCHMARK_CAPTURE(BM_file, daily, file_variant::daily);

std::string escaped(const std::string& line) {
  std::string out;
  for (char ch : line) {
    if (ch == '\r')
      out += "\\r";
    else if (ch == '\n')
      out += "\\n";
    else
      out += ch;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] [SAMPLES_FILE]\n",
                 argv[0]);
    return 2;
  }
  if (argc == 2) {
    std::ofstream samples(argv[1]);
    for (config c : {config::plain, config::full}) {
      samples << "core\t" << config_name(c) << "\t" << escaped(core_line(c))
              << "\n";
      samples << "spdlog\t" << config_name(c) << "\t" << escaped(spdlog_line(c))
              << "\n";
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
