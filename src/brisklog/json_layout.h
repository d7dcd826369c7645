// The JSON layout: one JSON object per record, on one line (see json.h).

#ifndef BRISKLOG_JSON_LAYOUT_H_
#define BRISKLOG_JSON_LAYOUT_H_

#include <cstddef>
#include <optional>

#include "formatter.h"
#include "json.h"
#include "layout.h"
#include "process.h"
#include "record.h"

namespace brisklog {

// Follows the options of the record's header: its clock, precision, and
// whether thread and process ids are shown.
class json_layout final : public layout {
 public:
  std::size_t append(const record& r, line_buffer& out) override {
    const formatter& f = *r.header;
    if (!clock_ || clock_->utc() != f.utc ||
        clock_->precision() != f.precision) {
      clock_.emplace(f.utc, f.precision);
    }
    json_record line;
    line.lvl = r.severity;
    line.time = r.time;
    line.logger = r.logger;
    line.message = r.message;
    line.pairs = r.pairs;
    line.show_thread_id = f.show_thread_id;
    line.thread_id = r.thread_id;
    line.show_pid = f.show_pid;
    if (f.show_pid) line.pid = detail::process_id();
    append_json_record(out, *clock_, line);
    return no_tag;
  }

 private:
  std::optional<json_clock> clock_;
};

inline const layout_kind json_layout_kind{"json", make_layout<json_layout>};

}  // namespace brisklog

#endif  // BRISKLOG_JSON_LAYOUT_H_
