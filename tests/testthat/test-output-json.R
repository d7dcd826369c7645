# JSON lines: records read back with jsonlite, beside text records.

# The JSON records that `code` writes, each parsed (simplifyVector = FALSE,
# so that every value keeps its JSON type), with the lines and the file's
# text.
json_records <- function(code, ..., env = parent.frame()) {
  path <- tempfile()
  on.exit(unlink(path))
  withr::with_options(list(warn = 1), with_log_output(
    output_file(path, layout = "json", ...), eval(substitute(code), env)
  ))
  text <- file_text(path)
  lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
  list(
    text = text, lines = lines,
    records = lapply(lines, jsonlite::fromJSON, simplifyVector = FALSE)
  )
}

test_that("a record is one JSON object per line, members in order", {
  skip_if_not_installed("jsonlite")
  local_logger_defaults()
  got <- json_records(log_warn("loaded {} rows", 32L, table = "mtcars"))
  expect_length(got$lines, 1L)
  expect_match(got$lines, "^\\{\"time\":\"[^\"]+\",\"level\":\"warn\",")
  expect_true(endsWith(got$text, "}\n"))
  expect_identical(
    got$records[[1]][-1],
    list(level = "warn", msg = "loaded 32 rows", table = "mtcars")
  )
  # A logger name, and the thread id when the header shows it.
  set_log_name("etl")
  show_thread_id(TRUE)
  rec <- json_records(log_info("x"))$records[[1]]
  expect_identical(names(rec), c("time", "level", "logger", "thread", "msg"))
  expect_identical(rec$logger, "etl")
  expect_true(is.numeric(rec$thread) && rec$thread >= 0 && rec$thread < 1e6)
  header_id <- sub("^\\[[^]]+\\] \\[([0-9]{6})\\].*", "\\1", one_record())
  expect_identical(rec$thread, as.integer(header_id))
})

test_that("values keep their JSON type; other values are their text", {
  skip_if_not_installed("jsonlite")
  local_logger_defaults()
  # Each case: a value, and what the record's member holds. Doubles are
  # exact, written as whole numbers when they are (jsonlite reads a single
  # one as an integer); NA, NaN and the infinities are null.
  cases <- list(
    list(3L, 3L), list(-2.5, -2.5), list(1e6, 1000000L), list(1 / 3, 1 / 3),
    list(TRUE, TRUE), list(FALSE, FALSE),
    list(NA, NULL), list(NA_integer_, NULL), list(NA_character_, NULL),
    list(NaN, NULL), list(Inf, NULL), list(-Inf, NULL),
    list("text", "text"), list("", ""), list(c(1, 2), "1, 2"),
    list(c(a = 1), "a=1"), list(NULL, "NULL"),
    list(as.Date("2024-05-01"), "2024-05-01"), list(factor("b"), "b"),
    list(mtcars, "<data.frame: 32 x 11>")
  )
  for (case in cases) {
    what <- deparse(case[[1]])
    rec <- json_records(log_info("v", value = case[[1]]))$records[[1]]
    expect_identical(rec$value, case[[2]], info = what)
  }
})

test_that("every line is valid JSON whatever the bytes", {
  skip_if_not_installed("jsonlite")
  skip_if_not(l10n_info()[["UTF-8"]], "needs a UTF-8 session")
  local_logger_defaults()
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  invalid <- "bad \xff\xfe end"
  Encoding(invalid) <- "bytes"
  # Each case: a message, and the message read back.
  cases <- list(
    list("quotes \" and \\ backslash", "quotes \" and \\ backslash"),
    list("line\nbreak\r\ttab", "line\nbreak\r\ttab"),
    list("bell \a nul-free \001", "bell \a nul-free \001"),
    list("caf\u00e9 \u4e2d \U0001F600", "caf\u00e9 \u4e2d \U0001F600"),
    list(latin1, "caf\u00e9"),
    list(invalid, "bad \ufffd\ufffd end")
  )
  for (case in cases) {
    what <- encodeString(case[[1]])
    got <- json_records({
      log_info(case[[1]])
      log_info("pair", value = case[[1]])
    })
    expect_length(got$lines, 2L)
    expect_identical(got$records[[1]]$msg, case[[2]], info = what)
    expect_identical(got$records[[2]]$value, case[[2]], info = what)
  }
})

test_that("a pair never repeats a member's key", {
  skip_if_not_installed("jsonlite")
  local_logger_defaults()
  got <- json_records(
    with_log_context(list(msg = "context"), log_info(
      "m", time = 1L, level = 2L, logger = 3L, thread = 4L, msg = 5L,
      `_msg` = 6L
    ))
  )
  rec <- got$records[[1]]
  expect_identical(
    names(rec),
    c("time", "level", "msg", "_time", "_level", "_logger", "_thread",
      "_msg", "__msg", "___msg")
  )
  expect_identical(rec[4:10], list(
    `_time` = 1L, `_level` = 2L, `_logger` = 3L, `_thread` = 4L,
    `_msg` = 5L, `__msg` = 6L, `___msg` = "context"
  ))
})

test_that("the process id is a member when the header shows it", {
  skip_if_not_installed("jsonlite")
  local_logger_defaults()
  show_thread_id(TRUE)
  show_pid(TRUE)
  rec <- json_records(log_info("x", pid = "mine"))$records[[1]]
  expect_identical(names(rec),
                   c("time", "level", "pid", "thread", "msg", "_pid"))
  expect_identical(rec$pid, Sys.getpid())
  expect_identical(rec[["_pid"]], "mine")
  # Without it, a pair keeps the key "pid" as before.
  show_pid(FALSE)
  rec <- json_records(log_info("x", pid = "mine"))$records[[1]]
  expect_identical(names(rec), c("time", "level", "thread", "msg", "pid"))
})

test_that("the time has the header's precision and the header's clock", {
  skip_if_not_installed("jsonlite")
  local_logger_defaults()
  local_tz("Asia/Kolkata")
  digits <- c(none = 0L, ms = 3L, us = 6L, ns = 9L)
  for (p in names(digits)) {
    for (utc in c(TRUE, FALSE)) {
      set_log_format(utc = utc, precision = p)
      before <- Sys.time()
      time <- json_records(log_info("t"))$records[[1]]$time
      after <- Sys.time()
      fraction <- if (digits[[p]] > 0L) sprintf("\\.[0-9]{%d}", digits[[p]])
      zone <- if (utc) "Z" else "\\+05:30"
      expect_match(time, paste0(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}", fraction,
        zone, "$"
      ), info = paste(p, utc))
      shown <- as.POSIXct(sub("Z$|[+-][0-9:]+$", "", time),
                          format = "%Y-%m-%dT%H:%M:%OS",
                          tz = if (utc) "UTC" else "Asia/Kolkata")
      expect_true(
        as.numeric(shown) >= floor(as.numeric(before)) - 1 &&
          as.numeric(shown) <= as.numeric(after),
        info = paste(p, utc)
      )
    }
  }
})

test_that("text and JSON outputs get the same records", {
  skip_if_not_installed("jsonlite")
  local_logger_defaults()
  paths <- c(text = tempfile(), json = tempfile())
  on.exit(unlink(paths), add = TRUE)
  set_log_level("debug")
  set_log_output(list(
    paths[["text"]],
    output_file(paths[["json"]], layout = "json"),
    output_console("stdout", level = "warn", layout = "json")
  ))
  out <- records(with_log_context(list(job = "etl", run = 7L), {
    log_debug("a {}", 1L, n = 2L)
    log_warn("b", flag = TRUE, note = "two words")
  }))
  set_log_output("stdout")
  text <- file_records(paths[["text"]])
  json <- lapply(strsplit(file_text(paths[["json"]]), "\n")[[1]],
                 jsonlite::fromJSON)
  expect_match(text[[1]], record_regex("a 1 n=2 job=etl run=7", tag = "DBG"))
  expect_match(text[[2]], record_regex(
    "b flag=TRUE note=\"two words\" job=etl run=7", tag = "WRN"
  ))
  expect_identical(
    lapply(json, `[`, -1L),
    list(
      list(level = "debug", msg = "a 1", n = 2L, job = "etl", run = 7L),
      list(level = "warn", msg = "b", flag = TRUE, note = "two words",
           job = "etl", run = 7L)
    )
  )
  # Standard output got the warn record alone, as JSON, "\n" ended.
  expect_length(out, 1L)
  expect_identical(jsonlite::fromJSON(out)[-1], json[[2]][-1])
})

test_that("a record logged while another is written keeps its own pairs", {
  skip_if_not_installed("jsonlite")
  local_logger_defaults()
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  # A connection whose write logs a record of its own while the outer one
  # is written.
  nested <- FALSE
  con <- hooked_connection(function(written) {
    if (!nested) {
      nested <<- TRUE
      log_info("inner", inner = 1L)
    }
  })
  on.exit(close(con), add = TRUE)
  set_log_output(list(con, output_file(path, layout = "json")))
  log_info("outer", outer = 1L)
  set_log_output("stdout")
  json <- lapply(strsplit(file_text(path), "\n")[[1]], jsonlite::fromJSON)
  expect_identical(lapply(json, `[`, -1L), list(
    list(level = "info", msg = "outer", outer = 1L),
    list(level = "info", msg = "inner", inner = 1L)
  ))
})
