#' @include state.R log.R
NULL

# Package loggers: log functions that carry their package, so that a call
# needs no lookup of the caller's package.
#
# Each logger reads a small state environment of its own, spliced into the
# body of its functions as `the` is into the log functions': its
# `threshold`, the one comparison of a filtered call (the package's own
# threshold or the session's, and at least the lowest threshold of the
# outputs), `name`, the package's name, `package`, the package
# name that its records carry to the library (NULL while the package
# follows the session's settings), and `message`, the message of its last
# record without values: such a record hands the library the state itself
# as `the$record`, which the library reads as it reads a list (see
# record_code(), R/log.R).
# update_settings() keeps every registered state up to date.
#
# A logger made at the top level of a package's code is made while the
# package is installed, and saved with the package's code: what its
# functions read after loading is a copy of the state made at install time,
# no longer the one registered then. So a state is registered ("linked")
# at the first call that its threshold lets through, not before: an unlinked
# state has threshold -1, which lets every call through to link_logger(),
# which registers the state it finds, the copy, in the session that runs.
# While a package is being installed (R CMD INSTALL sets R_INSTALL_PKG) a
# state is never linked, so that the copy saved is an unlinked one. The
# functions use `the` by name, from the namespace, for the same reason.

#' A package's logger
#'
#' `logger()` returns the logger of a package: an object whose functions
#' `$trace()`, `$debug()`, `$info()`, `$warn()`, `$error()` and
#' `$critical()` write records as that package's, with the package's own
#' threshold and name when it has them (set with `package =` in
#' [set_log_level()] and [set_log_name()], or from `BRISKLOGR_LEVEL`), else
#' the session's, exactly as the log functions do for that package's code,
#' but without finding the package of the calling code at each call: a
#' filtered call is one comparison, as for [log_info()].
#'
#' Make it once, at the top level of the package's code or in its
#' `.onLoad()`:
#'
#' ```
#' lg <- brisklogr::logger()
#'
#' fit <- function(x) {
#'   lg$info("fitting {} rows", nrow(x))
#'   lg$debug("columns: {}", names(x))
#' }
#' ```
#'
#' A logger made when the package is installed follows the settings of the
#' session that loads the package. A logger belongs to the session: one
#' saved with [saveRDS()] and read in another session does not follow that
#' session's settings; make a new one there.
#'
#' The functions take what the log functions take (see [log_info()]):
#' `.msg` and values, evaluated only when the record is written.
#'
#' `$with_context(.context, code)` is [with_log_context()]: it runs `code`
#' with the pairs of `.context` added to every record written meanwhile,
#' the logger's and every other's, as a package's code often wants for a
#' step it runs (`lg$with_context(list(table = name), load(name))`). The
#' context belongs to the session, not to one logger: a record's pairs come
#' from the code that runs, whoever logs it.
#'
#' @param package The name of the package whose records the logger writes:
#'   by default the package whose code calls `logger()`. Outside a
#'   package's code it must be given; any name works, as for `package =` in
#'   [set_log_level()].
#' @return A logger: a locked environment that holds the six functions,
#'   `with_context` and `package`, the package's name. `logger()` returns the same logger for
#'   the same package in one session. It has no class, for speed: R looks
#'   for a method of `$` on every call of an object with a class, which
#'   would cost more than a filtered call itself.
#' @seealso [set_log_level()] and [set_log_name()] with `package =` for the
#'   package's own settings.
#' @examples
#' lg <- logger("mypkg")
#' lg$info("written as mypkg's record")
#' old <- set_log_level("debug", package = "mypkg")
#' lg$debug("mypkg's debug records are written now")
#' log_debug("but not the session's")
#' set_log_level(old, package = "mypkg")
#' lg$with_context(list(step = "load"), lg$info("with the pair step=load"))
#' @export
logger <- function(package = NULL) {
  call <- sys.call()
  if (is.null(package)) {
    package <- topenv(parent.frame(), NULL)$.packageName
    if (!is.character(package) || length(package) != 1L) {
      abort_input(
        paste0(
          "`package` must be given when logger() is not called from a ",
          "package's code."
        ),
        call
      )
    }
  }
  package <- as_package(package, call)
  made <- the$loggers[[package]]
  if (!is.null(made)) {
    return(made)
  }
  state <- new.env(parent = emptyenv())
  state$threshold <- -1L
  state$name <- package
  state$package <- NULL
  state$message <- NULL
  made <- new.env(parent = emptyenv())
  for (level in record_level_names) {
    assign(level, new_logger_function(level, state), envir = made)
  }
  made$with_context <- with_log_context
  made$package <- package
  lockEnvironment(made, bindings = TRUE)
  if (!installing()) {
    update_state(loggers = structure(list(made), names = package))
  }
  made
}

# The function of a package logger at `level`, reading `state`. Its body is
# a log function's (see new_log_function(), R/log.R) with the package known.
new_logger_function <- function(level, state) {
  f <- function(.msg, ...) NULL
  body(f) <- substitute(
    if (STATE$threshold <= THRESHOLD) {
      if (STATE$threshold < 0L && !link_logger(STATE, THRESHOLD)) {
        return(invisible())
      }
      RECORD
    },
    list(
      THRESHOLD = level_position(level),
      STATE = state,
      # The package state is found by name: a logger saved with its package
      # reads the state of the session that loads it.
      RECORD = record_code(
        level, bquote(.(state)$package), quote(the),
        # A record without values hands the library the logger's state,
        # with the message: no list to make, and the library reads two
        # bindings of a small environment rather than a list's names.
        package_record = bquote({
          .state <- .(state)
          .state$message <- .msg
          .(set_record_code(quote(.state), quote(THE)))
        })
      )
    )
  )
  environment(f) <- topenv()
  # Compiled now: a function made at run time would wait for R's JIT, which
  # compiles it later and to slower code; a logger made while its package is
  # installed is saved compiled.
  compiler::cmpfun(f)
}

# TRUE while R CMD INSTALL installs a package in this process.
installing <- function() {
  nzchar(Sys.getenv("R_INSTALL_PKG"))
}

# Registers `state`, the state of a package logger that no call has linked
# yet (see above), and brings it up to date; then says whether a call at
# level position `level` is written. While a package is installed, it only
# says so.
link_logger <- function(state, level) {
  package <- state$name
  if (!installing()) {
    states <- the$logger_states[[package]]
    update_state(
      logger_states = structure(list(c(states, list(state))), names = package)
    )
    update_logger_state(state, package)
    return(state$threshold <= level)
  }
  own <- the$package_levels[[package]]
  max(if (is.null(own)) the$session_threshold else own,
      the$output$lowest) <= level
}

# Brings the state of every registered logger up to date; called by
# update_settings() after every change.
update_loggers <- function() {
  for (package in ls(the$logger_states, all.names = TRUE, sorted = FALSE)) {
    for (state in the$logger_states[[package]]) {
      update_logger_state(state, package)
    }
  }
}

update_logger_state <- function(state, package) {
  own <- the$package_levels[[package]]
  state$threshold <- max(if (is.null(own)) the$session_threshold else own,
                         the$output$lowest)
  named <- !is.null(the$package_names[[package]])
  state$package <- if (!is.null(own) || named) package
  invisible()
}
