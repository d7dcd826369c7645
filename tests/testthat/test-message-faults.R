# Records of log calls: values filled by the library as fmt() fills them,
# pairs written exactly, and messages with a fault written with a warning.

# The message (and pairs) of the record that `code` writes, header removed.
record_text <- function(code) {
  out <- records(code)
  stopifnot(length(out) == 1L)
  sub("^\\[[^]]*\\] \\[[A-Z]{3}\\] (.*)\r$", "\\1", out)
}

test_that("values fill a pattern as fmt() fills it", {
  local_logger_defaults()
  # Each case: a pattern and its values, written as fmt() writes them.
  cases <- list(
    list("{} {} {}", 1L, "b", 2.5),
    list("{:.2f}|{:8.3f}|{:<8.1f}|{:+.1e}|{:g}", pi, -pi, 2.25, 0.00123, 1e6),
    list("{:d}|{:05d}|{:+d}|{: d}|{:x}|{:#X}|{:o}|{:#b}", 42L, 42, -7L, 7,
         255, 255L, 8L, 5),
    list("{:x}|{:#x}|{:.2f}", -255L, 0L, 3L),
    list("[{:>8}] [{:8}] [{:^9}] [{:.3}] [{:*<6}]", 2.5, 2.5, "mid", 1 / 3,
         TRUE),
    list("{} {} {} {} {}", NA, NA_integer_, NA_real_, NA_character_, NaN),
    list("{} {} {}", Inf, -Inf, -0),
    list("{} {} {} {} {}", 1e5, 123456, 1e-4, 0.00015, 1e15),
    list("{} {} {}", 20.090625, 0.1 + 0.2, 1714567890123),
    list("{1} before {0}, {0}{0}", "a", "b"),
    list("{n.rows} rows from {tbl}", n.rows = 32L, tbl = "mtcars"),
    list("{} {n} {}", 1, n = 2, 3),
    list("{{{}}} {{}}", "x"),
    list("{:s}|{:?}", "ab", "q\"t"),
    list("no fields"),
    list("{}|{:.1f}|{}", c(1.5, 2), c(1.26, NA), factor("lvl")),
    list("{} {}", as.Date("2024-05-01"), list(1, "a")),
    list("{:+}|{:05}|{:d}|{:x}", 2.5, 2.5, NA_integer_, 1e20),
    list("{} {}", 5e-324, "caf\u00e9")
  )
  for (case in cases) {
    what <- case[[1]]
    expected <- do.call(fmt, case)
    expect_identical(record_text(do.call(log_info, case)), enc2native(expected),
                     info = what)
  }
  # Numbers by presentation type, on doubles of every size.
  set.seed(25)
  x <- c(2.25, 0.125, 1.005, 203069.08, exp(runif(40, -30, 30)))
  for (spec in c("{:.2f}", "{:.0f}", "{:.3e}", "{:g}", "{:#g}", "{:#.0f}",
                 "{:+08.2f}", "{:G}")) {
    shown <- vapply(x, function(v) record_text(log_info(spec, v)), "")
    expect_identical(shown, vapply(x, function(v) fmt(spec, v), ""),
                     info = spec)
  }
  # Doubles as R prints them, at other digits and scipen too.
  x <- c(exp(runif(200, -40, 40)) * sample(c(-1, 1), 200, TRUE),
         round(runif(100, 0, 1e4), sample(0:6, 100, TRUE)), 9999.9999,
         0.99999996, 99999.99, 1e-300, .Machine$double.xmax)
  for (o in list(list(digits = 7), list(digits = 3, scipen = 4),
                 list(digits = 14, scipen = -2), list(digits = 15),
                 list(digits = 22))) {
    withr::local_options(o)
    shown <- vapply(x, function(v) record_text(log_info("{}", v)), "")
    expect_identical(shown, vapply(x, function(v) fmt("{}", v), ""),
                     info = paste(names(o), o, collapse = " "))
  }
})

test_that("pairs are written exactly, and JSON reads them back", {
  skip_if_not_installed("jsonlite")
  local_logger_defaults()
  expect_identical(
    record_text(log_info("t", millis = 1714567890123, big = 2^53 + 2,
                         third = 1 / 3, n = 3L, ok = TRUE, na = NA, inf = Inf,
                         s = "a b", v = c(1.5, 2))),
    paste("t millis=1714567890123 big=9007199254740994",
          "third=0.3333333333333333 n=3 ok=TRUE na=NA inf=Inf s=\"a b\"",
          "v=\"1.5, 2\"")
  )
  path <- withr::local_tempfile(fileext = ".jsonl")
  set_log_output(output_file(path, layout = "json"))
  set.seed(7)
  x <- c(1714567890123, 2^53 + 2, 1 / 3, 0.1 + 0.2, -2.5e-300, 1e300, 5e-324,
         runif(50) * 10^sample(-20:20, 50, TRUE), 0, 1e6)
  special <- c(NaN, Inf, -Inf, NA)
  for (v in c(x, special)) log_info("v", ms = v)
  set_log_output("stdout")
  back <- jsonlite::stream_in(file(path), verbose = FALSE)
  expect_identical(back$ms, c(x, rep(NA, length(special))))
})

test_that("a message with a fault is written with a warning, or fails", {
  local_logger_defaults()
  set_log_level("trace")
  failed <- tryCatch(stop("disk full"), error = identity)
  # Each case: the call, the record it writes, its fault, and the class of
  # its error in strict mode.
  pattern <- "brisklogr_pattern_error"
  input <- "brisklogr_input_error"
  cases <- list(
    list(quote(log_info("{} rows {} cols", 32L)),
         "{} rows {} cols ..1=32",
         "The field 2, {}, has no value: 1 unnamed value given.", pattern),
    list(quote(log_error("{\"a\": } failed", input = "req.json")),
         "{\"a\": } failed input=req.json", "invalid format string", pattern),
    list(quote(log_warn("done", 3L, ms = 2.5)), "done ..1=3 ms=2.5",
         "1 unnamed value given for 0 positional fields", pattern),
    list(quote(log_info("{n} of {total}", n = 1L)), "{n} of {total} n=1",
         "no value is named `total`", pattern),
    list(quote(log_info("{:.2f}", "3.5")), "{:.2f} ..1=3.5",
         "formats numbers, but its value is a character vector", pattern),
    list(quote(log_info("{:d}", c(1, 2.5))), "{:d} ..1=\"1, 2.5\"",
         "formats whole numbers", pattern),
    list(quote(log_info("{}", 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, 10L, 11L,
                        12L, 13L, 14L, 15L, 16L)),
         paste0("{}", paste0(" ..", 1:16, "=", 1:16, collapse = "")),
         "At most 15 values can fill a pattern, not 16.", input),
    list(quote(log_info(42)), "42", "not a double vector of length 1", input),
    list(quote(log_info(TRUE, n = 1L)), "TRUE n=1", "a logical vector", input),
    list(quote(log_error(failed)), "disk full",
         "not a condition of class simpleError", input)
  )
  for (case in cases) {
    what <- deparse(case[[1]])
    warnings <- list()
    out <- withCallingHandlers(
      record_text(eval(case[[1]])),
      warning = function(w) {
        warnings[[length(warnings) + 1L]] <<- w
        invokeRestart("muffleWarning")
      }
    )
    fault <- sub(".* message_error=\"(.*)\"$", "\\1", out)
    expect_identical(sub(" message_error=.*$", "", out), case[[2]],
                     info = what)
    expect_match(fault, case[[3]], fixed = TRUE, info = what)
    expect_length(warnings, 1L)
    expect_s3_class(warnings[[1]], "brisklogr_message_warning")
    expect_identical(conditionCall(warnings[[1]]), case[[1]], info = what)
    expect_match(conditionMessage(warnings[[1]]), case[[3]], fixed = TRUE,
                 info = what)
    withr::with_options(list(brisklogr.strict = TRUE), {
      out <- records(err <- caught(eval(case[[1]])))
    })
    expect_s3_class(err, case[[4]])
    expect_identical(conditionCall(err), case[[1]], info = what)
    expect_identical(out, character(), info = what)
  }
  # What is no message at all stays an input error.
  for (call in list(quote(log_info(list("a"))), quote(log_info(mean)),
                    quote(log_info(c("a", "b"), 1)), quote(log_info(NULL)))) {
    out <- records(err <- caught(eval(call)))
    expect_s3_class(err, "brisklogr_input_error")
    expect_identical(out, character(), info = deparse(call))
  }
})

test_that("a faulty call warns once per call site and message", {
  local_logger_defaults()
  f <- function(x) {
    log_debug("{} rows {} cols", nrow(x))
    1
  }
  expect_silent(f(mtcars))
  set_log_level("debug")
  warnings <- 0L
  out <- withCallingHandlers(
    records(for (i in 1:1000) f(mtcars)),
    brisklogr_message_warning = function(w) {
      warnings <<- warnings + 1L
      invokeRestart("muffleWarning")
    }
  )
  expect_length(out, 1000L)
  expect_identical(warnings, 1L)
  # Another message at the same site warns again.
  expect_warning(records(log_info("{} {}", "first")),
                 class = "brisklogr_message_warning")
  expect_warning(records(log_info("{} {} {}", "second")),
                 class = "brisklogr_message_warning")
})

test_that("named plans stay cached and nested records keep their values", {
  local_logger_defaults()
  for (i in 1:3) {
    expect_identical(record_text(log_info("{a} {b}", a = i, b = "x", k = 1L)),
                     paste(i, "x k=1"))
    expect_identical(record_text(log_info("{a} {b}", b = "y", a = i)),
                     paste(i, "y"))
  }
  # A value whose text is made by R code that logs.
  noisy <- structure(1, class = "noisy")
  format.noisy <- function(x, ...) {
    log_info("inner {} {}", 7L, 0.5, inner = TRUE)
    "outer-value"
  }
  withr::local_environment(globalenv())
  registerS3method("format", "noisy", format.noisy)
  out <- records(log_info("outer {} {}", noisy, 2L, k = 2.5))
  expect_identical(sub("^\\[[^]]*\\] \\[INF\\] (.*)\r$", "\\1", out),
                   c("inner 7 0.5 inner=TRUE", "outer outer-value 2 k=2.5"))
})
