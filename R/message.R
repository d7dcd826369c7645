#' @include state.R values.R
NULL

# A record's message, from the values of a log function's call (or of fmt())
# to the filled message and the record's pairs, in the order a call takes:
#
# 1. the pattern's plan in the cache, by the pattern and the names of the
#    values (plan_cached_code and plan_lookup_code, the one rule of which
#    plans are cached and where);
# 2. message_text(): the log functions' road. A plan seen before that takes
#    the values as they are is filled at once; anything else goes through
#    format_message();
# 3. pattern_plan() and format_message(): the plan from the cache or made
#    anew (new_plan(), R/fields.R), and the errors of values that do not fit
#    it;
# 4. fill_values(): the plan filled with the text of the values;
# 5. the pairs: the named values that no field uses, as keys, texts and
#    kinds (new_pairs()), and their logfmt text (pairs_text()).
#
# The message is the filled pattern without pairs. The record's pairs are
# left in `the$pairs`, set by the last step of every call that fills a
# message, so that the caller reads them at once: the log functions and
# fmt() write them after the message, then the context's.

# ---- The plan in the cache -------------------------------------------------

# Plans are cached by pattern: those of values without names in
# `the$plans`, the others in `the$named_plans`, where a pattern keeps a list
# of the plans made for the last sets of names it was given, the latest
# first. The pattern is the key, the name of a variable: the code of this
# test, spliced where it is needed, says whether it can be one. A pattern
# that is empty, longer than 10000 bytes or marked "bytes" (of which R
# refuses to make a name) goes uncached.
plan_cached_code <- quote(
  nzchar(.msg) && nchar(.msg, "bytes", keepNA = FALSE) < 10000L &&
    Encoding(.msg) != "bytes"
)

# The code of the plan of pattern `.msg` for values named `.given` (NULL
# when none has a name) in the cache, or NULL: spliced into message_text()
# and pattern_plan(), the two that look plans up.
plan_lookup_code <- substitute(
  if (CACHED) {
    if (is.null(.given)) {
      THE$plans[[.msg]]
    } else {
      # The latest plan first: a call site gives the same names each time.
      .plans <- THE$named_plans[[.msg]]
      if (identical(.plans[[1L]]$given, .given)) {
        .plans[[1L]]
      } else {
        plan_for_names(.plans, .given)
      }
    }
  },
  list(CACHED = plan_cached_code, THE = the)
)

# The plan among `plans` (a pattern's in `the$named_plans`, or NULL) that
# was made for the names `given`, or NULL.
plan_for_names <- function(plans, given) {
  for (plan in plans) {
    if (length(plan$given) == length(given) && all(plan$given == given)) {
      return(plan)
    }
  }
  NULL
}


# ---- The log functions' road ------------------------------------------------

# The message of a log function's call: `.msg`, a single string, filled
# with `.values`, a list; the record's pairs go to `the$pairs`, and with its
# package (`.package`, see record_package()) to `the$record`. Called by
# the log functions only, whose call, for errors, is `sys.call(-1L)`. A plan
# seen before that takes the values as they are is filled here: inline when
# they are unnamed values that fill "{}" fields, one each (its `inline`),
# made text by the code of values_text(), else by fill_values() (its
# `direct`). The rest goes through format_message(). Built with the lookup
# and the values code spliced in, and `THE`, the state `the` itself, as in
# new_log_function().
message_text <- function(.msg, .values, .package = NULL) NULL
body(message_text) <- substitute(
  {
    .given <- names(.values)
    .plan <- PLAN_LOOKUP
    # The plan's `pattern`, `inline`, `direct` and `plain`, by position.
    .m <- if (!is.null(.plan) && length(.values) == .plan[[2L]]) {
      VALUES_TEXT
      # No pairs. `THE` is no name to assign to: `$<-` is called as it is,
      # and only when needed, reading being cheaper.
      if (!is.null(THE$pairs)) `$<-`(THE, "pairs", NULL)
      CALL(`_brisklogr_formatter_`, .plan[[1L]], .text)
    } else if (!is.null(.plan) && length(.values) == .plan[[4L]]) {
      # The plain text of every value, for the fields and the pairs.
      VALUES_KINDS
      .pairs <- .plan$pairs
      if (length(.pairs) > 0L) {
        .pair_text <- .text[.pairs]
        if (anyNA(.pair_text)) .pair_text[is.na(.pair_text)] <- "NA"
        .pairs <- list(
          key = .plan$pair_keys, text = .pair_text, kind = .kind[.pairs]
        )
      } else {
        .pairs <- NULL
      }
      `$<-`(THE, "pairs", .pairs)
      if (is.null(.plan[[1L]])) {
        .plan$literal
      } else {
        CALL(`_brisklogr_formatter_`, .plan[[1L]], .text[.plan$slot_value])
      }
    } else if (!is.null(.plan) && length(.values) == .plan[[3L]]) {
      fill_values(.plan, .values, sys.call(-1L))
    } else {
      format_message(.msg, .values, sys.call(-1L))
    }
    # The record's pairs and package go to the library with its routine
    # call (as set_record() hands them over, spelt out: a call less).
    .pairs <- THE$pairs
    if (!is.null(.pairs) || !is.null(.package)) {
      `$<-`(THE, "record",
            list(message = .m, pairs = .pairs, package = .package))
    }
    .m
  },
  list(
    CALL = quote(.Call), THE = the, PLAN_LOOKUP = plan_lookup_code,
    VALUES_TEXT = values_text_code, VALUES_KINDS = values_kinds_code
  )
)

# ---- Plans and their errors -------------------------------------------------

# The plan of `.msg` (a pattern, not NA) for values named `.given`, from the
# cache when the pattern was seen before with the same names, else made and
# cached. A cache is emptied when it holds 512 patterns, and a pattern keeps
# the plans made for the last 8 sets of names: a program uses few of either.
# The arguments are named as in message_text(), whose lookup this shares.
pattern_plan <- function(.msg, .given) NULL
body(pattern_plan) <- substitute(
  {
    .plan <- PLAN_LOOKUP
    if (is.null(.plan)) {
      if (Encoding(.msg) == "latin1") {
        .msg <- enc2utf8(.msg)
      }
      .plan <- new_plan(.msg, .given)
      if (CACHED) {
        .plans <- if (is.null(.given)) the$plans else the$named_plans
        if (length(.plans) >= 512L) {
          rm(list = ls(.plans, all.names = TRUE), envir = .plans)
        }
        .cached <- .plan
        if (!is.null(.given)) {
          .others <- .plans[[.msg]]
          .cached <- c(list(.plan), .others[seq_len(min(length(.others), 7L))])
        }
        assign(.msg, .cached, envir = .plans)
      }
    }
    .plan
  },
  list(PLAN_LOOKUP = plan_lookup_code, CACHED = plan_cached_code)
)

# The message of `pattern` (a single string) filled with `values`, a list,
# for fmt() and for the calls that message_text() does not fill itself; the
# pairs go to `the$pairs`. Values that the plan does not take as they are
# raise the pattern's error, carrying `call`, the user's call.
format_message <- function(pattern, values, call) {
  if (is.na(pattern)) {
    pattern <- "NA"
  }
  n <- length(values)
  given <- names(values)
  plan <- pattern_plan(pattern, given)
  if (n == plan$direct) {
    return(fill_values(plan, values, call))
  }
  if (!is.null(plan$error)) {
    abort_pattern(plan$error, call)
  }
  if (!is.null(plan$missing)) {
    abort_missing_value(plan$missing, n, call)
  }
  unnamed <- if (is.null(given)) n else sum(!nzchar(given))
  if (unnamed > 15L) {
    abort_too_many(unnamed, call)
  }
  if (!plan$checked) {
    # fmt reports what is wrong with the pattern, or fills what it reads.
    text <- values_text(if (is.null(given)) values else values[plan$slot_value])
    message <- withCallingHandlers(
      formatter_(plan$pattern, text),
      error = function(e) pattern_failed(e, call)
    )
    the$pairs <- NULL
    return(message)
  }
  if (unnamed != plan$count || !plan$in_order) {
    abort_positions(plan, unnamed, call)
  }
  # What is left: more strings for fmt than it takes.
  abort_too_many(length(plan$slot_value), call)
}

# ---- Filling ----------------------------------------------------------------

# The message of `plan` filled with `values`, which it takes as they are
# (their number is the plan's `direct`): each string fmt takes is the plain
# text of its value, or the text of its number. The pairs go to
# `the$pairs`, last, once every value is text.
fill_values <- function(plan, values, call) {
  message <- if (is.null(plan$pattern)) {
    plan$literal
  } else {
    slots <- plan$slot_value
    numbers <- plan$numbers
    if (length(numbers) == 0L) {
      text <- values_text(values[slots])
    } else {
      text <- character(length(slots))
      if (length(numbers) < length(slots)) {
        text[-numbers] <- values_text(values[slots[-numbers]])
      }
      for (k in numbers) {
        text[[k]] <- number_text(values[[slots[[k]]]], plan$slot_field[[k]],
                                 call)
      }
    }
    formatter_(plan$pattern, text)
  }
  pairs <- plan$pairs
  the$pairs <- if (length(pairs) > 0L) {
    new_pairs(names(values)[pairs], values[pairs])
  }
  message
}

# ---- Pairs ------------------------------------------------------------------

# Pairs of `keys` and `values` (a list), as `the$pairs` and `the$context`
# hold them: the keys in UTF-8, the text of each value as a field shows it,
# and its kind (see values_code()).
new_pairs <- function(keys, values) {
  pairs <- values_kinds(values)
  if (anyNA(pairs$text)) {
    pairs$text[is.na(pairs$text)] <- "NA"
  }
  list(key = enc2utf8(keys), text = pairs$text, kind = pairs$kind)
}

# The logfmt text of `pairs` (as new_pairs() makes them): " key=value" for
# each, with the values quoted where logfmt needs it. Only strings can need
# quotes: the text of a number, a boolean or null never does.
pairs_text <- function(pairs) {
  text <- pairs$text
  strings <- pairs$kind == pair_kind[["string"]]
  if (any(strings)) {
    text[strings] <- logfmt_quote(text[strings])
  }
  paste0(" ", pairs$key, "=", text, collapse = "")
}

# `text` quoted where logfmt needs it: empty, or holding a space, "=", '"'
# or a control character. Inside the quotes '"' and "\" are escaped, and so
# are the line feed, carriage return and tab, which would break the record.
logfmt_quote <- function(text) {
  quote <- !nzchar(text) | grepl("[\\x00-\\x20\\x7f=\"]", text,
                                 perl = TRUE, useBytes = TRUE)
  if (any(quote)) {
    q <- text[quote]
    q <- gsub("\\", "\\\\", q, fixed = TRUE, useBytes = TRUE)
    q <- gsub("\"", "\\\"", q, fixed = TRUE, useBytes = TRUE)
    q <- gsub("\n", "\\n", q, fixed = TRUE, useBytes = TRUE)
    q <- gsub("\r", "\\r", q, fixed = TRUE, useBytes = TRUE)
    q <- gsub("\t", "\\t", q, fixed = TRUE, useBytes = TRUE)
    text[quote] <- paste0("\"", q, "\"")
  }
  text
}
