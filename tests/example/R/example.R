# Functions that log as a package's functions do: at several levels, from
# closures they create, and around functions of other packages that log.
# They leave every setting to the user: brisklogr::set_log_level("debug",
# package = "brisklogrexample") turns up this package's records alone.

# Fits nothing in `n` steps: an info record to start, a trace record for
# each step (from a nested function), a debug record to end, and a warn
# record when there is nothing to fit.
fit <- function(n) {
  log_info("fitting {} rows", n)
  step <- function(i) log_trace("row {}", i)
  for (i in seq_len(n)) {
    step(i)
  }
  if (n == 0L) {
    log_warn("no rows to fit")
  }
  log_debug("fitted {} rows", n)
  invisible(n)
}

# A counter: a function that adds one to its count and logs it at debug
# level. Made here and called anywhere, its records are this package's.
counter <- function() {
  count <- 0L
  function() {
    count <<- count + 1L
    log_debug("count {}", count)
    invisible(count)
  }
}

# Calls `f` with `...`, between two records of its own: the records that
# `f` writes belong to the package `f` comes from.
relay <- function(f, ...) {
  log_debug("relay: before")
  value <- f(...)
  log_error("relay: after")
  invisible(value)
}

# Checks that there are rows to fit: R's conditions rather than records, a
# message and, when there are none, a warning. Logged by log_conditions(),
# they are this package's records.
check_rows <- function(n) {
  message("checking ", n, " rows")
  if (n == 0L) {
    warning("no rows")
  }
  invisible(n)
}

# The package's logger, made at the top level of its code: so made when the
# package is installed, and saved with it. Its records are this package's,
# with no lookup at each call.
pkg_logger <- brisklogr::logger()

# Fits nothing in `n` steps, through the package's logger: an info record
# to start and a debug record to end, each with the number of rows.
fit_logged <- function(n) {
  pkg_logger$info("fitting {} rows", n)
  pkg_logger$debug("fitted {} rows", n)
  invisible(n)
}
