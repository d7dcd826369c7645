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
#' * The threshold comes from the option `brisklogr.level`, or when that is
#'   not set, from the environment variable `BRISKLOGR_LEVEL`: any name that
#'   [set_log_level()] accepts, such as `"debug"` or `"WARNING"`.
#' * The destination comes from the option `brisklogr.output`, or else from
#'   the environment variable `BRISKLOGR_OUTPUT`: `"stdout"`, `"stderr"` or a
#'   file path, as [set_log_output()] takes them, or several. The option
#'   takes what [set_log_output()] takes (connections included); in the
#'   environment variable, several destinations are separated by commas, as
#'   in `BRISKLOGR_OUTPUT=stdout,etl.log`.
#'
#' An empty environment variable counts as not set. A value that cannot be
#' used gives a warning that names it, and the default stays in effect.
#' Loading the package leaves the random-number state alone: `.Random.seed`
#' is neither created nor changed.
#'
#' @section Masking:
#' The logging functions share their names with those of other logging
#' packages such as logger and log4r: whichever package is attached last
#' masks the other's functions. Call them with the package name to be
#' sure which one runs, as in `brisklogr::log_info("done")`.
#' @keywords internal
"_PACKAGE"

# The package's state comes first in the collation order: every file may
# use what R/state.R defines.
#' @useDynLib brisklogr, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @include state.R
NULL
