# Packages' own settings, and the fields of `the` that follow from every
# threshold and name (update_settings()).

# The one place where the fields of `the` that follow from the settings are
# computed, and where the library learns that they changed (see R/state.R):
# every change of a threshold, a name, the outputs or the context ends
# here. `read` says that a setting the library reads from `the` changed:
# its version goes up, and the library reads them again at its next record,
# or at once with `now`. `now` hands the library the session's threshold,
# `session` (a level name), through the level routine, which also reads
# `the` again when its version changed: so a change of the outputs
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

# Makes `value` the own setting of `package` in the table `field` of `the`
# ("package_levels" or "package_names"), or removes it when `value` is
# NULL; returns the one it replaced, NULL when there was none.
replace_own <- function(field, package, value) {
  old <- the[[field]][[package]]
  entry <- structure(list(value), names = package)
  do.call(update_state, structure(list(entry), names = field))
  old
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
