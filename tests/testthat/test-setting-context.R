# The context of with_log_context() and local_log_context(): pairs that
# follow every record written in scope.

test_that("a scoped context follows every record written in scope", {
  local_logger_defaults()
  set_log_level("trace")
  expect_match(records(with_log_context(list(job = "etl"), log_info("x"))),
               record_regex("x job=etl"))
  # Doubles are written exactly, as a record's own pairs are.
  expect_match(
    records(with_log_context(list(t = 1714567890123, r = 1 / 3, i = Inf),
                             log_info("x", s = 0.1 + 0.2))),
    record_regex(paste("x s=0.30000000000000004 t=1714567890123",
                       "r=0.3333333333333333 i=Inf"))
  )
  step <- function() {
    local_log_context(table = "my cars", job = "load")
    log_warn("loaded {} rows", 32L, ms = 3.25)
  }
  out <- records(with_log_context(list(job = "etl", run = 7L), {
    log_debug("begin")
    step()
    log_error("end")
  }))
  expect_match(out[[1]], record_regex("begin job=etl run=7", tag = "DBG"))
  # Own pairs first, then outer before inner; the inner key replaces the
  # outer value in its place.
  expect_match(out[[2]], record_regex(
    "loaded 32 rows ms=3.25 job=load run=7 table=\"my cars\"", tag = "WRN"
  ))
  expect_match(out[[3]], record_regex("end job=etl run=7", tag = "ERR"))
  expect_match(records(log_info("after")), record_regex("after"))

  # The context is removed when the code fails, and fmt() never has it.
  err <- caught(with_log_context(list(k = 1), stop("boom")))
  expect_identical(conditionMessage(err), "boom")
  with_log_context(list(k = 1), expect_identical(fmt("a"), "a"))
  expect_match(records(log_info("clean")), record_regex("clean"))
  expect_identical(with_log_context(list(), 42), 42)
})

test_that("a scoped context keeps its pairs as keys, texts and kinds", {
  local_logger_defaults()
  state <- function() brisklogr:::the$context
  inner <- function() {
    old <- local_log_context(run = NA, user = "Ann Lee", user = "Bo")
    list(old = old, state = state())
  }
  got <- with_log_context(list(job = "etl", run = 7L, ok = TRUE), inner())
  # The inner key keeps the outer place; the last of a scope's keys wins.
  expect_identical(got$state, list(
    key = c("job", "run", "ok", "user"),
    text = c("etl", "NA", "TRUE", "Bo"),
    kind = c(0L, 3L, 2L, 0L),
    number = rep(NA_real_, 4L)
  ))
  expect_identical(got$old, c(job = "etl", run = "7", ok = "TRUE"))
  expect_null(state())
})

test_that("the context functions refuse what is not named values", {
  local_logger_defaults()
  cases <- list(
    list(quote(with_log_context("job", 1)), "^`.context` must be a list"),
    list(quote(with_log_context(list("etl"), 1)), "unnamed values"),
    list(quote(with_log_context(list(a = 1, 2), 1)), "unnamed values"),
    list(quote(with_log_context(NULL, 1)), "not NULL"),
    list(quote(local_log_context("etl")), "^`...` must be a list")
  )
  for (case in cases) {
    what <- deparse(case[[1]])
    err <- caught(eval(case[[1]]))
    expect_s3_class(err, "brisklogr_input_error")
    expect_match(conditionMessage(err), case[[2]], info = what)
  }
  expect_match(records(log_info("x")), record_regex("x"))
})

test_that("filtered calls evaluate nothing, with or without a context", {
  local_logger_defaults()
  with_log_context(list(job = "etl"), {
    out <- records(log_debug(stop("msg"), n = stop("value")))
  })
  expect_identical(out, character())
})
