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
