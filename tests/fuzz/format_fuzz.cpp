// libFuzzer target for runtime-pattern formatting: the binding's own code
// (brisklogr::format_vector) behind the binding's argument limit.
//
// Each input gives 0 to 16 string arguments (any bytes) and a pattern, either
// raw bytes or assembled from fields the checker below understands. Raw
// patterns may fail only with fmt::format_error, and come back unchanged when
// they hold no brace. Assembled patterns ({}, {N}, {{, }} and text) are also
// formatted independently and must give the same text, or fail exactly when
// the independent formatting fails. Sixteen arguments must be refused before
// the pattern is looked at.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "brisklogr_format.h"
#include "pattern_limits.h"

namespace {

// The binding accepts at most this many arguments.
constexpr std::size_t kMaxArgs = brisklogr::max_format_args;

struct too_many_arguments {};

// As formatter_() does it: the limit first (an R error there), then the
// binding's formatting.
std::string format_like_binding(const std::string& pattern,
                                const std::vector<std::string>& args) {
  if (args.size() > kMaxArgs) throw too_many_arguments{};
  return brisklogr::format_vector(pattern, args);
}

[[noreturn]] void fail(const char* what, const std::string& pattern,
                       const std::string& detail) {
  std::fprintf(stderr, "format_fuzz: %s\n  pattern: \"%.*s\"\n  %.*s\n", what,
               static_cast<int>(pattern.size()), pattern.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// A pattern assembled from known pieces, with what formatting it must give:
// `ok` false when it must fail (an argument that is not there, or automatic
// and manual numbering mixed).
struct Assembled {
  std::string pattern;
  std::string expected;
  bool ok = true;
};

Assembled assemble(FuzzedDataProvider& in,
                   const std::vector<std::string>& args) {
  Assembled a;
  bool automatic = false, manual = false;
  std::size_t next = 0;
  const int pieces = in.ConsumeIntegralInRange<int>(0, 24);
  for (int i = 0; i < pieces; ++i) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: {  // text without braces
        std::string text = in.ConsumeRandomLengthString(16);
        std::erase_if(text, [](char c) { return c == '{' || c == '}'; });
        a.pattern += text;
        a.expected += text;
        break;
      }
      case 1:
        a.pattern += "{{";
        a.expected += '{';
        break;
      case 2:
        a.pattern += "}}";
        a.expected += '}';
        break;
      case 3: {  // next argument
        a.pattern += "{}";
        const std::size_t index = next++;
        if (manual || index >= args.size())
          a.ok = false;
        else
          a.expected += args[index];
        automatic = true;
        break;
      }
      case 4: {  // argument by position
        const std::size_t index = in.ConsumeIntegralInRange<std::size_t>(0, 17);
        a.pattern += "{" + std::to_string(index) + "}";
        if (automatic || index >= args.size())
          a.ok = false;
        else
          a.expected += args[index];
        manual = true;
        break;
      }
    }
  }
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool raw = in.ConsumeBool();
  std::vector<std::string> args(
      in.ConsumeIntegralInRange<std::size_t>(0, kMaxArgs + 1));
  for (std::string& a : args) a = in.ConsumeRandomLengthString(40);

  Assembled a;
  if (raw) {
    a.pattern = in.ConsumeRemainingBytesAsString();
    if (long_digit_run(a.pattern)) return -1;
  } else {
    a = assemble(in, args);
  }

  std::string result;
  try {
    result = format_like_binding(a.pattern, args);
  } catch (const too_many_arguments&) {
    if (args.size() <= kMaxArgs)
      fail("refused an allowed argument count", a.pattern, "");
    return 0;
  } catch (const fmt::format_error& e) {
    if (args.size() > kMaxArgs)
      fail("formatted with too many arguments", a.pattern, e.what());
    if (!raw && a.ok) fail("a valid pattern failed", a.pattern, e.what());
    return 0;
  } catch (const std::exception& e) {
    fail("an undocumented exception", a.pattern, e.what());
  }
  if (args.size() > kMaxArgs)
    fail("formatted with too many arguments", a.pattern, result);
  if (raw) {
    if (a.pattern.find_first_of("{}") == std::string::npos &&
        result != a.pattern)
      fail("a pattern without braces changed", a.pattern,
           "result: \"" + result + "\"");
  } else if (!a.ok) {
    fail("an invalid pattern was formatted", a.pattern,
         "result: \"" + result + "\"");
  } else if (result != a.expected) {
    fail("wrong result", a.pattern,
         "expected: \"" + a.expected + "\"\n  actual:   \"" + result + "\"");
  }
  return 0;
}
