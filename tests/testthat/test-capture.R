# Records in tests: capture_log(), expect_log() and expect_no_log().

test_that("capture_log() returns the records with their values", {
  local_logger_defaults()
  set_log_name("app")
  set_log_format(precision = "us")
  before <- Sys.time()
  got <- with_log_context(list(job = "etl"), capture_log({
    log_info("{} rows", 3L, table = "a b", ratio = 0.5, ok = FALSE, note = NA,
             msg = "taken")
    log_debug("below the threshold")
    log_error("quote \" backslash \\ tab \t line\nbreak \u00e9")
  }))
  after <- Sys.time()
  expect_identical(names(got), c("level", "logger", "message", "pairs", "time"))
  expect_identical(got$level, c("info", "error"))
  expect_identical(got$logger, c("app", "app"))
  expect_identical(
    got$message,
    c("3 rows", "quote \" backslash \\ tab \t line\nbreak \u00e9")
  )
  expect_identical(got$pairs, list(
    list(table = "a b", ratio = 0.5, ok = FALSE, note = NA, `_msg` = "taken",
         job = "etl"),
    list(job = "etl")
  ))
  expect_s3_class(got$time, "POSIXct")
  expect_true(all(got$time >= before - 1e-6 & got$time <= after + 1e-6))
  # Nothing is left behind: the outputs are as they were.
  expect_identical(get_log_output(), "stdout")
})

test_that("the capture sees every record whatever the outputs", {
  local_logger_defaults()
  path <- withr::local_tempfile()
  # Each case: the outputs, and whether `echo` is set.
  cases <- list(
    list("stdout", FALSE), list("stdout", TRUE),
    list(list(output_file(path), output_console(level = "error")), FALSE),
    list(list(output_file(path), output_console(level = "error")), TRUE)
  )
  for (case in cases) {
    what <- paste(deparse(case), collapse = "")
    set_log_output(case[[1]])
    size <- function() if (file.exists(path)) file.size(path) else 0
    before <- size()
    console <- records(
      got <- capture_log(log_warn("w {}", 1L), echo = case[[2]])
    )
    expect_identical(got$message, "w 1", info = what)
    echoed <- case[[2]] && identical(case[[1]], "stdout")
    expect_identical(length(console), as.integer(echoed), info = what)
    expect_identical(size() > before, case[[2]] && is.list(case[[1]]),
                     info = what)
    expect_identical(get_log_output(), case[[1]], info = what)
  }
})

test_that("captures nest, and end when the code fails", {
  local_logger_defaults()
  inner <- NULL
  outer <- capture_log({
    log_info("outer 1")
    inner <- capture_log(log_info("inner"))
    log_info("outer 2")
  })
  expect_identical(inner$message, "inner")
  expect_identical(outer$message, c("outer 1", "inner", "outer 2"))
  expect_error(capture_log({
    log_info("lost")
    stop("failed")
  }), "failed")
  expect_identical(get_log_output(), "stdout")
  expect_length(records(log_info("after")), 1L)
  empty <- capture_log(NULL)
  expect_identical(nrow(empty), 0L)
  expect_identical(names(empty), names(outer))
  expect_s3_class(caught(capture_log(NULL, echo = NA)), "brisklogr_input_error")
})

test_that("records from C++ are captured", {
  skip_if_not_installed("brisklogrclient")
  local_logger_defaults()
  client <- function(name, ...) {
    .Call(get(paste0("C_", name), envir = asNamespace("brisklogrclient")), ...)
  }
  set_log_name("pkgname", package = "brisklogrclient")
  got <- with_log_context(list(job = "cpp"), capture_log({
    client("log_message", 3L, "from C++")
    client("log_package", 4L, "own")
    client("log_threads", 2L, 2L, TRUE)
  }))
  expect_identical(got$level, c("warn", rep("error", 2), rep("info", 4)))
  expect_identical(got$logger, c("", "pkgname", "pkgname", rep("", 4)))
  expect_identical(got$message[1:3], c("from C++", "own", "own again"))
  expect_setequal(got$message[4:7], sprintf("thread %d record %d",
                                            c(0, 0, 1, 1), c(0, 1, 0, 1)))
  expect_identical(got$pairs[1:3], rep(list(list(job = "cpp")), 3))
  expect_identical(got$pairs[4:7], rep(list(structure(list(), names =
                                                        character())), 4))
})

test_that("expect_log() and expect_no_log() pass and fail as they should", {
  local_logger_defaults()
  code <- quote({
    log_info("loaded {} rows", 32L, table = "mtcars")
    log_warn("3 rows dropped")
  })
  # Each case: the expectation's arguments beyond the code, and whether
  # expect_log() passes (expect_no_log() then fails).
  cases <- list(
    list(list(), TRUE),
    list(list("rows"), TRUE),
    list(list("rows", level = "warn"), TRUE),
    list(list("loaded", level = "warn"), FALSE),
    list(list("loaded", level = c("WARNING", "info")), TRUE),
    list(list("ROWS"), FALSE),
    list(list("ROWS", ignore.case = TRUE), TRUE),
    list(list("3 rows.", fixed = TRUE), FALSE),
    list(list(level = "error"), FALSE)
  )
  for (case in cases) {
    what <- paste(deparse(case[[1]]), collapse = "")
    positive <- if (case[[2]]) expect_success else expect_failure
    negative <- if (case[[2]]) expect_failure else expect_success
    positive(do.call(expect_log, c(list(code), case[[1]])))
    negative(do.call(expect_no_log, c(list(code), case[[1]])))
  }
  expect_failure(
    expect_log(log_info("loaded {} rows", 32L, table = "mtcars"), "dropped"),
    paste0("wrote no record matching \"dropped\".\nRecords written:\n",
           "  \\[INF\\] loaded 32 rows table=mtcars")
  )
  expect_failure(expect_log(log_debug("x")), "No record was written.")
  expect_failure(
    expect_no_log(log_warn("late"), level = "warn"),
    "`log_warn\\(\"late\"\\)` wrote 1 record at \"warn\""
  )
  matched <- expect_log(eval(code), "rows")
  expect_identical(matched$message, c("loaded 32 rows", "3 rows dropped"))
  expect_s3_class(caught(expect_log(NULL, level = "verbose")),
                  "brisklogr_input_error")
})
