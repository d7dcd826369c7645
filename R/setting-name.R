# The logger name shown in the record header: the session's, and each
# package's own (see R/setting-packages.R).

name_setting <- function(name, package, call) {
  if (!is.null(name) || is.null(package)) {
    check_string(name, "name", call, na = FALSE)
  }
  name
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
