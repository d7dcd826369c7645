#' Log R's warnings, errors and messages
#'
#' `log_conditions()` writes a record for every warning, error and message
#' that R signals from then on, at the level chosen for its kind, through
#' global calling handlers ([globalCallingHandlers()]). The condition goes on
#' as before: a warning still warns, an error still stops, and handlers of
#' your own still see it. The record holds the condition's message and, for
#' a warning or error that has a call, the call before it, as R shows it:
#' `[2024-05-01 13:45:07.123] [WRN] f(x): NAs introduced by coercion`. The
#' trailing line break of a message is dropped.
#'
#' Global handlers see a condition after every handler established around
#' the code that signals it: an error caught by [tryCatch()] or [try()]
#' never reaches them and is not logged, while a warning or message that
#' [withCallingHandlers()] only looks at is.
#'
#' The records follow the threshold and the destination like any other
#' record. A record that cannot be written is dropped silently, so that the
#' condition itself always goes on; so is the record of a condition raised
#' while another record is being written (a warning of the destination's
#' encoding conversion, say), which would otherwise land inside that record.
#'
#' A new call of `log_conditions()` replaces the handlers of the previous
#' one, so that no condition is logged twice.
#'
#' Like [globalCallingHandlers()], `log_conditions()` and the function it
#' returns must be called at top level, not from inside [tryCatch()],
#' [withCallingHandlers()] or a function that establishes handlers.
#'
#' @param warning,error,message The level of the records for warnings,
#'   errors and messages, one of the record levels accepted by
#'   [set_log_level()] (not `"off"`); `NULL` leaves that kind of condition
#'   alone.
#' @return A function without arguments that removes the handlers again,
#'   invisibly. Calling it more than once does no harm.
#' @examples
#' stop_logging <- log_conditions()
#' f <- function(x) as.numeric(x)
#' f("a")
#' message("a message is logged too")
#' stop_logging()
#' @export
log_conditions <- function(warning = "warn", error = "error",
                           message = "info") {
  levels <- list(warning = warning, error = error, message = message)
  levels <- levels[!vapply(levels, is.null, TRUE)]
  handlers <- list()
  for (kind in names(levels)) {
    level <- as_level(levels[[kind]], kind, choices = record_level_names)
    handlers[[kind]] <- condition_logger(level)
  }
  remove_global_handlers(the$condition_handlers)
  the$condition_handlers <- handlers
  if (length(handlers) > 0L) {
    globalCallingHandlers(handlers)
  }
  remove <- function() {
    remove_global_handlers(handlers)
    if (identical(the$condition_handlers, handlers)) {
      the$condition_handlers <- NULL
    }
    invisible()
  }
  invisible(remove)
}

# A calling handler that logs the condition at `level` and returns, so that
# the condition goes on to the next handler.
condition_logger <- function(level) {
  write <- get(paste0("log_", level), mode = "function")
  force(write)
  function(cond) {
    if (!raised_by_record_write()) {
      try(write(condition_text(cond)), silent = TRUE)
    }
  }
}

# TRUE when the condition a handler is handling comes from a log function's
# routine call, that is from inside a record being written (a warning of the
# destination's encoding conversion, say): its record would land in that
# record's line. Called by the handler: below the handler lie base R's
# signalling frames, and below those the frame that signalled.
raised_by_record_write <- function() {
  for (i in rev(seq_len(sys.nframe() - 2L))) {
    f <- sys.function(i)
    if (!identical(topenv(environment(f)), .BaseNamespaceEnv)) {
      return(is_log_function(f))
    }
  }
  FALSE
}

# TRUE for the log functions, the package's only functions of (.msg, ...).
is_log_function <- function(f) {
  identical(environment(f), topenv()) &&
    identical(names(formals(f)), c(".msg", "..."))
}

# What a record of condition `cond` says: "<call>: <message>", or the
# message alone for a condition without a call and for messages, whose call
# is that of message() itself (R does not show it either).
condition_text <- function(cond) {
  text <- sub("\n$", "", conditionMessage(cond))
  call <- conditionCall(cond)
  if (is.null(call) || inherits(cond, "message")) {
    return(text)
  }
  paste0(deparse1(call, collapse = " "), ": ", text)
}

# Removes exactly the handlers in `handlers` from R's global calling
# handlers, keeping the others in their order.
remove_global_handlers <- function(handlers) {
  current <- globalCallingHandlers()
  ours <- vapply(
    current,
    function(h) any(vapply(handlers, identical, TRUE, h)),
    TRUE
  )
  if (!any(ours)) {
    return(invisible())
  }
  globalCallingHandlers(NULL)
  # Registering puts each handler first, so the kept ones go back last to
  # first.
  kept <- current[!ours]
  for (i in rev(seq_along(kept))) {
    globalCallingHandlers(kept[i])
  }
  invisible()
}
