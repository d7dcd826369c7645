// A connection output: the record's line handed back as text, which the
// caller writes where the library cannot (a connection of R's).

#ifndef BRISKLOG_CONNECTION_OUTPUT_H_
#define BRISKLOG_CONNECTION_OUTPUT_H_

#include <cstddef>
#include <memory>
#include <string_view>

#include "output.h"

namespace brisklog {

class connection_output final : public output {
 public:
  using output::output;

  bool needs_main_thread() const noexcept override { return true; }

  write_status write(const record&, std::string_view line, std::size_t,
                     write_target& target) override {
    output_report& report = target.report;
    const auto at = static_cast<std::size_t>(position);
    if (report.text.size() <= at) {
      report.text.resize(at + 1);
      report.has_text.resize(at + 1, 0);
    }
    report.text[at].append(line.data(), line.size());
    report.has_text[at] = 1;
    return {};
  }
};

inline const output_kind connection_output_kind{
    "connection",
    [](const output_options&, layout_id layout,
       level threshold) -> std::unique_ptr<output> {
      return std::make_unique<connection_output>(layout, threshold);
    }};

}  // namespace brisklog

#endif  // BRISKLOG_CONNECTION_OUTPUT_H_
