# Records sent to standard error, files and connections, one output at
# a time; the output values and their checks.

# What `code` writes to standard error, every byte kept.
stderr_text <- function(code) rawToChar(capture_bytes(code, "message"))

# A record line with its digits blanked, so that records written at other
# moments compare equal.
shape <- function(x) gsub("[0-9]", "0", x)

test_that("records elsewhere are byte for byte the console's records", {
  local_logger_defaults()
  set_log_name("svc")
  set_log_format(show_thread_id = TRUE, precision = "us")
  msg <- "caf\u00e9 {} %s \\ \t end"
  console <- paste0(records(log_warn(msg)), "\n")
  expect_match(console, "\r\n$")

  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  set_log_output(path)
  out <- records(log_warn(msg))
  set_log_output("stdout")
  expect_identical(out, character())
  expect_identical(shape(file_text(path)), shape(console))

  for (to in list("stderr", output_console("stderr"))) {
    set_log_output(to)
    err <- stderr_text(out <- records(log_warn(msg)))
    set_log_output("stdout")
    expect_identical(out, character())
    expect_identical(shape(err), shape(console))
  }

  text <- character()
  con <- textConnection("text", "w", local = TRUE)
  set_log_output(con)
  log_warn(msg)
  set_log_output("stdout")
  close(con)
  expect_identical(shape(paste0(text, "\n")), shape(console))
})

test_that("a file is created, appended to and kept open across records", {
  skip_if_not(has_fd_list(), "needs /proc/self/fd")
  local_logger_defaults()
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  expect_false(file.exists(path))
  fds <- open_fds()
  expect_invisible(set_log_output(path))
  expect_true(file.exists(path))
  expect_identical(get_log_output(), path)
  expect_identical(open_fds(), fds + 1L)
  for (i in 1:3) log_info("record {}", i)
  expect_identical(open_fds(), fds + 1L)
  # Each record is in the file when the call returns.
  expect_length(file_records(path), 3L)
  # Switching away closes the file at once; switching back appends.
  expect_identical(set_log_output("stderr"), path)
  expect_identical(open_fds(), fds)
  switched <- stderr_text(expect_identical(set_log_output(path), "stderr"))
  expect_identical(switched, "")
  log_error("record 4")
  expect_identical(set_log_output(stdout()), path)
  expect_identical(open_fds(), fds)
  expect_records(file_records(path), paste("record", 1:4),
                 c("INF", "INF", "INF", "ERR"))
  expect_identical(get_log_output(), "stdout")
  expect_identical(set_log_output(stderr()), "stdout")
  expect_identical(get_log_output(), "stderr")
})

test_that("a file keeps its place when the working directory changes", {
  local_logger_defaults()
  dir <- withr::local_tempdir()
  withr::with_dir(dir, set_log_output("job.log"))
  log_info("here")
  set_log_output("stdout")
  expect_records(file_records(file.path(dir, "job.log")), "here")
})

test_that("an unusable output is a clear error and changes nothing", {
  local_logger_defaults()
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  set_log_output(path)
  missing_dir <- file.path(tempfile(), "no", "such.log")
  other <- tempfile()
  link <- tempfile()
  on.exit(unlink(c(other, link)), add = TRUE)
  file.create(other)
  has_link <- file.symlink(other, link)
  each_destination <- paste0(
    "Each destination in `to` must be \"stdout\", \"stderr\", a file ",
    "path, a connection or a destination made by output_file() and its ",
    "relatives, "
  )
  to_must <- paste0(
    "`to` must be \"stdout\", \"stderr\", file paths, connections or ",
    "destinations made by output_file() and its relatives, "
  )
  reader <- textConnection("a line")
  on.exit(close(reader), add = TRUE)
  twice <- paste0("`to` names the log file \"", other, "\" twice.")
  dotted <- file.path(dirname(other), ".", basename(other))
  cases <- list(
    list(quote(set_log_output(missing_dir)), "brisklogr_output_error",
         paste0("Cannot open the log file \"", missing_dir, "\": ")),
    list(quote(set_log_output(tempdir())), "brisklogr_output_error",
         paste0("Cannot open the log file \"", tempdir(), "\": ")),
    list(quote(set_log_output(reader)), "brisklogr_output_error",
         "The connection given to `set_log_output()` is not open for writing."),
    list(quote(set_log_output(42)), "brisklogr_input_error",
         paste0(to_must, "not a double vector of length 1.")),
    list(quote(set_log_output(c("stdout", NA))), "brisklogr_input_error",
         paste0(each_destination, "not NA.")),
    list(quote(set_log_output("")), "brisklogr_input_error",
         paste0(each_destination, "not \"\".")),
    list(quote(set_log_output(list("stderr", 1:2))), "brisklogr_input_error",
         paste0(each_destination, "not an integer vector of length 2.")),
    list(quote(set_log_output(c(other, missing_dir))),
         "brisklogr_output_error",
         paste0("Cannot open the log file \"", missing_dir, "\": ")),
    # One file, or one stream, under two spellings.
    list(quote(set_log_output(list(other, "stderr", other))),
         "brisklogr_input_error", twice),
    list(quote(set_log_output(c(other, dotted))), "brisklogr_input_error",
         paste0("`to` names the log file \"", dotted, "\" twice.")),
    list(quote(set_log_output(list(stdout(), "stdout"))),
         "brisklogr_input_error", "`to` names stdout twice."),
    list(quote(set_log_output(list("stderr", output_console("stderr")))),
         "brisklogr_input_error", "`to` names stderr twice.")
  )
  if (has_link) {
    cases[[length(cases) + 1L]] <- list(
      quote(set_log_output(c(other, link))), "brisklogr_input_error",
      paste0("`to` names the log file \"", link, "\" twice.")
    )
  }
  withr::with_dir(dirname(other), {
    cases[[length(cases) + 1L]] <- list(
      bquote(set_log_output(c(.(basename(other)), .(other)))),
      "brisklogr_input_error", twice
    )
  })
  connections <- nrow(showConnections())
  fds <- open_fds()
  for (case in cases) {
    what <- deparse(case[[1]])
    err <- withr::with_dir(dirname(other), caught(eval(case[[1]])))
    expect_s3_class(err, case[[2]])
    # The start of the message; the system's reason may follow.
    expect_identical(substr(conditionMessage(err), 1, nchar(case[[3]])),
                     case[[3]], info = what)
    expect_identical(conditionCall(err), case[[1]], info = what)
    expect_identical(get_log_output(), path, info = what)
    expect_identical(nrow(showConnections()), connections, info = what)
    expect_identical(open_fds(), fds, info = what)
  }
  log_info("still here")
  set_log_output("stdout")
  expect_records(file_records(path), "still here")
})

test_that("no output writes records nowhere, and is given back", {
  local_logger_defaults()
  old <- set_log_output(character())
  expect_identical(get_log_output(), character())
  expect_identical(records(log_critical("nowhere")), character())
  expect_identical(with_log_output("stdout", get_log_output()), "stdout")
  expect_identical(get_log_output(), character())
  set_log_output(old)
  expect_records(records(log_info("back")), "back")
})

test_that("output values are checked, printed and given back", {
  local_logger_defaults()
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  bad <- list(
    list(quote(output_file(1)), "`path` must be a file path, not"),
    list(quote(output_file(path, max_size = 0)),
         "`max_size` must be a whole number of at least 1, not 0."),
    list(quote(output_file(path, max_size = 1.5)),
         "`max_size` must be a whole number of at least 1, not 1.5."),
    list(quote(output_file(path, max_files = 3)),
         "`max_files` applies to rotated files: give `rotate`"),
    list(quote(output_file(path, max_age = "1 day")),
         "`max_age` applies to rotated files: give `rotate`"),
    list(quote(output_file(path, compress = TRUE)),
         "`compress` applies to rotated files: give `rotate`"),
    list(quote(output_file(path, rotate = 100, max_size = 100)),
         "Give `rotate` or `max_size`, not both"),
    list(quote(output_file(path, rotate = "weekly")),
         "`rotate` must be \"hourly\", \"daily\" or a size in bytes, not \"weekly\"."),
    list(quote(output_file(path, rotate = 0.5)),
         "`rotate` must be a whole number of at least 1, not 0.5."),
    list(quote(output_file(path, rotate = "daily", max_age = "3 fortnights")),
         "`max_age` must be at least 1 second, as a number of seconds or a string such as \"10 days\", not \"3 fortnights\"."),
    list(quote(output_file(path, max_size = "1MB")),
         "`max_size` must be a whole number of at least 1, not a character"),
    list(quote(output_file(path, max_size = 100, max_files = 1.5)),
         "`max_files` must be a whole number from 1 to 10,000, not 1.5."),
    list(quote(output_file(path, max_size = 100, max_files = 2^31)),
         "`max_files` must be a whole number from 1 to 10,000, not 2147483648."),
    list(quote(output_file(path, max_size = 100, max_files = 10001)),
         "`max_files` must be a whole number from 1 to 10,000, not 10001."),
    list(quote(output_file(path, level = "loud")), "`level` must be one of"),
    list(quote(output_file(path, layout = "xml")), "`layout` must be one of"),
    list(quote(output_console("stdlog")), "`stream` must be one of"),
    list(quote(output_connection("stdout")),
         "`con` must be a connection, not a character vector of length 1.")
  )
  for (case in bad) {
    err <- caught(eval(case[[1]]))
    expect_s3_class(err, "brisklogr_input_error")
    expect_identical(substr(conditionMessage(err), 1, nchar(case[[2]])),
                     case[[2]], info = deparse(case[[1]]))
    expect_identical(conditionCall(err), case[[1]])
  }
  file_out <- output_file(path, level = "WARNING", max_size = 2^20,
                          max_files = 3)
  expect_identical(
    format(file_out),
    paste0("<brisklogr output: file \"", path, "\" (level >= warn, ",
           "rotated past 1,048,576 bytes, 3 kept, text)>")
  )
  expect_identical(
    format(output_file(path, rotate = "daily", max_files = 7,
                       max_age = "2 weeks")),
    paste0("<brisklogr output: file \"", path, "\" (rotated daily, 7 kept, ",
           "removed after 2 weeks, text)>")
  )
  expect_identical(output_file(path, rotate = 2^20),
                   output_file(path, max_size = 2^20))
  expect_output(print(output_console("stderr")),
                "<brisklogr output: stderr (text)>", fixed = TRUE)
  # What get_log_output() gives back sets the same outputs again.
  to <- list(file_out, output_console(level = "error"), "stderr")
  set_log_output(to)
  expect_identical(get_log_output(), to)
  set_log_output(get_log_output())
  expect_identical(get_log_output(), to)
})

test_that("the user's own captures and sinks are left alone", {
  local_logger_defaults()
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  set_log_output(path)
  sinks <- sink.number()

  out <- capture.output({
    cat("before\n")
    log_info("to the file")
    cat("after\n")
  })
  expect_identical(out, c("before", "after"))
  expect_identical(sink.number(), sinks)

  own <- tempfile()
  on.exit(unlink(own), add = TRUE)
  sink(own)
  log_info("also to the file")
  cat("mine\n")
  sink()
  expect_identical(readLines(own), "mine")
  expect_identical(sink.number(), sinks)

  set_log_output("stdout")
  expect_records(file_records(path), c("to the file", "also to the file"))
  expect_match(one_record("console again"), record_regex("console again"))
})

test_that("a console write that fails leaves the other outputs written", {
  skip_if_not(l10n_info()[["UTF-8"]], "needs a UTF-8 session")
  local_logger_defaults()
  path <- tempfile()
  own <- tempfile()
  on.exit(unlink(c(path, own)), add = TRUE)
  set_log_output(c("stdout", path))
  # Standard output is sunk, by the user, into a latin1 connection, which
  # has no CJK characters: the write to it warns.
  con <- file(own, "w", encoding = "latin1")
  sink(con)
  on.exit(close(con), add = TRUE, after = FALSE)
  on.exit(sink(), add = TRUE, after = FALSE)
  sinks <- sink.number()

  # Under warn = 2 that warning is an error raised inside the routine.
  withr::with_options(list(warn = 2), err <- caught(log_info("\u4e2d")))
  expect_s3_class(err, "error")
  expect_identical(sink.number(), sinks)

  # A jump out of the record, as an interrupt makes one.
  interrupt <- structure(class = c("interrupt", "condition"), list())
  got <- tryCatch(
    withCallingHandlers(
      log_info("\u4e2d"),
      warning = function(w) signalCondition(interrupt)
    ),
    interrupt = function(i) "interrupted"
  )
  expect_identical(got, "interrupted")
  expect_identical(sink.number(), sinks)

  log_info("written whole")
  expect_records(file_records(path), c("\u4e2d", "\u4e2d", "written whole"))
})

test_that("a connection closed behind the logger's back fails once", {
  # Then records go to standard output.
  local_logger_defaults()
  for (mode in output_failure_modes) for (reuse in c(FALSE, TRUE)) {
    what <- paste("reused:", reuse, "strict:", mode$strict)
    withr::local_options(brisklogr.strict = mode$strict)
    paths <- c(tempfile(), tempfile())
    on.exit(unlink(paths), add = TRUE)
    con <- file(paths[[1]], "w")
    set_log_output(con)
    log_info("written")
    close(con)
    # A new connection may get the closed one's number.
    other <- if (reuse) file(paths[[2]], "w")
    out <- records(err <- caught_condition(log_info("lost")))
    expect_s3_class(err, mode$class)
    expect_identical(
      conditionMessage(err),
      paste0("Cannot write to the connection \"", paths[[1]], "\" (closed): ",
             "no longer a log destination; records go to standard output ",
             "from now on."),
      info = what
    )
    expect_identical(conditionCall(err), quote(log_info("lost")), info = what)
    expect_identical(out, character())
    expect_identical(get_log_output(), "stdout", info = what)
    expect_match(one_record("back"), record_regex("back"), info = what)
    if (reuse) {
      close(other)
      expect_identical(file.size(paths[[2]]), 0, info = what)
    }
    expect_records(file_records(paths[[1]]), "written")
  }
})
