// The record filter: packages follow the session's threshold until they
// have their own, and the lowest threshold drops what no one writes.

#include <gtest/gtest.h>

#include <deque>

#include "brisklog/filter.h"
#include "brisklog/level.h"

namespace {

using brisklog::level;
using brisklog::package_threshold;

TEST(Filter, PackagesFollowTheSessionUntilTheyHaveTheirOwn) {
  level session = level::info;
  brisklog::filter f(session);
  std::deque<package_threshold> packages(3);
  const auto update = [&] {
    f.update(packages,
             [](package_threshold& p) -> package_threshold& { return p; });
  };
  for (package_threshold& p : packages) f.set(p, false, level::trace);
  f.set(packages[1], true, level::debug);
  f.set(packages[2], true, level::error);
  update();
  EXPECT_EQ(f.lowest(), level::debug);
  EXPECT_EQ(packages[0].value, static_cast<unsigned char>(level::info));

  const struct {
    level severity;
    int package;  // -1: the session's
    bool enabled;
  } cases[] = {{level::info, -1, true}, {level::debug, -1, false},
               {level::info, 0, true},  {level::debug, 0, false},
               {level::debug, 1, true}, {level::trace, 1, false},
               {level::warn, 2, false}, {level::error, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.severity) << " " << c.package);
    EXPECT_EQ(
        f.enabled(c.severity, c.package < 0 ? nullptr : &packages[c.package]),
        c.enabled);
  }

  // A new session threshold reaches the packages that follow it; the
  // lowest is the session's once it is below every package's own.
  session = level::trace;
  update();
  EXPECT_EQ(packages[0].value, static_cast<unsigned char>(level::trace));
  EXPECT_EQ(packages[2].value, static_cast<unsigned char>(level::error));
  EXPECT_EQ(f.lowest(), level::trace);

  // A package that gives up its own threshold follows the session again.
  session = level::warn;
  f.set(packages[1], false, level::trace);
  update();
  EXPECT_EQ(packages[1].value, static_cast<unsigned char>(level::warn));
  EXPECT_EQ(f.lowest(), level::warn);
}

}  // namespace
