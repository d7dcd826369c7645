// A record's values: patterns filled with typed arguments, doubles as R
// prints them, pairs' exact text, and what the filler leaves to R.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "brisklog/record.h"
#include "brisklogr_values.h"

namespace {

using brisklog::value_kind;
using brisklogr::values::value;
using brisklogr::values::value_type;

// These helpers fill the aggregate by position: type, missing flag, integer, double, string, name.
// An empty name makes the value positional, while a named one can be filled by name or left over
// as a pair.
value integer(int i, std::string_view name = {}) {
  return {value_type::integer, false, i, 0, {}, name};
}
value real(double d, std::string_view name = {}) {
  return {value_type::real, false, 0, d, {}, name};
}
// A logical shares the integer slot, holding 1 for true and 0 for false; only the type tells it
// from a number, so the fill prints TRUE rather than 1.
value logical(bool b) {
  return {value_type::logical, false, b ? 1 : 0, 0, {}, {}};
}
// Only a view is stored, so the characters must outlive the value; the tests pass string literals.
value text(std::string_view s, std::string_view name = {}) {
  return {value_type::string, false, 0, 0, s, name};
}
// The flag alone marks a missing value, which keeps its type: na(real) prints NA, while a real
// holding a quiet NaN with the flag off prints NaN.
value na(value_type type) { return {type, true, 0, 0, {}, {}}; }

// A null message marks a pattern that must be refused, and then pairs is not looked at. Otherwise
// pairs lists, in ascending order, the positions of the values the pattern did not use.
struct fill_case {
  std::string_view pattern;
  std::vector<value> values;
  const char* message;  // nullptr: left to R
  std::vector<std::size_t> pairs = {};
};

TEST(FillPattern, FillsAsTheRSideOrLeavesItToR) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const fill_case cases[] = {
      {"{} {} {}", {integer(1), text("b"), real(2.5)}, "1 b 2.5"},
      {"{:.2f}|{:>8.3f}|{:+.1e}",
       {real(M_PI), real(-M_PI), real(0.00123)},
       "3.14|  -3.142|+1.2e-03"},
      {"{:d}|{:05d}|{:#x}|{:o}|{:.1f}",
       {real(42), integer(-7), integer(255), integer(8), integer(3)},
       "42|-0007|0xff|10|3.0"},
      {"[{:8}] [{:>8}] [{:.3}]",
       {real(2.5), real(2.5), real(1.0 / 3)},
       "[2.5     ] [     2.5] [0.3]"},
      {"{} {} {} {}",
       {logical(true), na(value_type::real), real(nan), na(value_type::string)},
       "TRUE NA NaN NA"},
      {"{1}{0}{1}", {text("a"), text("b")}, "bab"},
      {"{n.rows} of {tbl}",
       {integer(3, "n.rows"), text("t", "tbl"), real(0.5, "ms")},
       "3 of t",
       {2}},
      {"{} {n} {}", {integer(1), integer(2, "n"), integer(3)}, "1 2 3"},
      {"{{{}}} }}", {text("x")}, "{x} }"},
      {"plain", {real(1, "k")}, "plain", {0}},
      // Left to R: faults, and what R writes by rules of its own.
      {"{} {}", {integer(1)}, nullptr},
      {"done", {integer(1)}, nullptr},
      {"{} {0}", {integer(1)}, nullptr},
      {"{x}", {integer(1, "y")}, nullptr},
      {"a}b", {integer(1)}, nullptr},
      {"{:{}}", {integer(1), integer(2)}, nullptr},
      {"{:.2f}", {text("3.5")}, nullptr},
      {"{:d}", {real(2.5)}, nullptr},
      {"{:d}", {na(value_type::integer)}, nullptr},
      {"{:x}", {real(1e20)}, nullptr},
      {"{:+}", {real(2.5)}, nullptr},
      {"{:.2d}", {integer(5)}, nullptr},
      {"{:c}", {integer(65)}, nullptr},
      {"{}", {real(5e-324)}, nullptr},
      {"{:#g}", {real(2.5)}, nullptr},
  };
  for (const fill_case& c : cases) {
    std::string message;
    // The result is empty on refusal, otherwise a bit mask of unused values. For "{n.rows} of
    // {tbl}" with a third value named ms, positions 0 and 1 are used and bit 2 stays set, giving
    // pairs {2}.
    const auto unused =
        brisklogr::values::fill_pattern(c.pattern, c.values, {}, message);
    if (c.message == nullptr) {
      EXPECT_FALSE(unused.has_value()) << c.pattern;
      continue;
    }
    // This has to end the test on failure, because the mask is dereferenced below.
    ASSERT_TRUE(unused.has_value()) << c.pattern;
    EXPECT_EQ(message, c.message) << c.pattern;
    std::vector<std::size_t> pairs;
    // The shift binds tighter than the &, so this tests bit k.
    for (std::size_t k = 0; k < 64; ++k)
      if (*unused >> k & 1) pairs.push_back(k);
    EXPECT_EQ(pairs, c.pairs) << c.pattern;
  }
  // Sixteen unnamed values are more than a pattern takes.
  std::vector<value> sixteen(16, integer(1));
  std::string message;
  EXPECT_FALSE(brisklogr::values::fill_pattern(std::string(32, 'x'), sixteen,
                                               {}, message));
}

// The cases follow R's choice between notations: fixed is used when it is no wider than scientific
// plus scipen. 1e5 is 6 characters fixed against 5, so it prints 1e+05; with scipen 5 the limit is
// 10 and it prints 100000. With scipen -5, even 100 (3 against 5 - 5 = 0) turns scientific.
TEST(RDouble, WritesAsRPrints) {
  struct {
    double x;
    int digits, scipen;
    std::string_view text;
  } const cases[] = {
      {2.5, 7, 0, "2.5"},
      {1.0 / 3, 7, 0, "0.3333333"},
      {20.090625, 7, 0, "20.09062"},
      {1e5, 7, 0, "1e+05"},
      {123456, 7, 0, "123456"},
      {1e5, 7, 5, "100000"},
      {1e-4, 7, 0, "1e-04"},
      {0.00015, 7, 0, "0.00015"},
      {1234567.1, 7, 0, "1234567"},
      {123456789, 7, 0, "123456789"},
      {9999.9999, 7, 0, "10000"},
      {1714567890123, 7, 0, "1.714568e+12"},
      {-0.0, 7, 0, "0"},
      {1e-300, 7, 0, "1e-300"},
      {100, 7, -5, "1e+02"},
      {M_PI, 3, 0, "3.14"},
      {-2.5e-7, 14, 0, "-2.5e-07"},
  };
  for (const auto& c : cases) {
    std::string out;
    brisklogr::values::append_r_double(out, c.x, false, c.digits, c.scipen);
    EXPECT_EQ(out, c.text) << c.x << " digits " << c.digits;
  }
}

// Pair text does not round to 7 digits: 1714567890123 keeps every digit here but prints as
// 1.714568e+12 above. Missing and non-finite values still write their text, and only the returned
// kind marks them as null.
TEST(PairText, DoublesExactAndSpecialValuesNull) {
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    value v;
    std::string_view text;
    value_kind kind;
  } const cases[] = {
      {real(1714567890123), "1714567890123", value_kind::number},
      {real(9007199254740994), "9007199254740994", value_kind::number},
      {real(1.0 / 3), "0.3333333333333333", value_kind::number},
      {real(1e300), "1e+300", value_kind::number},
      {integer(-3), "-3", value_kind::number},
      {logical(false), "FALSE", value_kind::boolean},
      {text("a b"), "a b", value_kind::string},
      {real(inf), "Inf", value_kind::null},
      {real(-inf), "-Inf", value_kind::null},
      {real(std::nan("")), "NaN", value_kind::null},
      {na(value_type::real), "NA", value_kind::null},
      {na(value_type::logical), "NA", value_kind::null},
  };
  for (const auto& c : cases) {
    // A fresh string for each case, since the call appends to what it is given.
    std::string out;
    EXPECT_EQ(brisklogr::values::append_pair_text(out, c.v), c.kind) << c.text;
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
