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
#' The records follow the threshold and the output like any other
#' record. A record belongs to the package of the function in the
#' condition's call, where there is one (for a message, of the function that
#' called [message()]), and follows that package's own threshold and name if
#' it has them (see [set_log_level()]); other records follow the session's.
#' A record that cannot be written is dropped silently, so that the
#' condition itself always goes on; so is the record of a condition raised
#' by the write of another record (a warning of an encoding conversion of
#' your own [sink()], say), which would otherwise land inside that record.
#' Conditions raised while a log function's arguments are evaluated, as in
#' `log_info("{}", as.numeric("b"))`, are logged like any other, before the
#' record.
#'
#' A new call of `log_conditions()` replaces the handlers of the previous
#' one, so that no condition is logged twice.
#'
#' Like [globalCallingHandlers()], `log_conditions()` and the function it
#' returns must be called at top level, not from inside [tryCatch()],
#' [withCallingHandlers()] or a function that establishes handlers. R
#' refuses global handlers there, and so does knitr inside a chunk of an R
#' Markdown document, which it evaluates with handlers of its own: the call
#' is then an error of class `"brisklogr_error"`, and nothing is installed.
#' Call it before rendering (in the R session that calls
#' `rmarkdown::render()`), or log the conditions of a piece of code with
#' [withCallingHandlers()] and the log functions yourself.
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
  call <- sys.call()
  handlers <- list()
  for (kind in names(levels)) {
    level <- as_level(levels[[kind]], call, kind, record_level_names)
    handlers[[kind]] <- condition_logger(level)
  }
  check_top_level(call)
  remove_global_handlers(the$condition_handlers)
  update_state(condition_handlers = handlers)
  if (length(handlers) > 0L) {
    globalCallingHandlers(handlers)
  }
  remove <- function() {
    check_top_level(sys.call())
    remove_global_handlers(handlers)
    if (identical(the$condition_handlers, handlers)) {
      update_state(condition_handlers = NULL)
    }
    invisible()
  }
  invisible(remove)
}

# Fails, with a message that says what to do instead, where R refuses to
# change the global calling handlers: while handlers are established by a
# function on the stack. R's functions establish them from the frames of
# withCallingHandlers() and of doTryCatch(), which tryCatch() calls for
# each handler it is given.
check_top_level <- function(call) {
  establishing <- vapply(
    sys.calls(),
    function(x) {
      is.name(x[[1L]]) &&
        as.character(x[[1L]]) %in% c("withCallingHandlers", "doTryCatch")
    },
    NA
  )
  if (any(establishing)) {
    abort_error(
      paste0(
        "R allows global calling handlers only at top level, not while ",
        "other handlers are established (inside tryCatch(), ",
        "withCallingHandlers(), or a knitr chunk). Call log_conditions() ",
        "at top level, before rendering a document, or log the conditions ",
        "of some code with withCallingHandlers() and the log functions."
      ),
      call
    )
  }
}

# A calling handler that logs the condition at `level` and returns, so that
# the condition goes on to the next handler. The log function is called from
# the frame that condition_frame() finds, so that the record is that
# frame's package's (see new_log_function()); the call holds the function
# and the text themselves, and looks up no name there. The text is a value,
# not a pattern, when fields are filled from the caller's variables.
condition_logger <- function(level) {
  write <- get(paste0("log_", level), mode = "function")
  force(write)
  function(cond) {
    if (!raised_by_record_write()) {
      text <- condition_text(cond)
      record <- as.call(
        if (isTRUE(getOption("brisklogr.interpolate"))) {
          list(write, "{}", text)
        } else {
          list(write, text)
        }
      )
      try(eval(record, condition_frame(cond)), silent = TRUE)
    }
  }
}

# The frame whose code a condition's record belongs to: the frame of the
# function in the condition's call (the innermost frame whose call it is),
# or, for a message, whose call is that of message() itself, the frame that
# called it. The global environment, whose records follow the session's
# settings, when the condition has no call or its call has no frame (a
# builtin's).
condition_frame <- function(cond) {
  call <- conditionCall(cond)
  if (!is.null(call)) {
    calls <- sys.calls()
    for (i in rev(seq_along(calls))) {
      if (identical(calls[[i]], call)) {
        if (inherits(cond, "message")) {
          i <- sys.parents()[[i]]
        }
        return(sys.frame(i))
      }
    }
  }
  globalenv()
}

# TRUE when the condition a handler is handling comes from the write of a
# record: its record would land in that record's line. A write elsewhere
# than standard output sets `the$writing`. A write to standard output can
# raise a condition only through a sink of the user's (an encoding
# conversion); it comes from the log function's routine call, so that below
# the handler lie only the frames R adds to signal a condition from native
# code, and below those the log function. A condition of an argument being
# evaluated has a frame of its own there (stop(), warning(), a function
# that calls a builtin), unless a builtin raises it directly inside a sink,
# which is then taken for the write's.
raised_by_record_write <- function() {
  if (the$writing) {
    return(TRUE)
  }
  if (sink.number() == 0L) {
    return(FALSE)
  }
  signalling <- c(
    ".signalSimpleWarning", ".handleSimpleError", "withRestarts",
    "withOneRestart", "doWithOneRestart"
  )
  # Below this function and the handler.
  for (i in rev(seq_len(sys.nframe() - 2L))) {
    head <- sys.call(i)[[1L]]
    if (!(is.name(head) && as.character(head) %in% signalling)) {
      return(is_log_function(sys.function(i)))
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
