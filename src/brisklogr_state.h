// The library's view of what the package's R side sets in its state
// environment `the`: where records go, the scoped context, packages' own
// thresholds and names, and a record's own pairs. brisklogr_state.cpp is
// the one place that reads `the`, and that hands back to R what R must
// finish (`the$pending`).
//
// The R side increments `the$version` whenever it changes one of these
// settings. The library compares it at every record written (one lookup)
// and reads the settings again when it changed; the level routine
// (set_level_) does so too, and the R side calls it after a change that must
// take effect at once: files closed, and the package thresholds that C++
// clients read.
//
// With nothing set (`the$output`, `the$context` and the package settings
// empty, no pairs for the record), a record takes the package logger's own
// road to R's standard output and nothing here changes its bytes.

#ifndef BRISKLOGR_STATE_H_
#define BRISKLOGR_STATE_H_

#include <span>
#include <string_view>
#include <vector>

#include "brisklog/level.h"
#include "brisklog/record.h"
#include "brisklogr.h"
#include "brisklogr_destinations.h"

namespace brisklogr::state {

// The lowest threshold of the session's (the package logger's log_level)
// and every package's own: a routine drops a record below it at once, with
// one comparison. It equals logger.log_level while no package has a
// threshold of its own.
inline brisklog::level gate = brisklog::level::info;

// Whether `the$version` differs from the version last read. One lookup;
// never touches R's memory manager.
bool stale() noexcept;

// Reads the settings of `the` again; files that cannot be opened are left in
// `the$pending` for R to report. Reads R objects and lists environments,
// which allocates: run it under R's unwind protection.
void refresh();

// Called by set_level_ after it stored the session's threshold: packages
// without a threshold of their own follow it, and the gate is recomputed.
void session_level_changed() noexcept;

// Whether a record with `pairs` and of `package` (nullptr: the session's)
// takes the package logger's own road: no destinations but standard
// output, no context, no pairs, and no package name of its own.
bool plain(const package_logger* package,
           std::span<const brisklog::field_pair> pairs) noexcept;

// The destinations: standard output alone unless the R side chose others.
destination_set& destinations() noexcept;

// The context's pairs, as last read.
std::span<const brisklog::field_pair> context() noexcept;

// How the console stream `stream` shows level tags (`the$colour`), as last
// read.
colour_mode colour(console_stream stream) noexcept;

// What the R side set for one record in `the$record`: its own pairs and
// the package it belongs to. Taking it clears the binding, so the record
// owns it alone; a nested record sets its own. Set only when the message
// matches (a record whose routine never ran leaves nothing behind that a
// later record could take). Keeps the R object protected while it lives.
class record_data {
 public:
  record_data() = default;
  record_data(const record_data&) = delete;
  record_data& operator=(const record_data&) = delete;
  ~record_data();

  // Takes `the$record` if it belongs to `message`.
  void take(std::string_view message);

  // The record's own pairs followed by the context's.
  std::span<const brisklog::field_pair> pairs() const noexcept {
    return pairs_;
  }
  // Its package, or nullptr for the session's.
  package_logger* package() const noexcept { return package_; }

 private:
  SEXP object_ = nullptr;
  std::vector<brisklog::field_pair> pairs_;
  package_logger* package_ = nullptr;
};

// The package logger of `package`, made when first asked for: it follows
// the session until the R side gives it settings of its own. Thread-safe;
// nullptr when memory runs out.
package_logger* find_package(std::string_view package) noexcept;

// Writes `work` to `the$pending` for R to finish, adding to what is there,
// and clears it. Allocates: run it under R's unwind protection.
void publish(pending_work& work);

// Closes every file, at unload.
void shut_down() noexcept;

}  // namespace brisklogr::state

#endif  // BRISKLOGR_STATE_H_
