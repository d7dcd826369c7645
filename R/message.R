#' @include state.R message-values.R
NULL

# A record's message in R: fmt()'s way, and the log calls' records that
# the native library leaves to R (a log call hands its values to the
# library, which fills the pattern itself when it can). In the order a call
# takes:
#
# 1. the pattern's plan in the cache, by the pattern and the names of the
#    values (plan_cached_code and plan_lookup_code, the one rule of which
#    plans are cached and where);
# 2. message_record() and message_done(): the log functions' way in R, and
#    the records of messages with a fault, written with a warning;
# 3. pattern_plan() and format_message(): the plan from the cache or made
#    anew (new_plan(), R/message-pattern.R), and the errors of values that
#    do not fit it;
# 4. fill_values(): the plan filled with the text of the values;
# 5. the pairs: the named values that no field uses, as keys, texts and
#    kinds (new_pairs()).
#
# The message is the filled pattern without pairs. fmt()'s pairs are left
# in `the$pairs`, set by the last step of every call that fills a message,
# so that fmt() reads them at once and writes them after the text.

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
# when none has a name) in the cache, or NULL: spliced into pattern_plan(),
# which looks plans up.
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


# ---- The log functions' records in R ----------------------------------------

# A log call with values hands them to the library as they are, in
# `the$record`, and the library fills the pattern (see new_log_function()).
# What it leaves to R, values it does not take and messages with faults, is
# made here: message_record() fills the record in R and hands the library
# its text and pairs, and message_done() finishes the call.

# The text of the record of a log call whose message is `msg` and whose
# values are `values` (a list), for the library to write as it is: the
# record's pairs and package (`package`, see record_package()) go to
# `the$record`. A fault of the message itself (a pattern that cannot be
# filled, more than 15 unnamed values, a message that is a single number,
# logical or condition) makes a record anyway: the message as given (or the
# value's text), the values as pairs and a pair `message_error` naming the
# fault, which message_done() turns into a warning. With
# `options(brisklogr.strict = TRUE)` a fault is the error it always was,
# and other input that is no message at all is an error in any case. `call`
# is the user's call, and `frame` its frame, whose variables fill the named
# fields that no value names with `options(brisklogr.interpolate = TRUE)`
# (see interpolated_values(), R/message-pattern.R): a message without
# values is then a pattern if one of them is found, else written as it is.
message_record <- function(msg, values, package, call, frame = NULL) {
  strict <- isTRUE(getOption("brisklogr.strict"))
  if (!is.null(frame) && is.character(msg) && length(msg) == 1L &&
      !is.na(msg) && isTRUE(getOption("brisklogr.interpolate"))) {
    found <- interpolated_values(msg, names(values), frame)
    if (length(values) == 0L && length(found) == 0L) {
      if (Encoding(msg) == "latin1") {
        msg <- enc2utf8(msg)
      }
      set_fault(NULL)
      set_record(list(
        message = msg, values = list(), literal = TRUE, package = package
      ))
      return(msg)
    }
    values <- c(values, found)
  }
  fault <- NULL
  if (!is.character(msg) || length(msg) != 1L) {
    if (strict || !is_message_value(msg)) {
      check_string(msg, ".msg", call = call)
    }
    what <- if (inherits(msg, "condition")) {
      paste("a condition of class", class(msg)[[1L]])
    } else {
      describe(msg)
    }
    fault <- paste0("`.msg` must be a single string, not ", what, ".")
    text <- value_text(msg)
    pairs <- values
  } else {
    if (is.na(msg)) {
      msg <- "NA"
    } else if (Encoding(msg) == "latin1") {
      msg <- enc2utf8(msg)
    }
    given <- names(values)
    unnamed <- if (is.null(given)) length(values) else sum(!nzchar(given))
    text <- if (strict) {
      format_message(msg, values, call)
    } else if (unnamed > 15L) {
      simpleCondition(paste0(
        "At most 15 values can fill a pattern, not ", unnamed, "."
      ))
    } else {
      tryCatch(format_message(msg, values, call),
               brisklogr_pattern_error = identity)
    }
    if (inherits(text, "condition")) {
      fault <- conditionMessage(text)
      if (inherits(text, "C++Error")) {
        fault <- paste0("fmt cannot fill the pattern: ", fault, ".")
      }
      text <- msg
      pairs <- values
    } else {
      pairs <- values[pattern_plan(msg, names(values))$pairs]
    }
  }
  pairs <- pair_values(pairs)
  # Set for this record alone, also when a fault of an earlier one was left
  # behind by a call that failed.
  if (!is.null(fault)) {
    pairs <- c(pairs, list(message_error = fault))
    fault <- list(message = fault, site = c(deparse(call), text))
  }
  set_fault(fault)
  set_record(list(
    message = text, values = pairs, literal = TRUE, package = package
  ))
  text
}
message_record <- inline_record_writes(message_record)

# Whether `msg`, not a string, is still written as a message (with a
# warning): a single number or logical, or a condition.
is_message_value <- function(msg) {
  inherits(msg, "condition") ||
    (is.integer(msg) || is.double(msg) || is.logical(msg)) &&
      length(msg) == 1L && !is.object(msg)
}

# `values` (a list) as the pairs of a record for the library: named, the
# values without a name as `..1`, `..2` by their position; single integers,
# doubles, logicals and strings as they are (in UTF-8), anything else as the
# text a field shows of it.
pair_values <- function(values) {
  keys <- names(values)
  if (is.null(keys)) {
    keys <- character(length(values))
  }
  unnamed <- !nzchar(keys)
  keys[unnamed] <- paste0("..", which(unnamed))
  for (i in seq_along(values)) {
    x <- values[[i]]
    if (!is.atomic(x) || length(x) != 1L || !is.null(attributes(x)) ||
        !typeof(x) %in% c("integer", "double", "logical", "character")) {
      values[i] <- list(value_text(x))
    } else if (is.character(x) && !is.na(x) && Encoding(x) == "latin1") {
      values[[i]] <- enc2utf8(x)
    }
  }
  names(values) <- enc2utf8(keys)
  values
}

# After the routine call of a record that message_record() made: clears
# what the library did not take, and signals the fault of the message, if
# any, as a warning of class "brisklogr_message_warning", once per call site
# and message in a session (the call as written, and the message's text), so
# that a loop does not flood the console.
message_done <- function(call) {
  if (!is.null(the$record)) {
    set_record(NULL)
  }
  fault <- the$fault
  if (is.null(fault)) {
    return(invisible())
  }
  set_fault(NULL)
  site <- paste(fault$site, collapse = "\n")
  if (!is.null(the$warned[[site]])) {
    return(invisible())
  }
  update_state(warned = structure(list(TRUE), names = site))
  warning(structure(
    class = c("brisklogr_message_warning", "brisklogr_warning", "warning",
              "condition"),
    list(
      message = paste0(
        fault$message, " The message was logged as given, with its values ",
        "as pairs; this warning is not repeated for this call."
      ),
      call = call
    )
  ))
}
message_done <- inline_record_writes(message_done)

# ---- Plans and their errors -------------------------------------------------

# The plan of `.msg` (a pattern, not NA) for values named `.given`, from the
# cache when the pattern was seen before with the same names, else made and
# cached. A cache is emptied when it holds 512 patterns, and a pattern keeps
# the plans made for the last 8 sets of names: a program uses few of either.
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
# for fmt() and for the log calls that the library leaves to R; the pairs
# go to `the$pairs`. Values that the plan does not take as they are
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
    set_pairs(NULL)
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
# (their number is the plan's `direct`): each string fmt takes is the text
# of its value (values_text()), or the text of its number. The pairs go to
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
  set_pairs(if (length(pairs) > 0L) {
    new_pairs(names(values)[pairs], values[pairs])
  })
  message
}
fill_values <- inline_record_writes(fill_values)

# ---- Pairs ------------------------------------------------------------------

# Pairs of `keys` and `values` (a list), as `the$pairs` and `the$context`
# hold them: the keys in UTF-8, the text of each value as a field shows it,
# its kind (see values_code()), and `number`, each single finite double
# (NA for the other values), which the library writes exactly.
new_pairs <- function(keys, values) {
  pairs <- values_kinds(values)
  if (anyNA(pairs$text)) {
    pairs$text[is.na(pairs$text)] <- "NA"
  }
  number <- rep(NA_real_, length(values))
  doubles <- pairs$kind == pair_kind[["number"]] &
    vapply(values, is.double, NA)
  number[doubles] <- as.double(unlist(values[doubles]))
  list(key = enc2utf8(keys), text = pairs$text, kind = pairs$kind,
       number = number)
}
