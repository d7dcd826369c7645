// Runtime-pattern formatting of the binding: a pattern known only at run time
// filled with a vector of string arguments. Free of R, so that the C++ tests
// and the pattern fuzzer run this very code; formatter_() adds the argument
// limit's R error.

#ifndef BRISKLOGR_FORMAT_H_
#define BRISKLOGR_FORMAT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/args.h>
#include <fmt/format.h>

namespace brisklogr {

// Most arguments formatter_() accepts.
inline constexpr std::size_t max_format_args = 15;

// One fmt call: `pattern` (fmt's format-string syntax, checked at run time)
// with `strings` as arguments 0, 1, ..., every one a string argument. Fails
// with fmt::format_error when the pattern breaks fmt's rules.
template <typename... Strings>
std::string format_strings(std::string_view pattern,
                           const Strings&... strings) {
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  store.reserve(sizeof...(Strings), 0);
  (store.push_back(fmt::string_view(strings)), ...);
  return fmt::vformat(fmt::string_view(pattern), store);
}

// Collects the elements of `args` one at a time, in order, then formats
// `pattern` with all of them. Entered with two collected; gives the empty
// string for a vector longer than max_format_args.
template <typename... Collected>
std::string forward_to_format(std::string pattern,
                              const std::vector<std::string>& args,
                              const Collected... collected) {
  constexpr std::size_t k = sizeof...(Collected);
  if (args.size() == k) return format_strings(pattern, collected...);
  if constexpr (k < max_format_args) {
    if (args.size() > k)
      return forward_to_format(std::move(pattern), args, collected..., args[k]);
  }
  return std::string();
}

// Formats `pattern` with every element of `args`, which holds at most
// max_format_args elements (the caller checks).
inline std::string format_vector(std::string pattern,
                                 const std::vector<std::string>& args) {
  if (args.empty()) return format_strings(pattern);
  if (args.size() == 1) return format_strings(pattern, args[0]);
  return forward_to_format(std::move(pattern), args, args[0], args[1]);
}

}  // namespace brisklogr

#endif  // BRISKLOGR_FORMAT_H_
