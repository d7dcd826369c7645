#' @include state.R message-values.R
NULL

#' Write a log record
#'
#' Each function writes one record at its severity to the current
#' outputs (R's standard output unless [set_log_output()] chose others),
#' provided the severity is at or above the threshold set with
#' [set_log_level()] (`"info"` when the package is loaded, or the threshold
#' of the package whose code logs, when that package has its own). A text
#' record is a header such as `[2024-05-01 13:45:07.123] [INF] `, the
#' message, the record's pairs and those of [with_log_context()] if any, and
#' a carriage return and line feed. The message's bytes are written as they
#' are, line breaks included: a message that holds a line break makes a
#' record of several lines, whose later lines have no header. An output
#' with the JSON layout ([output_file()]) keeps every record on one line,
#' whatever the message holds.
#'
#' A call below the threshold returns at once: neither `.msg` nor the further
#' arguments are evaluated, so building an expensive message costs nothing
#' when it would not be written.
#'
#' @param .msg The message, a single string. With further arguments it is an
#'   fmt-style pattern, see [fmt()]; without them it is written as it is,
#'   braces included (converted to UTF-8 when marked as latin1). Its name
#'   begins with a dot so that any field name, `msg` or `m` included, can be
#'   passed as a named value.
#' @param ... Values that fill the fields of `.msg`, at most 15, by position
#'   (`{}`, `{0}`) or by name (`{n}` with `n = 3`), and named values that
#'   follow the message as `key=value` pairs. Each is turned into a short
#'   string as described in [fmt()]; `{:.2f}` and the other numeric types
#'   format numbers. Every unnamed value must fill a field. Pairs are written
#'   exactly: a double as the shortest text that reads back to the same
#'   double, and `NA`, `NaN` and the infinities as `null` in JSON lines.
#' @return `NULL`, invisibly.
#' @section Faults in a message:
#' A log call never stops the code it describes for a fault of its own
#' message. A pattern that does not fit its values (a field without a value,
#' an unnamed value that no field uses, a number field given something else,
#' a pattern that breaks fmt's syntax, more than 15 unnamed values), or a
#' `.msg` that is a single number,
#' logical or condition, still writes a record: the message as given (the
#' value's text, a condition's message), the values as pairs (unnamed ones
#' as `..1`, `..2`, ...) and a pair `message_error` naming the fault. The
#' call then signals a warning of class `"brisklogr_message_warning"`, at
#' most once per call site and message in a session.
#'
#' With `options(brisklogr.strict = TRUE)`, for package tests and CI, these
#' faults are errors instead, and nothing is written: class
#' `"brisklogr_pattern_error"` for a pattern (see the Errors section of
#' [fmt()]), `"brisklogr_input_error"` for a `.msg` that is not a string,
#' each with the user's call. A `.msg` that is no message at all (a list, a
#' function, several strings, `NULL`) is an input error in any case.
#' @seealso [set_log_level()] for the threshold, [set_log_format()] for the
#'   header.
#' @examples
#' log_info("model fitted")
#' log_warn("{} rows dropped from {}", 3L, "mtcars")
#' log_info("{n} rows from {tbl}", n = 32L, tbl = "mtcars")
#' log_info("mean mpg {:.2f}", mean(mtcars$mpg))
#' log_info("request done", status = 200L, ms = 3.25)
#' log_debug("not written at the default threshold")
#'
#' # A fault of the message: a record anyway, and a warning.
#' withCallingHandlers(
#'   log_info("{} rows {} cols", 32L),
#'   brisklogr_message_warning = function(w) invokeRestart("muffleWarning")
#' )
#'
#' old <- set_log_level("trace")
#' log_trace("now everything is written")
#' set_log_level(old)
#' @name log_info
NULL

# Builds the log function of a record level. The threshold test comes first
# and is all a filtered call does. The message and the values are evaluated
# here, in the log function's own frame, before anything is written, so that
# a condition they raise carries the user's call; what follows is
# record_code()'s. The body is spelt out with the level's threshold (its
# position in `level_names`, as in `the$threshold`) and routine substituted,
# so each
# function is as fast as if written by hand. `THE` is the package state
# `the` itself, spliced in so that no call looks it up by name (the function
# prints it as `<environment>`); it is modified in place, never replaced, so
# the functions always see the current state. The body is kept short: R
# prepares a cache for each name and constant of a function's code on every
# call, filtered calls included.
#
# The record's package is found through the top-level environment of the
# caller's frame: a namespace for package code, whose `.packageName` is the
# package's name, the global environment for other code. The code of a
# package is the functions of its namespace and the closures they create,
# wherever they are called from. `as.environment(-1L)`, a primitive, gives
# the caller's frame in the log function's own body; as an argument of
# another function it would be evaluated later, when that function is the
# innermost call, and give the log function's own frame. topenv() is given
# `NULL` to spare it its default, an option read. A `.packageName` that is
# not one string (a variable of the user's in the global environment) names
# no package. Only the frame is found in the body; the rest is
# record_package()'s, called only for a call below `the$upper`: while some
# package has settings of its own, and then only when its level is below one
# of the thresholds (or some package has a name of its own), since a call
# at or above every threshold is written whatever its package. In the body,
# record_package()'s names and constants would cost every call, filtered
# calls without package settings included.
new_log_function <- function(level) {
  f <- function(.msg, ...) NULL
  # A filtered call returns the value of `if` without its branch: an
  # invisible NULL, at no further cost.
  body(f) <- substitute(
    if (THE$threshold <= THRESHOLD) {
      # `.package`, the package whose settings the record follows: NULL for
      # the session's; FALSE when that package's threshold drops it.
      .package <- NULL
      if (THRESHOLD < THE$upper) {
        # The caller's frame, found here: in an argument, as.environment()
        # would run in the frame of the function called.
        .package <- as.environment(-1L)
        .package <- record_package(.package, THRESHOLD)
        # FALSE, the one logical value record_package() gives: is.logical()
        # is a primitive, identical() a closure of nine arguments.
        if (is.logical(.package)) {
          return(invisible())
        }
      }
      RECORD
    },
    list(
      THRESHOLD = level_position(level),
      THE = the,
      RECORD = record_code(level, quote(.package), the)
    )
  )
  environment(f) <- topenv()
  f
}

# What a log function at `level` does with a record that passed its
# threshold, spliced into its body: the record's way to the library, given its
# package (`package`, an expression) and the package state (`state`, `the`
# itself or an expression that finds it), and then what the library left
# for R. The log functions and the package loggers share it.
#
# A message that is not one string goes to message_record() (R/message.R),
# which writes a number or a condition with a warning and refuses anything
# else. Values go to the library as they are, in `the$record`, with the
# message as their pattern: the library fills it and writes the named values
# that no field uses as pairs, then the context's. A record it leaves to R
# (values it does not take as they are, a fault of the message) is filled by
# message_record() and written by a second routine call. A string without
# values is written as it is (in UTF-8), with its package, unless
# `options(brisklogr.interpolate = TRUE)` asks for its fields to be filled
# from the caller's variables: the library, which reads the option only
# for a message with a brace, then leaves it to message_record() too (and
# says so in `the$pending`, which the code tests anyway). Then the user's
# connections and failures are finished (output_pending()).
#
# `package_record` is the code that hands the library the package of a
# record without values (PACKAGE not NULL): by default a list of the
# message, no pairs and the package; a package logger hands it its own state
# instead (see new_logger_function()).
#
# `CALL` stands for .Call: R CMD check checks every .Call in the package code
# against the registered routines, and a literal `.Call(ROUTINE, .msg)` here
# would be reported as a call of an unknown routine named ROUTINE.
record_code <- function(level, package, state,
                        package_record = set_record_code(
                          quote(list(
                            message = .msg, pairs = NULL, package = PACKAGE
                          )),
                          quote(THE)
                        )) {
  package_record <- do.call(substitute, list(
    package_record, list(PACKAGE = package, THE = state)
  ))
  do.call(substitute, list(
    quote({
      if (!is.character(.msg) || length(.msg) != 1L) {
        .msg <- message_record(.msg, list(...), PACKAGE, sys.call())
        CALL(ROUTINE, .msg)
        message_done(sys.call())
      } else if (...length() > 0L) {
        SET_RECORD
        CALL(ROUTINE, .msg)
        if (!is.null(THE$record)) {
          .msg <- message_record(.msg, list(...), PACKAGE, sys.call(),
                                 parent.frame())
          CALL(ROUTINE, .msg)
          message_done(sys.call())
        }
      } else {
        if (LATIN1) {
          .msg <- enc2utf8(.msg)
        }
        if (!is.null(PACKAGE)) {
          PACKAGE_RECORD
        }
        CALL(ROUTINE, .msg)
      }
      if (!is.null(THE$pending)) {
        # A message without values to interpolate: the library left the
        # record, and `the$pending` set so that this test, which every
        # record makes anyway, finds it.
        if (!is.null(THE$record)) {
          .msg <- message_record(.msg, list(), PACKAGE, sys.call(),
                                 parent.frame())
          CALL(ROUTINE, .msg)
          message_done(sys.call())
        }
        output_pending(sys.call())
      }
      invisible()
    }),
    list(
      PACKAGE = package,
      THE = state,
      ROUTINE = as.name(paste0("_brisklogr_", level, "_")),
      CALL = quote(.Call),
      LATIN1 = is_latin1_code(quote(.msg)),
      PACKAGE_RECORD = package_record,
      SET_RECORD = set_record_code(
        bquote(list(message = .msg, values = list(...), package = .(package))),
        state
      )
    )
  ))
}

# The package whose own settings a record at level position `level` follows,
# while some package has settings of its own: the name of the package whose
# namespace holds the code that called the log function (`frame`, the
# caller's frame, which only the log function itself can find), when that
# package has a threshold or a name of its own; NULL when the record follows
# the session's settings; FALSE when its threshold drops the record.
record_package <- function(frame, level) {
  package <- topenv(frame, NULL)$.packageName
  if (!is.character(package) || length(package) != 1L) {
    return(if (the$session_threshold > level) FALSE)
  }
  own <- the$package_levels[[package]]
  if ((if (is.null(own)) the$session_threshold else own) > level) {
    return(FALSE)
  }
  if (is.null(own) && is.null(the$package_names[[package]])) NULL else package
}

#' @rdname log_info
#' @export
log_trace <- new_log_function("trace")

#' @rdname log_info
#' @export
log_debug <- new_log_function("debug")

#' @rdname log_info
#' @export
log_info <- new_log_function("info")

#' @rdname log_info
#' @export
log_warn <- new_log_function("warn")

#' @rdname log_info
#' @export
log_error <- new_log_function("error")

#' @rdname log_info
#' @export
log_critical <- new_log_function("critical")
