# Named fields ("{n}") beside fmt's own fields, and the pattern errors of
# fmt() and the log functions.

pattern_class <- function(err) class(err)[1:2]

test_that("named fields are filled, with every escape and nesting around", {
  # Each case: the pattern, the values, and the result, or an error: `fmt`
  # for fmt's own (its message and class follow the package's two), `own`
  # for the package's (the two classes only).
  fmt_error <- function(message) list(fmt = message)
  own_error <- function(message) list(own = message)
  cases <- list(
    list("{n} rows from {tbl}", list(n = 3L, tbl = "mtcars"),
         "3 rows from mtcars"),
    list("{n.rows} rows", list(n.rows = 2), "2 rows"),
    list("{n:>5}|{n:<4}|{n:^5}", list(n = "ab"), "   ab|ab  | ab  "),
    list("{n:*^6.1}", list(n = "abc"), "**a***"),
    list("{n:.2s}", list(n = "abc"), "ab"),
    list("{n:}", list(n = "x"), "x"),
    list("{n}{n}", list(n = "x"), "xx"),
    list("{_x1} {X} {.a_b.2}", list(`_x1` = "u", X = "v", .a_b.2 = "w"),
         "u v w"),
    list("{{n}} {n}", list(n = "x"), "{n} x"),
    list("{{{n}}}", list(n = "x"), "{x}"),
    list("}}{n}{{", list(n = "x"), "}x{"),
    list("{{}} {n}", list(n = "x"), "{} x"),
    list("\u00e9{n:\u00e9>3}\u4e2d", list(n = "x"),
         "\u00e9\u00e9\u00e9x\u4e2d"),
    # Positions count the unnamed values; named values come after them.
    list("{} {n} {}", list(1, n = 2, 3), "1 2 3"),
    list("{1} {n} {0}", list("a", "b", n = "c"), "b c a"),
    list("{} {}", list(n = "x", "a", "b"), "a b n=x"),
    list("{n}", list(n = "x", m = "unused"), "x m=unused"),
    list("no fields", list(n = "x"), "no fields n=x"),
    list("{n:.1f} {n}", list(n = 2.25), "2.2 2.25"),
    list("{} {}", list(n = "x", "a"),
         own_error("^The field 2, \\{\\}, has no value: 1 unnamed value")),
    list("{1}", list("a", n = "x"),
         own_error("^The field \\{1\\} has no value: 1 unnamed value")),
    list("{n}", list("a", n = "x"),
         own_error("^1 unnamed value given for 0 positional fields")),
    list("{n:{w}}", list(n = "a", w = "3"),
         own_error("^The field \\{n:\\{w\\}\\} has a field in its options")),
    list("{n:.{w}}", list(n = "a", w = "3"), own_error("in its options")),
    list("{n:d}", list(n = "5"),
         own_error("\\{n:d\\} formats numbers, .* character vector")),
    # fmt's own errors stay fmt's.
    list("{} {0} {n}", list("a", n = "x"),
         fmt_error("cannot switch from automatic to manual")),
    list("{0} {} {n}", list("a", n = "x"),
         fmt_error("cannot switch from manual to automatic")),
    list("{n:{<5}", list(n = "a"), fmt_error("invalid fill character '\\{'")),
    list("{n", list(n = "a"), fmt_error("invalid format string")),
    list("{n}}", list(n = "a"), fmt_error("unmatched '}' in format string")),
    list("{n-1}", list(n = "a"),
         fmt_error("invalid format string|argument not found"))
  )
  for (case in cases) {
    what <- paste(case[[1]], paste(names(case[[2]]), collapse = ","))
    result <- tryCatch(do.call(fmt, c(list(case[[1]]), case[[2]])),
                       error = identity)
    if (is.list(case[[3]])) {
      expect_s3_class(result, "error")
      expect_match(conditionMessage(result), case[[3]][[1]], info = what)
      expect_identical(pattern_class(result), pattern_error_classes,
                       info = what)
      if (names(case[[3]]) == "fmt") {
        expect_match(class(result)[3], format_error_class, info = what)
      } else {
        expect_identical(class(result)[-(1:2)], c("error", "condition"),
                         info = what)
      }
    } else {
      expect_identical(result, case[[3]], info = what)
    }
  }
})

test_that("names R could match to the pattern's argument work as fields", {
  local_logger_defaults()
  values <- list(m = "1", ms = "2", msg = "3", pattern = "4", p = "5",
                 pat = "6")
  pattern <- "{m} {ms} {msg} {pattern} {p} {pat}"
  expect_identical(do.call(fmt, c(list(pattern), values)), "1 2 3 4 5 6")
  out <- records(do.call(log_warn, c(list(pattern), values)))
  expect_match(out, record_regex("1 2 3 4 5 6", tag = "WRN"))
  out <- records(log_info("{n:>3} rows from {tbl}", n = 3L, tbl = "mtcars"))
  expect_match(out, record_regex("  3 rows from mtcars"))
})

test_that("a field that no argument names is an error naming it", {
  withr::local_options(brisklogr.strict = TRUE)
  local_logger_defaults()
  cases <- list(
    list(quote(fmt("{n} of {total}", n = 1)), "total", 1L),
    list(quote(fmt("{n}")), "n", 0L),
    list(quote(fmt("{n}", 1)), "n", 1L),
    list(quote(fmt("{a} {w}", a = "x", b = 2)), "w", 2L),
    list(quote(log_info("{n} of {total}", n = 1)), "total", 1L),
    list(quote(log_error("{who} failed", "x")), "who", 1L)
  )
  for (case in cases) {
    what <- deparse(case[[1]])
    out <- records(err <- caught(eval(case[[1]])))
    expect_identical(class(err), c(pattern_error_classes, "error", "condition"),
                     info = what)
    expect_identical(
      conditionMessage(err),
      sprintf("The field {%s} has no value: no value is named `%s` (%d %s).",
              case[[2]], case[[2]], case[[3]],
              if (case[[3]] == 1L) "value given" else "values given"),
      info = what
    )
    expect_identical(conditionCall(err), case[[1]], info = what)
    expect_identical(out, character(), info = what)
  }
  # Without further arguments a message is written as it stands.
  expect_match(records(log_info("{n} {{ {}")), record_regex("{n} {{ {}"))
})

test_that("log functions' pattern errors carry the stable class and call", {
  withr::local_options(brisklogr.strict = TRUE)
  local_logger_defaults()
  set_log_level("trace")
  for (f in log_funs) {
    out <- records(err <- caught(f("abc{", "x")))
    expect_identical(out, character())
    expect_identical(pattern_class(err), pattern_error_classes)
    expect_match(class(err)[3], format_error_class)
    expect_identical(class(err)[4:6], c("C++Error", "error", "condition"))
    expect_identical(conditionCall(err), quote(f("abc{", "x")))
  }
  step <- function(n) log_warn("{} of {}", n)
  err <- caught(step(1))
  expect_identical(class(err), c(pattern_error_classes, "error", "condition"))
  expect_identical(conditionCall(err), quote(log_warn("{} of {}", n)))
  handled <- tryCatch(log_info("{}", k = 1),
                      brisklogr_pattern_error = function(e) "caught")
  expect_identical(handled, "caught")
  expect_length(records(log_info("after")), 1L)
})

test_that("named arguments of a filtered call are not evaluated", {
  local_logger_defaults()
  out <- records(log_debug("{n}", n = stop("evaluated")))
  expect_identical(out, character())
})

test_that("with brisklogr.interpolate, named fields read the caller's variables", {
  local_logger_defaults()
  n <- 3L
  ratio <- 0.123456789
  tbl <- "mtcars"
  outer_only <- "outer"
  # Each case: the call, the start of the record's message and pairs, and
  # whether it warns of a fault. It runs in the frame of in_frame(), where
  # `n` is 4; the other variables are in the enclosing frame.
  cases <- list(
    found = list(quote(log_info("{n} rows")), "4 rows", FALSE),
    format = list(quote(log_info("{ratio:.2f} [{tbl:>8}]")),
                  "0.12 [  mtcars]", FALSE),
    enclosing = list(quote(log_info("{outer_only}")), "outer", FALSE),
    given_first = list(quote(log_info("{n} of {total}", n = 1L, total = 9L)),
                       "1 of 9", FALSE),
    with_values = list(quote(log_info("{} of {n}", 2L, k = "v")),
                       "2 of 4 k=v", FALSE),
    missing = list(quote(log_info("{n} of {nowhere}")),
                   "{n} of {nowhere} n=4 message_error=", TRUE),
    missing_only = list(quote(log_info("{nowhere} here")), "{nowhere} here",
                        FALSE),
    code = list(quote(log_info("{f(n)} rows")), "{f(n)} rows", FALSE),
    member = list(quote(log_info("{x$y} rows")), "{x$y} rows", FALSE),
    code_with_value = list(quote(log_info("{n} {f(n)}", m = 1L)),
                           "{n} {f(n)} m=1 n=4 message_error=", TRUE),
    dots = list(quote(log_info("{..1}")), "{..1}", FALSE),
    logger = list(quote(logger("pk")$info("{n} rows")), "4 rows", FALSE)
  )
  in_frame <- function(call) {
    n <- 4L
    eval(call)
  }
  withr::local_options(brisklogr.interpolate = TRUE)
  for (name in names(cases)) {
    case <- cases[[name]]
    warned <- FALSE
    out <- withCallingHandlers(
      records(in_frame(case[[1]])),
      brisklogr_message_warning = function(w) {
        warned <<- TRUE
        invokeRestart("muffleWarning")
      }
    )
    expect_length(out, 1L)
    expect_true(startsWith(sub("^\\[[^]]+\\] \\[INF\\] ", "", out),
                           case[[2]]), info = paste(name, out))
    expect_identical(warned, case[[3]], info = name)
  }
  # A missing name is still an error in strict mode.
  withr::with_options(
    list(brisklogr.strict = TRUE),
    expect_error(log_info("{n} of {nowhere}"),
                 class = "brisklogr_pattern_error")
  )
  # What a found value writes is what the same value given by name writes.
  for (value in list(1.5, 1:12, NA, factor("a"), Sys.Date(), "a b",
                     list(1, "x"), mtcars, NULL)) {
    v <- value
    expect_identical(sub("^\\[[^]]+\\] ", "", records(log_info("v: {v}"))),
                     sub("^\\[[^]]+\\] ", "",
                         records(log_info("v: {v}", v = value))))
  }
  # A condition's text is a value, never a pattern (global handlers need a
  # fresh process).
  out <- run_fresh_r(c(
    "library(brisklogr)",
    "options(brisklogr.interpolate = TRUE)",
    "n <- 1",
    "stop_logging <- log_conditions()",
    "message('a {n} message')"
  ))
  expect_true(any(grepl("\\[INF\\] a \\{n\\} message", out)))
  # Off (the default): the message is written as it is, braces included.
  withr::local_options(brisklogr.interpolate = NULL)
  expect_match(records(log_info("{n} rows")), "\\] \\{n\\} rows\r$")
  expect_match(
    suppressWarnings(records(log_info("{n} of {total}", total = 9L))),
    "\\{n\\} of \\{total\\} total=9 message_error="
  )
})
