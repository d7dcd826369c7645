# Re-reads the threshold from the native library, for when its routine was
# called directly rather than through set_log_level().
sync_threshold <- function() {
  the$threshold <- level_position(.Call(`_brisklogr_get_level_`))
}

# The canonical name of level `x`, given in any case or as an alias; one of
# `choices` or an input error naming `arg`.
as_level <- function(x, arg = "level", choices = threshold_names,
                     call = sys.call(-1L)) {
  check_string(x, arg, call = call)
  # Level names are ASCII; other strings are left for the error message as
  # they are (tolower() fails on invalid or "bytes" strings).
  ascii <- !is.na(x) && !grepl("[^ -~]", x, useBytes = TRUE)
  name <- if (ascii) tolower(x) else x
  if (ascii && name %in% names(level_aliases)) {
    name <- level_aliases[[name]]
  }
  check_choice(name, choices, arg, call = call, given = x)
  name
}

#' Threshold of the logger
#'
#' Records below the threshold are not written. The levels, from least to
#' most severe, are `"trace"`, `"debug"`, `"info"`, `"warn"`, `"error"` and
#' `"critical"`; the threshold `"off"` silences every record. When the package
#' is loaded the threshold is `"info"`, unless the option `brisklogr.level` or
#' the environment variable `BRISKLOGR_LEVEL` names another one (see
#' [brisklogr-package]).
#'
#' Level names are accepted in any case (`"INFO"`, `"Warn"`), and
#' `"warning"` and `"fatal"` stand for `"warn"` and `"critical"`. Names
#' returned are always the lower-case ones listed above.
#'
#' @param level The new threshold, one of the level names above.
#' @return `get_log_level()` returns the threshold's name. `set_log_level()`
#'   returns the previous threshold invisibly, ready to be restored.
#' @examples
#' get_log_level()
#' old <- set_log_level("WARNING")
#' get_log_level()
#' log_info("not written")
#' log_warn("written")
#' set_log_level(old)
#' @export
set_log_level <- function(level) {
  level <- as_level(level)
  old <- get_log_level()
  .Call(`_brisklogr_set_level_`, level)
  the$threshold <- level_position(level)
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
  level <- as_level(level)
  with_setting(set_log_level, level, code)
}

#' @rdname with_log_level
#' @export
local_log_level <- function(level, .local_envir = parent.frame()) {
  level <- as_level(level)
  local_setting(set_log_level, level, .local_envir)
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
#' Four options choose what the record header shows: local or UTC time, with
#' or without the date, the id of the calling thread or not, and the number of
#' sub-second digits. Each function changes only the options it is given and
#' keeps the others: `show_utc(TRUE)` followed by `show_thread_id(TRUE)`
#' shows UTC time and the thread id. `set_log_format()` changes several at
#' once (each argument defaults to the current value), `reset_log_format()`
#' puts all four back to their defaults, and `get_log_format()` reads them.
#' The logger name, set with [set_log_name()], is not affected.
#'
#' The defaults are local time, the date shown, no thread id and milliseconds:
#' `[2024-05-01 13:45:07.123] [INF] `. With every option on, at nanoseconds:
#' `[2024-05-01 11:45:07.123456789] [042137] [WRN] `. The thread id is the
#' operating system's id of the calling thread, modulo 1000000.
#'
#' The package keeps the options on the R side and hands all four to the
#' native library at each change. The package's native routines themselves
#' reset every option they do not take; after calling one of them directly,
#' `get_log_format()` does not know of the change and the next call of one of
#' these functions applies its options to those `get_log_format()` reports.
#'
#' @param utc `TRUE` for UTC time, `FALSE` for local time. No zone is written.
#' @param show_date `TRUE` to show the date before the time.
#' @param show_thread_id `TRUE` to show the thread id field.
#' @param precision Sub-second digits: `"none"` (whole seconds), `"ms"` (3),
#'   `"us"` (6) or `"ns"` (9).
#' @param show For `show_thread_id()` and `show_date()`: `TRUE` to show the
#'   field.
#' @return `get_log_format()` returns a named list of the four options,
#'   `utc`, `show_date`, `show_thread_id` and `precision`, which
#'   `do.call(set_log_format, old)` restores. The other functions return
#'   `NULL`, invisibly.
#' @examples
#' old <- get_log_format()
#' set_log_format(utc = TRUE, show_date = FALSE, precision = "us")
#' log_info("UTC time, no date, microseconds")
#'
#' show_thread_id()
#' log_info("the same and the thread id")
#'
#' set_log_precision("none")
#' log_info("whole seconds")
#' str(get_log_format())
#'
#' reset_log_format()
#' log_info("the default header")
#' do.call(set_log_format, old)
#' @export
set_log_format <- function(utc = get_log_format()$utc,
                           show_date = get_log_format()$show_date,
                           show_thread_id = get_log_format()$show_thread_id,
                           precision = get_log_format()$precision) {
  check_flag(utc, "utc")
  check_flag(show_date, "show_date")
  check_flag(show_thread_id, "show_thread_id")
  check_choice(precision, precision_names, "precision")
  apply_format(list(
    utc = utc, show_date = show_date, show_thread_id = show_thread_id,
    precision = precision
  ))
}

#' @rdname set_log_format
#' @export
get_log_format <- function() {
  the$format
}

#' @rdname set_log_format
#' @export
reset_log_format <- function() {
  apply_format(default_format)
}

#' @rdname set_log_format
#' @export
set_log_precision <- function(precision = "ms") {
  check_choice(precision, precision_names, "precision")
  set_log_format(precision = precision)
}

#' @rdname set_log_format
#' @export
show_thread_id <- function(show = TRUE) {
  check_flag(show, "show")
  set_log_format(show_thread_id = show)
}

#' @rdname set_log_format
#' @export
show_date <- function(show = TRUE) {
  check_flag(show, "show")
  set_log_format(show_date = show)
}

#' @rdname set_log_format
#' @export
show_utc <- function(utc = TRUE) {
  check_flag(utc, "utc")
  set_log_format(utc = utc)
}

# Hands all four header options to the native library and remembers them.
apply_format <- function(format) {
  .Call(
    `_brisklogr_set_format_`,
    format$utc, format$show_date, format$show_thread_id, format$precision
  )
  the$format <- format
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
