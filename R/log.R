#' Write a log record
#'
#' Each function writes one record at its severity to R's standard output,
#' provided the severity is at or above the threshold set with
#' [set_log_level()] (`"info"` when the package is loaded). A record is one
#' line: a header such as `[2024-05-01 13:45:07.123] [INF] ` followed by the
#' message, unchanged, and a carriage return and line feed.
#'
#' A call below the threshold returns at once: neither `msg` nor the further
#' arguments are evaluated, so building an expensive message costs nothing
#' when it would not be written.
#'
#' @param msg The message, a single string. With further arguments it is an
#'   fmt-style pattern, see [fmt()]; without them it is written as it is,
#'   braces included.
#' @param ... Values that fill the `{}` fields of `msg`, at most 15. Each is
#'   turned into a string as described in [fmt()].
#' @return `NULL`, invisibly.
#' @seealso [set_log_level()] for the threshold, [set_log_format()] for the
#'   header.
#' @examples
#' log_info("model fitted")
#' log_warn("{} rows dropped from {}", 3L, "mtcars")
#' log_debug("not written at the default threshold")
#'
#' old <- set_log_level("trace")
#' log_trace("now everything is written")
#' set_log_level(old)
#' @name log_info
NULL

# Builds log_<level>(). The threshold test comes first and is all a filtered
# call does; a single string without further arguments goes to the routine
# as it is, anything else through record_text(). The body is spelt out with
# the level's threshold and routine substituted, so each function is as fast
# as if written by hand; `CALL` stands for .Call.
new_log_function <- function(threshold, routine) {
  f <- function(msg, ...) NULL
  body(f) <- substitute(
    {
      if (the$threshold <= THRESHOLD) {
        if (...length() > 0L || !is.character(msg) || length(msg) != 1L) {
          msg <- record_text(msg, ...)
        }
        if (is.null(the$output)) CALL(ROUTINE, msg) else write_diverted(ROUTINE, msg)
      }
      invisible()
    },
    list(THRESHOLD = threshold, ROUTINE = as.name(routine), CALL = quote(.Call))
  )
  environment(f) <- topenv()
  f
}

#' @rdname log_info
#' @export
log_trace <- new_log_function(0L, "_brisklogr_trace_")

#' @rdname log_info
#' @export
log_debug <- new_log_function(1L, "_brisklogr_debug_")

#' @rdname log_info
#' @export
log_info <- new_log_function(2L, "_brisklogr_info_")

#' @rdname log_info
#' @export
log_warn <- new_log_function(3L, "_brisklogr_warn_")

#' @rdname log_info
#' @export
log_error <- new_log_function(4L, "_brisklogr_error_")

#' @rdname log_info
#' @export
log_critical <- new_log_function(5L, "_brisklogr_critical_")

# The text of a record: `msg` itself, or `msg` filled with further arguments.
# The logging functions call it only when `msg` is not already a single string
# without further arguments: a call of an R function costs about as much as
# all the other R code of a written record.
record_text <- function(msg, ...) {
  if (...length() > 0L) {
    return(format_pattern(msg, list(...), call = sys.call(-1L)))
  }
  check_string(msg, "msg", call = sys.call(-1L))
  msg
}

#' Format a pattern
#'
#' Fills an fmt-style pattern with up to 15 values, the way the logging
#' functions do when they are given further arguments.
#'
#' The pattern follows the format-string syntax of the C++ library fmt:
#' `{}` takes the next argument, `{0}`, `{1}`... take an argument by position
#' (one pattern uses either style, not both), `{{` and `}}` stand for literal
#' braces, and options after a colon align, pad or cut the text:
#' `{:>8}`, `{:^8}`, `{:*<8}`, `{:.3}`. Every argument is a string, so
#' numeric options such as `{:d}` or `{:05}` are errors. Arguments the
#' pattern does not use are ignored.
#'
#' Each argument is turned into one string: a single string stays as it is
#' (`NA` becomes `"NA"`), factors give their labels, other atomic vectors give
#' [as.character()] of their elements, and anything else gives [format()] of
#' it; several elements are joined with `", "`.
#'
#' A pattern that breaks these rules, or refers to a value that is not
#' there, is an R error with fmt's message (such as `"argument not found"`)
#' and a class vector that begins with fmt's exception type, for example
#' `"fmt::v9::format_error"`, followed by `"C++Error"`, `"error"` and
#' `"condition"`. Wrong input to the R functions themselves (a pattern that is
#' not a single string, more than 15 values) is an error of class
#' `"brisklogr_input_error"`, raised before any formatting.
#'
#' @param pattern A single string.
#' @param ... At most 15 values for the fields of `pattern`. Names are
#'   ignored: fields refer to arguments by position only.
#' @return A single string.
#' @examples
#' fmt("{} + {} = {}", 1, 2, 3)
#' fmt("{1} before {0}", "a", "b")
#' fmt("[{:>6}]", "ab")
#' fmt("values: {}", c(1.5, 2, NA))
#'
#' # A pattern error is an R error:
#' try(fmt("{} and {}", "only one"))
#' @export
fmt <- function(pattern, ...) {
  format_pattern(pattern, list(...), call = sys.call())
}

format_pattern <- function(pattern, args, call) {
  check_string(pattern, "pattern", call = call)
  if (length(args) > 15L) {
    abort_input(
      sprintf("At most 15 values can fill a pattern, not %d.", length(args)),
      call
    )
  }
  args <- vapply(args, as_format_arg, "", USE.NAMES = FALSE)
  # A pattern error keeps fmt's message and condition class, and gets the
  # call of the user's function, which the native error lacks.
  withCallingHandlers(
    .Call(`_brisklogr_formatter_`, pattern, args),
    error = function(e) {
      e$call <- call
      stop(e)
    }
  )
}

as_format_arg <- function(x) {
  if (is.character(x) && length(x) == 1L) {
    return(x)
  }
  if (is.atomic(x) && length(x) == 1L) {
    # One number, logical, factor level...: its text, NA as NA (then "NA").
    return(as.character(x))
  }
  if (is.factor(x)) {
    x <- as.character(x)
  }
  text <- if (is.atomic(x) || is.null(x)) as.character(x) else format(x)
  paste(text, collapse = ", ")
}
