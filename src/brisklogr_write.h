// Records written on R's main thread by code that R may not jump through:
// the C++ interface's records, and the records that other threads queued,
// which the routines write too, before their own. Every R call runs under
// R_UnwindProtect; a jump that starts inside stops there, and what it
// carried is written in a warn-level record after the record it
// interrupted.

#ifndef BRISKLOGR_WRITE_H_
#define BRISKLOGR_WRITE_H_

#include <cstdint>
#include <string_view>

#include "brisklog/level.h"
#include "brisklog/time.h"
#include "brisklogr_state.h"

namespace brisklogr {

// Makes what the writes need of R, when the library is loaded.
void init_writes();

// Writes one record from C++ on the main thread to every output, with the
// context's pairs, for `package` (nullptr: the session's logger). A failed
// write is reported by a warn-level record after it (whose own failure is
// not reported again). Never throws.
void write_main_thread_record(brisklog::level lvl, brisklog::log_time time,
                              std::uint32_t thread_id, std::string_view message,
                              package_logger* package) noexcept;

// Writes, on the main thread, what other threads queued for it: the
// records that wait for the console and connections after the writer
// thread wrote them elsewhere, then the queue itself while the writer
// thread does not take records (no file or syslog output, or no writer
// thread), or with `all` (flush(): the main thread writes what the writer
// has not taken yet). Reports what the writer thread left to report
// first, once its batch is written: with `finish`, R reports it at once
// (the C++ interface's records), else the log function that called the
// routine does. Never throws or jumps.
void write_queued_records(bool finish, bool all) noexcept;

}  // namespace brisklogr

#endif  // BRISKLOGR_WRITE_H_
