# The one place where the fields of `the` that follow from the settings are
# computed, and where the library learns that they changed (see R/state.R):
# every change of a threshold, a name, the destinations or the context ends
# here. `read` says that a setting the library reads from `the` changed:
# its version goes up, and the library reads them again at its next record,
# or at once with `now`. `now` hands the library the session's threshold,
# `session` (a level name), through the level routine, which also reads
# `the` again when its version changed: so a change of the destinations
# closes the files they replace, and C++ clients see packages' thresholds
# at once. By default `session` is the threshold the library holds, so that
# a call after the level routine was called directly brings `the` back in
# line.
update_settings <- function(session = get_level_(), read = FALSE,
                            now = TRUE) {
  if (read) {
    update_state(read = TRUE)
  }
  if (now) {
    set_level_(session)
    update_state(session_threshold = level_position(session))
  }
  own <- unlist(as.list(the$package_levels), use.names = FALSE)
  update_state(
    threshold = max(min(the$session_threshold, own), the$output$lowest),
    by_package = length(own) > 0L || length(the$package_names) > 0L,
    upper = if (length(the$package_names) > 0L) {
      7L
    } else if (length(own) > 0L) {
      max(the$session_threshold, own)
    } else {
      0L
    }
  )
  update_loggers()
  update_colours()
  invisible()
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

# The value given to a function that takes a `package`: for a level, its
# canonical name; for a name, the name, a string that is not NA. NULL is
# taken with a package only, and removes the package's own setting.
level_setting <- function(level, package, call) {
  if (is.null(level) && !is.null(package)) NULL else as_level(level, call)
}

name_setting <- function(name, package, call) {
  if (!is.null(name) || is.null(package)) {
    check_string(name, "name", call, na = FALSE)
  }
  name
}

# `package`, NULL for the session or a package name: a string, neither NA
# nor empty, text that R can translate, and no longer than R's names can be
# (it names a variable of `the$package_levels` and `the$package_names`).
# Returned in UTF-8, so that one name has one spelling.
as_package <- function(package, call) {
  if (!is.null(package)) {
    check_string(package, "package", call, na = FALSE, empty = FALSE)
    given <- package
    package <- as_utf8(package)
    if (is.na(package)) {
      abort_input(
        paste0(
          "`package` must be a name in UTF-8, not ", quote_value(given), "."
        ),
        call
      )
    }
    bytes <- nchar(package, "bytes")
    if (bytes > 10000L) {
      abort_input(
        paste0(
          "`package` must be a name of at most 10000 bytes, not one of ",
          bytes, " bytes."
        ),
        call
      )
    }
  }
  package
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
#' @section Packages:
#' A package can have a threshold of its own, set with `package =`, which
#' decides for the records of that package's code instead of the session's
#' threshold: `set_log_level("debug", package = "mypkg")` lets through the
#' debug records of mypkg alone, and `set_log_level("off", package =
#' "mypkg")` silences mypkg and no one else. `set_log_level(NULL, package =
#' "mypkg")` removes the package's own threshold: it follows the session's
#' again. The package need not be loaded yet. [get_log_packages()] lists the
#' packages that have settings of their own.
#'
#' A record belongs to the package whose code calls the log function: a
#' function defined in the package's namespace, or a function created by
#' one (a closure), wherever it is called from. Code in the global
#' environment, scripts and packages without a threshold of their own follow
#' the session's. A log function passed to another function that calls it,
#' as in `lapply(x, log_info)`, is called by that function's code, here base
#' R's.
#'
#' Code in a package should never change the session's threshold, which is
#' the user's: it logs, and leaves the thresholds to the user, or sets its
#' own with `package =`.
#'
#' @param level The new threshold, one of the level names above. With
#'   `package`, `NULL` removes the package's own threshold.
#' @param package `NULL` for the session's threshold, or the name of a
#'   package for that package's own.
#' @return `get_log_level()` returns the threshold's name; with `package`,
#'   the package's own threshold or, when it has none, the session's.
#'   `set_log_level()` returns the previous threshold invisibly, ready to be
#'   restored; with `package`, the package's own threshold, or `NULL` when it
#'   had none.
#' @examples
#' get_log_level()
#' old <- set_log_level("WARNING")
#' get_log_level()
#' log_info("not written")
#' log_warn("written")
#' set_log_level(old)
#'
#' # A package's own threshold, and back to the session's.
#' old <- set_log_level("debug", package = "mypkg")
#' get_log_level(package = "mypkg")
#' set_log_level(old, package = "mypkg")
#' get_log_level(package = "mypkg")
#' @export
set_log_level <- function(level, package = NULL) {
  call <- sys.call()
  level <- level_setting(level, package, call)
  invisible(replace_level(level, as_package(package, call)))
}

#' @rdname set_log_level
#' @export
get_log_level <- function(package = NULL) {
  own <- own_level(as_package(package, sys.call()))
  if (is.null(own)) get_level_() else own
}

# The own threshold of `package` as a level name; NULL when it has none, or
# when `package` is NULL.
own_level <- function(package) {
  if (!is.null(package)) {
    position <- the$package_levels[[package]]
    if (!is.null(position)) level_names[[position + 1L]]
  }
}

# Makes `value` the own setting of `package` in the table `field` of `the`
# ("package_levels" or "package_names"), or removes it when `value` is
# NULL; returns the one it replaced, NULL when there was none.
replace_own <- function(field, package, value) {
  old <- the[[field]][[package]]
  entry <- structure(list(value), names = package)
  do.call(update_state, structure(list(entry), names = field))
  old
}

# Makes `level`, a canonical level name, the threshold of the session or,
# with `package`, that package's own, which `level` NULL removes; returns
# the previous one (NULL when the package had none).
replace_level <- function(level, package = NULL) {
  if (is.null(package)) {
    old <- get_level_()
    update_settings(level)
  } else {
    old <- own_level(package)
    replace_own("package_levels", package,
                if (!is.null(level)) level_position(level))
    update_settings(read = TRUE)
  }
  old
}

#' Change the threshold temporarily
#'
#' `with_log_level()` runs `code` with the threshold set to `level` and then
#' restores the previous threshold, also when `code` fails.
#' `local_log_level()` sets the threshold until the calling function (or the
#' frame `.local_envir`) exits. With `package`, they change that package's
#' own threshold, and restore it exactly: a package that had none has none
#' again.
#'
#' @param level The threshold to use, one of the names accepted by
#'   [set_log_level()]; with `package`, `NULL` removes the package's own
#'   threshold meanwhile.
#' @param code Code to run with that threshold.
#' @param .local_envir The frame whose exit restores the previous threshold.
#' @param package `NULL` for the session's threshold, or the name of a
#'   package for that package's own, as in [set_log_level()].
#' @return `with_log_level()` returns the value of `code`.
#'   `local_log_level()` returns the previous threshold invisibly (`NULL`
#'   when the package had none).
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
#'
#' with_log_level("off", get_log_level(package = "mypkg"), package = "mypkg")
#' @export
with_log_level <- function(level, code, package = NULL) {
  call <- sys.call()
  level <- level_setting(level, package, call)
  package <- as_package(package, call)
  with_setting(function(x) replace_level(x, package), level, code)
}

#' @rdname with_log_level
#' @export
local_log_level <- function(level, .local_envir = parent.frame(),
                            package = NULL) {
  call <- sys.call()
  level <- level_setting(level, package, call)
  package <- as_package(package, call)
  local_setting(
    function(x) replace_level(x, package), level, .local_envir, call
  )
}

#' Name of the logger
#'
#' A non-empty name is shown in every record header, in brackets before the
#' level tag: `[2024-05-01 13:45:07.123] [etl] [INF] done`. The name is
#' written as given, byte for byte. When the package is loaded the name is
#' empty and the header has no name field.
#'
#' A package can have a name of its own, set with `package =`, for the
#' records of its code (the same records as a package's own threshold
#' decides for, see [set_log_level()]); `set_log_name(NULL, package =
#' "mypkg")` removes it, and the package's records show the session's name
#' again. [get_log_packages()] lists the packages that have settings of
#' their own.
#'
#' @param name A single string, not `NA`; `""` removes the name field. With
#'   `package`, `NULL` removes the package's own name.
#' @param package `NULL` for the session's name, or the name of a package for
#'   that package's own.
#' @return `get_log_name()` returns the name; with `package`, the package's
#'   own name or, when it has none, the session's. `set_log_name()` returns
#'   the previous name invisibly; with `package`, the package's own name, or
#'   `NULL` when it had none.
#' @examples
#' old <- set_log_name("etl")
#' log_info("loaded {} rows", 32L)
#' get_log_name()
#' set_log_name(old)
#'
#' old <- set_log_name("fit", package = "mypkg")
#' get_log_name(package = "mypkg")
#' set_log_name(old, package = "mypkg")
#' @export
set_log_name <- function(name, package = NULL) {
  call <- sys.call()
  name <- name_setting(name, package, call)
  invisible(replace_name(name, as_package(package, call)))
}

#' @rdname set_log_name
#' @export
get_log_name <- function(package = NULL) {
  package <- as_package(package, sys.call())
  own <- if (!is.null(package)) the$package_names[[package]]
  if (is.null(own)) get_name_() else own
}

# Makes `name`, a checked string, the logger name of the session or, with
# `package`, that package's own, which `name` NULL removes; returns the
# previous one (NULL when the package had none).
replace_name <- function(name, package = NULL) {
  if (is.null(package)) {
    old <- get_name_()
    set_name_(name)
  } else {
    old <- replace_own("package_names", package, name)
  }
  update_settings(read = !is.null(package), now = !is.null(package))
  old
}

#' Change the logger name temporarily
#'
#' `with_log_name()` runs `code` with the logger name set to `name` and then
#' restores the previous name, also when `code` fails. `local_log_name()`
#' sets the name until the calling function (or the frame `.local_envir`)
#' exits. With `package`, they change that package's own name, and restore
#' it exactly: a package that had none has none again.
#'
#' @param name The name to use, a single string as [set_log_name()] takes
#'   it; with `package`, `NULL` removes the package's own name meanwhile.
#' @param code Code to run meanwhile.
#' @param .local_envir The frame whose exit restores the previous name.
#' @param package `NULL` for the session's name, or the name of a package for
#'   that package's own, as in [set_log_name()].
#' @return `with_log_name()` returns the value of `code`. `local_log_name()`
#'   returns the previous name invisibly (`NULL` when the package had none).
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
with_log_name <- function(name, code, package = NULL) {
  call <- sys.call()
  name <- name_setting(name, package, call)
  package <- as_package(package, call)
  with_setting(function(x) replace_name(x, package), name, code)
}

#' @rdname with_log_name
#' @export
local_log_name <- function(name, .local_envir = parent.frame(),
                           package = NULL) {
  call <- sys.call()
  name <- name_setting(name, package, call)
  package <- as_package(package, call)
  local_setting(
    function(x) replace_name(x, package), name, .local_envir, call
  )
}

#' Packages with settings of their own
#'
#' Lists the packages that have a threshold or a logger name of their own,
#' set with `package =` in [set_log_level()], [set_log_name()] and their
#' scoped forms, or at load from the option `brisklogr.level` or the
#' environment variable `BRISKLOGR_LEVEL` (see [brisklogr-package]). Every
#' other package follows the session's settings.
#'
#' @return A data frame with one row per package, sorted by package name,
#'   and the character columns `package`, `level` and `name`: the package's
#'   own threshold and name, `NA` where it follows the session's.
#' @examples
#' old <- set_log_level("debug", package = "mypkg")
#' get_log_packages()
#' set_log_level(old, package = "mypkg")
#' get_log_packages()
#' @export
get_log_packages <- function() {
  packages <- union(
    ls(the$package_levels, sorted = FALSE),
    ls(the$package_names, sorted = FALSE)
  )
  packages <- sort(packages, method = "radix")
  or_na <- function(x) if (is.null(x)) NA_character_ else x
  level <- vapply(packages, function(p) or_na(own_level(p)), "",
                  USE.NAMES = FALSE)
  name <- vapply(packages, function(p) or_na(the$package_names[[p]]), "",
                 USE.NAMES = FALSE)
  data.frame(package = packages, level = level, name = name)
}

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
show_pid <- function(show = TRUE) {
  change_format(list(show_pid = show), "show", sys.call())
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

# The five header options after the changes in `format`, a named list of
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

# `format`, the five header options, once each is checked; the argument
# names of the error messages are those of set_log_format().
check_format <- function(format, call) {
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

# Hands the header options, checked, to the native library and remembers
# them; returns the previous ones. The routine takes four; the library reads
# `show_pid` from `the$format`, as soon as it changed.
apply_format <- function(format) {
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
