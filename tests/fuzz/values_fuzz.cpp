// libFuzzer target for a record's values (brisklogr_values.h): patterns of
// any bytes filled with up to 20 values of any type and name, R's text of
// doubles, and the exact text of pairs.
//
// Checked: the filler never reads out of bounds and either fills or leaves
// the pattern to R; a pattern without braces comes back unchanged with every
// named value a pair; a filled pattern never leaves an unnamed value out
// (the bits it returns are named values only). A finite double's pair text
// reads back to the same double, and its R text reads back within the
// rounding of its significant digits.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "brisklogr_values.h"
#include "pattern_limits.h"

namespace {

using brisklogr::values::value;
using brisklogr::values::value_type;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "values_fuzz: %s: %.*s\n", what,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void check_double(double x, int digits, int scipen) {
  if (!std::isfinite(x)) return;
  std::string pair;
  value v;
  v.type = value_type::real;
  v.real = x;
  brisklogr::values::append_pair_text(pair, v);
  if (std::strtod(pair.c_str(), nullptr) != x) fail("pair text", pair);
  if (x != 0 && std::fabs(x) < 2.2250738585072014e-308) return;
  std::string text;
  brisklogr::values::append_r_double(text, x, false, digits, scipen);
  const double back = std::strtod(text.c_str(), nullptr);
  // Rounding up the largest doubles gives text past the largest double.
  if (std::isinf(back) && std::fabs(x) > 1e307) return;
  // Rounded to `digits` significant digits: half a unit of the last digit.
  const double tolerance =
      std::fabs(x) * 0.51 * std::pow(10.0, 1 - digits) + 1e-300;
  if (!(std::fabs(back - x) <= tolerance)) fail("R text", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int digits = in.ConsumeIntegralInRange<int>(1, 14);
  const int scipen = in.ConsumeIntegralInRange<int>(-20, 20);
  std::vector<std::string> strings;
  std::vector<std::string> names;
  std::vector<value> values(in.ConsumeIntegralInRange<std::size_t>(0, 20));
  strings.reserve(values.size());
  names.reserve(values.size());
  for (value& v : values) {
    v.type = static_cast<value_type>(in.ConsumeIntegralInRange<int>(0, 3));
    v.na = in.ConsumeIntegralInRange<int>(0, 9) == 0;
    v.integer = in.ConsumeIntegral<int>();
    v.real = in.ConsumeFloatingPoint<double>();
    strings.push_back(in.ConsumeRandomLengthString(12));
    v.text = strings.back();
    names.push_back(in.ConsumeBool() ? in.ConsumeRandomLengthString(6)
                                     : std::string());
    v.name = names.back();
    if (v.type == value_type::real && !v.na)
      check_double(v.real, digits, scipen);
  }
  const std::string pattern = in.ConsumeRemainingBytesAsString();
  if (long_digit_run(pattern)) return -1;
  std::string message;
  const auto unused = brisklogr::values::fill_pattern(
      pattern, values, brisklogr::values::print_options{digits, scipen},
      message);
  if (!unused) return 0;
  for (std::size_t k = 0; k < values.size(); ++k)
    if ((*unused >> k & 1) != 0 && values[k].name.empty())
      fail("an unnamed value as a pair", pattern);
  if (pattern.find_first_of("{}") == std::string::npos) {
    if (message != pattern) fail("a pattern without braces changed", pattern);
    for (std::size_t k = 0; k < values.size(); ++k)
      if (!values[k].name.empty() && (*unused >> k & 1) == 0)
        fail("a named value lost", pattern);
  }
  return 0;
}
