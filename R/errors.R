# The package's errors and the argument checks that raise them. Every error
# is a condition of class "brisklogr_error" and of one more specific class:
#
# * "brisklogr_input_error": an argument of the wrong type or value, raised
#   before any native code runs;
# * "brisklogr_output_error": a destination that cannot be opened or that
#   failed while records were written to it;
# * "brisklogr_pattern_error": a message pattern that cannot be filled.
#
# Messages are built with paste0() from quote_value() and describe(), which
# cannot fail on any input (a string marked "bytes" included), never with
# sprintf().

# Raises an error of class `class`, one of the package's "brisklogr_error"s,
# with `call` as its call: the user's call, passed down explicitly.
abort_classed <- function(class, message, call) {
  stop(structure(
    class = c(class, "brisklogr_error", "error", "condition"),
    list(message = message, call = call)
  ))
}

abort_input <- function(message, call) {
  abort_classed("brisklogr_input_error", message, call)
}

abort_output <- function(message, call) {
  abort_classed("brisklogr_output_error", message, call)
}

abort_error <- function(message, call) {
  abort_classed("brisklogr_error", message, call)
}

# A string as R prints it, in double quotes with escapes; other values as
# describe() gives them. Works on any string, whatever its encoding mark.
quote_value <- function(x) {
  if (is.character(x) && length(x) == 1L) {
    if (is.na(x)) "NA" else encodeString(x, quote = "\"")
  } else {
    describe(x)
  }
}

# What `x` is, for a message: "a double vector of length 2", "NULL".
describe <- function(x) {
  what <- if (is.null(x)) {
    return("NULL")
  } else if (is.factor(x)) {
    paste("factor of length", length(x))
  } else if (is.list(x)) {
    paste("list of length", length(x))
  } else if (is.atomic(x)) {
    paste(typeof(x), "vector of length", length(x))
  } else {
    typeof(x)
  }
  article <- if (grepl("^[aeiou]", what)) "an " else "a "
  paste0(article, what)
}

# A single string; with `na = FALSE` not NA, with `empty = FALSE` not "".
check_string <- function(x, arg, call, na = TRUE, empty = TRUE) {
  shown <- if (!is.character(x) || length(x) != 1L) {
    describe(x)
  } else if (!na && is.na(x)) {
    "NA"
  } else if (!empty && !is.na(x) && !nzchar(x)) {
    "\"\""
  }
  if (!is.null(shown)) {
    what <- if (empty) "a single string" else "a single non-empty string"
    abort_input(
      paste0("`", arg, "` must be ", what, ", not ", shown, "."),
      call
    )
  }
}

check_flag <- function(x, arg, call) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    shown <- if (is.logical(x) && length(x) == 1L) "NA" else describe(x)
    abort_input(
      paste0("`", arg, "` must be TRUE or FALSE, not ", shown, "."),
      call
    )
  }
}

# `given` is the value as the user wrote it, when `x` is a normalised form.
check_choice <- function(x, choices, arg, call, given = x) {
  check_string(x, arg, call = call)
  if (!x %in% choices) {
    abort_input(
      paste0(
        "`", arg, "` must be one of ",
        paste0("\"", choices, "\"", collapse = ", "), ", not ",
        quote_value(given), "."
      ),
      call
    )
  }
}
