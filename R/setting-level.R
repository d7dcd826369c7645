# The threshold: the session's, and each package's own (see
# R/setting-packages.R).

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
