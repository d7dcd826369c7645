#' @include state.R setting-context.R setting-scope.R
NULL

# Timed spans: a piece of code, or the rest of a function, whose records
# carry its name as the context pair `span`, and whose end writes a record
# with the time it took and how it ended.

#' Time a piece of code and name its records
#'
#' `with_log_span()` runs `code` as a span named `name`; `local_log_span()`
#' makes the rest of the calling function (or of the frame `.local_envir`)
#' one. Every record written inside the span, from R or from C++ on R's main
#' thread, gets the pair `span=<name>` in its context, and when the span
#' ends, one record at `level` says so: its message is the span's name, and
#' its pairs are `elapsed`, the seconds the span took, and `status`, `"ok"`
#' when it ended normally, else `"error"`, with `error`, the error's message,
#' for `with_log_span()` (an interrupt shows `"interrupted"`).
#' `local_log_span()` cannot see the error that ends its function: its
#' record has `status=error` and no message.
#'
#' A span inside another one is named by its path, the outer names first
#' and separated by `"/"`: `span=etl/load`. The record that ends a span
#' belongs, like a record of the log functions, to the package of the code
#' that made the span, and follows that package's threshold and name (see
#' [set_log_level()]). An error in `code` goes on as it would without the
#' span, after the span's record.
#'
#' @param name The span's name, a single non-empty string.
#' @param code Code to run in the span.
#' @param level The level of the record that ends the span, one of the
#'   record levels (`"trace"` to `"critical"`).
#' @param .local_envir The frame whose exit ends the span.
#' @return `with_log_span()` returns the value of `code`. `local_log_span()`
#'   returns the span's path, invisibly.
#' @seealso [with_log_context()] for pairs of your own; [capture_log()] to
#'   look at the records in a test.
#' @examples
#' with_log_span("load", {
#'   log_info("reading")
#'   Sys.sleep(0.01)
#' })
#'
#' load_table <- function(name) {
#'   local_log_span("load")
#'   log_info("reading {}", name)
#' }
#' with_log_span("etl", load_table("mtcars"))
#'
#' try(with_log_span("fit", stop("no rows")))
#' @export
with_log_span <- function(name, code, level = "info") {
  call <- sys.call()
  span <- new_span(name, level, parent.frame(), call)
  suspendInterrupts({
    old <- set_context(span$context)
    restore <- restorer(set_context, old)
    on.exit(end_span(span, span$done), add = TRUE)
    on.exit(restore(), add = TRUE)
    on.exit(restore(), add = TRUE)
  })
  value <- withCallingHandlers(
    code,
    error = function(e) span$error <- conditionMessage(e),
    interrupt = function(e) span$error <- "interrupted"
  )
  span$done <- TRUE
  value
}

#' @rdname with_log_span
#' @export
local_log_span <- function(name, level = "info",
                           .local_envir = parent.frame()) {
  call <- sys.call()
  span <- new_span(name, level, .local_envir, call)
  if (!is_running_frame(.local_envir)) {
    abort_input(
      paste0(
        "`.local_envir` must be the environment of a running function, ",
        "not ", describe(.local_envir), "."
      ),
      call
    )
  }
  suspendInterrupts({
    old <- set_context(span$context)
    restore <- list(as.call(list(restorer(set_context, old))), add = TRUE,
                    after = FALSE)
    do.call(base::on.exit, restore, envir = .local_envir)
    do.call(base::on.exit, restore, envir = .local_envir)
    # First of all when the frame exits: whether it returns a value (a jump
    # out of it gives returnValue() its default) is known there only.
    ended <- function() {
      done <- !identical(returnValue(end_span), end_span)
      end_span(span, done)
    }
    do.call(
      base::on.exit, list(as.call(list(ended)), add = TRUE, after = FALSE),
      envir = .local_envir
    )
  })
  invisible(span$path)
}

# A span, an environment: its `name`, `path`, `level`, the `frame` of the
# code that made it (whose package its record belongs to), the `context`
# meanwhile, its `start` and, as it runs, `done` and `error`.
new_span <- function(name, level, frame, call) {
  check_string(name, "name", call, na = FALSE, empty = FALSE)
  level <- as_level(level, call, choices = record_level_names)
  outer <- the$context
  at <- match("span", outer$key)
  path <- if (is.na(at)) name else paste0(outer$text[[at]], "/", name)
  span <- new.env(parent = emptyenv())
  span$name <- name
  span$path <- path
  span$level <- level
  span$frame <- frame
  span$context <- merge_context(outer, new_pairs("span", list(path)))
  span$done <- FALSE
  span$error <- NULL
  span$start <- Sys.time()
  span
}

# Writes the record that ends `span`, which returned normally when `done`.
end_span <- function(span, done) {
  elapsed <- as.numeric(difftime(Sys.time(), span$start, units = "secs"))
  values <- list(span$name, elapsed = elapsed,
                 status = if (done) "ok" else "error")
  if (!done && !is.null(span$error)) {
    values$error <- span$error
  }
  write_record_for(span$level, span$frame, "{}", values, sys.call())
}

# Writes a record at `level` (a name) as a log function called from the code
# of `frame` does: its package's threshold and name, when it has its own.
# `values` fill the pattern `msg`; `call` is the call for the errors.
write_record_for <- function(level, frame, msg, values, call) {
  position <- level_position(level)
  if (the$threshold > position) {
    return(invisible())
  }
  package <- NULL
  if (position < the$upper) {
    package <- record_package(frame, position)
    if (is.logical(package)) {
      return(invisible())
    }
  }
  msg <- format_message(msg, values, call)
  set_record(list(message = msg, pairs = the$pairs, package = package))
  routine <- switch(level,
    trace = trace_, debug = debug_, info = info_, warn = warn_,
    error = error_, critical = critical_
  )
  routine(msg)
  if (!is.null(the$pending)) {
    output_pending(call)
  }
  invisible()
}
