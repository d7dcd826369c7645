// How a record becomes the bytes of one line: a layout appends it to a
// buffer. The outputs name the layout they write; a record is rendered at
// most once per layout, however many outputs write it.

#ifndef BRISKLOG_LAYOUT_H_
#define BRISKLOG_LAYOUT_H_

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "record.h"

namespace brisklog {

// A record line; records up to its inline size allocate nothing.
using line_buffer = fmt::basic_memory_buffer<char, 250>;

// Where a line's level tag stands, for a line that has none (a JSON line).
inline constexpr std::size_t no_tag = static_cast<std::size_t>(-1);

class layout {
 public:
  virtual ~layout() = default;
  // Appends the line of `r` to `out` and returns where its level tag stands
  // in `out`, or no_tag.
  virtual std::size_t append(const record& r, line_buffer& out) = 0;
};

// A layout's place among the registered layouts, which is also its index
// into the dispatch's rendered lines.
using layout_id = std::size_t;

// Makes a layout: each output set has one of every layout.
using layout_maker = std::unique_ptr<layout> (*)();

template <typename Layout>
std::unique_ptr<layout> make_layout() {
  return std::make_unique<Layout>();
}

// The layouts by name, each registered by its own header:
//   inline const layout_kind my_layout_kind{"name", make_layout<my_layout>};
// At most 32: the dispatch keeps which lines a record has in a bit mask.
inline std::vector<std::pair<std::string_view, layout_maker>>& layout_kinds() {
  static std::vector<std::pair<std::string_view, layout_maker>> kinds;
  return kinds;
}

struct layout_kind {
  layout_kind(std::string_view name, layout_maker make)
      : id(layout_kinds().size()) {
    layout_kinds().emplace_back(name, make);
  }
  const layout_id id;
};

// The layout named `name`, or `fallback` when none is.
inline layout_id find_layout(std::string_view name,
                             layout_id fallback) noexcept {
  const auto& kinds = layout_kinds();
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i].first == name) return i;
  return fallback;
}

}  // namespace brisklog

#endif  // BRISKLOG_LAYOUT_H_
