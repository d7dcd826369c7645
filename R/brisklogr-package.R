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
