#' @include state.R
NULL

#' The settings to hand to workers
#'
#' Workers of `future`, `mirai` and `parallel` are new R processes: what
#' [set_log_level()] and [set_log_output()] set in the main session does not
#' reach them. `log_settings()` returns the session's thresholds and
#' destinations as a value, and as the environment variables
#' `BRISKLOGR_LEVEL` and `BRISKLOGR_OUTPUT` that brisklogr reads when a new
#' R process loads it (see [brisklogr-package]). Set them in the
#' environment of the process that starts the workers, before it starts
#' them: workers started on the same machine inherit it.
#'
#' ```
#' env <- log_settings()$env
#' # parallel
#' cl <- withr::with_envvar(env, parallel::makePSOCKcluster(2))
#' # future
#' withr::with_envvar(env, future::plan(future::multisession, workers = 2))
#' # mirai
#' withr::with_envvar(env, mirai::daemons(2))
#' ```
#'
#' (`withr::with_envvar()` sets them while the workers start; base R's
#' [Sys.setenv()] before, and [Sys.unsetenv()] after, do the same.) For
#' workers on other machines, pass them on as their launcher allows, such
#' as `parallelly::makeClusterPSOCK(rscript_envs = env)`.
#'
#' Files are named by their absolute paths, so that a worker whose working
#' directory differs writes to the same file; its records are whole lines
#' there, as those of every process appending to one file (see
#' [set_log_output()]). Show the thread id ([show_thread_id()]) to tell the
#' workers' records apart. What the environment variables cannot carry is
#' listed in `left_out` and not handed on: connections, a destination's own
#' threshold, layout and rotation, and paths that hold a comma. Logger
#' names, the header options and the context stay in the main session.
#'
#' @return A list of class `"brisklogr_settings"`:
#'   * `level`: the thresholds as `BRISKLOGR_LEVEL` takes them, the
#'     session's first, then `package=level` for each package with its own
#'     (such as `"warn,mypkg=debug"`);
#'   * `output`: the destinations, as [get_log_output()] gives them;
#'   * `env`: a named character vector of the two environment variables;
#'   * `left_out`: a character vector that says what `env` does not carry.
#' @examples
#' old <- set_log_level("debug", package = "mypkg")
#' s <- log_settings()
#' s$env
#' set_log_level(old, package = "mypkg")
#' @export
log_settings <- function() {
  packages <- get_log_packages()
  packages <- packages[!is.na(packages$level), ]
  level <- paste(
    c(
      get_log_level(),
      if (nrow(packages) > 0L) paste0(packages$package, "=", packages$level)
    ),
    collapse = ","
  )
  out <- the$output
  destinations <- if (is.null(out)) list() else out$destinations
  parts <- if (is.null(out)) "stdout" else character()
  left_out <- character()
  for (d in destinations) {
    if (d$kind == "connection") {
      left_out <- c(left_out, d$label)
      next
    }
    part <- if (d$kind == "file") d$path else d$kind
    if (grepl(",", part, fixed = TRUE)) {
      left_out <- c(left_out, paste0(d$label, ": its path holds a comma"))
      next
    }
    options <- c(
      if (!is.na(d$level)) "its own threshold",
      if (d$layout != "text") "its layout",
      if (!is.na(d$max_size)) "its rotation"
    )
    if (length(options) > 0L) {
      left_out <- c(
        left_out,
        paste0(d$label, ": ", paste(options, collapse = ", "))
      )
    }
    parts <- c(parts, part)
  }
  output <- paste(parts, collapse = ",")
  structure(
    list(
      level = level, output = get_log_output(),
      env = c(BRISKLOGR_LEVEL = level, BRISKLOGR_OUTPUT = output),
      left_out = left_out
    ),
    class = "brisklogr_settings"
  )
}

#' @export
print.brisklogr_settings <- function(x, ...) {
  cat("<brisklogr settings>\n")
  cat(paste0(names(x$env), "=", shQuote(x$env), "\n"), sep = "")
  if (length(x$left_out) > 0L) {
    cat("Not handed on:\n", paste0("* ", x$left_out, "\n"), sep = "")
  }
  invisible(x)
}
