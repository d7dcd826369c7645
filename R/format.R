#' Format a pattern
#'
#' Fills an fmt-style pattern with up to 15 values, the way the logging
#' functions do when they are given further arguments.
#'
#' @section Pattern:
#' The pattern follows the format-string syntax of the C++ library fmt:
#' `{}` takes the next value, `{0}`, `{1}`... take a value by position
#' (one pattern uses either style, not both), `{name}` takes the value passed
#' as `name = value`, `{{` and `}}` stand for literal braces, and options
#' after a colon align, pad or cut the text: `{:>8}`, `{n:^8}`, `{:*<8}`,
#' `{:.3}`. Every value is a string by then, so numeric options such as
#' `{:d}` or `{:05}` are errors. Values the pattern does not use are ignored.
#'
#' Named and unnamed values mix as fmt allows: `{}` or `{0}` fields beside
#' named ones (but not `{}` beside `{0}`). Positions count the unnamed values
#' in order, and the named values come after them, so
#' `fmt("{} {n} {}", 1, n = 2, 3)` gives `"1 2 3"`. Any identifier can be a
#' field name, `pattern`, `msg` or `p` included: the pattern itself is the
#' argument `.pattern` (`.msg` in the logging functions), whose leading dot
#' no field name can have.
#'
#' @section Values:
#' Each value becomes one short string:
#'
#' | Value | Text |
#' | --- | --- |
#' | `"text"`, `NA_character_` | `text`, `NA` |
#' | `3L`, `2.5`, `1e6`, `TRUE`, `NA` | `3`, `2.5`, `1e+06`, `TRUE`, `NA` |
#' | `c(1.5, 2, NA)` | `1.5, 2, NA` |
#' | `1:100` | `1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ... (90 more)` |
#' | `factor(c("b", "a"))` | `b, a` |
#' | `as.Date("2024-05-01")` | `2024-05-01` |
#' | `as.difftime(90, units = "secs")` | `90 secs` |
#' | `list(1, "a")` | `1, a` |
#' | `mtcars` | `<data.frame: 32 x 11>` |
#' | `matrix(1:6, 2)` | `<matrix: 2 x 3>` |
#' | `simpleError("disk full")` | `disk full` |
#' | `mean`, `globalenv()`, `NULL` | `<function>`, `<environment>`, `NULL` |
#' | `quote(x + y)` | `x + y` |
#' | a fitted model (a classed list) | `<lm>` |
#'
#' In words: single values give their text as [as.character()] does; factors
#' give their labels; dates, times, differences of times and other classed
#' vectors give [format()] of the value, units included; a condition gives its
#' message; a data frame, matrix or array gives its class and dimensions; a
#' list gives its elements, each by these rules; a call or formula gives its
#' code. Several elements are joined with `", "`. Only the first
#' `getOption("brisklogr.max_elements", 10)` elements are shown, followed by
#' `... (N more)`. Names are dropped.
#'
#' Strings marked as latin1 are converted to UTF-8 first, and the string
#' `fmt()` returns is marked as UTF-8 when it is valid UTF-8. Other strings
#' are passed on byte for byte.
#'
#' @section Errors:
#' A pattern that breaks fmt's rules or refers to a value that is not there is
#' an R error of class `"brisklogr_pattern_error"`, with fmt's message (such
#' as `"argument not found"`) and the call of the user's function. Its class
#' vector goes on with `"brisklogr_error"`, fmt's exception type (for
#' example `"fmt::v9::format_error"`, which changes with fmt's version),
#' `"C++Error"`, `"error"` and `"condition"`; catch the first class. A field
#' name that no argument gives is such an error too, with a message naming
#' it. Wrong input to the R functions themselves (a pattern that is not a
#' single string, more than 15 values) is an error of class
#' `"brisklogr_input_error"`, raised before any formatting.
#'
#' @param .pattern A single string.
#' @param ... At most 15 values for the fields of `.pattern`, named or not.
#' @return A single string.
#' @examples
#' fmt("{} + {} = {}", 1, 2, 3)
#' fmt("{1} before {0}", "a", "b")
#' fmt("{n} rows from {tbl}", n = 32L, tbl = "mtcars")
#' fmt("[{:>6}]", "ab")
#' fmt("values: {}", c(1.5, 2, NA))
#' fmt("{} took {}", mtcars, as.difftime(90, units = "secs"))
#'
#' # A pattern error is an R error with a stable class:
#' tryCatch(
#'   fmt("{} and {}", "only one"),
#'   brisklogr_pattern_error = function(e) conditionMessage(e)
#' )
#' @export
fmt <- function(.pattern, ...) {
  text <- format_message(.pattern, list(...), ".pattern")
  if (validUTF8(text)) Encoding(text) <- "UTF-8"
  text
}

# The text of `pattern` filled with `args`, for fmt() and the log functions.
# `arg` names the pattern's argument in input errors. Errors carry the call of
# the function that called this one.
format_message <- function(pattern, args, arg) {
  if (!is.character(pattern) || length(pattern) != 1L) {
    check_string(pattern, arg, call = sys.call(-1L))
  }
  n <- length(args)
  if (n > 15L) {
    abort_input(
      sprintf("At most 15 values can fill a pattern, not %d.", n),
      sys.call(-1L)
    )
  }
  text <- character(n)
  for (i in seq_len(n)) {
    x <- args[[i]]
    text[[i]] <- if (length(x) == 1L && is.atomic(x) &&
                     is.null(attributes(x))) {
      as.character(x)
    } else {
      value_text(x)
    }
  }
  latin1 <- Encoding(c(pattern, text)) == "latin1"
  if (any(latin1)) {
    if (latin1[[1L]]) pattern <- enc2utf8(pattern)
    text[latin1[-1L]] <- enc2utf8(text[latin1[-1L]])
  }
  given <- names(args)
  if (!is.null(given)) {
    # Positions count the unnamed values; the named ones follow them.
    by_position <- c(which(!nzchar(given)), which(nzchar(given)))
    text <- text[by_position]
    given <- given[by_position]
    pattern <- numbered_pattern(pattern, given, sys.call(-1L))
  }
  frame <- environment()
  withCallingHandlers(
    .Call(`_brisklogr_formatter_`, pattern, text),
    error = function(e) pattern_failed(e, pattern, given, caller_call(frame))
  )
}

# The call of the function that called the function whose frame is `frame`,
# found from a condition handler deeper down the stack.
caller_call <- function(frame) {
  k <- Position(function(f) identical(f, frame), sys.frames())
  parent <- sys.parents()[[k]]
  if (parent > 0L) sys.call(parent) else NULL
}

# Raises a formatting error again as a pattern error with the user's call.
# fmt says only "argument not found" for a named field: say which name.
pattern_failed <- function(e, pattern, given, call) {
  if (!grepl("::format_error$", class(e)[[1L]])) {
    e$call <- call
    stop(e)
  }
  if (is.null(given) && identical(conditionMessage(e), "argument not found")) {
    fields <- scan_fields(pattern)
    if (any(fields$kind == "name")) {
      abort_unknown_field(fields$id[fields$kind == "name"][[1L]], call)
    }
  }
  class(e) <- c("brisklogr_pattern_error", "brisklogr_error", class(e))
  e$call <- call
  stop(e)
}

abort_unknown_field <- function(name, call) {
  abort_classed(
    "brisklogr_pattern_error",
    sprintf(
      "The field {%s} has no value: no argument is named `%s`.", name, name
    ),
    call
  )
}

# ---- Named fields -----------------------------------------------------------

# Rewritten patterns by pattern and names: scanning a pattern in R costs far
# more than the rest of a record, and a program uses few distinct patterns.
# The cache is emptied when it is full.
rewritten <- new.env(parent = emptyenv())
rewritten$keys <- character()
rewritten$patterns <- character()

numbered_pattern <- function(pattern, given, call) {
  # Counts and byte lengths first: patterns and names may hold the separator.
  strings <- c(pattern, given)
  key <- paste(c(length(strings), nchar(strings, "bytes"), strings),
               collapse = "\r")
  k <- match(key, rewritten$keys)
  if (!is.na(k)) {
    return(rewritten$patterns[[k]])
  }
  result <- number_named_fields(pattern, given, call)
  if (length(rewritten$keys) >= 256L) {
    rewritten$keys <- character()
    rewritten$patterns <- character()
  }
  rewritten$keys <- c(rewritten$keys, key)
  rewritten$patterns <- c(rewritten$patterns, result)
  result
}

# fmt's formatter takes values by position only, so named fields are
# rewritten to the positions of the values with those names: with `n` the
# second value, "{n:>5}" becomes "{1:>5}". The values come unnamed first, so
# positions 0 to u - 1 are the u unnamed ones; a "{}" or "{k}" field past them
# is rewritten to "{15}", which no value has, and fmt reports it missing. fmt
# also allows "{}" beside named fields; they are numbered in the order fmt
# counts them, since "{}" next to "{0}" is an error. A pattern that also has
# numbered fields keeps its "{}" fields, so fmt still refuses the mix; a
# pattern that the scanner cannot read is left as it is for fmt to refuse.
number_named_fields <- function(pattern, given, call) {
  if (!grepl("{", pattern, fixed = TRUE, useBytes = TRUE)) {
    return(pattern)
  }
  fields <- scan_fields(pattern)
  kind <- fields$kind
  id <- fields$id
  named <- kind == "name"
  position <- which(nzchar(given))[match(id[named], given[nzchar(given)])]
  if (anyNA(position)) {
    abort_unknown_field(id[named][is.na(position)][[1L]], call)
  }
  new_id <- id
  new_id[named] <- position - 1L
  auto <- kind == "auto"
  if (any(kind == "index")) {
    auto[] <- FALSE
  } else {
    new_id[auto] <- seq_len(sum(auto)) - 1L
  }
  positional <- auto | kind == "index"
  beyond <- positional & as.numeric(new_id) >= sum(!nzchar(given))
  new_id[beyond] <- "15"
  change <- which(named | auto | beyond)
  bytes <- charToRaw(pattern)
  out <- list()
  from <- 1L
  for (k in change) {
    out <- c(out, list(bytes[seq_len(fields$start[[k]] - from) + from - 1L],
                       charToRaw(new_id[[k]])))
    from <- fields$end[[k]] + 1L
  }
  out <- c(out, list(bytes[seq_len(length(bytes) - from + 1L) + from - 1L]))
  rewritten <- rawToChar(unlist(out))
  Encoding(rewritten) <- Encoding(pattern)
  rewritten
}

# The argument ids of the replacement fields of `pattern`, read the way fmt
# reads them: a list with the byte range of each id (`start`, `end`;
# an empty id has end = start - 1), its `kind` ("auto", "index" or "name")
# and the `id` itself, in the order of the pattern. Ids of nested width and
# precision fields (`{:{}}`, `{:{w}.{p}}`) are included after their field's
# own. Where the pattern breaks the syntax the scan stops, with the fields
# read so far: fmt reads the same fields and then reports the error.
scan_fields <- function(pattern) {
  b <- as.integer(charToRaw(pattern))
  n <- length(b)
  open <- 123L
  close <- 125L
  colon <- 58L
  align <- c(60L, 62L, 94L)
  start <- integer()
  end <- integer()
  kind <- character()
  # Reads the id that begins at i; returns the position after it.
  read_id <- function(i) {
    j <- i
    k <- "auto"
    if (j <= n && b[[j]] >= 48L && b[[j]] <= 57L) {
      k <- "index"
      while (j <= n && b[[j]] >= 48L && b[[j]] <= 57L) j <- j + 1L
    } else if (j <= n && is_id_char(b[[j]], first = TRUE)) {
      k <- "name"
      while (j <= n && is_id_char(b[[j]])) j <- j + 1L
    }
    start <<- c(start, i)
    end <<- c(end, j - 1L)
    kind <<- c(kind, k)
    j
  }
  i <- 1L
  while (i <= n) {
    c <- b[[i]]
    if (c == open && i < n && b[[i + 1L]] == open ||
        c == close && i < n && b[[i + 1L]] == close) {
      i <- i + 2L
      next
    }
    if (c == close) {
      break
    }
    if (c != open) {
      i <- i + 1L
      next
    }
    i <- read_id(i + 1L)
    if (i > n || !b[[i]] %in% c(close, colon)) {
      break
    }
    if (b[[i]] == colon) {
      i <- i + 1L
      # An optional fill character (one code point) before the alignment.
      if (i <= n && b[[i]] != close) {
        after_fill <- i + code_point_length(b[[i]])
        if (after_fill <= n && b[[after_fill]] %in% align) {
          if (b[[i]] == open) {
            break
          }
          i <- after_fill + 1L
        } else if (b[[i]] %in% align) {
          i <- i + 1L
        }
      }
      nested_ok <- TRUE
      while (i <= n && b[[i]] != close) {
        if (b[[i]] == open) {
          i <- read_id(i + 1L)
          nested_ok <- i <= n && b[[i]] == close
          if (!nested_ok) {
            break
          }
        }
        i <- i + 1L
      }
      if (!nested_ok) {
        break
      }
    }
    if (i > n) {
      break
    }
    i <- i + 1L
  }
  bytes <- as.raw(b)
  id <- vapply(seq_along(start), function(k) {
    rawToChar(bytes[seq_len(end[[k]] - start[[k]] + 1L) + start[[k]] - 1L])
  }, "")
  list(start = start, end = end, kind = kind, id = id)
}

# Letters, digits and "_": the characters of an fmt field name, which cannot
# begin with a digit.
is_id_char <- function(byte, first = FALSE) {
  byte >= 65L && byte <= 90L || byte >= 97L && byte <= 122L || byte == 95L ||
    !first && byte >= 48L && byte <= 57L
}

# The length in bytes of the UTF-8 code point whose first byte is `byte`,
# counted as fmt does (a stray continuation byte counts as one).
code_point_length <- function(byte) {
  len <- c(rep(1L, 16L), rep(0L, 8L), rep(2L, 4L), 3L, 3L, 4L, 0L)[[
    byte %/% 8L + 1L
  ]]
  max(len, 1L)
}

# ---- Values -----------------------------------------------------------------

# One value as one short string. The log functions and format_message()
# handle single plain values themselves; everything else comes here.
value_text <- function(x) {
  if (is.null(x)) {
    return("NULL")
  }
  if (inherits(x, "condition")) {
    return(paste(conditionMessage(x), collapse = " "))
  }
  if (is.function(x)) {
    return("<function>")
  }
  if (is.environment(x)) {
    return("<environment>")
  }
  if (is.data.frame(x)) {
    return(sprintf("<%s: %d x %d>", class(x)[[1L]], nrow(x), ncol(x)))
  }
  d <- dim(x)
  if (length(d) >= 2L) {
    what <- if (length(d) == 2L) "matrix" else "array"
    return(sprintf("<%s: %s>", what, paste(d, collapse = " x ")))
  }
  if (is.language(x)) {
    return(paste(deparse(x, width.cutoff = 500L), collapse = " "))
  }
  if (!is.atomic(x) && !is.list(x)) {
    return(sprintf("<%s>", if (isS4(x)) class(x)[[1L]] else typeof(x)))
  }
  if (is.list(x) && is.object(x) && !inherits(x, "POSIXlt")) {
    return(sprintf("<%s>", class(x)[[1L]]))
  }
  shown <- max_elements()
  more <- length(x) - shown
  if (more > 0L) {
    x <- x[seq_len(shown)]
  }
  text <- if (is.factor(x)) {
    as.character(x)
  } else if (is.object(x)) {
    format(x)
  } else if (is.list(x)) {
    vapply(x, value_text, "", USE.NAMES = FALSE)
  } else {
    as.character(x)
  }
  # paste() would translate latin1 text to the native encoding, as escapes
  # such as "<e9>" in a C locale: convert it to UTF-8 first.
  latin1 <- Encoding(text) == "latin1"
  text[latin1] <- enc2utf8(text[latin1])
  text <- paste(text, collapse = ", ")
  if (more > 0L) {
    text <- paste0(text, ", ... (", more, " more)")
  }
  text
}

max_elements <- function() {
  shown <- getOption("brisklogr.max_elements", 10L)
  if (!is.numeric(shown) || length(shown) != 1L || is.na(shown) ||
      shown < 1) {
    abort_input(
      "Option `brisklogr.max_elements` must be a single number of at least 1.",
      NULL
    )
  }
  as.integer(min(shown, .Machine$integer.max))
}
