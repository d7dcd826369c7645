// libFuzzer target for the header formatter.
//
// Random option sets, names (any bytes), levels and times drive one
// formatter through records, name rebuilds, option changes and direct
// timestamp rebuilds. Every header is compared with the same text built
// independently from the C library's calendar conversion and snprintf, and
// the template must stay exactly as long as it was built: it is shrunk to
// its length after every rebuild, so that AddressSanitizer catches a write
// past its end, and its size, storage and closing NUL are checked after
// every step.
//
// Local time is taken under a fixed zone with daylight saving time, set
// before the first input.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "brisklog/formatter.h"
#include "brisklog/level.h"

namespace {

using brisklog::formatter;
using brisklog::level;
using brisklog::log_time;
using brisklog::time_precision;

constexpr std::int64_t kNsPerS = 1000000000;
// 9999-12-31 23:59:59 UTC, the last second with a four-digit year.
constexpr std::int64_t kLastSecond = 253402300799;

[[noreturn]] void fail(const char* what, const std::string& expected,
                       const std::string& actual) {
  std::fprintf(stderr,
               "header_fuzz: %s\n  expected: \"%.*s\"\n  actual:   \"%.*s\"\n",
               what, static_cast<int>(expected.size()), expected.data(),
               static_cast<int>(actual.size()), actual.data());
  std::abort();
}

struct Options {
  bool utc = false;
  bool show_date = true;
  bool show_thread_id = false;
  time_precision precision = time_precision::ms;
  std::string name;
};

// The date and time digits of second `s` as the C library gives them, or
// false when the year is not a four-digit one.
bool clock_text(std::int64_t s, bool utc, bool show_date, std::string* out) {
  const std::time_t t = static_cast<std::time_t>(s);
  std::tm tm{};
  if ((utc ? ::gmtime_r(&t, &tm) : ::localtime_r(&t, &tm)) == nullptr)
    return false;
  const long long year = tm.tm_year + 1900LL;
  if (year < 0 || year > 9999) return false;
  char text[64];
  if (show_date)
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d", year,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  else
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
  *out = text;
  return true;
}

// libFuzzer runs every input on the same thread.
std::uint32_t own_thread_id() {
  static const std::uint32_t id =
      static_cast<std::uint32_t>(::syscall(SYS_gettid)) % 1000000;
  return id;
}

// A header built field by field from its parts.
std::string header_text(const Options& o, const std::string& clock,
                        std::int64_t ns_in_second, std::uint32_t thread_id,
                        const char* tag) {
  std::string h = "[" + clock;
  const int digits = brisklog::fraction_digits(o.precision);
  if (digits > 0) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%09lld",
                  static_cast<long long>(ns_in_second));
    h += '.';
    h.append(fraction, static_cast<std::size_t>(digits));
  }
  h += "] ";
  if (o.show_thread_id) {
    char id[16];
    std::snprintf(id, sizeof id, "[%06u] ", thread_id);
    h += id;
  }
  if (!o.name.empty()) h += "[" + o.name + "] ";
  h += "[";
  h += tag;
  h += "] ";
  return h;
}

std::string placeholder_template(const Options& o) {
  return header_text(o, o.show_date ? "0000-00-00 00:00:00" : "00:00:00", 0, 0,
                     "INF");
}

// The text with every ASCII digit replaced by '0': what is left is the shape.
std::string shape(std::string s) {
  for (char& c : s)
    if (c >= '0' && c <= '9') c = '0';
  return s;
}

class Harness {
 public:
  explicit Harness(const Options& o)
      : o_(o), f_(o.utc, o.show_date, o.show_thread_id, o.precision, o.name) {
    after_rebuild();
  }

  void replace(const Options& o) {
    o_ = o;
    f_ = formatter(o.utc, o.show_date, o.show_thread_id, o.precision, o.name);
    after_rebuild();
  }

  void rename(const std::string& name) {
    o_.name = name;
    f_.rebuild_header(name);
    after_rebuild();
  }

  void record(std::int64_t t, level lvl) {
    fmt::memory_buffer buffer;
    static constexpr char kCanary[] = "canary:";
    buffer.append(kCanary, kCanary + sizeof kCanary - 1);
    f_.format_header(log_time(std::chrono::nanoseconds(t)), lvl, buffer);
    check_storage();
    const std::string out = fmt::to_string(buffer);
    if (out.compare(0, sizeof kCanary - 1, kCanary) != 0)
      fail("text already in the buffer was changed", kCanary, out);
    const std::string got = out.substr(sizeof kCanary - 1);
    if (got != f_.header_template)
      fail("appended text is not the template", f_.header_template, got);

    std::int64_t s = t / kNsPerS;
    std::int64_t r = t % kNsPerS;
    if (r < 0) {
      r += kNsPerS;
      --s;
    }
    const char* tag =
        brisklog::level_tags[static_cast<std::size_t>(lvl)].data();
    std::string clock;
    const bool exact = t >= 0 && clock_text(s, o_.utc, o_.show_date, &clock);
    if (exact) {
      const std::string want = header_text(o_, clock, r, own_thread_id(), tag);
      if (got != want) fail("header", want, got);
    } else {
      // Times before the epoch and years past 9999 show open digits; the
      // header must still have the right shape.
      const std::string want = shape(header_text(
          o_, o_.show_date ? "0000-00-00 00:00:00" : "00:00:00", 0, 0, tag));
      if (shape(got) != want) fail("shape of the header", want, shape(got));
    }
  }

  // Writes the clock of second `s` into a copy of the formatter directly and
  // checks that only the date and time digits changed.
  void timestamp_on_copy(std::int64_t s) {
    formatter g = f_;
    g.header_template.shrink_to_fit();
    const std::string before = g.header_template;
    const void* storage = g.header_template.data();
    g.rebuild_timestamp(s);
    if (g.header_template.size() != before.size() ||
        g.header_template.data() != storage ||
        g.header_template.data()[before.size()] != '\0')
      fail("rebuild_timestamp changed the template's storage", before,
           g.header_template);
    std::string clock;
    std::string want = before;
    if (clock_text(s, o_.utc, o_.show_date, &clock)) {
      want.replace(1, clock.size(), clock);
      if (g.header_template != want)
        fail("rebuild_timestamp", want, g.header_template);
    } else if (shape(g.header_template) != shape(want)) {
      fail("shape after rebuild_timestamp", shape(want),
           shape(g.header_template));
    }
  }

 private:
  void after_rebuild() {
    const std::string want = placeholder_template(o_);
    if (f_.header_template != want)
      fail("template after a rebuild", want, f_.header_template);
    f_.header_template.shrink_to_fit();
    size_ = f_.header_template.size();
    storage_ = f_.header_template.data();
    check_storage();
  }

  void check_storage() const {
    if (f_.header_template.size() != size_ ||
        f_.header_template.data() != storage_ ||
        f_.header_template.data()[size_] != '\0')
      fail("a record resized, moved or overran the template", "",
           std::string(f_.header_template.data(), size_));
  }

  Options o_;
  formatter f_;
  std::size_t size_ = 0;
  const char* storage_ = nullptr;
};

Options consume_options(FuzzedDataProvider& in) {
  Options o;
  o.utc = in.ConsumeBool();
  o.show_date = in.ConsumeBool();
  o.show_thread_id = in.ConsumeBool();
  o.precision =
      static_cast<time_precision>(in.ConsumeIntegralInRange<int>(0, 3));
  o.name = in.ConsumeRandomLengthString(300);
  return o;
}

level consume_level(FuzzedDataProvider& in) {
  return static_cast<level>(
      in.ConsumeIntegralInRange<int>(0, 6));  // trace..off
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  Harness h(consume_options(in));
  std::int64_t last = 0;
  for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:  // any time the clock type can hold
        last = in.ConsumeIntegral<std::int64_t>();
        h.record(last, consume_level(in));
        break;
      case 1:  // from the epoch on
        last = in.ConsumeIntegralInRange<std::int64_t>(
            0, std::numeric_limits<std::int64_t>::max());
        h.record(last, consume_level(in));
        break;
      case 2: {  // shortly after the previous record: same or next seconds
        const std::int64_t step_ns =
            in.ConsumeIntegralInRange<std::int64_t>(0, 3 * kNsPerS);
        if (last <= std::numeric_limits<std::int64_t>::max() - step_ns)
          last += step_ns;
        h.record(last, consume_level(in));
        break;
      }
      case 3:
        h.rename(in.ConsumeRandomLengthString(300));
        break;
      case 4:
        h.replace(consume_options(in));
        break;
      case 5:  // up to the end of year 9999, through rebuild_timestamp
        h.timestamp_on_copy(
            in.ConsumeIntegralInRange<std::int64_t>(0, kLastSecond));
        break;
    }
  }
  return 0;
}
