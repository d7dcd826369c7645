#' @include state.R
NULL

#' The settings to hand to workers
#'
#' Workers of `future`, `mirai` and `parallel` are new R processes: what
#' [set_log_level()], [set_log_output()] and the other setters set in the
#' main session does not reach them. `log_settings()` returns the session's
#' settings as a value, for `set_log_settings()` to apply in a worker, and
#' its thresholds and outputs as the environment variables
#' `BRISKLOGR_LEVEL` and `BRISKLOGR_OUTPUT`, which brisklogr reads when a
#' new R process loads it (see [brisklogr-package]).
#'
#' The environment variables need no code in the workers: set them in the
#' environment of the process that starts the workers, while it starts
#' them. Workers started on the same machine inherit it:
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
#' (Base R's [Sys.setenv()] before, and [Sys.unsetenv()] after, do what
#' `withr::with_envvar()` does.) For workers on other machines, pass them on
#' as their launcher allows, such as
#' `parallelly::makeClusterPSOCK(rscript_envs = env)`. What the variables
#' cannot carry is listed in `left_out`: connections, an output's own
#' threshold, layout and rotation, and paths that hold `,`, `;`, `=` or
#' `"` (which the short form of `BRISKLOGR_OUTPUT` cannot hold); the logger
#' names and the header options are not among them either.
#'
#' The value carries everything but connections and the context: apply it
#' in each worker with `set_log_settings()`, as in
#' `parallel::clusterCall(cl, brisklogr::set_log_settings, s)` or
#' `mirai::everywhere(brisklogr::set_log_settings(s), s = s)`.
#'
#' Files are named by their absolute paths, so that a worker whose working
#' directory differs writes to the same file; its records are whole lines
#' there, as those of every process appending to one file (see
#' [set_log_output()]). The process id ([show_pid()], a header option that
#' the value carries) tells the workers' records apart: with it on, every
#' header shows `[pid 5120]` after the time, and every JSON line a member
#' `"pid"`, the id of the process that wrote the record, forked workers
#' (`parallel::mclapply()`) included. Turn it on before taking the settings,
#' or in the workers with `set_log_settings()`: the environment variables
#' do not carry it.
#'
#' @param settings A value returned by `log_settings()`.
#' @return `log_settings()` returns a list of class `"brisklogr_settings"`:
#'   * `level`: the thresholds as `BRISKLOGR_LEVEL` takes them, the
#'     session's first, then `package=level` for each package with its own
#'     (such as `"warn,mypkg=debug"`);
#'   * `output`: the outputs as [set_log_output()] takes them, files by
#'     their absolute paths, without connections (`"stdout"` when none is
#'     left);
#'   * `name`, `format` and `packages`: the session's logger name, its
#'     header options ([get_log_format()], the process id's `show_pid`
#'     among them) and the packages' own settings
#'     ([get_log_packages()]);
#'   * `env`: a named character vector of the two environment variables;
#'   * `left_out`: a character vector that says what `env` does not carry.
#'
#'   `set_log_settings()` returns the settings it replaced, in the same
#'   form, invisibly.
#' @examples
#' old <- set_log_level("debug", package = "mypkg")
#' s <- log_settings()
#' s$env
#' s
#' set_log_level(old, package = "mypkg")
#' @export
log_settings <- function() {
  packages <- get_log_packages()
  own <- packages[!is.na(packages$level), ]
  level <- paste(
    c(
      get_log_level(),
      if (nrow(own) > 0L) paste0(own$package, "=", own$level)
    ),
    collapse = ","
  )
  out <- the$output
  outputs <- if (is.null(out)) list() else out$outputs
  parts <- if (is.null(out)) "stdout" else character()
  output <- if (is.null(out)) list("stdout") else list()
  left_out <- character()
  for (d in outputs) {
    if (d$kind %in% c("connection", "syslog")) {
      left_out <- c(left_out, d$label)
      next
    }
    part <- if (d$kind == "file") d$path else d$kind
    given <- d$given
    if (d$kind == "file") {
      given <- if (is.character(given)) part else replace_path(given, part)
    }
    output <- c(output, list(given))
    if (grepl("[,;=\"]", part)) {
      left_out <- c(left_out, paste0(
        d$label, ": its path holds a comma, a semicolon, \"=\" or a quote"
      ))
      next
    }
    options <- c(
      if (!is.na(d$level)) "its own threshold",
      if (d$layout != "text") "its layout",
      if (!is.na(d$max_size) || nzchar(d$period)) "its rotation"
    )
    if (length(options) > 0L) {
      left_out <- c(
        left_out, paste0(d$label, ": ", paste(options, collapse = ", "))
      )
    }
    parts <- c(parts, part)
  }
  if (length(output) == 0L) {
    output <- list("stdout")
  }
  if (all(vapply(output, is.character, NA))) {
    output <- unlist(output)
  }
  structure(
    list(
      level = level, output = output, name = get_log_name(),
      format = get_log_format(), packages = packages,
      env = c(
        BRISKLOGR_LEVEL = level, BRISKLOGR_OUTPUT = paste(parts, collapse = ",")
      ),
      left_out = left_out
    ),
    class = "brisklogr_settings"
  )
}

# A file output made by output_file(), for the file at `path`.
replace_path <- function(spec, path) {
  spec$path <- path
  spec
}

#' @rdname log_settings
#' @export
set_log_settings <- function(settings) {
  call <- sys.call()
  if (!inherits(settings, "brisklogr_settings")) {
    abort_input(
      paste0(
        "`settings` must be a value of log_settings(), not ",
        describe(settings), "."
      ),
      call
    )
  }
  old <- log_settings()
  set_log_output(settings$output)
  for (package in old$packages$package) {
    set_log_level(NULL, package = package)
    set_log_name(NULL, package = package)
  }
  session <- strsplit(settings$level, ",", fixed = TRUE)[[1L]][[1L]]
  set_log_level(session)
  packages <- settings$packages
  for (i in seq_len(nrow(packages))) {
    if (!is.na(packages$level[[i]])) {
      set_log_level(packages$level[[i]], package = packages$package[[i]])
    }
    if (!is.na(packages$name[[i]])) {
      set_log_name(packages$name[[i]], package = packages$package[[i]])
    }
  }
  set_log_name(settings$name)
  do.call(set_log_format, settings$format)
  invisible(old)
}

#' @export
print.brisklogr_settings <- function(x, ...) {
  cat("<brisklogr settings>\n")
  cat(paste0(names(x$env), "=", shQuote(x$env), "\n"), sep = "")
  if (length(x$left_out) > 0L) {
    cat("Not in the variables:\n", paste0("* ", x$left_out, "\n"), sep = "")
  }
  invisible(x)
}
