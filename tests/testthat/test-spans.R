# Timed spans: with_log_span() and local_log_span().

test_that("nested spans name their records and end with a record each", {
  local_logger_defaults()
  load <- function(fail) {
    local_log_span("load")
    log_info("reading")
    if (fail) stop("disk full")
    "loaded"
  }
  # Each case: the code, then for each record its message, span, status
  # and error (NA: none).
  cases <- list(
    list(
      quote(with_log_span("etl", load(FALSE))),
      c("reading", "load", "etl"), c("etl/load", "etl/load", "etl"),
      c(NA, "ok", "ok"), c(NA, NA, NA)
    ),
    list(
      quote(try(with_log_span("etl", load(TRUE)), silent = TRUE)),
      c("reading", "load", "etl"), c("etl/load", "etl/load", "etl"),
      c(NA, "error", "error"), c(NA, NA, "disk full")
    ),
    list(
      quote(with_log_span("etl", {
        try(with_log_span("inner", stop("caught")), silent = TRUE)
        with_log_span("after", log_info("{x}", x = "span {x}"))
      })),
      c("inner", "span {x}", "after", "etl"),
      c("etl/inner", "etl/after", "etl/after", "etl"),
      c("error", NA, "ok", "ok"), c("caught", NA, NA, NA)
    )
  )
  for (case in cases) {
    what <- paste(deparse(case[[1]]), collapse = " ")
    got <- capture_log(eval(case[[1]]))
    pair <- function(key) {
      vapply(got$pairs, function(p) {
        if (is.null(p[[key]])) NA_character_ else p[[key]]
      }, "")
    }
    expect_identical(got$message, case[[2]], info = what)
    expect_identical(pair("span"), case[[3]], info = what)
    expect_identical(pair("status"), as.character(case[[4]]), info = what)
    expect_identical(pair("error"), as.character(case[[5]]), info = what)
    expect_null(brisklogr:::the$context, info = what)
  }
})

test_that("a span's record times it, at its level, for its package", {
  local_logger_defaults()
  started <- Sys.time()
  got <- capture_log(value <- with_log_span("nap", {
    Sys.sleep(0.05)
    42
  }, level = "warn"))
  took <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  expect_identical(value, 42)
  expect_identical(got$level, "warn")
  elapsed <- got$pairs[[1]]$elapsed
  expect_true(elapsed >= 0.05 && elapsed <= took)
  # Below the threshold: no record, but the span still names the others.
  got <- capture_log(with_log_span("quiet", log_warn("x"), level = "debug"))
  expect_identical(got$message, "x")
  expect_identical(got$pairs[[1]]$span, "quiet")
  # The record belongs to the package of the code that made the span.
  ns <- new.env(parent = globalenv())
  ns$.packageName <- "spanpkg"
  f <- function() brisklogr::with_log_span("pkg", NULL, level = "debug")
  environment(f) <- ns
  set_log_level("debug", package = "spanpkg")
  set_log_name("sp", package = "spanpkg")
  got <- capture_log(f())
  expect_identical(got$logger, "sp")
  expect_identical(got$level, "debug")
})

test_that("span arguments are checked before anything changes", {
  local_logger_defaults()
  bad <- list(
    quote(with_log_span("", NULL)),
    quote(with_log_span(NA_character_, NULL)),
    quote(with_log_span("x", NULL, level = "off")),
    quote(local_log_span(1)),
    quote(local_log_span("x", .local_envir = globalenv()))
  )
  for (call in bad) {
    err <- caught(eval(call))
    expect_s3_class(err, "brisklogr_input_error")
    expect_null(brisklogr:::the$context)
  }
})
