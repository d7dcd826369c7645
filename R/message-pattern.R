# The fields of a pattern: a scanner that reads them as fmt does, and the
# plan of a pattern that says which value fills each field and how.
#
# fmt's formatter takes strings by position only. A plan rewrites every
# field to the position of a string that R prepares: named fields get the
# position of their value, and a field that formats numbers gets the text of
# its number, leaving fmt the part of its options that works on text (fill,
# alignment and width). Plans are made for a pattern and the names of the
# values, and cached by both (see pattern_plan(), R/message.R).

# Bytes that the scanner looks for.
byte_open <- 123L
byte_close <- 125L
byte_colon <- 58L
align_bytes <- c(60L, 62L, 94L)

# Presentation types of the options grammar: the text type, and those of
# numbers in `number_types`. Other types are left for fmt to refuse.
text_types <- "s"

# The replacement fields of `pattern`, read the way fmt reads them, as a list
# with `fields` (one list per field, see read_field()) and `complete`: FALSE
# when the scan stopped where the pattern breaks the syntax or uses what the
# scanner does not read, after a last, broken field (fmt then reads the same
# fields and reports the error, or formats what it can).
scan_fields <- function(pattern) {
  b <- as.integer(charToRaw(pattern))
  n <- length(b)
  braces <- which(b == byte_open | b == byte_close)
  fields <- list()
  i <- 1L
  for (at in braces) {
    if (at < i) {
      next
    }
    if (at < n && b[[at + 1L]] == b[[at]]) {
      i <- at + 2L
      next
    }
    if (b[[at]] == byte_close) {
      return(list(fields = fields, complete = FALSE))
    }
    field <- read_field(b, at)
    field$text <- rawToChar(as.raw(b[at:min(field$end, n)]))
    fields[[length(fields) + 1L]] <- field
    if (field$broken) {
      return(list(fields = fields, complete = FALSE))
    }
    i <- field$end + 1L
  }
  list(fields = fields, complete = TRUE)
}

# The field that opens at byte `at` of `b`: its byte range (`start`, `end`),
# its argument id (`kind` "auto", "index" or "name", and `id`) and the
# options after its colon, both as written (`options`) and in parts (`fill`,
# `align`, `sign`, `alt`, `zero`, `width`, `precision`, `type`). `nested` is
# TRUE when the options hold a field of their own. Where the scanner cannot
# read the field, `broken` is TRUE and the range ends after the id.
read_field <- function(b, at) {
  n <- length(b)
  j <- at + 1L
  kind <- "auto"
  if (j <= n && is_digit(b[[j]])) {
    kind <- "index"
    while (j <= n && is_digit(b[[j]])) j <- j + 1L
  } else if (j <= n && is_name_byte(b[[j]], first = TRUE)) {
    kind <- "name"
    while (j <= n && is_name_byte(b[[j]])) j <- j + 1L
  }
  id <- rawToChar(as.raw(b[seq_len(j - at - 1L) + at]))
  field <- list(
    start = at, end = j, kind = kind, id = id, options = "", fill = "",
    align = "", sign = "", alt = FALSE, zero = FALSE, width = NA_integer_,
    precision = NA_integer_, type = "", nested = FALSE, broken = TRUE
  )
  if (kind == "index" && as.numeric(id) > .Machine$integer.max ||
      j > n || !b[[j]] %in% c(byte_close, byte_colon)) {
    return(field)
  }
  broken <- field
  field$broken <- FALSE
  if (b[[j]] == byte_close) {
    return(field)
  }
  end <- j + 1L
  while (end <= n && b[[end]] != byte_close) {
    if (b[[end]] == byte_open) {
      # A nested field: skip to its end.
      field$nested <- TRUE
      while (end <= n && b[[end]] != byte_close) end <- end + 1L
    }
    end <- end + 1L
  }
  if (end > n) {
    return(broken)
  }
  field$end <- end
  opts <- b[seq_len(end - j - 1L) + j]
  field$options <- rawToChar(as.raw(opts))
  if (field$nested) {
    # A "{" as fill is fmt's error to report; a nested field is not.
    if (length(opts) >= 2L && opts[[1L]] == byte_open &&
        opts[[2L]] %in% align_bytes) {
      return(broken)
    }
    return(field)
  }
  field <- read_options(field, opts)
  if (is.null(field)) broken else field
}

# `field` with the parts of its options `opts` (bytes) filled in, or NULL
# when the scanner does not read them:
# [[fill]align][sign]["#"]["0"][width]["." precision][type].
read_options <- function(field, opts) {
  n <- length(opts)
  k <- 1L
  if (n >= 1L) {
    after_fill <- 1L + code_point_length(opts[[1L]])
    if (after_fill <= n && opts[[after_fill]] %in% align_bytes) {
      field$fill <- rawToChar(as.raw(opts[seq_len(after_fill - 1L)]))
      field$align <- rawToChar(as.raw(opts[[after_fill]]))
      k <- after_fill + 1L
    } else if (opts[[1L]] %in% align_bytes) {
      field$align <- rawToChar(as.raw(opts[[1L]]))
      k <- 2L
    }
  }
  if (k <= n && opts[[k]] %in% c(43L, 45L, 32L)) {
    field$sign <- rawToChar(as.raw(opts[[k]]))
    k <- k + 1L
  }
  if (k <= n && opts[[k]] == 35L) {
    field$alt <- TRUE
    k <- k + 1L
  }
  if (k <= n && opts[[k]] == 48L) {
    field$zero <- TRUE
    k <- k + 1L
  }
  j <- digits_end(opts, k)
  if (j > k) {
    width <- as.numeric(rawToChar(as.raw(opts[k:(j - 1L)])))
    if (width > .Machine$integer.max) {
      return(NULL)
    }
    field$width <- as.integer(width)
    k <- j
  }
  if (k <= n && opts[[k]] == 46L) {
    j <- digits_end(opts, k + 1L)
    if (j == k + 1L) {
      return(NULL)
    }
    precision <- as.numeric(rawToChar(as.raw(opts[(k + 1L):(j - 1L)])))
    if (precision > .Machine$integer.max) {
      return(NULL)
    }
    field$precision <- as.integer(precision)
    k <- j
  }
  if (k == n) {
    field$type <- rawToChar(as.raw(opts[[k]]))
    k <- k + 1L
  }
  if (k <= n || nzchar(field$type) &&
      !field$type %in% c(text_types, number_type_names)) {
    return(NULL)
  }
  field
}

is_digit <- function(byte) byte >= 48L && byte <= 57L

# The position after the digits of `bytes` that begin at `k`.
digits_end <- function(bytes, k) {
  while (k <= length(bytes) && is_digit(bytes[[k]])) k <- k + 1L
  k
}

# Letters, digits, "." and "_": the characters of a field name, as of an R
# name; a name does not begin with a digit.
is_name_byte <- function(byte, first = FALSE) {
  byte >= 65L && byte <= 90L || byte >= 97L && byte <= 122L ||
    byte == 95L || byte == 46L || !first && is_digit(byte)
}

# The length in bytes of the UTF-8 code point whose first byte is `byte`,
# counted as fmt does (a stray continuation byte counts as one).
code_point_length <- function(byte) {
  len <- c(rep(1L, 16L), rep(0L, 8L), rep(2L, 4L), 3L, 3L, 4L, 0L)[[
    byte %/% 8L + 1L
  ]]
  max(len, 1L)
}

# ---- Plans ------------------------------------------------------------------

# The plan of `pattern` (a UTF-8 string) for values with names `given`
# (NULL when none has a name). A list:
# - `pattern`: the pattern for fmt, or NULL when the text is `literal` (no
#   braces at all);
# - `direct`: the number of values that the plan takes without any further
#   check, or -1 when it takes none: the values fill the fields, the unnamed
#   ones each a positional field, at most 15 of them for at most 15 strings
#   (see plan_direct());
# - `simple`: TRUE when fmt takes the pattern as it is (braces, but no
#   named, positional or number fields), and the values, none named, in
#   order, each once, as their text (values_text());
# - `given`: the names it was made for;
# - `slot_value`, `slot_field`: for each string fmt takes, the position of
#   the value in the call's values and the field that formats it as a
#   number (NULL: the value's text), and `numbers`: the strings
#   that are numbers. When `checked` is FALSE, fmt takes the values in
#   `slot_value` order, or all in order when it is empty, as their text;
# - `positions`: the positions, from 0, that positional fields refer to;
#   `fields`: the positional fields, for errors;
# - `pairs`: the positions of the named values that no field uses;
# - `count`: the number of distinct positions, and `in_order`: TRUE when
#   they are 0 to count - 1, so that `count` unnamed values fill them all;
# - `checked`: FALSE when fmt may still refuse the pattern;
# - `error`: the message of an error the pattern always raises, and
#   `missing`: a named field that no value has.
new_plan <- function(pattern, given) {
  plan <- list(
    pattern = pattern, direct = -1L, simple = FALSE,
    given = given, literal = NULL, slot_value = integer(),
    slot_field = list(), numbers = integer(), positions = integer(),
    fields = list(), pairs = which(nzchar(given)), checked = TRUE,
    count = 0L, in_order = TRUE, error = NULL, missing = NULL
  )
  if (!grepl("[{}]", pattern, useBytes = TRUE)) {
    plan["pattern"] <- list(NULL)
    plan$literal <- pattern
    return(finish_plan(plan, given))
  }
  scan <- scan_fields(pattern)
  fields <- scan$fields
  kinds <- vapply(fields, `[[`, "", "kind")
  if (!scan$complete || "auto" %in% kinds && "index" %in% kinds) {
    # fmt refuses the pattern, or reads more than the scanner does. It gets
    # the unnamed values and then the named ones, with the named fields read
    # so far numbered to match, so that it reports the error in the pattern.
    plan$checked <- FALSE
    if (!is.null(given)) {
      plan$slot_value <- c(which(!nzchar(given)), which(nzchar(given)))
      named <- fields[kinds == "name"]
      position <- match(vapply(named, `[[`, "", "id"), given[plan$slot_value])
      known <- !is.na(position)
      new_ids <- paste0(
        position[known] - 1L,
        vapply(named[known], function(f) {
          if (nzchar(f$options)) paste0(":", f$options) else ""
        }, "")
      )
      plan$pattern <- rewrite_fields(pattern, named[known], new_ids)
    }
    return(plan)
  }
  unnamed <- if (is.null(given)) NULL else which(!nzchar(given))
  named <- which(nzchar(given))
  slot_key <- character()
  new_ids <- character(length(fields))
  auto <- 0L
  for (k in seq_along(fields)) {
    field <- fields[[k]]
    if (field$nested) {
      plan$error <- sprintf(
        "The field %s has a field in its options: write the width and %s",
        field$text, "precision into the pattern itself."
      )
      return(plan)
    }
    if (field$type %in% whole_type_names && !is.na(field$precision)) {
      plan$error <- sprintf(
        "The field %s has a precision, which whole-number types do not take.",
        field$text
      )
      return(plan)
    }
    if (field$kind == "name") {
      value <- named[match(field$id, given[named])]
      if (is.na(value)) {
        plan$missing <- field
        return(plan)
      }
      plan$pairs <- setdiff(plan$pairs, value)
    } else {
      position <- if (field$kind == "auto") auto else as.integer(field$id)
      auto <- auto + (field$kind == "auto")
      plan$positions <- c(plan$positions, position)
      plan$fields <- c(plan$fields, list(field))
      # Positions past the unnamed values are checked for each call.
      value <- if (is.null(given)) {
        position + 1L
      } else {
        c(unnamed, NA_integer_)[[min(position + 1L, length(unnamed) + 1L)]]
      }
    }
    numbers <- formats_numbers(field)
    key <- paste(value, if (numbers) field$options)
    slot <- match(key, slot_key)
    if (is.na(slot)) {
      slot_key <- c(slot_key, key)
      slot <- length(slot_key)
      plan$slot_value[[slot]] <- value
      plan$slot_field[slot] <- list(if (numbers) field)
    }
    opts <- if (numbers) number_text_options(field) else field$options
    new_ids[[k]] <- paste0(slot - 1L, if (nzchar(opts)) ":", opts)
  }
  distinct <- unique(plan$positions)
  plan$count <- length(distinct)
  plan$in_order <- all(sort(distinct) == seq_along(distinct) - 1L)
  plan$simple <- is.null(given) && all(kinds == "auto") &&
    !any(vapply(fields, formats_numbers, NA))
  if (!plan$simple) {
    plan$pattern <- rewrite_fields(pattern, fields, new_ids)
  }
  plan$numbers <- which(!vapply(plan$slot_field, is.null, NA))
  finish_plan(plan, given)
}

# `plan`, checked and without errors, with its `direct`.
finish_plan <- function(plan, given) {
  plan$direct <- plan_direct(plan, given)
  plan
}

# The `direct` of a checked plan without errors for values named `given`:
# the number of values, when the unnamed ones fill the positional fields
# exactly, else -1. Without names every value is unnamed, and the plan is
# direct for `count` of them.
plan_direct <- function(plan, given) {
  unnamed <- if (is.null(given)) plan$count else sum(!nzchar(given))
  if (unnamed != plan$count || !plan$in_order || unnamed > 15L ||
      length(plan$slot_value) > 15L) {
    return(-1L)
  }
  if (is.null(given)) unnamed else length(given)
}

# `pattern` with the inside of each field replaced by the matching element
# of `new_ids`, braces kept.
rewrite_fields <- function(pattern, fields, new_ids) {
  bytes <- charToRaw(pattern)
  out <- list()
  from <- 1L
  for (k in seq_along(fields)) {
    start <- fields[[k]]$start
    out <- c(out, list(bytes[seq_len(start - from + 1L) + from - 1L],
                       charToRaw(new_ids[[k]])))
    from <- fields[[k]]$end
  }
  out <- c(out, list(bytes[seq_len(length(bytes) - from + 1L) + from - 1L]))
  rewritten <- rawToChar(unlist(out))
  Encoding(rewritten) <- Encoding(pattern)
  rewritten
}

# ---- Interpolation ----------------------------------------------------------

# The values of the named fields of `pattern` that no value named `given`
# fills, found by name in `frame` and its enclosures, as a named list (those
# not found are left out, and stay fields without a value). Only a field
# that is a name is looked up: a field holding code (`{f(x)}`, `{x$y}`) is
# no name to the scanner, and the pattern's fault. The names of R's dots
# (`...`, `..1`) are not looked up, and a binding that cannot be read (a
# missing argument, a promise that fails) counts as not found.
interpolated_values <- function(pattern, given, frame) {
  if (Encoding(pattern) == "latin1") {
    pattern <- enc2utf8(pattern)
  }
  fields <- scan_fields(pattern)$fields
  ids <- unique(vapply(
    fields[vapply(fields, function(f) !f$broken && f$kind == "name", NA)],
    `[[`, "", "id"
  ))
  ids <- ids[!ids %in% given & !grepl("^\\.\\.(\\.|[0-9]+)$", ids)]
  found <- list()
  absent <- new.env(parent = emptyenv())
  for (id in ids) {
    value <- tryCatch(
      get0(id, envir = frame, inherits = TRUE, ifnotfound = absent),
      error = function(e) absent
    )
    if (!identical(value, absent)) {
      found[id] <- list(value)
    }
  }
  found
}
