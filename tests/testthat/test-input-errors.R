test_that("wrong input to the R functions is an R error before native code", {
  withr::local_options(brisklogr.strict = TRUE)
  local_logger_defaults()
  set_log_name("svc")
  set_log_level("debug")
  set_log_format(show_date = FALSE, precision = "us")
  expected <- record_regex(date = FALSE, digits = 6L, name = "svc", tag = "DBG")
  # The messages, by the argument named first and what it was given instead.
  string <- function(arg, not = NULL) {
    paste0("`", arg, "` must be a single string", if (!is.null(not)) {
      paste0(", not ", not, ".")
    })
  }
  flag <- function(arg, not) {
    sprintf("`%s` must be TRUE or FALSE, not %s.", arg, not)
  }
  one_of <- function(arg, choices = NULL, not = NULL) {
    paste0("`", arg, "` must be one of", if (!is.null(choices)) {
      paste0(" ", toString(dQuote(choices, FALSE)), ", not \"", not, "\".")
    })
  }
  levels <- setdiff(level_names, "n_levels")
  # Each case: the call, then the start of its message.
  cases <- list(
    list(quote(set_log_level(2)),
         string("level", "a double vector of length 1")),
    list(quote(set_log_level(c("info", "warn"))),
         string("level", "a character vector of length 2")),
    list(quote(set_log_level("INFOS")), one_of("level", levels, "INFOS")),
    list(quote(set_log_level("n_levels")), one_of("level", levels, "n_levels")),
    # Names that only look like levels or their aliases.
    list(quote(set_log_level(" info")), one_of("level")),
    list(quote(set_log_level("warnings")), one_of("level")),
    list(quote(set_log_level("fatal ")), one_of("level")),
    list(quote(set_log_level(NA_character_)), one_of("level")),
    list(quote(set_log_level(NULL)), string("level", "NULL")),
    list(quote(set_log_name(NULL)), string("name", "NULL")),
    list(quote(set_log_name(c("a", "b"))),
         string("name", "a character vector of length 2")),
    list(quote(set_log_name(factor("a"))),
         string("name", "a factor of length 1")),
    list(quote(set_log_name(NA_character_)), string("name", "NA")),
    list(quote(with_log_name(NA_character_, 1)), string("name", "NA")),
    list(quote(local_log_name(NA_character_)), string("name", "NA")),
    list(quote(set_log_format(utc = "yes")),
         flag("utc", "a character vector of length 1")),
    list(quote(set_log_format(show_date = NA)), flag("show_date", "NA")),
    list(quote(set_log_format(show_thread_id = 1)),
         flag("show_thread_id", "a double vector of length 1")),
    list(quote(set_log_format(precision = "sec")),
         one_of("precision", names(precision_digits), "sec")),
    list(quote(set_log_format(TRUE, TRUE, TRUE, "MS")), one_of("precision")),
    list(quote(set_log_precision("MS")), one_of("precision")),
    list(quote(set_log_precision(3)), string("precision")),
    list(quote(show_thread_id(NA)), flag("show", "NA")),
    list(quote(show_date("TRUE")),
         flag("show", "a character vector of length 1")),
    list(quote(show_utc(c(TRUE, FALSE))),
         flag("utc", "a logical vector of length 2")),
    list(quote(show_utc(logical())),
         flag("utc", "a logical vector of length 0")),
    list(quote(log_info(42)), string(".msg", "a double vector of length 1")),
    list(quote(log_warn(NULL)), string(".msg", "NULL")),
    list(quote(log_error(c("a", "b"))),
         string(".msg", "a character vector of length 2")),
    list(quote(log_critical(list("x"), "arg")),
         string(".msg", "a list of length 1")),
    list(quote(log_debug("{}", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                         15, 16)),
         "At most 15 values can fill a pattern, not 16."),
    list(quote(log_info(42, "x")),
         string(".msg", "a double vector of length 1")),
    list(quote(fmt(1)), string(".pattern", "a double vector of length 1")),
    list(quote(fmt(mean)), string(".pattern", "a closure")),
    list(quote(fmt(c("{}", "{}"), "a")),
         string(".pattern", "a character vector of length 2")),
    list(quote(with_log_level("loud", 1)), one_of("level")),
    list(quote(local_log_level(TRUE)),
         string("level", "a logical vector of length 1"))
  )
  for (case in cases) {
    what <- deparse(case[[1]])
    out <- records(err <- caught(eval(case[[1]])))
    expect_s3_class(err, "brisklogr_input_error")
    expect_identical(class(err), c("brisklogr_input_error", "brisklogr_error",
                                   "error", "condition"))
    expect_identical(substr(conditionMessage(err), 1, nchar(case[[2]])),
                     case[[2]], info = what)
    expect_identical(conditionCall(err), case[[1]], info = what)
    expect_identical(out, character(), info = what)
    expect_identical(get_log_level(), "debug", info = what)
    expect_identical(get_log_name(), "svc", info = what)
    expect_match(one_record(fun = log_debug), expected, info = what)
  }
})

test_that("the error's call is the user's call also from inside a function", {
  withr::local_options(brisklogr.strict = TRUE)
  local_logger_defaults()
  step <- function(n) log_info(n)
  err <- caught(step(3))
  expect_identical(conditionCall(err), quote(log_info(n)))
  pattern_step <- function() log_warn("{} of {}", 1)
  err <- caught(records(pattern_step()))
  expect_identical(class(err), c(pattern_error_classes, "error", "condition"))
  expect_identical(conditionMessage(err),
                   "The field 2, {}, has no value: 1 unnamed value given.")
  expect_identical(conditionCall(err), quote(log_warn("{} of {}", 1)))
  expect_identical(conditionCall(caught(fmt("{:d}", "x"))),
                   quote(fmt("{:d}", "x")))
})

test_that("setters return invisibly what they replaced", {
  # set_log_level() returns the previous threshold (test-setting-level.R).
  local_logger_defaults()
  expect_invisible(set_log_name("a"))
  expect_identical(set_log_name("b"), "a")
  expect_identical(set_log_name(""), "b")
  expect_identical(get_log_name(), "")
  records(res <- withVisible(log_error("x")))
  expect_identical(res, list(value = NULL, visible = FALSE))

  # Each header setter changes its own option only and returns all five as
  # they were, which do.call(set_log_format, old) restores.
  start <- list(utc = TRUE, show_date = FALSE, show_thread_id = TRUE,
                precision = "us", show_pid = FALSE)
  cases <- list(
    list(quote(set_log_format()), list()),
    list(quote(set_log_format(show_date = TRUE, precision = "ns")),
         list(show_date = TRUE, precision = "ns")),
    list(quote(set_log_precision("none")), list(precision = "none")),
    list(quote(set_log_precision()), list(precision = "ms")),
    list(quote(show_thread_id(FALSE)), list(show_thread_id = FALSE)),
    list(quote(show_date()), list(show_date = TRUE)),
    list(quote(show_utc(FALSE)), list(utc = FALSE)),
    list(quote(show_pid()), list(show_pid = TRUE)),
    list(quote(reset_log_format()), default_format)
  )
  for (case in cases) {
    what <- deparse(case[[1]])
    do.call(set_log_format, start)
    res <- withVisible(eval(case[[1]]))
    expect_identical(res, list(value = start, visible = FALSE), info = what)
    expected <- utils::modifyList(start, case[[2]])
    expect_identical(get_log_format(), expected, info = what)
    expect_match(one_record(), record_regex(
      date = expected$show_date, thread = expected$show_thread_id,
      digits = precision_digits[[expected$precision]],
      pid = if (expected$show_pid) Sys.getpid()
    ), info = what)
    do.call(set_log_format, res$value)
    expect_identical(get_log_format(), start, info = what)
  }
})

test_that("the log functions fill patterns only when given more arguments", {
  local_logger_defaults()
  set_log_level("trace")
  expect_match(records(log_warn("{} rows dropped from {}", 3L, "mtcars")),
               record_regex("3 rows dropped from mtcars", tag = "WRN"))
  expect_match(records(log_trace("{:>4}|{}", "ab", c(1.5, NA))),
               record_regex("  ab|1.5, NA", tag = "TRC"))
  expect_match(records(log_critical("{1}{0}", factor("b"), TRUE)),
               record_regex("TRUEb", tag = "CRT"))
  # Without further arguments the message is written as it is.
  expect_match(records(log_info("{} {{ %s")), record_regex("{} {{ %s"))
  expect_match(records(log_debug("{}", NULL)),
               record_regex("NULL", tag = "DBG"))
})

test_that("with_log_level() and local_log_level() restore the threshold", {
  local_logger_defaults()
  out <- records(value <- with_log_level("debug", {
    log_debug("inside")
    get_log_level()
  }))
  expect_identical(value, "debug")
  expect_match(out, record_regex("inside", tag = "DBG"))
  expect_identical(get_log_level(), "info")
  expect_identical(records(log_debug("outside")), character())

  expect_error(with_log_level("off", stop("boom")), "boom")
  expect_identical(get_log_level(), "info")

  quiet <- function() {
    old <- local_log_level("error")
    list(old, get_log_level(), records({ log_warn("no"); log_error("yes") }))
  }
  res <- quiet()
  expect_identical(res[[1]], "info")
  expect_identical(res[[2]], "error")
  expect_match(res[[3]], record_regex("yes", tag = "ERR"))
  expect_identical(get_log_level(), "info")
  expect_length(records(log_info("after")), 1L)

  outer <- function() {
    inner <- function(env) local_log_level("warn", .local_envir = env)
    inner(environment())
    get_log_level()
  }
  expect_identical(outer(), "warn")
  expect_identical(get_log_level(), "info")
})

test_that("errors are built from any input, strings marked \"bytes\" too", {
  local_logger_defaults()
  b <- "caf\xe9"
  Encoding(b) <- "bytes"
  # A file in a directory that does not exist.
  path <- paste0(tempfile(), "/caf\xe9")
  Encoding(path) <- "bytes"
  cases <- list(
    list(quote(set_log_level(b)), "brisklogr_input_error"),
    list(quote(with_log_level(b, NULL)), "brisklogr_input_error"),
    list(quote(local_log_level(b)), "brisklogr_input_error"),
    list(quote(set_log_format(precision = b)), "brisklogr_input_error"),
    list(quote(set_log_precision(b)), "brisklogr_input_error"),
    list(quote(with_log_format(list(precision = b), NULL)),
         "brisklogr_input_error"),
    list(quote(log_conditions(warning = b)), "brisklogr_input_error"),
    list(quote(set_log_output(path)), "brisklogr_output_error"),
    list(quote(set_log_output(c("stdout", path))), "brisklogr_output_error")
  )
  for (case in cases) {
    what <- deparse(case[[1]])
    err <- caught(eval(case[[1]]))
    expect_s3_class(err, case[[2]])
    # The bytes are shown escaped.
    expect_match(conditionMessage(err), "caf\\\\+xe9", info = what)
    expect_identical(conditionCall(err), case[[1]], info = what)
  }
  expect_identical(get_log_level(), "info")
  expect_identical(get_log_format(), default_format)
  expect_identical(get_log_output(), "stdout")
  # A pattern marked "bytes" is filled as its bytes, with or without names.
  pattern <- "caf\xe9 {}"
  Encoding(pattern) <- "bytes"
  expect_identical(charToRaw(fmt(pattern, "x")), charToRaw("caf\xe9 x"))
  expect_identical(charToRaw(fmt(pattern, "x", n = 1L)),
                   charToRaw("caf\xe9 x n=1"))
  expect_match(records(log_info(pattern, "x")), "\\] caf.* x\r$",
               useBytes = TRUE)
})
