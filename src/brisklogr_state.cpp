// The seam between the R side's settings and the library: reads the
// package's state environment `the` when its version changed, keeps what it
// read, takes each record's own data, and hands back what R must finish.
// Nothing here runs R code; reading never allocates, except for listing the
// package settings' environments and writing `the$pending` (see the header
// for what needs R's unwind protection). Keeps the records of other threads
// and the writer thread beside the outputs it writes to.

#include "brisklogr_state.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "brisklog/json.h"
#include "brisklog/logfmt.h"
#include "brisklog/os.h"
#include "brisklogr_values.h"

namespace brisklogr::state {

using brisklog::field_pair;
using brisklog::level;
using brisklog::value_kind;

namespace {

// ---- Reading R objects ------------------------------------------------------

SEXP symbol(const char* name) { return Rf_install(name); }

// `the`, from the namespace; R_NilValue until the namespace has it. A
// lazily loaded binding is a promise, forced here when no R code has used
// `the` by name yet (the log functions hold it as it is), once.
SEXP find_env() noexcept {
  static SEXP env = nullptr;
  if (env != nullptr) return env;
  const SEXP ns = Rf_findVarInFrame(R_NamespaceRegistry, symbol("brisklogr"));
  if (TYPEOF(ns) != ENVSXP) return R_NilValue;
  SEXP the = Rf_findVarInFrame(ns, symbol("the"));
  if (TYPEOF(the) == PROMSXP && PRVALUE(the) == R_UnboundValue) {
    int failed = 0;
    the = R_tryEvalSilent(the, ns, &failed);
    if (failed) return R_NilValue;
  } else if (TYPEOF(the) == PROMSXP) {
    the = PRVALUE(the);
  }
  if (TYPEOF(the) != ENVSXP) return R_NilValue;
  env = the;
  return env;
}

SEXP get(SEXP env, SEXP sym) noexcept {
  const SEXP value = Rf_findVarInFrame(env, sym);
  return value == R_UnboundValue ? R_NilValue : value;
}

// Element `name` of list `x`, or R_NilValue.
SEXP element(SEXP x, const char* name) {
  if (TYPEOF(x) != VECSXP) return R_NilValue;
  const SEXP names = Rf_getAttrib(x, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return R_NilValue;
  for (R_xlen_t i = 0; i < XLENGTH(x); ++i)
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0)
      return VECTOR_ELT(x, i);
  return R_NilValue;
}

std::string_view string_at(SEXP x, R_xlen_t i) {
  const SEXP s = STRING_ELT(x, i);
  return {CHAR(s), static_cast<std::size_t>(LENGTH(s))};
}

int int_at(SEXP x, R_xlen_t i, int otherwise) {
  const int type = TYPEOF(x);
  if (type == INTSXP && i < XLENGTH(x)) {
    const int value = INTEGER(x)[i];
    return value != NA_INTEGER ? value : otherwise;
  }
  if (type == REALSXP && i < XLENGTH(x) && std::isfinite(REAL(x)[i]))
    return static_cast<int>(REAL(x)[i]);
  return otherwise;
}

level level_at(SEXP x, R_xlen_t i) {
  const int v = int_at(x, i, 0);
  return v <= 0                              ? level::trace
         : v >= static_cast<int>(level::off) ? level::off
                                             : static_cast<level>(v);
}

value_kind kind_of(int code) {
  return code >= 0 && code <= 3 ? static_cast<value_kind>(code)
                                : value_kind::string;
}

// Views of the pairs of `x`, list(key =, text =, kind =), added to `out`.
// Empty when `x` is not such a list.
void read_pairs(SEXP x, std::vector<field_pair>& out) {
  const SEXP key = element(x, "key");
  const SEXP text = element(x, "text");
  const SEXP kind = element(x, "kind");
  if (TYPEOF(key) != STRSXP || TYPEOF(text) != STRSXP) return;
  const R_xlen_t n = std::min(XLENGTH(key), XLENGTH(text));
  for (R_xlen_t i = 0; i < n; ++i)
    out.push_back(
        {string_at(key, i), string_at(text, i), kind_of(int_at(kind, i, 0))});
}

// ---- What the library keeps
// --------------------------------------------------

struct owned_pair {
  std::string key;
  std::string text;
  value_kind kind;
};

struct settings {
  // -1: never read.
  int version = -1;
  brisklog::output_set outputs;
  std::vector<owned_pair> context;
  std::vector<field_pair> context_pairs;
  // The colour modes of standard output and standard error.
  colour_mode colours[2] = {colour_mode::off, colour_mode::off};
  // Whether the header shows the process id.
  bool show_pid = false;
  // Packages by name; a deque, so that entries never move.
  std::mutex packages_mutex;
  std::deque<package_logger> packages;
  std::unordered_map<std::string, package_logger*> package_index;
  // The records of other threads and the writer thread.
  thread_records threads;
};

// Made on first use and never destroyed: files are closed by shut_down(),
// which the library's unload code calls after the last record.
[[gnu::noinline]] settings* make_settings() { return new settings(); }

inline settings& current() noexcept {
  static settings* const s = make_settings();
  return *s;
}

// Called, with outputs_lock held, once the outputs were assigned anew: the
// writer thread asks again whether it writes queued records, and what it
// left to report about the outputs before is dropped with them.
void outputs_changed() noexcept {
  thread_records& t = threads();
  t.queue.set_limit(outputs().has_any_thread()
                        ? thread_records::grown_capacity
                        : thread_records::queue_capacity);
  t.outputs.report.clear();
  t.outputs.failed.store(false, std::memory_order_relaxed);
  t.writer.outputs_changed();
}

// The options of each output in `out`, whose columns hold one value per
// output (a column of one value holds it for all), by their names: texts,
// numbers, flags as 0 or 1; NA is no value. No `kind` column: standard
// output alone.
std::vector<brisklog::output_options> read_outputs(SEXP out) {
  std::vector<brisklog::output_options> outputs;
  const SEXP kind = element(out, "kind");
  if (TYPEOF(kind) != STRSXP) {
    outputs.emplace_back();
    return outputs;
  }
  const R_xlen_t n = XLENGTH(kind);
  outputs.resize(static_cast<std::size_t>(n));
  const SEXP names = Rf_getAttrib(out, R_NamesSymbol);
  for (R_xlen_t c = 0; c < XLENGTH(out); ++c) {
    const SEXP column = VECTOR_ELT(out, c);
    const int type = TYPEOF(column);
    if (type != STRSXP && type != INTSXP && type != LGLSXP && type != REALSXP)
      continue;
    const std::string_view key = string_at(names, c);
    const R_xlen_t size = XLENGTH(column);
    for (R_xlen_t i = 0; i < n; ++i) {
      const R_xlen_t at = i < size ? i : size == 1 ? 0 : -1;
      if (at < 0) continue;
      brisklog::output_options& o = outputs[static_cast<std::size_t>(i)];
      if (type == STRSXP) {
        if (STRING_ELT(column, at) != NA_STRING)
          o.set_text(key, string_at(column, at));
      } else if (type == REALSXP) {
        if (!ISNAN(REAL(column)[at])) o.set_number(key, REAL(column)[at]);
      } else {
        const int v =
            type == INTSXP ? INTEGER(column)[at] : LOGICAL(column)[at];
        if (v != NA_INTEGER) o.set_number(key, v);
      }
    }
  }
  return outputs;
}

// The context's pairs, a double written exactly where `number` has it (the
// R side's text shows R's digits).
void read_context(settings& s, SEXP context) {
  std::vector<field_pair> views;
  read_pairs(context, views);
  const SEXP number = element(context, "number");
  s.context.clear();
  s.context_pairs.clear();
  s.context.reserve(views.size());
  for (std::size_t i = 0; i < views.size(); ++i) {
    const field_pair& p = views[i];
    const auto at = static_cast<R_xlen_t>(i);
    std::string text(p.text);
    if (TYPEOF(number) == REALSXP && at < XLENGTH(number) &&
        std::isfinite(REAL(number)[at])) {
      text.clear();
      values::value v;
      v.type = values::value_type::real;
      v.real = REAL(number)[at];
      values::append_pair_text(text, v);
    }
    s.context.push_back({std::string(p.key), std::move(text), p.kind});
  }
  for (const owned_pair& p : s.context)
    s.context_pairs.push_back({p.key, p.text, p.kind});
}

package_logger* find_locked(settings& s, std::string_view package) {
  const auto found = s.package_index.find(std::string(package));
  if (found != s.package_index.end()) return found->second;
  package_logger& p = s.packages.emplace_back(std::string(package));
  record_filter.set(p.threshold, false, logger.log_level);
  s.package_index.emplace(p.package, &p);
  return &p;
}

// Each name bound in environment `env` with its value, for `use`.
template <typename Use>
void for_each_binding(SEXP env, Use&& use) {
  if (TYPEOF(env) != ENVSXP) return;
  const SEXP names = PROTECT(R_lsInternal3(env, TRUE, FALSE));
  for (R_xlen_t i = 0; i < XLENGTH(names); ++i)
    use(string_at(names, i), get(env, Rf_installChar(STRING_ELT(names, i))));
  UNPROTECT(1);
}

// Packages without a threshold of their own follow the session's, and the
// lowest threshold is recomputed. The caller holds the packages' lock.
void update_thresholds(settings& s) noexcept {
  record_filter.update(s.packages,
                       [](package_logger& p) -> brisklog::package_threshold& {
                         return p.threshold;
                       });
}

struct package_setting {
  std::string package;
  level threshold;
};

struct package_name {
  std::string package;
  std::string name;
};

// Reads the packages' own settings first and applies them under the lock
// afterwards: R may jump out of the reading (memory running out), which
// must not leave the lock held.
void read_packages(settings& s, SEXP the) {
  std::vector<package_setting> levels;
  std::vector<package_name> names;
  for_each_binding(
      get(the, symbol("package_levels")),
      [&](std::string_view package, SEXP value) {
        levels.push_back({std::string(package), level_at(value, 0)});
      });
  for_each_binding(get(the, symbol("package_names")), [&](std::string_view
                                                              package,
                                                          SEXP value) {
    if (TYPEOF(value) == STRSXP && XLENGTH(value) == 1)
      names.push_back({std::string(package), std::string(string_at(value, 0))});
  });
  std::lock_guard<std::mutex> lock(s.packages_mutex);
  for (package_logger& p : s.packages) {
    p.threshold.own = false;
    p.own_name = false;
  }
  for (const package_setting& x : levels) {
    package_logger* p = find_locked(s, x.package);
    record_filter.set(p->threshold, true, x.threshold);
  }
  for (package_name& x : names) {
    package_logger* p = find_locked(s, x.package);
    p->own_name = true;
    if (p->name != x.name || !p->header) {
      p->name = std::move(x.name);
      p->header.reset();
    }
  }
  update_thresholds(s);
}

// The header option `show_pid` of `the$format`, which the routine that
// sets the other options does not take: the logger's header is rebuilt
// when it changed.
void read_show_pid(settings& s, SEXP the) {
  const SEXP show = element(get(the, symbol("format")), "show_pid");
  s.show_pid =
      TYPEOF(show) == LGLSXP && XLENGTH(show) == 1 && LOGICAL(show)[0] == TRUE;
  const brisklog::formatter& f = logger.header_formatter();
  if (f.show_pid != s.show_pid)
    logger.set_formatter(brisklog::formatter(f.utc, f.show_date,
                                             f.show_thread_id, f.precision,
                                             logger.name(), s.show_pid));
}

}  // namespace

bool stale() noexcept {
  const SEXP the = find_env();
  if (the == R_NilValue) return false;
  static const SEXP version = symbol("version");
  return int_at(get(the, version), 0, 0) != current().version;
}

void refresh() {
  const SEXP the = find_env();
  if (the == R_NilValue) return;
  settings& s = current();
  const int version = int_at(get(the, symbol("version")), 0, 0);
  const SEXP out = get(the, symbol("output"));
  brisklog::output_report report;
  s.outputs.assign(read_outputs(out), report);
  outputs_changed();
  read_context(s, get(the, symbol("context")));
  const SEXP colours = get(the, symbol("colour"));
  for (int i = 0; i < 2; ++i) {
    const int mode = int_at(colours, i, 0);
    s.colours[i] = mode == 1   ? colour_mode::on
                   : mode == 2 ? colour_mode::unless_sunk
                               : colour_mode::off;
  }
  read_packages(s, the);
  read_show_pid(s, the);
  s.version = version;
  if (!report.empty()) publish(report);
}

void session_level_changed() noexcept {
  settings& s = current();
  std::lock_guard<std::mutex> lock(s.packages_mutex);
  update_thresholds(s);
}

bool show_pid() noexcept { return current().show_pid; }

brisklog::output_set& the_outputs() noexcept { return current().outputs; }

void use_package_name(brisklog::record& r, package_logger& package) {
  // The package's header follows the session's options.
  const brisklog::formatter& session = *r.header;
  auto& h = package.header;
  if (!h || h->utc != session.utc || h->show_date != session.show_date ||
      h->show_thread_id != session.show_thread_id ||
      h->precision != session.precision || h->show_pid != session.show_pid) {
    h.emplace(session.utc, session.show_date, session.show_thread_id,
              session.precision, package.name, session.show_pid);
  }
  r.logger = package.name;
  r.header = &*h;
}

std::span<const field_pair> context() noexcept {
  return current().context_pairs;
}

const colour_mode* the_colours() noexcept { return current().colours; }

package_logger* find_package(std::string_view package) noexcept {
  settings& s = current();
  try {
    std::lock_guard<std::mutex> lock(s.packages_mutex);
    return find_locked(s, package);
  } catch (...) {
    return nullptr;
  }
}

// ---- A record's own data
// -----------------------------------------------------

record_data::~record_data() {
  if (object_ != nullptr) R_ReleaseObject(object_);
}

namespace {

// The single value `v`, or false when it is not a single integer, double,
// logical or string without attributes, or is a string marked as latin1
// (which the R side converts).
bool read_value(SEXP v, values::value& out) {
  const int type = TYPEOF(v);
  if ((type != INTSXP && type != LGLSXP && type != REALSXP && type != STRSXP) ||
      ATTRIB(v) != R_NilValue || XLENGTH(v) != 1)
    return false;
  switch (type) {
    case INTSXP:
      out.type = values::value_type::integer;
      out.integer = INTEGER(v)[0];
      out.na = out.integer == NA_INTEGER;
      return true;
    case LGLSXP:
      out.type = values::value_type::logical;
      out.integer = LOGICAL(v)[0];
      out.na = out.integer == NA_LOGICAL;
      return true;
    case REALSXP:
      out.type = values::value_type::real;
      out.real = REAL(v)[0];
      out.na = ISNA(out.real);
      return true;
    case STRSXP: {
      const SEXP s = STRING_ELT(v, 0);
      out.type = values::value_type::string;
      out.na = s == NA_STRING;
      if (!out.na) {
        if (Rf_getCharCE(s) == CE_LATIN1) return false;
        out.text = string_at(v, 0);
      }
      return true;
    }
    default:
      return false;
  }
}

// getOption("digits") (at most 15: the filler leaves doubles at 15 digits
// or more to the R side) and getOption("scipen").
values::print_options print_options() {
  values::print_options o;
  static const SEXP digits = symbol("digits");
  static const SEXP scipen = symbol("scipen");
  const int d = int_at(Rf_GetOption1(digits), 0, 7);
  o.digits = d < 1 ? 1 : d > 15 ? 15 : d;
  o.scipen = int_at(Rf_GetOption1(scipen), 0, 0);
  return o;
}

}  // namespace

bool record_data::read_values(SEXP record, SEXP list,
                              std::string_view message) {
  const auto n = static_cast<std::size_t>(XLENGTH(list));
  const SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  // Values on the stack, unless there are more than a pattern takes.
  std::array<values::value, values::max_values> few;
  std::vector<values::value> many;
  if (n > few.size()) many.resize(n);
  const std::span<values::value> vals =
      n > few.size() ? std::span<values::value>(many)
                     : std::span<values::value>(few.data(), n);
  for (std::size_t i = 0; i < n; ++i) {
    values::value& v = vals[i];
    const auto at = static_cast<R_xlen_t>(i);
    if (!read_value(VECTOR_ELT(list, at), v)) return false;
    if (TYPEOF(names) == STRSXP && at < XLENGTH(names)) {
      const SEXP name = STRING_ELT(names, at);
      if (name != NA_STRING) {
        if (Rf_getCharCE(name) == CE_LATIN1) return false;
        v.name = string_at(names, at);
      }
    }
  }
  // The values that are pairs: all of them, or those no field uses.
  std::uint64_t unused = 0;
  const SEXP literal = element(record, "literal");
  const bool all = TYPEOF(literal) == LGLSXP && XLENGTH(literal) == 1 &&
                   LOGICAL(literal)[0] == TRUE;
  if (!all) {
    const SEXP pattern = element(record, "message");
    if (Rf_getCharCE(STRING_ELT(pattern, 0)) == CE_LATIN1) return false;
    const std::optional<std::uint64_t> pairs =
        values::fill_pattern(message, vals, print_options, message_);
    if (!pairs) return false;
    unused = *pairs;
    filled_ = true;
  }
  // The pairs' text first, then views of it: the text may move while it
  // grows.
  const std::size_t first = pairs_.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (!all && (unused >> k & 1) == 0) continue;
    const std::size_t begin = pair_text_.size();
    const brisklog::value_kind kind =
        values::append_pair_text(pair_text_, vals[k]);
    // Offsets for now, made views below.
    pairs_.push_back({vals[k].name,
                      std::string_view(nullptr, pair_text_.size() - begin),
                      kind});
    pair_offsets_.push_back(begin);
  }
  for (std::size_t p = first; p < pairs_.size(); ++p)
    pairs_[p].text = std::string_view(
        pair_text_.data() + pair_offsets_[p - first], pairs_[p].text.size());
  return true;
}

namespace {

// Whether a record of `message` without values is left to the R side to
// fill from the caller's variables: with `options(brisklogr.interpolate =
// TRUE)`, when it may hold a field. The option is read only then.
bool interpolated(std::string_view message) {
  if (message.find('{') == std::string_view::npos) return false;
  static const SEXP option = symbol("brisklogr.interpolate");
  const SEXP on = Rf_GetOption1(option);
  return TYPEOF(on) == LGLSXP && XLENGTH(on) == 1 && LOGICAL(on)[0] == TRUE;
}

// Element `name` (symbol `sym`) of a record in `the$record`: a list, or the
// state of a package logger, an environment that holds a record without
// values (`message` and `package`); R_NilValue when it has none.
SEXP record_field(SEXP x, SEXP sym, const char* name) {
  return TYPEOF(x) == ENVSXP ? get(x, sym) : element(x, name);
}

// The package logger named by `package`, a string: the last one found is
// kept by its CHARSXP, which R shares among equal strings and which is kept
// from the collector meanwhile, so that a logger's records find theirs
// without a lookup.
package_logger* package_named(SEXP package) {
  static SEXP cached = nullptr;
  static package_logger* found = nullptr;
  const SEXP name = STRING_ELT(package, 0);
  if (name == cached) return found;
  package_logger* p = find_package(string_at(package, 0));
  if (p == nullptr) return nullptr;
  R_PreserveObject(name);
  if (cached != nullptr) R_ReleaseObject(cached);
  cached = name;
  found = p;
  return p;
}

}  // namespace

void record_data::take(std::string_view message) {
  const SEXP the = find_env();
  static const SEXP record = symbol("record");
  static const SEXP message_sym = symbol("message");
  static const SEXP values_sym = symbol("values");
  static const SEXP pairs_sym = symbol("pairs");
  static const SEXP package_sym = symbol("package");
  const SEXP x = the == R_NilValue ? R_NilValue : get(the, record);
  const auto field = [x](SEXP sym, const char* name) {
    return record_field(x, sym, name);
  };
  const auto own = [&] {
    const SEXP msg = field(message_sym, "message");
    return TYPEOF(msg) == STRSXP && XLENGTH(msg) == 1 &&
           string_at(msg, 0) == message;
  };
  // A log function's record without values (none set, or its package
  // alone) is refused when it is to be interpolated: `the$record` is left
  // set (to "" when it holds none of this message's) for the log function
  // to fill and write, and `the$pending`, which it tests after every
  // record, set when empty (to the empty environment, which holds nothing
  // to finish). Neither allocates: the bindings exist.
  if (the != R_NilValue && interpolated(message)) {
    const bool mine = own();
    if (!mine || (field(values_sym, "values") == R_NilValue &&
                  field(pairs_sym, "pairs") == R_NilValue &&
                  field(package_sym, "package") != R_NilValue)) {
      static const SEXP pending = symbol("pending");
      Rf_defineVar(record, mine ? x : R_BlankScalarString, the);
      if (get(the, pending) == R_NilValue)
        Rf_defineVar(pending, R_EmptyEnv, the);
      refused_ = true;
      return;
    }
  }
  if (x != R_NilValue) {
    // The binding exists, so clearing it allocates nothing.
    Rf_defineVar(record, R_NilValue, the);
    if (own()) {
      // A list's strings are viewed while the record lives; a logger's
      // state holds none that is.
      if (TYPEOF(x) != ENVSXP) {
        object_ = x;
        R_PreserveObject(x);
      }
      const SEXP vals = field(values_sym, "values");
      if (TYPEOF(vals) == VECSXP) {
        if (!read_values(x, vals, message)) {
          pairs_.clear();
          refused_ = true;
          Rf_defineVar(record, x, the);
          return;
        }
      } else if (TYPEOF(x) != ENVSXP) {
        read_pairs(element(x, "pairs"), pairs_);
      }
      const SEXP package = field(package_sym, "package");
      if (TYPEOF(package) == STRSXP && XLENGTH(package) == 1)
        package_ = package_named(package);
    }
  }
  const std::span<const field_pair> context = state::context();
  pairs_.insert(pairs_.end(), context.begin(), context.end());
}

void drop_record() noexcept {
  const SEXP the = find_env();
  static const SEXP record = symbol("record");
  if (the != R_NilValue && get(the, record) != R_NilValue)
    Rf_defineVar(record, R_NilValue, the);
}

bool append_record_pairs(std::string& message) {
  const SEXP the = find_env();
  static const SEXP record = symbol("record");
  if (the == R_NilValue) return false;
  const SEXP x = get(the, record);
  if (TYPEOF(x) != VECSXP) return false;
  const SEXP msg = element(x, "message");
  const SEXP pairs = element(x, "pairs");
  if (TYPEOF(msg) != STRSXP || XLENGTH(msg) != 1 ||
      string_at(msg, 0) != message || pairs == R_NilValue ||
      element(x, "values") != R_NilValue || element(x, "package") != R_NilValue)
    return false;
  std::vector<field_pair> views;
  read_pairs(pairs, views);
  // Written before the binding is cleared: the views are of its strings.
  brisklog::append_logfmt_pairs(message, views);
  Rf_defineVar(record, R_NilValue, the);
  return true;
}

// ---- Handing back to R ------------------------------------------------------

namespace {

// Marks text as UTF-8 when it is, else as bytes (R then writes it as it is).
SEXP make_text(const std::string& text) {
  const cetype_t enc = brisklog::detail::valid_utf8(text) ? CE_UTF8 : CE_BYTES;
  return Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), enc);
}

SEXP positions(const std::vector<brisklog::output_report::failure>& failures,
               SEXP old) {
  const R_xlen_t n_old = TYPEOF(old) == INTSXP ? XLENGTH(old) : 0;
  const SEXP x = PROTECT(
      Rf_allocVector(INTSXP, n_old + static_cast<R_xlen_t>(failures.size())));
  for (R_xlen_t i = 0; i < n_old; ++i) INTEGER(x)[i] = INTEGER(old)[i];
  for (std::size_t i = 0; i < failures.size(); ++i)
    INTEGER(x)[n_old + static_cast<R_xlen_t>(i)] = failures[i].position + 1;
  UNPROTECT(1);
  return x;
}

SEXP reasons(const std::vector<brisklog::output_report::failure>& failures,
             SEXP old) {
  const R_xlen_t n_old = TYPEOF(old) == STRSXP ? XLENGTH(old) : 0;
  const SEXP x = PROTECT(
      Rf_allocVector(STRSXP, n_old + static_cast<R_xlen_t>(failures.size())));
  for (R_xlen_t i = 0; i < n_old; ++i) SET_STRING_ELT(x, i, STRING_ELT(old, i));
  for (std::size_t i = 0; i < failures.size(); ++i) {
    const std::string why = brisklog::detail::error_text(failures[i].error);
    SET_STRING_ELT(
        x, n_old + static_cast<R_xlen_t>(i),
        Rf_mkCharLenCE(why.data(), static_cast<int>(why.size()), CE_NATIVE));
  }
  UNPROTECT(1);
  return x;
}

// Whether each failure is of the path given rather than of the system: a
// FIFO that no process reads (ENXIO as it is opened).
SEXP input_faults(const std::vector<brisklog::output_report::failure>& failures,
                  SEXP old) {
  const R_xlen_t n_old = TYPEOF(old) == LGLSXP ? XLENGTH(old) : 0;
  const SEXP x = PROTECT(
      Rf_allocVector(LGLSXP, n_old + static_cast<R_xlen_t>(failures.size())));
  for (R_xlen_t i = 0; i < n_old; ++i) LOGICAL(x)[i] = LOGICAL(old)[i];
  for (std::size_t i = 0; i < failures.size(); ++i)
    LOGICAL(x)[n_old + static_cast<R_xlen_t>(i)] = failures[i].error == ENXIO;
  UNPROTECT(1);
  return x;
}

}  // namespace

void publish(brisklog::output_report& report) {
  const SEXP the = find_env();
  if (the == R_NilValue || report.empty()) {
    report.clear();
    return;
  }
  static const SEXP pending = symbol("pending");
  const SEXP old = get(the, pending);
  const char* names[] = {"version",       "text",    "failed",
                         "failed_reason", "rotated", "rotated_reason",
                         "failed_input",  ""};
  const SEXP x = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(x, 0, Rf_ScalarInteger(current().version));
  // Text for connections, by position: what an earlier record left (when R
  // has not taken it yet), then this one's.
  const SEXP old_text = element(old, "text");
  const R_xlen_t n_old = TYPEOF(old_text) == STRSXP ? XLENGTH(old_text) : 0;
  const R_xlen_t n = std::max(static_cast<R_xlen_t>(report.text.size()), n_old);
  const SEXP text = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    std::string t;
    if (i < n_old && STRING_ELT(old_text, i) != NA_STRING)
      t = std::string(string_at(old_text, i));
    const bool has = static_cast<std::size_t>(i) < report.has_text.size() &&
                     report.has_text[i];
    if (has) t += report.text[i];
    SET_STRING_ELT(text, i, t.empty() && !has ? NA_STRING : make_text(t));
  }
  SET_VECTOR_ELT(x, 1, text);
  SET_VECTOR_ELT(x, 2, positions(report.failed, element(old, "failed")));
  SET_VECTOR_ELT(x, 3, reasons(report.failed, element(old, "failed_reason")));
  SET_VECTOR_ELT(x, 4, positions(report.rotations, element(old, "rotated")));
  SET_VECTOR_ELT(x, 5,
                 reasons(report.rotations, element(old, "rotated_reason")));
  SET_VECTOR_ELT(x, 6,
                 input_faults(report.failed, element(old, "failed_input")));
  Rf_defineVar(pending, x, the);
  UNPROTECT(2);
  report.clear();
}

void shut_down() noexcept {
  current().outputs.clear();
  outputs_changed();
  // The queues' slots and the writer's batch, large, go with the library.
  thread_records& t = threads();
  t.queue.free_slots();
  t.main_thread.free_slots();
  std::vector<brisklog::record>().swap(t.outputs.batch);
}

// ---- Records of other threads -----------------------------------------------

thread_records& the_threads() noexcept { return current().threads; }

bool writer_outputs::takes_records() noexcept {
  return outputs().has_any_thread();
}

void writer_outputs::write_batch(std::span<queued_record> records,
                                 std::size_t dropped) {
  brisklog::output_set& d = outputs();
  if (dropped > 0) {
    // After the records taken with the count: those queued before the
    // drops.
    queued_record note;
    note.lvl = level::warn;
    note.time = brisklog::now();
    note.thread_id = brisklog::detail::this_thread_id_log();
    note.message = fmt::format(
        "brisklogr: {} record{} from other threads dropped: the queue of {} "
        "was full",
        dropped, dropped == 1 ? "" : "s", threads().queue.capacity());
    write(d, records);
    write(d, std::span<queued_record>(&note, 1));
  } else {
    write(d, records);
  }
  if (!report.empty()) failed.store(true, std::memory_order_relaxed);
}

void writer_outputs::write(brisklog::output_set& d,
                           std::span<queued_record> records) {
  batch.clear();
  for (const auto& q : records)
    batch.push_back(
        record_of(q.lvl, q.time, q.thread_id, q.message, {}, q.package));
  d.write_batch(batch, report);
  if (d.has_main_thread())
    for (const auto& r : records)
      threads().main_thread.push(r.lvl, r.time, r.thread_id, r.message,
                                 r.package);
}

void before_fork() {
  thread_records& t = threads();
  t.writer.before_fork();
  t.main_thread.lock();
}

void after_fork_in_parent() {
  thread_records& t = threads();
  t.main_thread.unlock();
  t.writer.after_fork_in_parent();
}

void after_fork_in_child() {
  thread_records& t = threads();
  t.main_thread.reset_in_child();
  t.writer.after_fork_in_child();
}

}  // namespace brisklogr::state
