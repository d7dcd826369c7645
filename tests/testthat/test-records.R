test_that("the message bytes are written unchanged, ended by CR LF", {
  local_logger_defaults()
  messages <- c("", " padded ", "%s %d %% %n", "{}", "tab\there",
                "\u00e9\u4e2d\U0001f600", "back\\slash", strrep("long ", 2000))
  for (msg in messages) {
    out <- records(log_info(msg))
    expect_length(out, 1L)
    expect_identical(bytes_of(sub("^\\[[^]]*\\] \\[INF\\] ", "", out)),
                     bytes_of(paste0(msg, "\r")), info = substr(msg, 1, 20))
  }
  # A line break inside the message is kept; the record ends after it.
  out <- records(routine("warn_", "first\nsecond\r\nthird"))
  expect_length(out, 3L)
  expect_match(out[1], "\\[WRN\\] first$")
  expect_identical(out[2:3], c("second\r", "third\r"))
})

test_that("the raw bytes of a record are header, message and CR LF", {
  local_logger_defaults()
  text <- rawToChar(capture_bytes({
    log_info("a")
    routine("critical_", "b")
  }))
  header <- "\\[[-0-9 :.]{23}\\] "
  expect_match(text, paste0("^", header, "\\[INF\\] a\r\n",
                            header, "\\[CRT\\] b\r\n$"))
})

test_that("records go to standard output, not to the message stream", {
  local_logger_defaults()
  msgs <- capture.output(out <- records(log_error("x")), type = "message")
  expect_identical(msgs, character())
  expect_length(out, 1L)
})

test_that("consecutive records keep correct, non-decreasing times", {
  local_logger_defaults()
  set_log_format(utc = TRUE, precision = "ns")
  out <- records(for (i in 1:200) log_info("r"))
  expect_length(out, 200L)
  stamps <- sub("^\\[([^]]*)\\].*$", "\\1", out)
  stamp <- "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{9}$"
  expect_true(all(grepl(stamp, stamps)))
  expect_false(is.unsorted(stamps))
  # A name change rebuilds the header; the next record still has its time.
  set_log_name("n")
  rec <- timed_record()
  expect_time_in_zone(rec, "UTC")
})
