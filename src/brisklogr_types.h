// Argument conversion of the registered routines; RcppExports.cpp includes
// this file ahead of the wrappers.
//
// Rcpp converts an argument taken by value only when the call expression
// reads it, and C++ leaves open the order in which the arguments of a call
// are evaluated (g++ goes from last to first), while an argument taken by
// const reference is converted as soon as its holder is built. With both
// kinds in one routine, a bad later argument could be reported instead of a
// bad earlier one. The holders below convert in their constructors, which the
// wrappers run in argument order, and hand the value over by move, so every
// routine converts its arguments first to last at no extra copy.

#ifndef BRISKLOGR_TYPES_H_
#define BRISKLOGR_TYPES_H_

#include <RcppCommon.h>

#include <string>
#include <utility>
#include <vector>

namespace brisklogr {

template <typename T>
class eager_input {
 public:
  explicit eager_input(SEXP x) : value_(Rcpp::as<T>(x)) {}
  operator T() { return std::move(value_); }

 private:
  T value_;
};

}  // namespace brisklogr

namespace Rcpp {
namespace traits {

template <>
struct input_parameter<std::string> {
  typedef brisklogr::eager_input<std::string> type;
};

template <>
struct input_parameter<bool> {
  typedef brisklogr::eager_input<bool> type;
};

template <>
struct input_parameter<std::vector<std::string>> {
  typedef brisklogr::eager_input<std::vector<std::string>> type;
};

}  // namespace traits
}  // namespace Rcpp

#endif  // BRISKLOGR_TYPES_H_
