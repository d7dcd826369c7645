// How the console sink cuts a record for a console call that takes an int
// length.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "brisklogr_console.h"

namespace {

struct piece {
  std::size_t offset;
  std::size_t size;
};

std::vector<piece> pieces_of(const char* data, std::size_t size,
                             std::size_t max_piece) {
  std::vector<piece> out;
  brisklogr::detail::write_in_pieces(
      data, size, max_piece, [&](const char* p, std::size_t n) {
        out.push_back({static_cast<std::size_t>(p - data), n});
      });
  return out;
}

// Pieces come in order, none over the limit, none empty unless the input is,
// and together they are the input exactly once.
TEST(WriteInPieces, SplitsInOrderWithinTheLimit) {
  const std::string input = "0123456789";
  for (std::size_t size = 0; size <= input.size(); ++size) {
    SCOPED_TRACE(size);
    const std::vector<piece> pieces = pieces_of(input.data(), size, 4);
    std::string joined;
    std::size_t next = 0;
    for (const piece& p : pieces) {
      EXPECT_EQ(p.offset, next);
      EXPECT_LE(p.size, 4u);
      if (size > 0) {
        EXPECT_GT(p.size, 0u);
      }
      joined.append(input.data() + p.offset, p.size);
      next = p.offset + p.size;
    }
    EXPECT_EQ(joined, input.substr(0, size));
    EXPECT_EQ(pieces.size(), size == 0 ? 1u : (size + 3) / 4);
  }
}

// A line of 2^31 bytes or more is handed on in pieces whose length fits an
// int. The address range is mapped but never touched.
TEST(WriteInPieces, LinesBeyondIntMaxAreSplitAtIntMax) {
  const std::size_t size = (std::size_t{1} << 31) + 2;  // INT_MAX + 3
  void* map = ::mmap(nullptr, size, PROT_READ,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "cannot map 2 GiB of address space";
  const std::vector<piece> pieces =
      pieces_of(static_cast<const char*>(map), size, INT_MAX);
  ::munmap(map, size);
  const std::size_t max = INT_MAX;
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].offset, 0u);
  EXPECT_EQ(pieces[0].size, max);
  EXPECT_EQ(pieces[1].offset, max);
  EXPECT_EQ(pieces[1].size, 3u);
}

}  // namespace

// The level tag of a text record in its colour; anything else unchanged.
TEST(ConsoleColour, ColoursTheTagOfEachRecordLevel) {
  const std::string line = "[12:00:00] [app] [WRN] done\r\n";
  const std::size_t tag = line.find("WRN");
  std::string out;
  ASSERT_TRUE(brisklogr::detail::colour_tag(
      {brisklogr::console_stream::out, line.data(), line.size(), tag, 0}, out));
  EXPECT_EQ(out, "[12:00:00] [app] [\033[33mWRN\033[39m] done\r\n");

  const char* tags[] = {"TRC", "DBG", "INF", "WRN", "ERR", "CRT"};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string record = std::string("[t] [") + tags[i] + "] m";
    std::string coloured;
    ASSERT_TRUE(brisklogr::detail::colour_tag(
        {brisklogr::console_stream::err, record.data(), record.size(), 5, 0},
        coloured));
    const auto& e = brisklog::level_table[i];
    EXPECT_EQ(coloured, std::string("[t] [") + std::string(e.colour_start) +
                            tags[i] + std::string(e.colour_end) + "] m");
  }
}

TEST(ConsoleColour, LeavesTextWithoutATagAlone) {
  const std::string json = R"({"level":"warn"})";
  const std::string off = "[t] [OFF] m";
  // Each case: the text, and where its tag would stand.
  const struct {
    const std::string* text;
    std::size_t tag;
  } cases[] = {{&json, brisklogr::no_tag},
               {&json, 2},
               {&off, 5},
               {&off, off.size() - 2},
               {&off, off.size() + 1}};
  for (const auto& c : cases) {
    std::string out = "untouched";
    EXPECT_FALSE(brisklogr::detail::colour_tag(
        {brisklogr::console_stream::out, c.text->data(), c.text->size(), c.tag,
         0},
        out));
    EXPECT_EQ(out, "untouched");
  }
}
