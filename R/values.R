# The text of values: what a field, or a key=value pair, shows of an R value.

# One value as one short string. The log functions and format_message()
# handle single plain strings themselves; everything else comes here.
value_text <- function(x) {
  if (is.null(x)) {
    return("NULL")
  }
  if (is.atomic(x) && length(x) == 1L && is.null(attributes(x))) {
    return(plain_text(x))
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
      plain_text(as.vector(x))
    } else if (is.object(x)) {
      format(x)
    } else if (is.list(x)) {
      vapply(x, value_text, "", USE.NAMES = FALSE)
    } else {
      plain_text(x)
    }
  })
}

# The text of each of `values` (a list), as value_text() gives it.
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

# The code that makes `.text` the text of each of `.values` in
# values_text(), and inline in message_text(), which saves the call.
# Single plain values, most of what is logged, are converted here; the
# digits are read only for doubles.
values_text_code <- substitute({
  .text <- character(length(.values))
  .digits <- NULL
  for (.i in seq_along(.values)) {
    .x <- .values[[.i]]
    .text[[.i]] <- if (length(.x) != 1L || !is.null(attributes(.x))) {
      value_text(.x)
    } else if (is.character(.x)) {
      if (is.na(.x)) {
        "NA"
      } else if (LATIN1) {
        enc2utf8(.x)
      } else {
        .x
      }
    } else if (is.integer(.x) || is.logical(.x)) {
      as.character(.x)
    } else if (is.double(.x)) {
      # Always set: R refuses to remove the option.
      if (is.null(.digits)) .digits <- getOption("digits")
      if (is.na(.x) || signif(.x, .digits) == .x) {
        as.character(.x)
      } else {
        double_text(.x, .digits)
      }
    } else {
      value_text(.x)
    }
  }
}, list(LATIN1 = is_latin1_code(quote(.x))))
body(values_text) <- call("{", values_text_code, quote(.text))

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

# Text of a plain atomic vector, element by element, without its names.
plain_text <- function(x) {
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

# ---- Numbers ----------------------------------------------------------------

# The presentation types of numbers, the one table of them: whole numbers
# in a base, with the prefix that "#" adds, or doubles by a C conversion (R
# has no "%F": F differs from f only in INF and NAN, written apart); `upper`
# types write letters in upper case.
number_types <- list(
  d = list(base = 10L, prefix = "", upper = FALSE),
  x = list(base = 16L, prefix = "0x", upper = FALSE),
  X = list(base = 16L, prefix = "0X", upper = TRUE),
  o = list(base = 8L, prefix = "0", upper = FALSE),
  b = list(base = 2L, prefix = "0b", upper = FALSE),
  B = list(base = 2L, prefix = "0B", upper = TRUE),
  f = list(conversion = "f", upper = FALSE),
  F = list(conversion = "f", upper = TRUE),
  e = list(conversion = "e", upper = FALSE),
  E = list(conversion = "E", upper = TRUE),
  g = list(conversion = "g", upper = FALSE),
  G = list(conversion = "G", upper = TRUE)
)
number_type_names <- names(number_types)
whole_type_names <- number_type_names[
  vapply(number_types, function(type) !is.null(type$base), NA)
]

# Values that the presentation types take: integer and double vectors that
# are not objects (a table counts as its counts).
is_number <- function(x) {
  (is.integer(x) || is.double(x)) && (!is.object(x) || inherits(x, "table"))
}

# The text of number `x` as field `field` asks: `field` is a field of
# scan_fields() whose options have a type, a sign, "#" or "0". Each element is
# rendered as fmt renders a number, and the texts are joined as other values
# are. `call` is the user's call, for errors.
number_text <- function(x, field, call) {
  if (!is_number(x)) {
    abort_pattern(
      sprintf(
        "The field %s formats numbers, but its value is %s.",
        field$text, describe(x)
      ),
      call
    )
  }
  type <- field$type
  whole <- !nzchar(type) && is.integer(x) || type %in% whole_type_names
  if (whole && is.double(x)) {
    # NA stays NA; NaN, like Inf, is no whole number.
    given <- x[!is.na(x) | is.nan(x)]
    if (any(!is.finite(given) | given != trunc(given))) {
      abort_pattern(
        sprintf(
          "The field %s formats whole numbers, but its value is %s with %s.",
          field$text, describe(x),
          "fractions, infinite values or NaN"
        ),
        call
      )
    }
  }
  elements_text(x, function(x) render_numbers(as.vector(x), field, whole))
}

# Numbers as text by a field's sign, "#", "0" flag, width, precision and
# type, where `whole` says whether the type takes whole numbers.
render_numbers <- function(x, field, whole) {
  type <- field$type
  if (!nzchar(type) && whole) type <- "d"
  negative <- !is.na(x) & (x < 0 | x == 0 & 1 / x < 0)
  sign <- ifelse(negative, "-", switch(field$sign, "+" = "+", " " = " ", ""))
  magnitude <- abs(x)
  prefix <- ""
  if (whole) {
    kind <- number_types[[type]]
    body <- whole_digits(magnitude, kind$base)
    if (kind$upper) body <- toupper(body)
    if (field$alt) {
      # fmt gives no octal prefix to 0.
      prefix <- if (type == "o") {
        ifelse(magnitude == 0, "", "0")
      } else {
        kind$prefix
      }
    }
  } else if (nzchar(type)) {
    conversion <- number_types[[type]]$conversion
    precision <- if (is.na(field$precision)) 6L else field$precision
    body <- sprintf(
      paste0("%", if (field$alt) "#", ".", precision, conversion), magnitude
    )
  } else {
    body <- plain_text(magnitude)
  }
  prefix <- rep_len(prefix, length(x))
  special <- is.na(x) | is.infinite(x)
  if (any(special)) {
    upper <- nzchar(type) && number_types[[type]]$upper
    body[is.infinite(x)] <- if (upper) "INF" else "inf"
    body[is.nan(x)] <- if (upper) "NAN" else "nan"
    sign[is.nan(x)] <- ""
  }
  text <- paste0(sign, prefix, body)
  # "0" pads numbers with zeros after the sign and prefix, but not inf or
  # nan; with an alignment the field is padded by fill as text instead.
  if (field$zero && !nzchar(field$align) && !is.na(field$width)) {
    pad <- field$width - nchar(text)
    zeros <- !special & pad > 0L
    text[zeros] <- paste0(
      sign[zeros], prefix[zeros], strrep("0", pad[zeros]), body[zeros]
    )
    spaces <- special & pad > 0L
    text[spaces] <- paste0(strrep(" ", pad[spaces]), text[spaces])
  }
  text[is.na(x) & !is.nan(x)] <- "NA"
  text
}

# The digits of non-negative whole numbers `m` in `base`, in lower case.
whole_digits <- function(m, base) {
  if (base == 10L) {
    return(sprintf("%.0f", m))
  }
  symbols <- c(0:9, letters[1:6])
  text <- ifelse(m == 0 | is.na(m), "0", "")
  left <- ifelse(is.na(m), 0, m)
  while (any(left > 0)) {
    some <- left > 0
    text[some] <- paste0(symbols[left[some] %% base + 1L], text[some])
    left <- left %/% base
  }
  text
}
