# Re-reads the threshold from the native library, for when its routine was
# called directly rather than through set_log_level().
sync_threshold <- function() {
  the$threshold <- level_position(get_level_())
}

# The canonical name of level `x`, given in any case or as an alias; one of
# `choices` or an input error naming `arg`.
as_level <- function(x, call, arg = "level", choices = threshold_names) {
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
  invisible(replace_level(as_level(level, sys.call())))
}

#' @rdname set_log_level
#' @export
get_log_level <- function() {
  get_level_()
}

# Makes `level`, a canonical level name, the threshold; returns the previous
# one.
replace_level <- function(level) {
  old <- get_log_level()
  set_level_(level)
  the$threshold <- level_position(level)
  old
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
  level <- as_level(level, sys.call())
  with_setting(replace_level, level, code)
}

#' @rdname with_log_level
#' @export
local_log_level <- function(level, .local_envir = parent.frame()) {
  call <- sys.call()
  level <- as_level(level, call)
  local_setting(replace_level, level, .local_envir, call)
}

#' Name of the logger
#'
#' A non-empty name is shown in every record header, in brackets before the
#' level tag: `[2024-05-01 13:45:07.123] [etl] [INF] done`. The name is
#' written as given, byte for byte. When the package is loaded the name is
#' empty and the header has no name field.
#'
#' @param name A single string, not `NA`; `""` removes the name field.
#' @return `get_log_name()` returns the name. `set_log_name()` returns the
#'   previous name invisibly.
#' @examples
#' old <- set_log_name("etl")
#' log_info("loaded {} rows", 32L)
#' get_log_name()
#' set_log_name(old)
#' @export
set_log_name <- function(name) {
  check_string(name, "name", call = sys.call(), na = FALSE)
  invisible(replace_name(name))
}

#' @rdname set_log_name
#' @export
get_log_name <- function() {
  get_name_()
}

# Makes `name`, a checked string, the logger name; returns the previous one.
replace_name <- function(name) {
  old <- get_log_name()
  set_name_(name)
  the$ascii_name <- !grepl("[^\001-\177]", name, useBytes = TRUE)
  old
}

#' Change the logger name temporarily
#'
#' `with_log_name()` runs `code` with the logger name set to `name` and then
#' restores the previous name, also when `code` fails. `local_log_name()`
#' sets the name until the calling function (or the frame `.local_envir`)
#' exits.
#'
#' @param name The name to use, a single string as [set_log_name()] takes
#'   it.
#' @param code Code to run meanwhile.
#' @param .local_envir The frame whose exit restores the previous name.
#' @return `with_log_name()` returns the value of `code`. `local_log_name()`
#'   returns the previous name invisibly.
#' @examples
#' with_log_name("etl", log_info("named"))
#' log_info("unnamed again")
#'
#' load_step <- function() {
#'   local_log_name("load")
#'   log_info("named while load_step() runs")
#' }
#' load_step()
#' @export
with_log_name <- function(name, code) {
  check_string(name, "name", call = sys.call(), na = FALSE)
  with_setting(replace_name, name, code)
}

#' @rdname with_log_name
#' @export
local_log_name <- function(name, .local_envir = parent.frame()) {
  call <- sys.call()
  check_string(name, "name", call = call, na = FALSE)
  local_setting(replace_name, name, .local_envir, call)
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
#'   `utc`, `show_date`, `show_thread_id` and `precision`. The other
#'   functions return the four options as they were before the call, in the
#'   same form, invisibly: `do.call(set_log_format, old)` restores them.
#' @seealso [with_log_format()] to change the header for a while.
#' @examples
#' old <- set_log_format(utc = TRUE, show_date = FALSE, precision = "us")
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
  format <- list(
    utc = utc, show_date = show_date, show_thread_id = show_thread_id,
    precision = precision
  )
  invisible(apply_format(check_format(format, sys.call())))
}

#' @rdname set_log_format
#' @export
get_log_format <- function() {
  the$format
}

#' @rdname set_log_format
#' @export
reset_log_format <- function() {
  invisible(apply_format(default_format))
}

#' @rdname set_log_format
#' @export
set_log_precision <- function(precision = "ms") {
  change_format(list(precision = precision), "precision", sys.call())
}

#' @rdname set_log_format
#' @export
show_thread_id <- function(show = TRUE) {
  change_format(list(show_thread_id = show), "show", sys.call())
}

#' @rdname set_log_format
#' @export
show_date <- function(show = TRUE) {
  change_format(list(show_date = show), "show", sys.call())
}

#' @rdname set_log_format
#' @export
show_utc <- function(utc = TRUE) {
  change_format(list(utc = utc), "utc", sys.call())
}

#' Change the record header temporarily
#'
#' `with_log_format()` runs `code` with some header options changed and then
#' restores all four, also when `code` fails. `local_log_format()` changes
#' them until the calling function (or the frame `.local_envir`) exits.
#'
#' @param format The options to change, a named list that holds some of
#'   `utc`, `show_date`, `show_thread_id` and `precision` with the values
#'   that [set_log_format()] takes, such as `list(show_thread_id = TRUE)`.
#'   The other options keep their current values.
#' @param code Code to run meanwhile.
#' @param .local_envir The frame whose exit restores the previous options.
#' @return `with_log_format()` returns the value of `code`.
#'   `local_log_format()` returns the previous options invisibly, as
#'   [get_log_format()] gives them.
#' @examples
#' with_log_format(list(utc = TRUE, precision = "us"), log_info("UTC, us"))
#' log_info("the header as before")
#'
#' traced <- function() {
#'   local_log_format(list(show_thread_id = TRUE))
#'   log_info("with the thread id")
#' }
#' traced()
#' @export
with_log_format <- function(format, code) {
  format <- format_change(format, sys.call())
  with_setting(apply_format, format, code)
}

#' @rdname with_log_format
#' @export
local_log_format <- function(format, .local_envir = parent.frame()) {
  call <- sys.call()
  format <- format_change(format, call)
  local_setting(apply_format, format, .local_envir, call)
}

# The four header options after the changes in `format`, a named list of
# some of them; an input error when it is not one.
format_change <- function(format, call) {
  fields <- names(default_format)
  if (!is.list(format) || length(format) == 0L || is.null(names(format)) ||
      !all(names(format) %in% fields) || anyDuplicated(names(format))) {
    abort_input(
      paste0(
        "`format` must be a named list of some of ",
        paste0("`", fields, "`", collapse = ", "), "."
      ),
      call
    )
  }
  new <- get_log_format()
  new[names(format)] <- format
  check_format(new, call)
}

# `format`, the four header options, once each is checked; the argument
# names of the error messages are those of set_log_format().
check_format <- function(format, call) {
  check_flag(format$utc, "utc", call)
  check_flag(format$show_date, "show_date", call)
  check_flag(format$show_thread_id, "show_thread_id", call)
  check_choice(format$precision, precision_names, "precision", call)
  format
}

# Changes one header option for the functions that take one: the value in
# `change` is checked under the argument name `arg`. Returns the previous
# options invisibly.
change_format <- function(change, arg, call) {
  value <- change[[1L]]
  if (names(change) == "precision") {
    check_choice(value, precision_names, arg, call)
  } else {
    check_flag(value, arg, call)
  }
  format <- get_log_format()
  format[names(change)] <- change
  invisible(apply_format(format))
}

# Hands all four header options, checked, to the native library and
# remembers them; returns the previous ones.
apply_format <- function(format) {
  old <- the$format
  set_format_(
    format$utc, format$show_date, format$show_thread_id, format$precision
  )
  the$format <- format
  old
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
  cppstandard()
}
