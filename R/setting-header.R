# The header options of text records: what set_log_format() and its
# relatives change, kept in `the$format` and handed to the library.

#' Header of the log records
#'
#' Five options choose what the record header shows: local or UTC time, with
#' or without the date, the id of the calling thread or not, the number of
#' sub-second digits, and the id of the process or not. Each function changes
#' only the options it is given and keeps the others: `show_utc(TRUE)`
#' followed by `show_thread_id(TRUE)` shows UTC time and the thread id.
#' `set_log_format()` changes several at once (each argument defaults to the
#' current value), `reset_log_format()` puts all five back to their defaults,
#' and `get_log_format()` reads them. The logger name, set with
#' [set_log_name()], is not affected.
#'
#' The defaults are local time, the date shown, no thread id, milliseconds
#' and no process id: `[2024-05-01 13:45:07.123] [INF] `. With every option
#' on, at nanoseconds:
#' `[2024-05-01 11:45:07.123456789] [pid 5120] [042137] [WRN] `. The thread
#' id is the operating system's id of the calling thread, modulo 1000000; the
#' process id is written whole, after `pid`, and tells apart the records of
#' workers that write to one file (see [log_settings()]). JSON lines show
#' them as the members `"thread"` and `"pid"`, numbers.
#'
#' The package keeps the options on the R side and hands them to the native
#' library at each change. The package's native routines themselves reset
#' every option they take but the process id; after calling one of them
#' directly, `get_log_format()` does not know of the change and the next call
#' of one of these functions applies its options to those `get_log_format()`
#' reports.
#'
#' @param utc `TRUE` for UTC time, `FALSE` for local time. No zone is written.
#' @param show_date `TRUE` to show the date before the time.
#' @param show_thread_id `TRUE` to show the thread id field.
#' @param precision Sub-second digits: `"none"` (whole seconds), `"ms"` (3),
#'   `"us"` (6) or `"ns"` (9).
#' @param show_pid `TRUE` to show the process id field.
#' @param show For `show_thread_id()`, `show_date()` and `show_pid()`: `TRUE`
#'   to show the field.
#' @return `get_log_format()` returns a named list of the five options,
#'   `utc`, `show_date`, `show_thread_id`, `precision` and `show_pid`. The
#'   other functions return the five options as they were before the call, in
#'   the same form, invisibly: `do.call(set_log_format, old)` restores them.
#' @seealso [with_log_format()] to change the header for a while.
#' @examples
#' old <- set_log_format(utc = TRUE, show_date = FALSE, precision = "us")
#' log_info("UTC time, no date, microseconds")
#'
#' show_thread_id()
#' log_info("the same and the thread id")
#'
#' show_pid()
#' log_info("and the process id")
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
                           precision = get_log_format()$precision,
                           show_pid = get_log_format()$show_pid) {
  format <- list(
    utc = utc, show_date = show_date, show_thread_id = show_thread_id,
    precision = precision, show_pid = show_pid
  )
  invisible(apply_header(check_header(format, sys.call())))
}

#' @rdname set_log_format
#' @export
get_log_format <- function() {
  the$format
}

#' @rdname set_log_format
#' @export
reset_log_format <- function() {
  invisible(apply_header(default_header))
}

#' @rdname set_log_format
#' @export
set_log_precision <- function(precision = "ms") {
  change_header(list(precision = precision), "precision", sys.call())
}

#' @rdname set_log_format
#' @export
show_thread_id <- function(show = TRUE) {
  change_header(list(show_thread_id = show), "show", sys.call())
}

#' @rdname set_log_format
#' @export
show_pid <- function(show = TRUE) {
  change_header(list(show_pid = show), "show", sys.call())
}

#' @rdname set_log_format
#' @export
show_date <- function(show = TRUE) {
  change_header(list(show_date = show), "show", sys.call())
}

#' @rdname set_log_format
#' @export
show_utc <- function(utc = TRUE) {
  change_header(list(utc = utc), "utc", sys.call())
}

#' Change the record header temporarily
#'
#' `with_log_format()` runs `code` with some header options changed and then
#' restores all five, also when `code` fails. `local_log_format()` changes
#' them until the calling function (or the frame `.local_envir`) exits.
#'
#' @param format The options to change, a named list that holds some of
#'   `utc`, `show_date`, `show_thread_id`, `precision` and `show_pid` with
#'   the values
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
  format <- header_change(format, sys.call())
  with_setting(apply_header, format, code)
}

#' @rdname with_log_format
#' @export
local_log_format <- function(format, .local_envir = parent.frame()) {
  call <- sys.call()
  format <- header_change(format, call)
  local_setting(apply_header, format, .local_envir, call)
}

# The five header options after the changes in `format`, a named list of
# some of them; an input error when it is not one.
header_change <- function(format, call) {
  fields <- names(default_header)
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
  check_header(new, call)
}

# `format`, the five header options, once each is checked; the argument
# names of the error messages are those of set_log_format().
check_header <- function(format, call) {
  check_flag(format$utc, "utc", call)
  check_flag(format$show_date, "show_date", call)
  check_flag(format$show_thread_id, "show_thread_id", call)
  check_choice(format$precision, precision_names, "precision", call)
  check_flag(format$show_pid, "show_pid", call)
  format
}

# Changes one header option for the functions that take one: the value in
# `change` is checked under the argument name `arg`. Returns the previous
# options invisibly.
change_header <- function(change, arg, call) {
  value <- change[[1L]]
  if (names(change) == "precision") {
    check_choice(value, precision_names, arg, call)
  } else {
    check_flag(value, arg, call)
  }
  format <- get_log_format()
  format[names(change)] <- change
  invisible(apply_header(format))
}

# Hands the header options, checked, to the native library and remembers
# them; returns the previous ones. The routine takes four; the library reads
# `show_pid` from `the$format`, as soon as it changed.
apply_header <- function(format) {
  old <- the$format
  set_format_(
    format$utc, format$show_date, format$show_thread_id, format$precision
  )
  update_state(format = format)
  if (!identical(old$show_pid, format$show_pid)) {
    update_settings(read = TRUE)
  }
  old
}
