#' @description
#' Writes log records to the R console, standard error, a file or a
#' connection, or to several of these at once, through a small, fast logger
#' written in C++ on top of the 'fmt' library. Messages are built from
#' fmt-style patterns such as `"{}"`, `"{n}"` or `"{:>8}"` filled with R
#' values by position or by name. Each record has a severity level from trace
#' to critical, and records below the current threshold are dropped before
#' their message is even evaluated. Every record starts with a header that
#' shows the time and the level tag, and optionally the date, the thread id
#' and the logger name; local or UTC time and the sub-second precision can be
#' chosen. R's warnings, errors and messages can be logged as they are
#' signalled.
#'
#' @section Configuration at load:
#' When the package is loaded, the threshold is `"info"` and records go to
#' standard output, unless configured otherwise:
#'
#' * The thresholds come from the option `brisklogr.level`, or when that is
#'   not set, from the environment variable `BRISKLOGR_LEVEL`: a string of
#'   parts separated by commas, at most one level for the session, any name
#'   that [set_log_level()] accepts such as `"debug"` or `"WARNING"`, and
#'   `package=level` for a package's own threshold. For example
#'   `BRISKLOGR_LEVEL=warn,mypkg=debug,otherpkg=off` sets the session's
#'   threshold to `"warn"`, lets mypkg's debug records through and silences
#'   otherpkg. Blanks around parts and around `=` are ignored.
#' * The outputs come from the option `brisklogr.output`, or else
#'   from the environment variable `BRISKLOGR_OUTPUT`. The option takes what
#'   [set_log_output()] takes (connections and [output_file()]'s values
#'   included), or one string as the variable does. The string lists
#'   outputs separated by `;`, each a name, `stdout`, `stderr` or `syslog`,
#'   or a file path, followed by options `key=value` named as the arguments
#'   of the function that makes such an output: [output_console()],
#'   `output_syslog()` or [output_file()], as in
#'   `BRISKLOGR_OUTPUT="stderr; app.json layout=json level=warn
#'   max_size=10MB max_files=3"`. A number may end in `KB`, `MB` or `GB`
#'   (any case; `KiB`, `MiB`, `GiB` too), all multiples of 1024 as for
#'   logrotate: `10MB` is 10,485,760 bytes. `true`, `false` and `NA` (any
#'   case) are logical values. Double quotes hold a path or a value with
#'   blanks, `;`, `=` or `,` (`"C:/My Logs/app.log" level=warn`); inside
#'   them `\"` is a quote and `\\` a backslash, and any other backslash
#'   stays as it is. A string with no `;`, `=` or `"` lists names and paths
#'   separated by commas, as in `BRISKLOGR_OUTPUT=stdout,etl.log`.
#'
#' An empty environment variable counts as not set. A value that cannot be
#' used gives a warning that names it, and the default stays in effect. In
#' the thresholds, a part that cannot be used (an unknown level, an empty
#' package name, a second level for the session or for a package, or a part
#' with two `=`) gives a warning that names the part, and the other parts
#' apply. So do the outputs: unknown options, values that an argument does
#' not take and files that cannot be opened are named in one warning, and
#' the rest applies.
#'
#' The option `brisklogr.output` may be set after the package is loaded, as
#' an `.Rprofile` does with
#' `options(brisklogr.output = list(brisklogr::output_file("app.log")))`,
#' whose call of [output_file()] loads the package first. When the option is
#' not set at load, it is read once more as R's startup attaches its default
#' packages (after the `.Rprofile`), or else at the end of the top-level
#' call that loaded the package, unless the outputs were set
#' meanwhile. Records written before that go to the outputs of the
#' load.
#'
#' Loading the package leaves the random-number state alone: `.Random.seed`
#' is neither created nor changed.
#'
#' @section Options:
#' * `brisklogr.strict`: `TRUE` makes a fault of a log call's message (a
#'   pattern that does not fit its values, a message that is a number or a
#'   condition) an error instead of a record with a warning; see
#'   [log_info()]. It also makes an output that fails while records are
#'   written (a full disk, a closed connection) an error of class
#'   `"brisklogr_output_error"` instead of a warning of class
#'   `"brisklogr_output_warning"`; see [set_log_output()]. For package tests
#'   and CI.
#' * `brisklogr.max_elements`: the number of elements of a vector that a
#'   field shows, 10 unless set; see [fmt()].
#'
#' @section Masking:
#' The logging functions share their names with those of other logging
#' packages such as logger and log4r: whichever package is attached last
#' masks the other's functions. Call them with the package name to be
#' sure which one runs, as in `brisklogr::log_info("done")`.
#' @keywords internal
"_PACKAGE"

# The native library's routines are called through the wrappers that Rcpp
# generates from their C++ declarations (R/RcppExports.R, `make attributes`),
# so that a routine and its R caller cannot drift apart: set_level_(),
# get_level_(), set_name_(), get_name_(), set_format_(), formatter_() and
# cppstandard(). The routines take checked arguments: the callers check them
# first, so that wrong input is an R error of the package's own classes.
# Some .Call()s stay where they are, for speed and for the calls their
# conditions carry: the log functions' own routine calls (R/log.R), with the
# values that the library fills the pattern with.

#' @useDynLib brisklogr, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @include state.R
NULL

#' C++ standard of the native library
#'
#' The language-standard version number that the compiler reported when the
#' package's native library was built, such as `202002` for C++20.
#'
#' @return A single integer.
#' @examples
#' cpp_standard()
#' @export
cpp_standard <- function() {
  cppstandard()
}
