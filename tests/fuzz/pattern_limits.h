// What the pattern fuzz targets leave out of their inputs.

#ifndef BRISKLOGR_FUZZ_PATTERN_LIMITS_H_
#define BRISKLOGR_FUZZ_PATTERN_LIMITS_H_

#include <string>

// Widths are taken literally, as fmt takes them: "{:999999999}" asks for a
// gigabyte of padding. Patterns with more than five digits in a row are
// left out.
inline bool long_digit_run(const std::string& s) {
  int run = 0;
  for (char c : s) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run > 5) return true;
  }
  return false;
}

#endif  // BRISKLOGR_FUZZ_PATTERN_LIMITS_H_
