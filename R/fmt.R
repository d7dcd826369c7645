#' Format a pattern
#'
#' Fills an fmt-style pattern with values, the way the logging functions do
#' when they are given further arguments: fields take the values by
#' position or by name, numbers can be formatted by type, and named values
#' that no field uses follow the text as `key=value` pairs.
#'
#' @section Pattern:
#' The pattern follows the format-string syntax of the C++ library fmt:
#' `{}` takes the next value, `{0}`, `{1}`... take a value by position
#' (one pattern uses either style, not both), `{name}` takes the value passed
#' as `name = value`, and `{{` and `}}` stand for literal braces. A field
#' name is written as an R name: letters, digits, `.` and `_`, as in
#' `{n.rows}`. Positions count the unnamed values in order, so
#' `fmt("{} {n} {}", 1, n = 2, 3)` gives `"1 2 3"`. Any name can be a field
#' name, `pattern`, `msg` or `p` included: the pattern itself is the argument
#' `.pattern` (`.msg` in the logging functions).
#'
#' Options after a colon align, pad or cut the text of any value:
#' `{:>8}`, `{n:^8}`, `{:*<8}`, `{:.3}` (at most 3 characters).
#'
#' @section Numbers:
#' A field with a presentation type formats a number (an integer or double
#' vector) as fmt does, element by element:
#'
#' | Field | Value | Text |
#' | --- | --- | --- |
#' | `{:.2f}`, `{:8.3f}` | `pi` | `3.14`, `   3.142` |
#' | `{:.3e}`, `{:g}` | `123456` | `1.235e+05`, `123456` |
#' | `{:d}`, `{:05d}`, `{:+d}` | `42L` | `42`, `00042`, `+42` |
#' | `{:x}`, `{:#x}`, `{:o}`, `{:b}` | `255` | `ff`, `0xff`, `377`, `11111111` |
#' | `{:.1f}` | `c(1.26, 2, NA)` | `1.3, 2.0, NA` |
#'
#' The types are `d` (whole numbers, also as doubles), `x`, `X`, `o`, `b`
#' and `B` (whole numbers in base 16, 8 or 2), and `f`, `F`, `e`, `E`, `g`
#' and `G` (doubles in fixed, scientific or general notation; 6 decimals
#' unless a precision is given). A sign (`+` or a space), `#` (prefixes
#' such as `0x`) and `0` (zeros up to the width) also make a field format a
#' number, as R shows it when there is no type. Fill, alignment and width
#' then apply to the whole text, as for any value, but numbers are aligned
#' right unless the field says otherwise (`0` pads only without an
#' alignment). `NA` stays `NA`. A number
#' field whose value is not a number, or a whole-number type given a
#' fraction, an infinite value or `NaN`, is a pattern error. A precision
#' without a type cuts the text, as for any value.
#'
#' @section Values:
#' In other fields each value becomes one short string:
#'
#' | Value | Text |
#' | --- | --- |
#' | `"text"`, `NA_character_` | `text`, `NA` |
#' | `3L`, `2.5`, `1/3`, `1e6` | `3`, `2.5`, `0.3333333`, `1e+06` |
#' | `TRUE`, `NA` | `TRUE`, `NA` |
#' | `c(1.5, 2, NA)` | `1.5, 2, NA` |
#' | `c(a = 1, b = 2)`, `list(n = 1, ok = TRUE)` | `a=1, b=2`, `n=1, ok=TRUE` |
#' | `table(c("x", "y", "x"))` | `x=2, y=1` |
#' | `1:100` | `1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ... (90 more)` |
#' | `factor(c("b", "a"))` | `b, a` |
#' | `as.Date("2024-05-01")` | `2024-05-01` |
#' | `as.difftime(90, units = "secs")` | `90 secs` |
#' | `mtcars` | `<data.frame: 32 x 11>` |
#' | `matrix(1:6, 2)` | `<matrix: 2 x 3>` |
#' | `simpleError("disk full")` | `disk full` |
#' | `mean`, `globalenv()`, `NULL` | `<function>`, `<environment>`, `NULL` |
#' | `quote(x + y)` | `x + y` |
#' | a fitted model (a classed list) | `<lm>` |
#'
#' In words: doubles show `getOption("digits")` significant digits, each
#' element as [print()] shows one number; other single values give their
#' text as [as.character()] does; factors give their labels; dates, times,
#' differences of times and other classed vectors give [format()] of the
#' value, units included; a condition gives its message; a data frame,
#' matrix or array gives its class and dimensions; a list gives its
#' elements, each by these rules; a call or formula gives its code. Elements
#' with names show `name=value`. Several elements are joined with `", "`.
#' Only the first `getOption("brisklogr.max_elements", 10)` elements are
#' shown, followed by `... (N more)`.
#'
#' Strings marked as latin1 are converted to UTF-8 first, and the string
#' `fmt()` returns is marked as UTF-8 when it is valid UTF-8. Other strings
#' are passed on byte for byte.
#'
#' @section Pairs:
#' Named values that no field uses follow the text as ` key=value` pairs
#' (the logfmt style), in the order given:
#' `fmt("request done", status = 200L, ms = 3.25)` gives
#' `"request done status=200 ms=3.25"`. Values become text as in fields. A
#' value is quoted with `"` when it is empty or holds a space, `=`, `"` or a
#' control character; inside the quotes `"` and `\` are escaped with `\`,
#' and a line feed, carriage return and tab are written `\n`, `\r` and
#' `\t`. [with_log_context()] adds pairs to every record in its scope.
#'
#' @section Errors:
#' Mistakes in the pattern or its values are R errors of class
#' `"brisklogr_pattern_error"` (then `"brisklogr_error"`), with the call of
#' the user's function: a field without a value (the message names the field
#' and says how many values were given), unnamed values that no field uses,
#' a number field given something else than a number, and a pattern that
#' breaks fmt's rules. In the last case the message is fmt's (such as
#' `"invalid format string"`) and the class vector goes on with fmt's
#' exception type (for example `"fmt::v9::format_error"`, which changes with
#' fmt's version), `"C++Error"`, `"error"` and `"condition"`: catch the first
#' class. Wrong input to the R functions themselves (a pattern that is not a
#' single string, more than 15 values for the fields) is an error of class
#' `"brisklogr_input_error"`, raised before any formatting. The log
#' functions write a record with a warning for such faults instead, unless
#' `options(brisklogr.strict = TRUE)`: see the section "Faults in a
#' message" of [log_info()].
#'
#' @param .pattern A single string.
#' @param ... Values for the fields of `.pattern`, named or not (at most 15
#'   for the fields), and named values to add as pairs.
#' @return A single string.
#' @examples
#' fmt("{} + {} = {}", 1, 2, 3)
#' fmt("{1} before {0}", "a", "b")
#' fmt("{n.rows} rows from {tbl}", n.rows = 32L, tbl = "mtcars")
#' fmt("mean mpg {:.2f}, [{:>8.3f}], {:05d}", mean(mtcars$mpg), pi, 42L)
#' fmt("{:.1f}", c(1.26, 2))
#' fmt("mean mpg {}", mean(mtcars$mpg))
#' fmt("cylinders: {}", table(mtcars$cyl))
#' fmt("request done", status = 200L, ms = 3.25, user = "Ann Lee")
#' fmt("{} took {}", mtcars, as.difftime(90, units = "secs"))
#'
#' # A pattern error is an R error with a stable class:
#' tryCatch(
#'   fmt("{} and {}", "only one"),
#'   brisklogr_pattern_error = function(e) conditionMessage(e)
#' )
#' @export
fmt <- function(.pattern, ...) {
  if (!is.character(.pattern) || length(.pattern) != 1L) {
    check_string(.pattern, ".pattern", call = sys.call())
  }
  text <- format_message(.pattern, list(...), sys.call())
  if (!is.null(the$pairs)) {
    # The library writes the pairs' logfmt text after the message.
    set_record(list(message = text, pairs = the$pairs, package = NULL))
    text <- formatter_("{}", text)
  }
  if (validUTF8(text)) Encoding(text) <- "UTF-8"
  text
}
