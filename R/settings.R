level_names <- c(
  "trace", "debug", "info", "warn", "error", "critical", "off", "n_levels"
)
precision_names <- c("none", "ms", "us", "ns")

# Package state on the R side: the threshold's position in `level_names`,
# counted from 0, so that a filtered call needs no native call at all. It
# follows every change made through set_log_level().
the <- new.env(parent = emptyenv())
the$threshold <- 2L
# Where records go when not to standard output (NULL: standard output).
the$output <- NULL

sync_threshold <- function() {
  the$threshold <- match(.Call(`_brisklogr_get_level_`), level_names) - 1L
}

#' Threshold of the logger
#'
#' Records below the threshold are not written. The levels, from least to
#' most severe, are `"trace"`, `"debug"`, `"info"`, `"warn"`, `"error"` and
#' `"critical"`; the threshold `"off"` silences every record. When the package
#' is loaded the threshold is `"info"`.
#'
#' @param level The new threshold, one of the level names above (`"n_levels"`
#'   is accepted too and acts as `"off"`).
#' @return `get_log_level()` returns the threshold's name. `set_log_level()`
#'   returns the previous threshold invisibly, ready to be restored.
#' @examples
#' get_log_level()
#' old <- set_log_level("warn")
#' log_info("not written")
#' log_warn("written")
#' set_log_level(old)
#' @export
set_log_level <- function(level) {
  check_choice(level, level_names, "level")
  old <- get_log_level()
  .Call(`_brisklogr_set_level_`, level)
  the$threshold <- match(level, level_names) - 1L
  invisible(old)
}

#' @rdname set_log_level
#' @export
get_log_level <- function() {
  .Call(`_brisklogr_get_level_`)
}

#' Change the threshold temporarily
#'
#' `with_log_level()` runs `code` with the threshold set to `level` and then
#' restores the previous threshold, also when `code` fails.
#' `local_log_level()` sets the threshold until the calling function (or the
#' frame `.local_envir`) exits.
#'
#' @param level The threshold to use, one of the names accepted by
#'   [set_log_level()].
#' @param code Code to run with that threshold.
#' @param .local_envir The frame whose exit restores the previous threshold.
#' @return `with_log_level()` returns the value of `code`.
#'   `local_log_level()` returns the previous threshold invisibly.
#' @examples
#' with_log_level("debug", log_debug("written"))
#' log_debug("not written")
#'
#' quiet_step <- function() {
#'   local_log_level("error")
#'   log_warn("not written")
#'   log_error("written")
#' }
#' quiet_step()
#' get_log_level()
#' @export
with_log_level <- function(level, code) {
  check_choice(level, level_names, "level")
  old <- set_log_level(level)
  on.exit(set_log_level(old), add = TRUE)
  force(code)
}

#' @rdname with_log_level
#' @export
local_log_level <- function(level, .local_envir = parent.frame()) {
  check_choice(level, level_names, "level")
  old <- set_log_level(level)
  restore <- call("set_log_level", old)
  restore[[1L]] <- set_log_level
  do.call(base::on.exit, list(restore, add = TRUE, after = FALSE),
          envir = .local_envir)
  invisible(old)
}

#' Name of the logger
#'
#' A non-empty name is shown in every record header, in brackets before the
#' level tag: `[2024-05-01 13:45:07.123] [etl] [INF] done`. The name is
#' written as given, byte for byte. When the package is loaded the name is
#' empty and the header has no name field.
#'
#' @param name A single string; `""` removes the name field.
#' @return `get_log_name()` returns the name. `set_log_name()` returns the
#'   previous name invisibly.
#' @examples
#' old <- set_log_name("etl")
#' log_info("loaded {} rows", 32L)
#' get_log_name()
#' set_log_name(old)
#' @export
set_log_name <- function(name) {
  check_string(name, "name", call = sys.call())
  old <- get_log_name()
  .Call(`_brisklogr_set_name_`, name)
  invisible(old)
}

#' @rdname set_log_name
#' @export
get_log_name <- function() {
  .Call(`_brisklogr_get_name_`)
}

#' Header of the log records
#'
#' `set_log_format()` chooses everything the record header shows: local or UTC
#' time, with or without the date, the number of sub-second digits and the
#' id of the calling thread. The logger name, set with [set_log_name()], is
#' not affected.
#'
#' The other functions each set one option and put **every other option back
#' to its default**: settings made by successive calls do not add up.
#' `show_utc(TRUE)` followed by `show_thread_id(TRUE)` shows local time. To
#' combine options, use `set_log_format()`.
#'
#' The defaults are local time, the date shown, no thread id and milliseconds:
#' `[2024-05-01 13:45:07.123] [INF] `. With every option on, at nanoseconds:
#' `[2024-05-01 11:45:07.123456789] [042137] [WRN] `. The thread id is the
#' operating system's id of the calling thread, modulo 1000000.
#'
#' @param utc `TRUE` for UTC time, `FALSE` for local time. No zone is written.
#' @param show_date `TRUE` to show the date before the time.
#' @param show_thread_id `TRUE` to show the thread id field.
#' @param precision Sub-second digits: `"none"` (whole seconds), `"ms"` (3),
#'   `"us"` (6) or `"ns"` (9).
#' @param show For `show_thread_id()` and `show_date()`: `TRUE` to show the
#'   field.
#' @return `NULL`, invisibly.
#' @examples
#' set_log_format(utc = TRUE, show_date = FALSE, precision = "us")
#' log_info("UTC time, no date, microseconds")
#'
#' show_thread_id()
#' log_info("date, local time, milliseconds and the thread id")
#'
#' set_log_precision("none")
#' log_info("whole seconds")
#'
#' # Back to the defaults:
#' set_log_format()
#' @export
set_log_format <- function(utc = FALSE, show_date = TRUE,
                           show_thread_id = FALSE, precision = "ms") {
  check_flag(utc, "utc")
  check_flag(show_date, "show_date")
  check_flag(show_thread_id, "show_thread_id")
  check_choice(precision, precision_names, "precision")
  .Call(`_brisklogr_set_format_`, utc, show_date, show_thread_id, precision)
  invisible()
}

#' @rdname set_log_format
#' @export
set_log_precision <- function(precision = "ms") {
  check_choice(precision, precision_names, "precision")
  .Call(`_brisklogr_set_precision_`, precision)
  invisible()
}

#' @rdname set_log_format
#' @export
show_thread_id <- function(show = TRUE) {
  check_flag(show, "show")
  .Call(`_brisklogr_show_thread_id_`, show)
  invisible()
}

#' @rdname set_log_format
#' @export
show_date <- function(show = TRUE) {
  check_flag(show, "show")
  .Call(`_brisklogr_show_date_`, show)
  invisible()
}

#' @rdname set_log_format
#' @export
show_utc <- function(utc = TRUE) {
  check_flag(utc, "utc")
  .Call(`_brisklogr_show_utc_`, utc)
  invisible()
}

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
  .Call(`_brisklogr_cppstandard`)
}
