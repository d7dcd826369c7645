# Global calling handlers can only be set outside any handler, so the
# conditions are signalled in a new R process, whose output is checked line
# by line: records, and "seen ..." lines from a global handler of the user's
# that was there first and must still see every condition.

test_that("warnings, errors and messages are logged and still go on", {
  out <- run_fresh_r(c(
    'library(brisklogr)',
    'globalCallingHandlers(condition = function(c) {',
    '  if (!inherits(c, "brisklogr_error")) cat("seen", class(c)[1], "\\n")',
    '})',
    'f <- function(x) as.numeric(x)',
    'stop_logging <- log_conditions()',
    'invisible(f("a"))',
    'warning("without a call", call. = FALSE)',
    'message("a {} message")',
    '# Other levels; a kind given NULL is left alone.',
    'stop_logging()',
    'stop_logging <- log_conditions(',
    '  warning = "ERROR", error = NULL, message = "Fatal"',
    ')',
    'invisible(f("b"))',
    'message("at critical")',
    '# Records follow the threshold.',
    'set_log_level("critical")',
    'invisible(f("c"))',
    'set_log_level("info")',
    '# Removed: nothing is logged, the user handler stays.',
    'stop_logging()',
    'stop_logging()',
    'invisible(f("d"))',
    'cat("removed\\n")',
    '# An error is logged with its call, then stops the script as before.',
    'stop_logging <- log_conditions()',
    'options(error = function() {',
    '  cat("halted\\n")',
    '  quit(save = "no", status = 0)',
    '})',
    'g <- function() stop("boom")',
    'g()',
    'cat("not reached\\n")'
  ))
  header <- "^\\[[-0-9 :.]+\\] "
  expected <- c(
    "\\[WRN\\] f\\(\"a\"\\): NAs introduced by coercion\r$",
    "seen simpleWarning",
    "\\[WRN\\] without a call\r$", "seen simpleWarning",
    "\\[INF\\] a \\{\\} message\r$", "seen simpleMessage",
    "\\[ERR\\] f\\(\"b\"\\): NAs introduced by coercion\r$",
    "seen simpleWarning",
    "\\[CRT\\] at critical\r$", "seen simpleMessage",
    "seen simpleWarning",
    "seen simpleWarning",
    "removed",
    "\\[ERR\\] g\\(\\): boom\r$", "seen simpleError",
    "halted"
  )
  expect_length(out, length(expected))
  for (i in seq_along(expected)) {
    line <- out[i]
    if (startsWith(expected[[i]], "\\[")) {
      expect_match(line, paste0(header, expected[[i]]), info = i)
    } else {
      expect_identical(trimws(line), expected[[i]], info = i)
    }
  }
})

test_that("log_conditions() refuses levels that are not record levels", {
  cases <- list(
    list(quote(log_conditions(warning = "off")), "`warning` must be one of"),
    list(quote(log_conditions(error = "loud")), "`error` must be one of"),
    list(quote(log_conditions(message = 1)),
         "`message` must be a single string")
  )
  for (case in cases) {
    err <- caught(eval(case[[1]]))
    expect_s3_class(err, "brisklogr_input_error")
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
    expect_identical(conditionCall(err), case[[1]])
  }
})

test_that("no condition is logged twice or inside another record", {
  skip_if_not(l10n_info()[["UTF-8"]], "needs a UTF-8 session")
  paths <- c(tempfile(), tempfile())
  on.exit(unlink(paths), add = TRUE)
  out <- run_fresh_r(c(
    'library(brisklogr)',
    'globalCallingHandlers(warning = function(w) cat("seen warning\\n"))',
    '# A second call replaces the handlers of the first.',
    'invisible(log_conditions())',
    'stop_logging <- log_conditions()',
    'message("once")',
    '# A warning while an argument is evaluated is logged before the record.',
    'f <- function(x) as.numeric(x)',
    'log_info("value {}", f("a"))',
    '# Warnings of the write itself are not logged: standard output is sunk',
    '# into a latin1 connection, which has no CJK characters, and records go',
    '# there alone, then with a file.',
    sprintf('con <- file("%s", "w", encoding = "latin1")', paths[[1]]),
    'sink(con)',
    'log_info("\\u4e2d")',
    sprintf('old <- set_log_output(c("stdout", "%s"))', paths[[2]]),
    'log_info("\\u4e2d")',
    'set_log_output(old)',
    'sink()',
    'close(con)',
    sprintf('text <- readChar("%s", 1e4, useBytes = TRUE)', paths[[1]]),
    'count <- function(x) lengths(regmatches(text, gregexpr(x, text,',
    '                                          fixed = TRUE)))',
    'cat("records:", count("[INF]"), "logged warnings:", count("[WRN]"),',
    '    "\\n")'
  ))
  header <- "^\\[[-0-9 :.]+\\] "
  expect_identical(length(out), 5L)
  expect_match(out[1], paste0(header, "\\[INF\\] once\r$"))
  expect_match(out[2], paste0(header, "\\[WRN\\] f\\(\"a\"\\): NAs introduced"))
  expect_identical(trimws(out[3]), "seen warning")
  expect_match(out[4], paste0(header, "\\[INF\\] value NA\r$"))
  # The user's handler still saw the writes' warnings (its output went into
  # the sink); the log has no record of them.
  expect_identical(trimws(out[5]), "records: 2 logged warnings: 0")
})

test_that("conditions of a log function's own arguments are logged", {
  out <- run_fresh_r(c(
    'library(brisklogr)',
    '# Registered first, so it runs after the logging handler: it ends the',
    '# error so that the script goes on.',
    'globalCallingHandlers(error = function(e) invokeRestart("skip"))',
    'stop_logging <- log_conditions()',
    'withRestarts(log_info(stop("boom")), skip = function() cat("skipped\\n"))',
    'log_info(paste(as.numeric("b")))',
    'log_info("{} {}", "x", as.integer("c"))'
  ))
  header <- "^\\[[-0-9 :.]+\\] "
  expected <- c(
    "\\[ERR\\] .*boom\r$", "skipped",
    "\\[WRN\\] .*NAs introduced by coercion\r$", "\\[INF\\] NA\r$",
    # The user's call, not one inside the package.
    "\\[WRN\\] log_info\\(\"\\{\\} \\{\\}\", \"x\", as.integer\\(\"c\"\\)\\): NAs introduced by coercion\r$",
    "\\[INF\\] x NA\r$"
  )
  expect_length(out, length(expected))
  for (i in seq_along(expected)) {
    if (startsWith(expected[[i]], "\\[")) {
      expect_match(out[i], paste0(header, expected[[i]]), info = i)
    } else {
      expect_identical(trimws(out[i]), expected[[i]], info = i)
    }
  }
})

test_that("where R refuses global handlers, nothing is installed", {
  # testthat runs each test inside handlers of its own, as knitr runs a
  # chunk; tryCatch() is another such place.
  before <- globalCallingHandlers()
  for (code in list(quote(log_conditions()),
                    quote(tryCatch(log_conditions(), warning = identity)))) {
    err <- caught(eval(code))
    expect_s3_class(err, "brisklogr_error")
    expect_match(conditionMessage(err), "only at top level", fixed = TRUE)
    expect_match(conditionMessage(err), "before rendering", fixed = TRUE)
    expect_identical(conditionCall(err), quote(log_conditions()))
    expect_null(brisklogr:::the$condition_handlers)
    expect_identical(globalCallingHandlers(), before)
  }
})
