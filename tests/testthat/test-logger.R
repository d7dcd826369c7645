# Package loggers: logger() and the functions of the object it returns,
# which write as their package without finding the caller's package; and
# the upper threshold above which the log functions skip that lookup.

or_empty <- function(x) if (is.null(x)) "" else x

test_that("a package logger follows its package's threshold and name", {
  local_logger_defaults()
  lg <- logger("lgpkg")
  expect_true(is.environment(lg))
  expect_setequal(ls(lg), c(record_levels, "with_context", "package"))
  expect_identical(logger("lgpkg"), lg)
  # Each case: the session's and the package's threshold, the package's
  # name, and the levels of lg's records that are written.
  cases <- list(
    list("info", NULL, NULL, c("info", "warn")),
    list("info", "debug", NULL, c("debug", "info", "warn")),
    list("info", "warn", "lg", "warn"),
    list("warn", "trace", "lg", c("trace", "debug", "info", "warn")),
    list("debug", "off", NULL, character()),
    list("error", NULL, "lg", character())
  )
  for (case in cases) {
    what <- paste(format(case[1:3]), collapse = " / ")
    set_log_level(case[[1]])
    set_log_level(case[[2]], package = "lgpkg")
    set_log_name(case[[3]], package = "lgpkg")
    got <- capture_log({
      for (level in c("trace", "debug", "info", "warn")) {
        lg[[level]]("{} record", level, key = 1L)
      }
    })
    expect_identical(got$level, case[[4]], info = what)
    expect_identical(got$message, sprintf("%s record", case[[4]]),
                     info = what)
    expect_identical(got$logger,
                     rep(or_empty(case[[3]]), length(case[[4]])), info = what)
    # The session's own records meanwhile: unchanged, without the name.
    session <- capture_log(log_info("session"))
    expect_identical(nrow(session),
                     as.integer(case[[1]] %in% c("debug", "info")), info = what)
    expect_identical(session$logger, rep("", nrow(session)), info = what)
  }
})

test_that("a package logger's text record shows its name and the header", {
  local_logger_defaults()
  lg <- logger("lgname")
  set_log_name("fit", package = "lgname")
  expect_match(records(lg$warn("done")),
               record_regex("done", name = "fit", tag = "WRN"))
  expect_match(records(lg$info("n {}", 2L, rows = 3L)),
               record_regex("n 2 rows=3", name = "fit"))
  # Filtered calls evaluate nothing; wrong input is the caller's error.
  expect_identical(records(lg$debug(stop("evaluated"))), character())
  err <- caught(lg$info(list(1)))
  expect_s3_class(err, "brisklogr_input_error")
  expect_identical(conditionCall(err), quote(lg$info(list(1))))
  # A number is a faulty message: written, with a warning.
  expect_warning(out <- records(lg$info(42)),
                 class = "brisklogr_message_warning")
  expect_match(out, "\\] \\[INF\\] 42 ")
})

test_that("$with_context() adds pairs to the records written meanwhile", {
  local_logger_defaults()
  lg <- logger("lgctx")
  set_log_name("ctx", package = "lgctx")
  got <- capture_log(
    value <- lg$with_context(list(step = "load", n = 2), {
      lg$info("inside")
      lg$with_context(list(step = "read"), lg$warn("nested"))
      log_info("session's")
      "done"
    })
  )
  expect_identical(value, "done")
  expect_identical(got$message, c("inside", "nested", "session's"))
  expect_identical(got$logger, c("ctx", "ctx", ""))
  expect_identical(got$pairs, list(
    list(step = "load", n = 2), list(step = "read", n = 2),
    list(step = "load", n = 2)
  ))
  # The code's failure goes on, and the context ends with it.
  expect_error(lg$with_context(list(step = "x"), stop("boom")), "boom")
  expect_length(capture_log(lg$info("after"))$pairs[[1]], 0L)
  err <- caught(lg$with_context(list(1), NULL))
  expect_s3_class(err, "brisklogr_input_error")
  expect_identical(conditionCall(err), quote(lg$with_context(list(1), NULL)))
})

test_that("logger() finds the calling package, or must be told", {
  local_logger_defaults()
  ns <- new.env(parent = globalenv())
  ns$.packageName <- "lgcaller"
  make <- function() logger()
  environment(make) <- ns
  expect_identical(make()$package, "lgcaller")
  outside <- function() brisklogr::logger()
  environment(outside) <- globalenv()
  err <- caught(outside())
  expect_s3_class(err, "brisklogr_input_error")
  expect_match(conditionMessage(err), "`package` must be given")
  expect_s3_class(caught(logger("")), "brisklogr_input_error")
})

test_that("a logger follows the outputs' lowest threshold", {
  local_logger_defaults()
  lg <- logger("lgout")
  set_log_level("debug", package = "lgout")
  path <- withr::local_tempfile()
  set_log_output(output_file(path, level = "warn"))
  lg$info("dropped")
  lg$warn("kept")
  set_log_output("stdout")
  expect_length(file_records(path), 1L)
  expect_match(file_records(path), "kept")
})

test_that("a logger made when its package was installed follows the session", {
  skip_if_not_installed("brisklogrexample")
  local_logger_defaults()
  example <- asNamespace("brisklogrexample")
  fit_logged <- example$fit_logged
  expect_identical(example$pkg_logger$package, "brisklogrexample")
  expect_records(records(fit_logged(3L)), "fitting 3 rows")
  set_log_level("debug", package = "brisklogrexample")
  set_log_name("ex", package = "brisklogrexample")
  got <- capture_log(fit_logged(2L))
  expect_identical(got$message, c("fitting 2 rows", "fitted 2 rows"))
  expect_identical(got$logger, c("ex", "ex"))
  set_log_level("off", package = "brisklogrexample")
  expect_identical(nrow(capture_log(fit_logged(1L))), 0L)
  # In a new session, whose settings come from the environment.
  out <- run_fresh_r(c(
    'Sys.setenv(BRISKLOGR_LEVEL = "warn,brisklogrexample=debug")',
    "brisklogrexample::fit_logged(4L)",
    "brisklogr::log_info('not written')"
  ))
  expect_length(out, 2L)
  expect_match(out[[1]], "\\[INF\\] fitting 4 rows")
  expect_match(out[[2]], "\\[DBG\\] fitted 4 rows")
})

test_that("the upper threshold is the highest of every threshold", {
  local_logger_defaults()
  upper <- function() brisklogr:::the$upper
  # Each step: a change, then the upper threshold as a level position.
  steps <- list(
    list(quote(set_log_level("warn")), 0L),
    list(quote(set_log_level("debug", package = "upa")), 3L),
    list(quote(set_log_level("error", package = "upb")), 4L),
    list(quote(set_log_level("trace")), 4L),
    list(quote(set_log_level(NULL, package = "upb")), 1L),
    list(quote(set_log_name("a", package = "upc")), 7L),
    list(quote(set_log_name(NULL, package = "upc")), 1L),
    list(quote(set_log_level(NULL, package = "upa")), 0L)
  )
  for (step in steps) {
    eval(step[[1]])
    expect_identical(upper(), step[[2]], info = deparse(step[[1]]))
  }
})

test_that("calls at or above every threshold keep their package's records", {
  skip_if_not_installed("brisklogrexample")
  local_logger_defaults()
  fit <- asNamespace("brisklogrexample")$fit
  relay <- asNamespace("brisklogrexample")$relay
  set_log_level("warn")
  set_log_level("trace", package = "brisklogrexample")
  got <- capture_log({
    fit(0L)
    log_info("session info: dropped")
    log_warn("session warn")
    relay(log_error, "relayed")
  })
  expect_identical(
    got$message,
    c("fitting 0 rows", "no rows to fit", "fitted 0 rows", "session warn",
      "relay: before", "relayed", "relay: after")
  )
})
