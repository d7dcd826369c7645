# Numbers in fields: the presentation types, and the text of a number as a
# field with a type, a sign, "#" or "0" asks for it. A plan (see new_plan())
# hands fmt the text of such a number and the options fmt still applies.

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

# Whether field `field` formats numbers: it has a numeric type, a sign, "#"
# or "0".
formats_numbers <- function(field) {
  field$type %in% number_type_names || nzchar(field$sign) || field$alt ||
    field$zero
}

# The options that fmt still applies to the text of a number: fill, alignment
# and width, unless "0" took the width to pad the number with zeros. Numbers
# are aligned right unless the field says otherwise; text is aligned left.
number_text_options <- function(field) {
  if (is.na(field$width) || field$zero && !nzchar(field$align)) {
    return("")
  }
  align <- if (nzchar(field$align)) field$align else ">"
  paste0(field$fill, align, field$width)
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
    body <- vector_text(magnitude)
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
