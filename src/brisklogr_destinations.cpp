// The destinations of the package logger's records beyond R's standard
// output: rendering a record once per layout and writing it everywhere.

#include "brisklogr_destinations.h"
#include "brisklogr.h"  // first: it tells the core how to report failures

#include <utility>

#include "brisklog/logfmt.h"

namespace brisklogr {

using brisklog::level;

// The lengths of `text` and `has_text` say nothing here, since both stay sized after clear(): the
// flags alone tell whether a connection has text waiting.
bool pending_work::empty() const noexcept {
  if (!failed.empty() || !rotations.empty()) return false;
  for (char has : has_text)
    if (has) return false;
  return true;
}

// Empties the strings and flags but keeps both vectors at their length, so write() need not size
// them again. The one loop covers both because write() resizes them together.
void pending_work::clear() noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i].clear();
    has_text[i] = 0;
  }
  failed.clear();
  rotations.clear();
}

namespace {

// The clock offset is left out because an open file can take a new one, and threshold and layout
// because they are read from the entry for each record: a change of these alone does not reopen
// the file.
bool same_file(const destination_spec& a, const destination_spec& b) {
  return a.path == b.path && a.max_size == b.max_size &&
         a.max_files == b.max_files && a.period == b.period &&
         a.max_age == b.max_age && a.compress == b.compress;
}

brisklog::file_options file_options_of(const destination_spec& spec) {
  brisklog::file_options o;
  o.max_size = spec.max_size;
  o.max_files = spec.max_files;
  o.period = spec.period;
  o.max_age = spec.max_age;
  o.clock_offset = spec.clock_offset;
  o.compress = spec.compress;
  return o;
}

// Compares just what the sink is constructed from. A new threshold or layout keeps the connection,
// as both are read from the new entry's spec.
bool same_syslog(const destination_spec& a, const destination_spec& b) {
  return a.address == b.address && a.facility == b.facility &&
         a.app_name == b.app_name;
}

}  // namespace

// A socket already connected to the same daemon, with the same facility and
// APP-NAME, is kept; else one is connected (failing that, reported in
// `work` like a file that cannot be opened).
void destination_set::open_syslog(entry& e, int position, pending_work& work) {
  for (entry& old : entries_) {
    if (old.syslog && same_syslog(old.spec, e.spec) && !old.failed) {
      e.syslog = std::move(old.syslog);
      // Moving from an optional leaves it engaged, so it is emptied by hand. Otherwise a second
      // spec with the same address would match this entry again and take a moved-from sink.
      old.syslog.reset();
      return;
    }
  }
  // Stands when the address cannot be parsed: no sink is made then, and the entry is reported as
  // failed with EINVAL.
  int error = EINVAL;
  if (auto where = brisklog::syslog::parse_address(e.spec.address)) {
    e.syslog.emplace(std::move(*where), e.spec.facility, e.spec.app_name);
    error = e.syslog->open();
  }
  if (error != 0) {
    e.failed = true;
    e.syslog.reset();
    work.failed.push_back({position, error});
  }
}

// The new list is built beside the old one, so that open files and sockets can be moved across. An
// entry that fails to open still takes its place in the list, which keeps each index equal to the
// R side's position. Each entry starts with `failed` unset and failed old ones are not reused, so
// assigning the same specs again retries them.
void destination_set::assign(const std::vector<destination_spec>& specs,
                             pending_work& work) {
  std::vector<entry> next;
  next.reserve(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    entry e;
    e.spec = specs[i];
    if (e.spec.kind == destination_kind::file) {
      // An open file under the same path and rotation keeps its descriptor,
      // unless the path names another file now (it was moved or removed):
      // then the path is opened afresh.
      for (entry& old : entries_) {
        if (old.file && old.spec.kind == destination_kind::file &&
            same_file(old.spec, e.spec) && !old.failed && old.file->at_path()) {
          e.file = std::move(old.file);
          // Disengages the old entry, so that a later spec with the same path does not match it
          // and opens a descriptor of its own.
          old.file.reset();
          // same_file() ignores the offset, so the kept file may still have the former one.
          e.file->set_clock_offset(e.spec.clock_offset);
          break;
        }
      }
      if (!e.file) {
        e.file.emplace(e.spec.path, file_options_of(e.spec));
        const int error = e.file->open();
        if (error != 0) {
          e.failed = true;
          e.file.reset();
          work.failed.push_back({static_cast<int>(i), error});
        }
      }
    }
    if (e.spec.kind == destination_kind::syslog)
      open_syslog(e, static_cast<int>(i), work);
    next.push_back(std::move(e));
  }
  // What is left of the old entries closes its files here.
  entries_ = std::move(next);
  // Both flags are worked out afresh and count failed entries too. With no specs both end up
  // false, unlike after clear().
  has_native_ = false;
  has_r_side_ = false;
  for (const entry& e : entries_) {
    const bool native = e.spec.kind == destination_kind::file ||
                        e.spec.kind == destination_kind::syslog;
    (native ? has_native_ : has_r_side_) = true;
  }
}

void destination_set::clear() noexcept {
  entries_.clear();
  clock_.reset();
  has_native_ = false;
  // Back to the value a new set starts with, although there are no entries now.
  has_r_side_ = true;
}

// Renders on the first call after begin_record(); later calls for the same record return the same
// view. It points into `text_` or the logger's own buffer, so the next record rendered there
// overwrites it.
std::string_view destination_set::text_of(const record_in& r) {
  if (!text_done_) {
    if (r.package != nullptr && r.package->own_name) {
      // The package's header follows the session's options.
      const brisklog::formatter& f = logger.header_formatter();
      auto& h = r.package->header;
      // The package's name is not compared, only the session's options: whoever changes the name
      // must also drop the header, or records go on showing the old one.
      if (!h || h->utc != f.utc || h->show_date != f.show_date ||
          h->show_thread_id != f.show_thread_id ||
          h->precision != f.precision || h->show_pid != f.show_pid) {
        h.emplace(f.utc, f.show_date, f.show_thread_id, f.precision,
                  r.package->name, f.show_pid);
      }
      text_.clear();
      brisklog::append_text_record(text_, *r.package->header, r.lvl, r.time,
                                   r.thread_id, r.message, r.pairs);
      text_line_ = {text_.data(), text_.size()};
      text_tag_ = r.package->header->level_pos;
    } else {
      const auto& line =
          logger.build_record(r.lvl, r.time, r.thread_id, r.message, r.pairs);
      text_line_ = {line.data(), line.size()};
      text_tag_ = logger.header_formatter().level_pos;
    }
    text_done_ = true;
  }
  return text_line_;
}

std::string_view destination_set::json_of(const record_in& r) {
  if (!json_done_) {
    const brisklog::formatter& f = logger.header_formatter();
    // The clock is kept from record to record and replaced only when one of the two options it was
    // built with changes.
    if (!clock_ || clock_->utc() != f.utc ||
        clock_->precision() != f.precision) {
      clock_.emplace(f.utc, f.precision);
    }
    json_.clear();
    brisklog::json_record rec;
    rec.lvl = r.lvl;
    rec.time = r.time;
    rec.logger = r.package != nullptr && r.package->own_name
                     ? std::string_view(r.package->name)
                     : std::string_view(logger.name());
    rec.message = r.message;
    rec.pairs = r.pairs;
    rec.show_thread_id = f.show_thread_id;
    rec.thread_id = r.thread_id;
    rec.show_pid = f.show_pid;
    if (f.show_pid) rec.pid = brisklog::detail::process_id();
    brisklog::append_json_record(json_, *clock_, rec);
    json_line_ = {json_.data(), json_.size()};
    json_done_ = true;
  }
  return json_line_;
}

// For a logger named "db" and the message "ready" this gives "[db] ready", then the pairs; with an
// empty name the brackets are left out and it starts at "ready".
std::string_view destination_set::syslog_text_of(const record_in& r) {
  if (!syslog_text_done_) {
    const std::string_view name = r.package != nullptr && r.package->own_name
                                      ? std::string_view(r.package->name)
                                      : std::string_view(logger.name());
    syslog_text_.clear();
    if (!name.empty()) {
      syslog_text_.push_back('[');
      brisklog::detail::append_text(syslog_text_, name);
      brisklog::detail::append_text(syslog_text_, "] ");
    }
    brisklog::detail::append_text(syslog_text_, r.message);
    brisklog::append_logfmt_pairs(syslog_text_, r.pairs);
    syslog_text_done_ = true;
  }
  return {syslog_text_.data(), syslog_text_.size()};
}

void destination_set::write_syslog(entry& e, int i, const record_in& r,
                                   pending_work& work) {
  const bool json = e.spec.lay == layout::json;
  std::string_view msg = json ? json_of(r) : syslog_text_of(r);
  // Shortens the local view only: `json_line_` keeps its line feed for the files and streams that
  // share the rendered line.
  if (json) msg.remove_suffix(1);  // its line feed
  const int error = e.syslog->write(r.lvl, r.time, r.pairs, msg);
  if (error != 0) {
    e.failed = true;
    work.failed.push_back({i, error});
  }
}

// The two errors are independent. A failed rotation alone is reported and the file stays in use; a
// failed write marks the entry as failed and drops the lines still in its batch, so nothing tries
// to flush them.
void destination_set::file_result(entry& e, int i,
                                  brisklog::write_result result,
                                  pending_work& work) {
  if (result.rotate_error != 0)
    work.rotations.push_back({i, result.rotate_error});
  if (result.error != 0) {
    e.failed = true;
    e.batch.clear();
    work.failed.push_back({i, result.error});
  }
}

void destination_set::write_native(std::span<const queued_record> records,
                                   pending_work& work) {
  if (!has_native_) return;
  const bool utc = logger.header_formatter().utc;
  for (const queued_record& q : records) {
    begin_record();
    // Queued records are given no pairs of their own here: the message is all the text they bring.
    const record_in r{q.lvl, q.time, q.thread_id, q.message, {}, q.package};
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      entry& e = entries_[i];
      if (e.failed || r.lvl < e.spec.threshold) continue;
      const int at = static_cast<int>(i);
      if (e.spec.kind == destination_kind::syslog) {
        write_syslog(e, at, r, work);
      } else if (e.spec.kind == destination_kind::file) {
        if (e.spec.period != brisklog::rotation_period::none)
          e.file->use_utc(utc);
        const std::string_view bytes =
            e.spec.lay == layout::json ? json_of(r) : text_of(r);
        // Adding a line can already return an error, so a file may fail partway through the
        // records; the check of `failed` above then skips it for the rest.
        file_result(
            e, at,
            e.batch.add(*e.file, bytes, brisklog::detail::split(r.time).second),
            work);
      }
    }
  }
  // Every batch is flushed before returning, so no line waits for a later call and a following
  // write(), which bypasses the batches, comes after these.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    entry& e = entries_[i];
    if (e.file && !e.failed)
      file_result(e, static_cast<int>(i), e.batch.flush(*e.file), work);
  }
}

void destination_set::write(const record_in& r, pending_work& work,
                            console_writes& console, destination_group group) {
  begin_record();
  console.count = 0;
  // Grows only, so that a destination's index is valid in both vectors; text already gathered for
  // connections is kept.
  if (work.text.size() < entries_.size()) {
    work.text.resize(entries_.size());
    work.has_text.resize(entries_.size(), 0);
  }
  // Held back until the loop ends, because standard error must come first. With standard output at
  // position 0 and standard error at 1, items[0] is the error stream with position 1 and items[1]
  // the output with position 0.
  console_text out{console_stream::out, nullptr, 0};
  bool to_out = false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    entry& e = entries_[i];
    if (e.failed || r.lvl < e.spec.threshold) continue;
    if (group != destination_group::all) {
      const bool native = e.spec.kind == destination_kind::file ||
                          e.spec.kind == destination_kind::syslog;
      // For the native group this skips entries that are not native; for the R side's group the
      // right side is false, so it skips those that are.
      if (native != (group == destination_group::native)) continue;
    }
    const bool json = e.spec.lay == layout::json;
    // Handled before a line is rendered, as syslog has a text form of its own; the switch below is
    // not reached for it.
    if (e.spec.kind == destination_kind::syslog) {
      write_syslog(e, static_cast<int>(i), r, work);
      continue;
    }
    const std::string_view bytes = json ? json_of(r) : text_of(r);
    // A JSON line has no tag to colour, and write_console() writes it as it is.
    const std::size_t tag = json ? no_tag : text_tag_;
    switch (e.spec.kind) {
      case destination_kind::file: {
        // Periods of rotation by time follow the header's clock.
        if (e.spec.period != brisklog::rotation_period::none)
          e.file->use_utc(logger.header_formatter().utc);
        file_result(e, static_cast<int>(i),
                    e.file->write(bytes.data(), bytes.size(),
                                  brisklog::detail::split(r.time).second),
                    work);
        break;
      }
      case destination_kind::connection:
        // Appended, since text of several records may gather here until clear().
        work.text[i].append(bytes.data(), bytes.size());
        work.has_text[i] = 1;
        break;
      case destination_kind::err:
        // The R side names each destination once.
        if (console.count == 0)
          console.items[console.count++] = {console_stream::err, bytes.data(),
                                            bytes.size(), tag,
                                            static_cast<int>(i)};
        break;
      case destination_kind::syslog:
        break;
      case destination_kind::out:
        out = {console_stream::out, bytes.data(), bytes.size(), tag,
               static_cast<int>(i)};
        to_out = true;
        break;
    }
  }
  // At most one entry for standard error precedes it, so the two items suffice.
  if (to_out) console.items[console.count++] = out;
}

}  // namespace brisklogr
