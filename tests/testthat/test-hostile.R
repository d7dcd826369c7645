# Hostile input. Every registered routine (called directly with .Call) and
# every exported function gets values of the wrong type, the wrong length or
# awkward content. Each call either does exactly what it is documented to do
# or raises one R error with a fixed message and class. Afterwards the
# threshold, the name and the header options are what the case says (those
# from before the call, for every failure), no package has settings of its
# own, and the next record and the next formatting call work.
#
# The cases are one table; a single loop runs them all.

# ---- the values ---------------------------------------------------------

# `text` is what the value becomes as a formatting argument of the R
# functions: a single string as it is (NA as "NA"), factor labels,
# as.character() of other atomic vectors, a short label for environments and
# functions, with elements joined by ", " up to the first 10.
hostile_env <- new.env()
one_object_env <- list2env(list(level = "info"))
a_closure <- function(x) x
ten_mb <- strrep("0123456789", 1e6)
bad_utf8 <- rawToChar(as.raw(c(0xff, 0xfe, 0x41)))

hostile_values <- list(
  list(label = "NULL", value = NULL, text = "NULL"),
  list(label = "logical NA", value = NA, text = "NA"),
  list(label = "integer NA", value = NA_integer_, text = "NA"),
  list(label = "double NA", value = NA_real_, text = "NA"),
  list(label = "character NA", value = NA_character_, text = "NA"),
  list(label = "complex NA", value = NA_complex_, text = "NA"),
  list(label = "a double", value = 2.5, text = "2.5"),
  list(label = "zero", value = 0, text = "0"),
  list(label = "an integer", value = 7L, text = "7"),
  list(label = "a raw byte", value = as.raw(0), text = "00"),
  list(label = "a factor", value = factor("b", levels = c("a", "b")),
       text = "b"),
  list(label = "a list", value = list("info"), text = "info"),
  list(label = "a list of two", value = list(TRUE, "x"), text = "TRUE, x"),
  list(label = "an empty environment", value = hostile_env,
       text = "<environment>"),
  list(label = "an environment of length 1", value = one_object_env,
       text = "<environment>"),
  list(label = "a closure", value = a_closure,
       text = "<function>"),
  list(label = "a builtin", value = sum, text = "<function>"),
  list(label = "character(0)", value = character(), text = ""),
  list(label = "logical(0)", value = logical(), text = ""),
  list(label = "two strings", value = c("info", "warn"), text = "info, warn"),
  list(label = "TRUE and FALSE", value = c(TRUE, FALSE), text = "TRUE, FALSE"),
  list(label = "16 strings", value = as.character(1:16),
       text = paste0(paste(1:10, collapse = ", "), ", ... (6 more)")),
  list(label = "a 10 MB string", value = ten_mb, text = ten_mb),
  list(label = "invalid UTF-8", value = bad_utf8, text = bad_utf8),
  list(label = "the empty string", value = "", text = ""),
  list(label = "the string TRUE", value = "TRUE", text = "TRUE"),
  list(label = "%s", value = "%s%s%s%s", text = "%s%s%s%s"),
  list(label = "%n", value = "%n%n%n%n", text = "%n%n%n%n"),
  list(label = "{}", value = "{}", text = "{}"),
  list(label = "]", value = "] [", text = "] ["),
  list(label = "CR", value = "a\rb", text = "a\rb"),
  list(label = "LF", value = "a\nb\n", text = "a\nb\n"),
  list(label = "backslashes", value = "\\ \\n \\\\", text = "\\ \\n \\\\")
)

# ---- the state of the logger ---------------------------------------------

# Not the load-time defaults, so that a call that silently resets an option
# shows up in the next header.
base_state <- list(level = "trace", name = "hostile", utc = TRUE,
                   show_date = FALSE, show_thread_id = TRUE, precision = "us")

apply_state <- function(state) {
  set_log_level(state$level)
  set_log_name(state$name)
  set_log_format(state$utc, state$show_date, state$show_thread_id,
                 state$precision)
}

# Runs `call` with R's standard output captured; returns the value or the
# error, the warnings and the bytes written.
run_captured <- function(call) {
  warnings <- character()
  bytes <- capture_bytes(result <- tryCatch(
    withCallingHandlers(
      list(value = call()),
      warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      }
    ),
    error = function(e) list(error = e)
  ))
  result$warnings <- warnings
  result$bytes <- bytes
  result
}

shown <- function(x) {
  if (!is.character(x) || length(x) != 1L || is.na(x)) {
    return(paste(deparse(x), collapse = " "))
  }
  bytes <- charToRaw(x)
  more <- if (length(bytes) > 60L) {
    sprintf("... (%d bytes)", length(bytes))
  } else {
    ""
  }
  paste0(encodeString(rawToChar(head(bytes, 60L)), quote = "\""), more)
}

# Problems with `bytes` as the one record of `msg` at level `tag` under
# `state`, written between the times t0 and t1.
record_problems <- function(bytes, state, tag, msg, t0, t1) {
  tail_bytes <- c(
    if (nzchar(state$name)) charToRaw(paste0("[", state$name, "] ")),
    charToRaw(paste0("[", tag, "] ")), charToRaw(msg), as.raw(c(0x0d, 0x0a))
  )
  n <- length(bytes)
  if (n <= length(tail_bytes) ||
      !identical(bytes[(n - length(tail_bytes) + 1L):n], tail_bytes)) {
    return(sprintf(
      "record %s does not end in the name, tag [%s] and message %s",
      shown(rawToChar(head(bytes, 200L))), tag, shown(msg)
    ))
  }
  head_text <- rawToChar(bytes[seq_len(n - length(tail_bytes))])
  digits <- precision_digits[[state$precision]]
  pattern <- paste0(
    "^\\[(", if (state$show_date) "[0-9]{4}-[0-9]{2}-[0-9]{2} ",
    "[0-9]{2}:[0-9]{2}:[0-9]{2})",
    if (digits > 0L) sprintf("\\.[0-9]{%d}", digits), "\\] ",
    if (state$show_thread_id) "\\[([0-9]{6})\\] ", "$"
  )
  parts <- regmatches(head_text, regexec(pattern, head_text))[[1]]
  if (length(parts) == 0L) {
    return(sprintf("header %s does not have the shape %s", shown(head_text),
                   pattern))
  }
  problems <- character()
  # The clock fields must name one of the seconds the call spanned, in UTC or
  # in the local zone as the options say.
  clock_format <- if (state$show_date) "%Y-%m-%d %H:%M:%S" else "%H:%M:%S"
  spanned <- seq(floor(as.numeric(t0)), floor(as.numeric(t1)), by = 1)
  allowed <- format(as.POSIXct(spanned, origin = "1970-01-01", tz = "UTC"),
                    clock_format, tz = if (state$utc) "UTC" else "")
  if (!parts[[2]] %in% allowed) {
    problems <- c(problems, sprintf("time %s is not one of %s (%s)", parts[[2]],
                                    paste(allowed, collapse = ", "),
                                    if (state$utc) "UTC" else "local"))
  }
  if (state$show_thread_id) {
    own_id <- sprintf("%06d", Sys.getpid() %% 1000000L)
    if (parts[[3]] != own_id) {
      problems <- c(problems,
                    sprintf("thread id %s, not %s", parts[[3]], own_id))
    }
  }
  problems
}

state_problems <- function(state) {
  problems <- character()
  if (!identical(get_log_level(), state$level)) {
    problems <- c(problems, sprintf("level %s, not %s", shown(get_log_level()),
                                    state$level))
  }
  mirror <- match(state$level, level_names) - 1L
  if (!identical(brisklogr:::the$threshold, mirror)) {
    problems <- c(problems, "the R-side threshold no longer matches the logger")
  }
  if (nrow(get_log_packages()) > 0L) {
    problems <- c(problems, "a package's own setting was left behind")
  }
  if (!identical(get_log_name(), state$name)) {
    problems <- c(problems, sprintf("name %s, not %s", shown(get_log_name()),
                                    shown(state$name)))
  }
  t0 <- Sys.time()
  probe <- run_captured(function() log_warn("probe"))
  t1 <- Sys.time()
  if (!is.null(probe$error)) {
    problems <- c(problems, paste("the next record failed:",
                                  conditionMessage(probe$error)))
  } else {
    problems <- c(problems, record_problems(probe$bytes, state, "WRN", "probe",
                                            t0, t1))
  }
  if (!identical(fmt("{1}{0}", "b", "a"), "ab")) {
    problems <- c(problems, "the next formatting call gave a wrong result")
  }
  problems
}

# ---- what a case expects --------------------------------------------------

# An expected outcome: an error (class pattern, exact message or message
# pattern), or success with a value, a record (tag and message) and the state
# afterwards (NULL: unchanged).
fails <- function(class, message = NULL, pattern = NULL) {
  list(error = list(class = class, message = message, pattern = pattern))
}
succeeds <- function(value = NULL, record = NULL, state = NULL) {
  list(value = value, record = record, state = state)
}
not_compatible <- function(message) fails("^Rcpp::not_compatible$", message)
rcpp_error <- function(message) fails("^Rcpp::exception$", message)
fmt_error <- function(message) fails(format_error_class, message)
pattern_error <- function(message) fails("^brisklogr_pattern_error$", message)
input_error <- function(arg) {
  fails("^brisklogr_input_error$", pattern = paste0("^`", arg, "` must be "))
}

too_many_values <- function() {
  fails("^brisklogr_input_error$",
        "At most 15 values can fill a pattern, not 16.")
}

# The routines' conversions of their arguments, as Rcpp does them. Each gives
# either the converted value (`ok`) or the conversion error.
as_string <- function(x) {
  if (is.character(x) && length(x) == 1L) {
    return(list(ok = if (is.na(x)) "NA" else x))
  }
  not_compatible(not_one_string(typeof(x), length(x)))
}
as_flag <- function(x) {
  if (length(x) != 1L) {
    return(not_compatible(not_one_value(length(x))))
  }
  if (!typeof(x) %in% c("logical", "integer", "double", "complex", "raw")) {
    return(not_compatible(not_logical(typeof(x))))
  }
  # R's coercion to logical of the bare vector (a factor gives its codes);
  # NA counts as TRUE.
  flag <- as.logical(as.vector(unclass(x)))
  list(ok = is.na(flag) || flag)
}
as_strings <- function(x) {
  if (!is.character(x)) {
    return(not_compatible(not_strings(typeof(x))))
  }
  list(ok = ifelse(is.na(x), "NA", x))
}

# A conversion failure, or `then(converted value)`.
after <- function(conversion, then) {
  if (!is.null(conversion$error)) conversion else then(conversion$ok)
}

# What a function given `package = x` does: `then` for NULL (the session)
# and for a package name, a string neither NA nor empty nor longer than R's
# names, in UTF-8 once converted; else an input error.
package_case <- function(x, then) {
  if (is.null(x) || is.character(x) && length(x) == 1L && !is.na(x) &&
      nzchar(x) && nchar(x, "bytes") <= 10000L &&
      (Encoding(x) == "latin1" || Encoding(x) != "bytes" && validUTF8(x))) {
    then
  } else {
    input_error("package")
  }
}

with_state <- function(...) utils::modifyList(base_state, list(...))
with_options <- function(...) {
  utils::modifyList(base_state, utils::modifyList(default_format, list(...)))
}

# ---- the cases ------------------------------------------------------------

# One argument slot of one routine: how to call it with x in that slot, and
# what x should give there (`text` is the value's text as a formatting
# argument, used by the exported functions' slots only).
routine_slots <- c(
  lapply(record_levels, function(lvl) list(
    label = paste0(lvl, "_"),
    call = function(x) routine(paste0(lvl, "_"), x),
    expect = function(x, text) after(as_string(x), function(s) {
      succeeds(record = list(tag = level_tags[[lvl]], msg = s))
    })
  )),
  list(
    list(label = "set_level_",
         call = function(x) routine("set_level_", x),
         expect = function(x, text) after(as_string(x), function(s) {
           rcpp_error(paste0("Unknown level ", s))
         })),
    list(label = "set_name_",
         call = function(x) routine("set_name_", x),
         expect = function(x, text) after(as_string(x), function(s) {
           succeeds(state = with_state(name = s))
         })),
    list(label = "set_precision_",
         call = function(x) routine("set_precision_", x),
         expect = function(x, text) after(as_string(x), function(s) {
           rcpp_error(paste0("Unknown time precision ", s))
         })),
    list(label = "show_thread_id_",
         call = function(x) routine("show_thread_id_", x),
         expect = function(x, text) after(as_flag(x), function(b) {
           succeeds(state = with_options(show_thread_id = b))
         })),
    list(label = "show_date_",
         call = function(x) routine("show_date_", x),
         expect = function(x, text) after(as_flag(x), function(b) {
           succeeds(state = with_options(show_date = b))
         })),
    list(label = "show_utc_",
         call = function(x) routine("show_utc_", x),
         expect = function(x, text) after(as_flag(x), function(b) {
           succeeds(state = with_options(utc = b))
         })),
    list(label = "set_format_(x, , , )",
         call = function(x) routine("set_format_", x, FALSE, TRUE, "ns"),
         expect = function(x, text) after(as_flag(x), function(b) {
           succeeds(state = with_state(
             utc = b, show_date = FALSE, show_thread_id = TRUE, precision = "ns"
           ))
         })),
    list(label = "set_format_(, x, , )",
         call = function(x) routine("set_format_", TRUE, x, TRUE, "ns"),
         expect = function(x, text) after(as_flag(x), function(b) {
           succeeds(state = with_state(
             utc = TRUE, show_date = b, show_thread_id = TRUE, precision = "ns"
           ))
         })),
    list(label = "set_format_(, , x, )",
         call = function(x) routine("set_format_", TRUE, FALSE, x, "ns"),
         expect = function(x, text) after(as_flag(x), function(b) {
           succeeds(state = with_state(
             utc = TRUE, show_date = FALSE, show_thread_id = b, precision = "ns"
           ))
         })),
    # Arguments are converted first to last: of several bad ones the first
    # is reported, and a bad precision name behind a bad flag is never
    # looked at.
    list(label = "set_format_(x, 1:2, list(), 1)",
         call = function(x) routine("set_format_", x, 1:2, list(), 1),
         expect = function(x, text) after(as_flag(x), function(b) {
           not_compatible(not_one_value(2L))
         })),
    list(label = "set_format_(, , x, \"bogus\")",
         call = function(x) routine("set_format_", TRUE, FALSE, x, "bogus"),
         expect = function(x, text) after(as_flag(x), function(b) {
           rcpp_error("Unknown time precision bogus")
         })),
    list(label = "set_format_(, , , x)",
         call = function(x) routine("set_format_", FALSE, TRUE, FALSE, x),
         expect = function(x, text) after(as_string(x), function(s) {
           rcpp_error(paste0("Unknown time precision ", s))
         })),
    # The pattern is converted before the arguments.
    list(label = "formatter_(x, NULL)",
         call = function(x) routine("formatter_", x, NULL),
         expect = function(x, text) after(as_string(x), function(s) {
           not_compatible(not_strings("NULL"))
         })),
    list(label = "formatter_(x, character())",
         call = function(x) routine("formatter_", x, character()),
         expect = function(x, text) after(as_string(x), function(s) {
           if (grepl("{}", s, fixed = TRUE, useBytes = TRUE)) {
             fmt_error("argument not found")
           } else {
             succeeds(value = s)
           }
         })),
    list(label = "formatter_(\"<{}>\", x)",
         call = function(x) routine("formatter_", "<{}>", x),
         expect = function(x, text) after(as_strings(x), function(v) {
           if (length(v) > 15L) {
             return(rcpp_error("Only up to 15 arguments supported."))
           }
           if (length(v) == 0L) return(fmt_error("argument not found"))
           succeeds(value = paste0("<", v[[1]], ">"))
         }))
  )
)

# A call of a routine with one argument too many or too few is refused by R
# before the routine runs: nothing is written and nothing changes.
arity_cases <- unlist(lapply(names(routine_arity), function(name) {
  n <- routine_arity[[name]]
  counts <- c(n + 1L, if (n > 0L) n - 1L)
  lapply(counts, function(k) list(
    label = sprintf("%s with %d argument(s)", name, k),
    call = function() do.call(routine, c(list(name), as.list(rep("info", k)))),
    expect = fails("^simpleError$", sprintf(
      "Incorrect number of arguments (%d), expecting %d for '_brisklogr_%s'",
      k, n, name
    ))
  ))
}), recursive = FALSE)

reader_cases <- list(
  list(label = "get_level_", call = function() routine("get_level_"),
       expect = succeeds(value = base_state$level)),
  list(label = "get_name_", call = function() routine("get_name_"),
       expect = succeeds(value = base_state$name)),
  list(label = "cppstandard", call = function() routine("cppstandard"),
       expect = succeeds(value = 202002L))
)

# One argument slot of one exported function.
function_slots <- c(
  lapply(record_levels, function(lvl) {
    f <- log_funs[[lvl]]
    list(
      list(label = sprintf("log_%s(x)", lvl), call = function(x) f(x),
           expect = function(x, text) {
             if (is.character(x) && length(x) == 1L) {
               msg <- if (is.na(x)) "NA" else x
               succeeds(record = list(tag = level_tags[[lvl]], msg = msg))
             } else {
               input_error(".msg")
             }
           }),
      list(label = sprintf("log_%s(\"<{}>\", x)", lvl),
           call = function(x) f("<{}>", x),
           expect = function(x, text) {
             msg <- paste0("<", text, ">")
             succeeds(record = list(tag = level_tags[[lvl]], msg = msg))
           })
    )
  }),
  list(list(
    list(label = "fmt(x)", call = function(x) fmt(x),
         expect = function(x, text) {
           if (!is.character(x) || length(x) != 1L) {
             return(input_error(".pattern"))
           }
           if (identical(x, "{}")) {
             pattern_error(
               "The field 1, {}, has no value: 0 unnamed values given."
             )
           } else {
             succeeds(value = if (is.na(x)) "NA" else x)
           }
         }),
    list(label = "fmt(\"<{}>\", x)", call = function(x) fmt("<{}>", x),
         expect = function(x, text) succeeds(value = paste0("<", text, ">"))),
    list(label = "fmt(\"{}\", x, <15 more>)",
         call = function(x) do.call(fmt, c(list("{}", x), as.list(1:15))),
         expect = function(x, text) too_many_values()),
    list(label = "set_log_level(x)", call = function(x) set_log_level(x),
         expect = function(x, text) input_error("level")),
    list(label = "set_log_name(x)", call = function(x) set_log_name(x),
         expect = function(x, text) {
           if (is.character(x) && length(x) == 1L && !is.na(x)) {
             succeeds(value = base_state$name, state = with_state(name = x))
           } else {
             input_error("name")
           }
         }),
    # A package's own settings, read and changed for a while; NULL is the
    # session's.
    list(label = "get_log_level(package = x)",
         call = function(x) get_log_level(package = x),
         expect = function(x, text) {
           package_case(x, succeeds(value = base_state$level))
         }),
    list(label = "get_log_name(package = x)",
         call = function(x) get_log_name(package = x),
         expect = function(x, text) {
           package_case(x, succeeds(value = base_state$name))
         }),
    list(label = "with_log_level(\"off\", get_log_level(package = x), x)",
         call = function(x) {
           with_log_level("off", get_log_level(package = x), package = x)
         },
         expect = function(x, text) package_case(x, succeeds(value = "off"))),
    list(label = "with_log_name(\"own\", get_log_name(package = x), x)",
         call = function(x) {
           with_log_name("own", get_log_name(package = x), package = x)
         },
         expect = function(x, text) package_case(x, succeeds(value = "own"))),
    list(label = "set_log_format(x, , , )",
         call = function(x) set_log_format(x, FALSE, TRUE, "us"),
         expect = function(x, text) input_error("utc")),
    list(label = "set_log_format(, x, , )",
         call = function(x) set_log_format(TRUE, x, TRUE, "us"),
         expect = function(x, text) input_error("show_date")),
    list(label = "set_log_format(, , x, )",
         call = function(x) set_log_format(TRUE, FALSE, x, "us"),
         expect = function(x, text) input_error("show_thread_id")),
    list(label = "set_log_format(, , , x)",
         call = function(x) set_log_format(TRUE, FALSE, TRUE, x),
         expect = function(x, text) input_error("precision")),
    list(label = "set_log_precision(x)",
         call = function(x) set_log_precision(x),
         expect = function(x, text) input_error("precision")),
    list(label = "show_thread_id(x)", call = function(x) show_thread_id(x),
         expect = function(x, text) input_error("show")),
    list(label = "show_date(x)", call = function(x) show_date(x),
         expect = function(x, text) input_error("show")),
    list(label = "show_utc(x)", call = function(x) show_utc(x),
         expect = function(x, text) input_error("utc"))
  ))
)
function_slots <- unlist(function_slots, recursive = FALSE)

# Functions without arguments refuse one.
unused_argument_cases <- lapply(
  c("get_log_packages", "cpp_standard"),
  function(name) {
    f <- getExportedValue("brisklogr", name)
    list(label = paste0(name, "(x)"), call = function() f("x"),
         expect = fails("^simpleError$", pattern = "unused argument"))
  }
)

slot_cases <- function(slots) {
  unlist(lapply(slots, function(slot) lapply(hostile_values, function(v) {
    list(
      label = sprintf("%s with x = %s", slot$label, v$label),
      call = function() slot$call(v$value),
      expect = slot$expect(v$value, v$text)
    )
  })), recursive = FALSE)
}

# ---- the loop -------------------------------------------------------------

case_problems <- function(case) {
  t0 <- Sys.time()
  got <- run_captured(case$call)
  t1 <- Sys.time()
  expected <- case$expect
  problems <- character()
  if (length(got$warnings) > 0L) {
    problems <- c(problems, paste("warning:", got$warnings))
  }
  if (!is.null(expected$error)) {
    want <- expected$error
    if (is.null(got$error)) {
      problems <- c(problems, "no error was raised")
    } else {
      cls <- class(got$error)
      if (!grepl(want$class, cls[[1]]) ||
          !all(c("error", "condition") %in% cls)) {
        problems <- c(problems, sprintf("error class %s, expected %s",
                                        paste(cls, collapse = "/"), want$class))
      }
      msg <- conditionMessage(got$error)
      if (!is.null(want$message) && !identical(msg, want$message)) {
        problems <- c(problems, sprintf("error message %s, expected %s",
                                        shown(msg), shown(want$message)))
      }
      if (!is.null(want$pattern) &&
          !grepl(want$pattern, msg, useBytes = TRUE)) {
        problems <- c(problems, sprintf("error message %s does not match %s",
                                        shown(msg), want$pattern))
      }
    }
    if (length(got$bytes) > 0L) {
      problems <- c(problems, sprintf("a failed call wrote %s",
                                      shown(rawToChar(head(got$bytes, 200L)))))
    }
    state <- base_state
  } else {
    if (!is.null(got$error)) {
      problems <- c(problems, sprintf("unexpected error %s: %s",
                                      class(got$error)[[1]],
                                      shown(conditionMessage(got$error))))
    } else if (!identical(got$value, expected$value)) {
      problems <- c(problems, sprintf("value %s, expected %s",
                                      shown(got$value), shown(expected$value)))
    }
    state <- if (is.null(expected$state)) base_state else expected$state
    if (!is.null(expected$record)) {
      problems <- c(problems, record_problems(got$bytes, state,
                                              expected$record$tag,
                                              expected$record$msg, t0, t1))
    } else if (length(got$bytes) > 0L) {
      problems <- c(problems, sprintf("unexpected output %s",
                                      shown(rawToChar(head(got$bytes, 200L)))))
    }
  }
  problems <- c(problems, state_problems(state))
  # Back to the base state after a change, and after a fault, which should
  # not spill into the next cases.
  if (length(problems) > 0L || !identical(state, base_state)) {
    apply_state(base_state)
  }
  problems
}

check_cases <- function(cases) {
  # Half an hour off UTC, no daylight saving: local and UTC clocks differ in
  # every field but the seconds.
  local_tz("<+0530>-05:30")
  local_logger_defaults()
  apply_state(base_state)
  for (case in cases) {
    problems <- case_problems(case)
    expect(length(problems) == 0L,
           paste0(case$label, ":\n  ", paste(problems, collapse = "\n  ")))
  }
}

test_that("the routines convert, refuse and keep state as documented", {
  check_cases(c(slot_cases(routine_slots), arity_cases, reader_cases))
})

test_that("the exported functions refuse bad input and keep state", {
  # Log calls with faulty messages fail in strict mode (test-faults.R has
  # the records they write otherwise).
  withr::local_options(brisklogr.strict = TRUE)
  check_cases(c(slot_cases(function_slots), unused_argument_cases))
})
