// Where rendered records go: an output writes one rendered line at a time,
// with its own threshold and the layout it asks for. The dispatch
// (outputs.h) tests the threshold, renders the line once per layout and
// collects what failed.

#ifndef BRISKLOG_OUTPUT_H_
#define BRISKLOG_OUTPUT_H_

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout.h"
#include "level.h"
#include "record.h"

namespace brisklog {

// The two console streams: standard output and standard error.
enum class console_stream : unsigned char { out, err };

// Record bytes for a console stream, where the level tag of a text line
// stands in them, and the position of their output in the list of outputs.
struct console_text {
  console_stream stream;
  const char* data;
  std::size_t size;
  std::size_t tag;
  int position;
};

// The console writes of one record, in order: standard error, then
// standard output, so that a failure raised by a console write leaves every
// other output written.
struct console_writes {
  console_text items[2];
  int count = 0;
};

// What is left for the caller once records were written: the text of the
// outputs it writes itself (connections), and outputs that failed.
struct output_report {
  struct failure {
    int position;  // in the list of outputs, from 0
    int error;     // errno
  };
  // Text for each connection, by position; `has_text` says which hold any.
  std::vector<std::string> text;
  std::vector<char> has_text;
  // Writes (and opens) that failed: the output is no longer written.
  std::vector<failure> failed;
  // Rotations that failed: writing goes on in the current file.
  std::vector<failure> rotations;

  bool empty() const noexcept {
    if (!failed.empty() || !rotations.empty()) return false;
    for (char has : has_text)
      if (has) return false;
    return true;
  }
  void clear() noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
      text[i].clear();
      has_text[i] = 0;
    }
    failed.clear();
    rotations.clear();
  }
};

// The result of one write: the errno of a write that failed (the output is
// then no longer written) and of a rotation that failed (writing goes on).
struct write_status {
  int error = 0;
  int rotate_error = 0;
};

// Where a write of the current record leaves what its caller finishes: the
// report, and the console writes of the record.
struct write_target {
  output_report& report;
  console_writes& console;
};

class output {
 public:
  output(layout_id layout, level threshold) noexcept
      : layout_(layout), threshold_(threshold) {}
  virtual ~output() = default;
  output(const output&) = delete;
  output& operator=(const output&) = delete;

  layout_id layout() const noexcept { return layout_; }
  level threshold() const noexcept { return threshold_; }

  // Whether the output needs R's main thread (the console, connections);
  // the others are written by any thread, the writer thread's included.
  virtual bool needs_main_thread() const noexcept { return false; }

  // Opens what the output writes to: 0 or the errno.
  virtual int open() { return 0; }

  // Takes the open file or socket of `old` when it writes to the same one
  // the same way; `old` is then closed.
  virtual bool take_over(output& old) noexcept {
    (void)old;
    return false;
  }

  // Writes one record's `line`, in layout(), its level tag at `tag`.
  virtual write_status write(const record& r, std::string_view line,
                             std::size_t tag, write_target& target) = 0;

  // A batch of records from other threads: adds `line` to it (written when
  // the output must), then writes the whole batch in flush_batch(). By
  // default, each line is written at once.
  virtual write_status add_to_batch(const record& r, std::string_view line,
                                    write_target& target) {
    return write(r, line, no_tag, target);
  }
  virtual write_status flush_batch() { return {}; }
  // Forgets the batch (the output failed).
  virtual void drop_batch() noexcept {}

  // Its place in the list of outputs, set by the dispatch.
  int position = 0;
  // Set once a write failed: it is skipped from then on.
  bool failed = false;
  // Whether it is a console_output, whose line the dispatch adds to the
  // record's console writes itself.
  bool console = false;

 private:
  layout_id layout_;
  level threshold_;
};

// One output's options as its owner set them, by name: each a text or a
// number (a flag is 0 or 1). Each kind of output reads its own.
class output_options {
 public:
  void set_text(std::string_view key, std::string_view text) {
    entries_.push_back({std::string(key), std::string(text), 0, true});
  }
  void set_number(std::string_view key, double number) {
    entries_.push_back({std::string(key), {}, number, false});
  }

  // The text named `key`, else `otherwise`.
  std::string_view text(std::string_view key,
                        std::string_view otherwise = {}) const {
    const entry* e = find(key);
    return e != nullptr && e->is_text ? std::string_view(e->text) : otherwise;
  }
  bool has_text(std::string_view key) const {
    const entry* e = find(key);
    return e != nullptr && e->is_text;
  }
  // The finite number named `key`, else `otherwise`.
  double number(std::string_view key, double otherwise) const {
    const entry* e = find(key);
    return e != nullptr && !e->is_text && std::isfinite(e->number) ? e->number
                                                                   : otherwise;
  }
  bool flag(std::string_view key) const { return number(key, 0) != 0; }

 private:
  struct entry {
    std::string key;
    std::string text;
    double number;
    bool is_text;
  };
  const entry* find(std::string_view key) const {
    for (const entry& e : entries_)
      if (e.key == key) return &e;
    return nullptr;
  }
  std::vector<entry> entries_;
};

// Makes an output of one kind from its options, with the layout and the
// threshold that every output has.
using output_maker = std::unique_ptr<output> (*)(const output_options& options,
                                                 layout_id layout,
                                                 level threshold);

// The kinds of output by name, each registered by its own header:
//   inline const output_kind my_kind{"name", make_my_output};
inline std::vector<std::pair<std::string_view, output_maker>>& output_kinds() {
  static std::vector<std::pair<std::string_view, output_maker>> kinds;
  return kinds;
}

struct output_kind {
  output_kind(std::string_view name, output_maker make) {
    output_kinds().emplace_back(name, make);
  }
};

}  // namespace brisklog

#endif  // BRISKLOG_OUTPUT_H_
