// A console output: the record's line handed to the caller, which writes it
// to a console stream (R's, through the binding) once every other output is
// written.

#ifndef BRISKLOG_CONSOLE_OUTPUT_H_
#define BRISKLOG_CONSOLE_OUTPUT_H_

#include <cstddef>
#include <memory>
#include <string_view>

#include "output.h"

namespace brisklog {

class console_output final : public output {
 public:
  console_output(console_stream stream, layout_id layout, level threshold)
      : output(layout, threshold), stream_(stream) {
    console = true;
  }

  bool needs_main_thread() const noexcept override { return true; }

  write_status write(const record&, std::string_view line, std::size_t tag,
                     write_target& target) override {
    add(line, tag, target.console);
    return {};
  }

  // Adds `line` to the console writes `c` of its record; the dispatch
  // calls it without the virtual call.
  void add(std::string_view line, std::size_t tag, console_writes& c) const {
    const console_text text{stream_, line.data(), line.size(), tag, position};
    if (stream_ == console_stream::err) {
      // Before standard output's; the list names each stream once.
      if (c.count == 0) {
        c.items[0] = text;
        c.count = 1;
      } else if (c.count == 1 && c.items[0].stream == console_stream::out) {
        c.items[1] = c.items[0];
        c.items[0] = text;
        c.count = 2;
      }
    } else if (c.count < 2) {
      c.items[c.count++] = text;
    }
  }

 private:
  console_stream stream_;
};

inline const output_kind stdout_output_kind{
    "stdout",
    [](const output_options&, layout_id layout,
       level threshold) -> std::unique_ptr<output> {
      return std::make_unique<console_output>(console_stream::out, layout,
                                              threshold);
    }};
inline const output_kind stderr_output_kind{
    "stderr",
    [](const output_options&, layout_id layout,
       level threshold) -> std::unique_ptr<output> {
      return std::make_unique<console_output>(console_stream::err, layout,
                                              threshold);
    }};

}  // namespace brisklog

#endif  // BRISKLOG_CONSOLE_OUTPUT_H_
