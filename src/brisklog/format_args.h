// Runtime formatting with string arguments: one fmt call with a pattern known
// only at run time and a dynamic list of string arguments.

#ifndef BRISKLOG_FORMAT_ARGS_H_
#define BRISKLOG_FORMAT_ARGS_H_

#include <string>
#include <string_view>

#include <fmt/args.h>
#include <fmt/format.h>

namespace brisklog {

// Formats `pattern` (fmt's format-string syntax, checked at run time) with
// `strings` as arguments 0, 1, ... Every argument is a string argument. Fails
// with fmt::format_error when the pattern breaks fmt's rules.
template <typename... Strings>
std::string format_strings(std::string_view pattern, const Strings&... strings) {
  fmt::dynamic_format_arg_store<fmt::format_context> store;
  store.reserve(sizeof...(Strings), 0);
  (store.push_back(fmt::string_view(strings)), ...);
  return fmt::vformat(fmt::string_view(pattern), store);
}

}  // namespace brisklog

#endif  // BRISKLOG_FORMAT_ARGS_H_
