# The text of values: what a field, or a key=value pair, shows of an R value.

# One value as one short string. values_text() handles single atomic values
# without attributes itself; everything else comes here.
value_text <- function(x) {
  if (is.null(x)) {
    return("NULL")
  }
  if (is.atomic(x) && length(x) == 1L && is.null(attributes(x))) {
    return(vector_text(x))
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
  elements_text(x, function(x) {
    if (is.factor(x)) {
      as.character(x)
    } else if (inherits(x, "table")) {
      vector_text(as.vector(x))
    } else if (is.object(x)) {
      format(x)
    } else if (is.list(x)) {
      vapply(x, value_text, "", USE.NAMES = FALSE)
    } else {
      vector_text(x)
    }
  })
}

# The text of each of `values` (a list), as value_text() gives it, except
# that an NA integer, double or logical comes back NA_character_, which the
# formatter and paste() write as "NA".
values_text <- function(.values) NULL

# The code of an exact test that string `x` (a name) is marked as latin1.
# R marks only strings that hold a non-ASCII byte, which enc2utf8() makes
# longer: comparing byte counts, with builtins, spares most strings the
# slower call of Encoding().
is_latin1_code <- function(x) {
  substitute(
    nchar(X, "bytes") != nchar(enc2utf8(X), "bytes") &&
      Encoding(X) == "latin1",
    list(X = x)
  )
}

# The code that makes `.text` the text of each of `.values` (a list), for
# values_text() and values_kinds(). Single values without attributes, most
# of what is logged, are converted here; the digits are read only for
# doubles. With `kinds`, the code also makes `.kind` the kind of each value,
# as `pair_kind` numbers them, for the pairs: a number is a single finite
# integer or double, a boolean a single TRUE or FALSE, and null a single NA
# of any type, NaN or an infinite value, each without attributes;
# everything else is a string. Both come from the one template below, whose
# KIND(k) marks where a value's kind is known.
values_code <- function(kinds) {
  template <- substitute({
    .text <- character(length(.values))
    KIND_INIT
    .digits <- NULL
    for (.i in seq_along(.values)) {
      .x <- .values[[.i]]
      .text[[.i]] <- if (length(.x) != 1L || !is.null(attributes(.x))) {
        value_text(.x)
      } else if (is.character(.x)) {
        if (is.na(.x)) {
          KIND(NULL_KIND)
          "NA"
        } else if (LATIN1) {
          enc2utf8(.x)
        } else {
          .x
        }
      } else if (is.integer(.x) || is.logical(.x)) {
        KIND(if (is.na(.x)) NULL_KIND else if (is.logical(.x)) BOOLEAN
             else NUMBER)
        as.character(.x)
      } else if (is.double(.x)) {
        KIND(if (is.finite(.x)) NUMBER else NULL_KIND)
        # Always set: R refuses to remove the option.
        if (is.null(.digits)) .digits <- getOption("digits")
        if (is.na(.x) || signif(.x, .digits) == .x) {
          as.character(.x)
        } else {
          double_text(.x, .digits)
        }
      } else {
        KIND(if (is.atomic(.x) && is.na(.x)) NULL_KIND else STRING)
        value_text(.x)
      }
    }
  }, list(
    LATIN1 = is_latin1_code(quote(.x)), STRING = pair_kind[["string"]],
    NULL_KIND = pair_kind[["null"]], BOOLEAN = pair_kind[["boolean"]],
    NUMBER = pair_kind[["number"]]
  ))
  init <- if (kinds) {
    substitute(.kind <- rep_len(STRING, length(.values)),
               list(STRING = pair_kind[["string"]]))
  }
  splice_kinds(template, kinds, init)
}

# `code` with KIND_INIT replaced by `init` and each KIND(k) by
# `.kind[[.i]] <- k`, or both dropped when `kinds` is FALSE.
splice_kinds <- function(code, kinds, init) {
  if (identical(code, quote(KIND_INIT))) {
    return(init)
  }
  if (!is.call(code)) {
    return(code)
  }
  if (identical(code[[1L]], quote(`{`))) {
    parts <- as.list(code)[-1L]
    drop <- vapply(parts, function(x) {
      !kinds && (identical(x, quote(KIND_INIT)) ||
                   is.call(x) && identical(x[[1L]], quote(KIND)))
    }, NA)
    code <- as.call(c(quote(`{`), parts[!drop]))
  }
  if (identical(code[[1L]], quote(KIND))) {
    return(if (kinds) call("<-", quote(.kind[[.i]]), code[[2L]]))
  }
  as.call(lapply(as.list(code), splice_kinds, kinds = kinds, init = init))
}

values_text_code <- values_code(kinds = FALSE)
values_kinds_code <- values_code(kinds = TRUE)
body(values_text) <- call("{", values_text_code, quote(.text))

# The text and the kind of each of `values` (a list), for pairs.
values_kinds <- function(.values) NULL
body(values_kinds) <- call(
  "{", values_kinds_code, quote(list(text = .text, kind = .kind))
)

# The elements of `x`, each made text by `convert(x)`, shown as `name=text`
# where they have a name and joined with ", ". Only the first
# max_elements() are shown, followed by "... (N more)".
elements_text <- function(x, convert) {
  shown <- max_elements()
  more <- length(x) - shown
  if (more > 0L) {
    x <- x[seq_len(shown)]
  }
  text <- convert(x)
  text[is.na(text)] <- "NA"
  # paste() would translate latin1 text to the native encoding, as escapes
  # such as "<e9>" in a C locale: convert it to UTF-8 first.
  if (is.character(x) || is.list(x) || is.factor(x)) {
    text <- utf8_text(text)
  }
  given <- names(x)
  if (!is.null(given)) {
    named <- !is.na(given) & nzchar(given)
    text[named] <- paste0(utf8_text(given[named]), "=", text[named])
  }
  text <- paste(text, collapse = ", ")
  if (more > 0L) {
    text <- paste0(text, ", ... (", more, " more)")
  }
  text
}

# Text of an atomic vector without attributes, element by element, without
# its names.
vector_text <- function(x) {
  text <- if (is.double(x)) {
    double_text(x, getOption("digits", 7L))
  } else if (is.character(x)) {
    utf8_text(x)
  } else {
    as.character(x)
  }
  text[is.na(text)] <- "NA"
  text
}

# Doubles with `digits` significant digits, each as print() shows one
# number: most need no rounding, and as.character() gives them (a test that
# values_text() repeats for single values); the others go through
# format(), one element at a time.
double_text <- function(x, digits) {
  text <- as.character(x)
  for (i in which(signif(x, digits) != x)) {
    text[[i]] <- format(x[[i]], digits = digits)
  }
  text
}

# Strings marked as latin1 converted to UTF-8; other strings as they are.
utf8_text <- function(x) {
  latin1 <- Encoding(x) == "latin1"
  if (any(latin1)) {
    x[latin1] <- enc2utf8(x[latin1])
  }
  x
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
