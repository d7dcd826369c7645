// Which records are written: the session's threshold, the thresholds of
// packages (their own, or the session's they follow), and the lowest of
// them, below which no record is written whatever its package. Outputs
// keep their own thresholds (output.h), tested when a record is written.

#ifndef BRISKLOG_FILTER_H_
#define BRISKLOG_FILTER_H_

#include <atomic>

#include "level.h"

namespace brisklog {

// A package's threshold byte, which its C++ code reads from any thread (it
// keeps the address), and whether it is the package's own.
struct package_threshold {
  unsigned char value = static_cast<unsigned char>(level::info);
  bool own = false;
};

class filter {
 public:
  // `session`: the session's threshold, kept where it is read.
  constexpr explicit filter(level& session) noexcept : session_(session) {}
  filter(const filter&) = delete;
  filter& operator=(const filter&) = delete;

  level session() const noexcept { return session_; }

  // The lowest threshold of the session's and packages' own: a record
  // below it is dropped with one comparison.
  level lowest() const noexcept { return lowest_; }

  // Whether a record at `severity` of `package` (nullptr: the session's)
  // passes its threshold.
  bool enabled(level severity,
               const package_threshold* package) const noexcept {
    return severity >=
           (package != nullptr ? static_cast<level>(package->value) : session_);
  }

  // A package's threshold: its own, or (`own` false) the session's.
  void set(package_threshold& p, bool own, level threshold) noexcept {
    p.own = own;
    store(p, own ? threshold : session_);
  }

  // After the session's threshold or packages' own changed: the packages
  // without their own follow the session, and the lowest is recomputed.
  // `packages`: a range of package_threshold, or of objects with one
  // named `threshold`.
  template <typename Packages, typename Get>
  void update(Packages& packages, Get&& threshold_of) noexcept {
    level low = session_;
    for (auto& entry : packages) {
      package_threshold& p = threshold_of(entry);
      if (!p.own) {
        store(p, session_);
      } else if (static_cast<level>(p.value) < low) {
        low = static_cast<level>(p.value);
      }
    }
    lowest_ = low;
  }

 private:
  static void store(package_threshold& p, level threshold) noexcept {
    std::atomic_ref<unsigned char>(p.value).store(
        static_cast<unsigned char>(threshold), std::memory_order_relaxed);
  }

  level& session_;
  level lowest_ = level::info;
};

}  // namespace brisklog

#endif  // BRISKLOG_FILTER_H_
