# The package's errors and the argument checks that raise them. Every error
# is a condition of class "brisklogr_error" and of one more specific class:
#
# * "brisklogr_input_error": an argument of the wrong type or value, raised
#   before any native code runs;
# * "brisklogr_output_error": an output that cannot be opened when it
#   is chosen, or, under `options(brisklogr.strict = TRUE)`, one that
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

# A warning of class "brisklogr_output_warning": an output that goes
# on, not quite as asked (a rotation that failed), or one that failed while
# records were written to it and was dropped.
warn_output <- function(message, call) {
  warning(structure(
    class = c("brisklogr_output_warning", "brisklogr_warning", "warning",
              "condition"),
    list(message = message, call = call)
  ))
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

# Strings `x` in UTF-8: latin1 ones converted, the others as they are when
# valid; NA for those marked "bytes" or that are not valid UTF-8.
as_utf8 <- function(x) {
  latin1 <- Encoding(x) == "latin1"
  x[latin1] <- enc2utf8(x[latin1])
  x[Encoding(x) == "bytes" | !validUTF8(x)] <- NA_character_
  x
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

# A file path: a single string, not NA, not empty.
check_path <- function(x, arg, call) {
  if (!is.character(x) || length(x) != 1L || is.na(x) || !nzchar(x)) {
    abort_input(
      paste0("`", arg, "` must be a file path, not ", quote_value(x), "."),
      call
    )
  }
}

# A single number, not NA, at least `min`, at most `max` when given, and
# whole when `whole` is TRUE.
check_number <- function(x, arg, call, min, whole = FALSE, max = NULL) {
  ok <- is.numeric(x) && length(x) == 1L && !is.na(x) && x >= min &&
    is.finite(x) && (!whole || x == trunc(x)) && (is.null(max) || x <= max)
  if (!ok) {
    shown <- if (is.numeric(x) && length(x) == 1L) format(x) else describe(x)
    range <- if (is.null(max)) {
      paste("at least", min)
    } else {
      paste("from", min, "to", format(max, big.mark = ","))
    }
    abort_input(
      paste0(
        "`", arg, "` must be a ", if (whole) "whole ", "number ",
        if (is.null(max)) "of ", range, ", not ", shown, "."
      ),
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

# ---- Pattern errors ---------------------------------------------------------

abort_pattern <- function(message, call) {
  abort_classed("brisklogr_pattern_error", message, call)
}

count_text <- function(n, what) {
  paste0(n, " ", what, if (n == 1L) "" else "s")
}

# Raises the error of a field without a value: field `field`, the
# `number`th positional field, or a named one. `n` counts the values given,
# or the unnamed ones for a positional field.
abort_missing_value <- function(field, n, call, number = NULL) {
  if (field$kind == "name") {
    abort_pattern(
      paste0(
        "The field ", field$text, " has no value: no value is named `",
        field$id, "` (", count_text(n, "value"), " given)."
      ),
      call
    )
  }
  which <- if (field$kind == "auto") {
    paste0("field ", number, ", ", field$text, ",")
  } else {
    paste0("field ", field$text)
  }
  abort_pattern(
    paste0(
      "The ", which, " has no value: ", count_text(n, "unnamed value"),
      " given."
    ),
    call
  )
}

# Raises the error of unnamed values that do not match the positional
# fields of `plan`: a field without a value, or values that no field uses.
# `n` is the number of unnamed values.
abort_positions <- function(plan, n, call) {
  beyond <- which(plan$positions >= n)
  if (length(beyond) > 0L) {
    abort_missing_value(plan$fields[[beyond[[1L]]]], n, call, beyond[[1L]])
  }
  unused <- setdiff(seq_len(n) - 1L, plan$positions)
  abort_pattern(
    paste0(
      count_text(n, "unnamed value"), " given for ",
      count_text(length(plan$positions), "positional field"),
      ": no field uses value ", paste(unused + 1L, collapse = ", "),
      ". Name a value (`key = value`) to add it as a pair."
    ),
    call
  )
}

abort_too_many <- function(n, call) {
  abort_input(
    paste0("At most 15 values can fill a pattern, not ", n, "."),
    call
  )
}

# Raises a formatting error of fmt again as a pattern error with the user's
# call; other errors get the call only.
pattern_failed <- function(e, call) {
  if (grepl("::format_error$", class(e)[[1L]])) {
    class(e) <- c("brisklogr_pattern_error", "brisklogr_error", class(e))
  }
  e$call <- call
  stop(e)
}
