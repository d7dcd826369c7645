test_that("after any kind of failure the next calls work and nothing changed", {
  # Faulty messages are errors in strict mode.
  withr::local_options(brisklogr.strict = TRUE)
  local_logger_defaults()
  set_log_level("debug")
  set_log_name("svc")
  set_log_format(utc = TRUE, show_date = FALSE, show_thread_id = TRUE,
                 precision = "us")
  expected <- record_regex(date = FALSE, digits = 6L, thread = TRUE,
                           name = "svc", tag = "DBG")

  failures <- list(
    quote(routine("info_", 42)),
    quote(routine("debug_", c("a", "b"))),
    quote(routine("set_level_", "INFO")),
    quote(routine("set_level_", NULL)),
    quote(routine("set_name_", 1)),
    quote(routine("set_precision_", "sec")),
    quote(routine("show_date_", "TRUE")),
    quote(routine("show_thread_id_", logical())),
    quote(routine("show_utc_", c(TRUE, TRUE))),
    quote(routine("set_format_", FALSE, TRUE, "x", "ms")),
    quote(routine("set_format_", FALSE, TRUE, FALSE, "bogus")),
    quote(routine("formatter_", "{}", NULL)),
    quote(routine("formatter_", "{} {}", "a")),
    quote(routine("formatter_", "x", as.character(1:16))),
    quote(routine("info_")),
    quote(routine("get_level_", "x")),
    quote(.Call("cppstandard", PACKAGE = "brisklogr")),
    quote(set_log_level("bogus")),
    quote(set_log_format(precision = "bogus")),
    quote(log_info("{:d}", "x")),
    quote(log_debug(42)),
    quote(fmt("{")),
    quote(with_log_level("debug", stop("inside")))
  )
  for (failure in failures) {
    what <- deparse(failure)
    out <- records(err <- caught(eval(failure)))
    expect_s3_class(err, "error")
    expect_identical(out, character(), info = what)
    expect_identical(get_log_level(), "debug", info = what)
    expect_identical(get_log_name(), "svc", info = what)
    expect_identical(records(log_trace("probe")), character(), info = what)
    expect_match(one_record(fun = log_debug), expected, info = what)
    expect_identical(routine("formatter_", "{}-{}", c("a", "b")), "a-b",
                     info = what)
  }
})

test_that("failed calls leave the random number stream alone", {
  set.seed(42)
  expected <- runif(3)
  set.seed(42)
  first <- runif(1)
  caught(routine("set_level_", "bogus"))
  caught(routine("formatter_", "{", character()))
  caught(routine("info_", 1))
  expect_identical(c(first, runif(2)), expected)
})
