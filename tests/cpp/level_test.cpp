// Levels, their tags and the sub-second precisions.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>

#include <gtest/gtest.h>

#include "brisklog/level.h"

namespace {

using brisklog::level;
using brisklog::time_precision;

static_assert(std::is_same_v<std::underlying_type_t<level>, std::uint8_t>);
static_assert(
    std::is_same_v<std::underlying_type_t<time_precision>, std::int32_t>);

TEST(Level, TagsAreSevenThreeLetterEntriesInLevelOrder) {
  constexpr std::string_view expected[] = {"TRC", "DBG", "INF", "WRN",
                                           "ERR", "CRT", "OFF"};
  // An assertion that stops the test, since the loop below indexes seven entries and must not run
  // past a shorter table.
  ASSERT_EQ(brisklog::level_tags.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(brisklog::level_tags[i], expected[i]) << "index " << i;
  }
  // n_levels comes right after off, whose value is 6, so it equals the number of tags and is not a
  // severity with a tag of its own.
  EXPECT_EQ(static_cast<int>(level::n_levels), 7);
}

// A record passes a threshold when its level is at least the threshold: the
// comparison the logger uses for its flush threshold and callers for log_level.
TEST(Level, RecordPassesThresholdWhenAtLeastAsSevere) {
  const level records[] = {level::trace, level::debug, level::info,
                           level::warn,  level::error, level::critical};
  const level thresholds[] = {level::trace, level::debug,   level::info,
                              level::warn,  level::error,   level::critical,
                              level::off,   level::n_levels};
  // Both arrays rise in severity from trace, so comparing indexes gives the expected result: warn
  // (3) passes info (2) but not error (4). The records end at critical (5), so none passes off (6)
  // or n_levels (7).
  for (std::size_t r = 0; r < std::size(records); ++r)
    for (std::size_t t = 0; t < std::size(thresholds); ++t)
      EXPECT_EQ(records[r] >= thresholds[t], r >= t)
          << "record " << r << " threshold " << t;
}

TEST(Level, FractionDigitsAreThreePerPrecisionStep) {
  // With none there is no fraction, and 9 digits hold the largest sub-second count, 999999999
  // nanoseconds.
  EXPECT_EQ(brisklog::fraction_digits(time_precision::none), 0);
  EXPECT_EQ(brisklog::fraction_digits(time_precision::ms), 3);
  EXPECT_EQ(brisklog::fraction_digits(time_precision::us), 6);
  EXPECT_EQ(brisklog::fraction_digits(time_precision::ns), 9);
}

}  // namespace
