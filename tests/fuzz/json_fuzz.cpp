// libFuzzer target for JSON records.
//
// Each input picks a clock (UTC or one of a few local zones, a precision)
// and writes up to 16 records through one json_clock: any level, time,
// logger name, message and thread id, and up to 40 pairs whose keys, texts
// and kinds are any bytes or taken from short lists that make key clashes,
// numbers and booleans likely. Every line must be one valid JSON object (a
// strict parser below) in valid UTF-8 ending in "}\n", with no raw control
// byte and no repeated key. Its members are then compared with what they
// must hold: the time from the C library's own conversion and offset, the
// strings decoded back to the input with each maximal subpart of ill-formed
// UTF-8 replaced (by a decoder written here), the values as their kinds ask,
// and the keys as a plain search for the first free one gives them.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <limits>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "brisklog/json.h"
#include "brisklog/level.h"
#include "brisklog/record.h"

namespace {

using brisklog::field_pair;
using brisklog::json_clock;
using brisklog::json_record;
using brisklog::level;
using brisklog::time_precision;
using brisklog::value_kind;

[[noreturn]] void fail(const char* what, std::string_view line,
                       std::string_view detail = {}) {
  std::fprintf(stderr, "json_fuzz: %s\n  line: \"%.*s\"\n  %.*s\n", what,
               static_cast<int>(line.size()), line.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// ---------------------------------------------------------------------------
// UTF-8, decoded by the bit patterns of each length

// The length of the well-formed sequence at the start of `s`, or 0.
std::size_t well_formed_length(std::string_view s) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(s[i]);
  };
  const unsigned lead = byte(0);
  std::size_t n;
  std::uint32_t cp;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    n = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(i) & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

bool valid_utf8(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = well_formed_length(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

// The sequence length its lead byte announces, 0 for none.
std::size_t announced_length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// `s` with each maximal subpart of an ill-formed sequence replaced by U+FFFD:
// the longest start of the rest that some well-formed sequence begins with
// (at least one byte). A start of two or more bytes begins one exactly when
// it is well-formed once filled up with continuation bytes 0x80.
std::string replaced(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    if (const std::size_t n = well_formed_length(s)) {
      out.append(s.substr(0, n));
      s.remove_prefix(n);
      continue;
    }
    const std::size_t wanted =
        announced_length(static_cast<unsigned char>(s[0]));
    std::size_t subpart = 1;
    for (std::size_t k = 2; k < wanted && k <= s.size(); ++k) {
      std::string filled(s.substr(0, k));
      filled.append(wanted - k, '\x80');
      if (well_formed_length(filled) == 0) break;
      subpart = k;
    }
    out.append("\xEF\xBF\xBD");
    s.remove_prefix(subpart);
  }
  return out;
}

// ---------------------------------------------------------------------------
// A strict parser of the one flat object a record is

struct Value {
  enum Type { string, number, literal } type;
  std::string text;  // decoded string, number text, or true/false/null
};

struct Member {
  std::string key;
  Value value;
};

class Parser {
 public:
  explicit Parser(std::string_view line) : line_(line) {}

  std::vector<Member> object() {
    std::vector<Member> members;
    expect('{');
    if (peek() != '}') {
      do {
        Member m;
        m.key = string();
        expect(':');
        m.value = value();
        members.push_back(std::move(m));
      } while (take(','));
    }
    expect('}');
    if (pos_ != line_.size()) fail("text after the object", line_);
    return members;
  }

 private:
  char peek() const { return pos_ < line_.size() ? line_[pos_] : '\0'; }
  bool take(char c) {
    if (peek() != c || pos_ == line_.size()) return false;
    ++pos_;
    return true;
  }
  void expect(char c) {
    if (!take(c)) fail("unexpected character", line_, std::string(1, c));
  }
  bool digits() {
    const std::size_t start = pos_;
    while (peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  Value value() {
    const char c = peek();
    if (c == '"') return {Value::string, string()};
    for (const std::string_view word : {"true", "false", "null"}) {
      if (line_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return {Value::literal, std::string(word)};
      }
    }
    const std::size_t start = pos_;
    take('-');
    if (!take('0') && !digits()) fail("bad number", line_);
    if (take('.') && !digits()) fail("bad fraction", line_);
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) fail("bad exponent", line_);
    }
    return {Value::number, std::string(line_.substr(start, pos_ - start))};
  }

  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      if (pos_ == line_.size()) fail("unterminated string", line_);
      const char c = line_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) fail("raw control", line_);
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      const char e = peek();
      ++pos_;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          // The writer escapes only bytes below 0x20.
          if (pos_ + 4 > line_.size()) fail("short \\u escape", line_);
          const std::string hex(line_.substr(pos_, 4));
          char* end = nullptr;
          const unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4 || hex[0] == '+' || hex[0] == '-' ||
              cp >= 0x20)
            fail("bad \\u escape", line_, hex);
          out.push_back(static_cast<char>(cp));
          pos_ += 4;
          break;
        }
        default:
          fail("bad escape", line_);
      }
    }
  }

  std::string_view line_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// What the members must hold

constexpr std::string_view kMemberNames[] = {"time", "level", "logger",
                                             "thread", "msg"};

// The time text of `t` from the C library, its offset from tm_gmtoff.
std::string expected_time(std::int64_t t, bool utc, time_precision p) {
  constexpr std::int64_t ns_per_s = 1000000000;
  std::int64_t s = t / ns_per_s;
  std::int64_t r = t % ns_per_s;
  if (r < 0) {
    r += ns_per_s;
    --s;
  }
  const std::time_t tt = static_cast<std::time_t>(s);
  std::tm tm{};
  if (utc)
    ::gmtime_r(&tt, &tm);
  else
    ::localtime_r(&tt, &tm);
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  const int digits = brisklog::fraction_digits(p);
  if (digits > 0) text += "." + fmt::format("{:09}", r).substr(0, digits);
  if (utc) return text + "Z";
  const long minutes = tm.tm_gmtoff / 60;  // toward zero
  const long size = minutes < 0 ? -minutes : minutes;
  return text + fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', size / 60,
                            size % 60);
}

// Whether `text` is a JSON number, by the grammar's regular expression.
bool is_number(std::string_view text) {
  static const std::regex number(
      R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
  return std::regex_match(text.begin(), text.end(), number);
}

// The value a pair must be written as.
Value expected_value(const field_pair& pair) {
  switch (pair.kind) {
    case value_kind::number:
      if (is_number(pair.text)) return {Value::number, std::string(pair.text)};
      break;
    case value_kind::boolean:
      if (pair.text == "TRUE" || pair.text == "true")
        return {Value::literal, "true"};
      if (pair.text == "FALSE" || pair.text == "false")
        return {Value::literal, "false"};
      break;
    case value_kind::null:
      return {Value::literal, "null"};
    default:
      break;
  }
  return {Value::string, replaced(pair.text)};
}

void expect_member(std::string_view line, const Member& m, std::string_view key,
                   const Value& want) {
  if (m.key != key) fail("member out of place", line, key);
  if (m.value.type != want.type || m.value.text != want.text)
    fail("member value", line,
         fmt::format("{}: expected \"{}\", got \"{}\"", key, want.text,
                     m.value.text));
}

void check_line(std::string_view line, bool utc, time_precision precision,
                const json_record& r) {
  if (line.size() < 2 || line.substr(line.size() - 2) != "}\n")
    fail("line does not end in }\\n", line);
  const std::string_view object = line.substr(0, line.size() - 1);
  for (const char c : object)
    if (static_cast<unsigned char>(c) < 0x20) fail("raw control byte", line);
  if (!valid_utf8(object)) fail("not UTF-8", line);
  const std::vector<Member> members = Parser(object).object();

  std::set<std::string> keys;
  for (const Member& m : members)
    if (!keys.insert(m.key).second) fail("repeated key", line, m.key);

  const std::size_t fixed =
      3 + (r.logger.empty() ? 0 : 1) + (r.show_thread_id ? 1 : 0);
  if (members.size() != fixed + r.pairs.size()) fail("member count", line);
  std::size_t i = 0;
  expect_member(line, members[i++], "time",
                {Value::string, expected_time(r.time.time_since_epoch().count(),
                                              utc, precision)});
  expect_member(
      line, members[i++], "level",
      {Value::string,
       std::string(brisklog::level_names[static_cast<std::size_t>(r.lvl)])});
  if (!r.logger.empty())
    expect_member(line, members[i++], "logger",
                  {Value::string, replaced(r.logger)});
  if (r.show_thread_id)
    expect_member(line, members[i++], "thread",
                  {Value::number, std::to_string(r.thread_id)});
  expect_member(line, members[i++], "msg",
                {Value::string, replaced(r.message)});

  // Keys: the written key plus "_" until no member name and no earlier key
  // has it.
  std::set<std::string> taken(std::begin(kMemberNames), std::end(kMemberNames));
  for (const field_pair& pair : r.pairs) {
    std::string key = replaced(pair.key);
    while (!taken.insert(key).second) key.insert(0, 1, '_');
    expect_member(line, members[i++], key, expected_value(pair));
  }
}

// ---------------------------------------------------------------------------
// Inputs

// Local zones: daylight saving time, half hours west, seconds east.
constexpr const char* kZones[] = {"CET-1CEST,M3.5.0,M10.5.0/3",
                                  "NST3:30NDT,M3.2.0,M11.1.0", "LMT-0:09:21",
                                  "UTC0"};
constexpr std::string_view kKeys[] = {
    "time", "level", "logger", "thread", "msg", "_msg", "__msg",
    "a",    "_a",    "__a",    "",       "_",   "\xff", "\xef\xbf\xbd"};
constexpr std::string_view kTexts[] = {
    "0",    "-0",    "3",     "-2.5", "1e+06", "0.3333333", "01",
    "1.",   ".5",    "1e",    "-",    "NA",    "Inf",       "TRUE",
    "true", "FALSE", "false", "True", "",      "\xe2\x82",  "a\"b\\c\n"};

std::string consume_text(FuzzedDataProvider& in,
                         std::span<const std::string_view> pick,
                         std::size_t max_length) {
  if (in.ConsumeBool()) return in.ConsumeRandomLengthString(max_length);
  return std::string(
      pick[in.ConsumeIntegralInRange<std::size_t>(0, pick.size() - 1)]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool utc = in.ConsumeBool();
  const auto precision =
      static_cast<time_precision>(in.ConsumeIntegralInRange<int>(0, 3));
  ::setenv("TZ", kZones[in.ConsumeIntegralInRange<int>(0, 3)], 1);
  ::tzset();
  json_clock clock(utc, precision);

  std::int64_t last = 0;
  for (int n = 0; n < 16 && in.remaining_bytes() > 0; ++n) {
    json_record r;
    r.lvl = static_cast<level>(in.ConsumeIntegralInRange<int>(0, 5));
    // Any time, or shortly after the last one (same or next seconds).
    if (in.ConsumeBool()) {
      last = in.ConsumeIntegral<std::int64_t>();
    } else {
      const auto step = in.ConsumeIntegralInRange<std::int64_t>(0, 3000000000);
      if (last <= std::numeric_limits<std::int64_t>::max() - step) last += step;
    }
    r.time = brisklog::log_time(std::chrono::nanoseconds(last));
    const std::string logger = in.ConsumeRandomLengthString(40);
    const std::string message = in.ConsumeRandomLengthString(200);
    r.logger = logger;
    r.message = message;
    r.show_thread_id = in.ConsumeBool();
    r.thread_id = in.ConsumeIntegral<std::uint32_t>();

    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 40);
    std::vector<std::string> texts;  // keys and texts, two per pair
    std::vector<value_kind> kinds;
    texts.reserve(2 * count);
    for (std::size_t p = 0; p < count; ++p) {
      texts.push_back(consume_text(in, kKeys, 12));
      texts.push_back(consume_text(in, kTexts, 30));
      // 4 stands for a kind the writer does not know.
      const int kind = in.ConsumeIntegralInRange<int>(0, 4);
      kinds.push_back(static_cast<value_kind>(kind == 4 ? 200 : kind));
    }
    std::vector<field_pair> pairs;
    for (std::size_t p = 0; p < count; ++p)
      pairs.push_back({texts[2 * p], texts[2 * p + 1], kinds[p]});
    r.pairs = pairs;

    fmt::memory_buffer out;
    constexpr std::string_view kCanary = "canary:";
    out.append(kCanary);
    brisklog::append_json_record(out, clock, r);
    const std::string_view line(out.data(), out.size());
    if (!line.starts_with(kCanary))
      fail("text already in the buffer was changed", line);
    check_line(line.substr(kCanary.size()), utc, precision, r);
  }
  return 0;
}
