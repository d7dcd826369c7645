# Records sent to standard error, files and connections.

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

  set_log_output("stderr")
  err <- stderr_text(out <- records(log_warn(msg)))
  set_log_output("stdout")
  expect_identical(out, character())
  expect_identical(shape(err), shape(console))

  text <- character()
  con <- textConnection("text", "w", local = TRUE)
  set_log_output(con)
  log_warn(msg)
  set_log_output("stdout")
  close(con)
  expect_identical(shape(paste0(text, "\n")), shape(console))
})

test_that("a file is created, appended to and kept open across records", {
  local_logger_defaults()
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  expect_false(file.exists(path))
  expect_identical(get_log_output(), "stdout")
  expect_invisible(set_log_output(path))
  expect_true(file.exists(path))
  expect_identical(get_log_output(), path)
  connections <- nrow(showConnections())
  for (i in 1:3) log_info("record {}", i)
  expect_identical(nrow(showConnections()), connections)
  # Switching away closes the file; switching back appends.
  expect_identical(set_log_output("stderr"), path)
  expect_identical(nrow(showConnections()), connections - 1L)
  switched <- stderr_text(expect_identical(set_log_output(path), "stderr"))
  expect_identical(switched, "")
  log_error("record 4")
  expect_identical(set_log_output(stdout()), path)
  expect_records(file_records(path), paste("record", 1:4),
                 c("INF", "INF", "INF", "ERR"))
  expect_identical(get_log_output(), "stdout")
  expect_identical(set_log_output(stderr()), "stdout")
  expect_identical(get_log_output(), "stderr")
})

test_that("an unusable destination is a clear error and changes nothing", {
  local_logger_defaults()
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  set_log_output(path)
  missing_dir <- file.path(tempfile(), "no", "such.log")
  other <- tempfile()
  on.exit(unlink(other), add = TRUE)
  each_destination <- paste0(
    "Each destination in `to` must be \"stdout\", \"stderr\", a file ",
    "path or a connection, "
  )
  reader <- textConnection("a line")
  on.exit(close(reader), add = TRUE)
  cases <- list(
    list(quote(set_log_output(missing_dir)), "brisklogr_output_error",
         paste0("Cannot open the log file \"", missing_dir, "\": ")),
    list(quote(set_log_output(tempdir())), "brisklogr_output_error",
         paste0("Cannot open the log file \"", tempdir(), "\": ")),
    list(quote(set_log_output(reader)), "brisklogr_output_error",
         "The connection given to `set_log_output()` is not open for writing."),
    list(quote(set_log_output(42)), "brisklogr_input_error", paste0(
      "`to` must be \"stdout\", \"stderr\", file paths or connections, ",
      "not a double vector of length 1."
    )),
    list(quote(set_log_output(character())), "brisklogr_input_error", paste0(
      "`to` must be \"stdout\", \"stderr\", file paths or connections, ",
      "not a character vector of length 0."
    )),
    list(quote(set_log_output(c("stdout", NA))), "brisklogr_input_error",
         paste0(each_destination, "not NA.")),
    list(quote(set_log_output("")), "brisklogr_input_error",
         paste0(each_destination, "not \"\".")),
    list(quote(set_log_output(list("stderr", 1:2))), "brisklogr_input_error",
         paste0(each_destination, "not an integer vector of length 2.")),
    # A file opened for an earlier destination is closed again.
    list(quote(set_log_output(c(other, missing_dir))),
         "brisklogr_output_error",
         paste0("Cannot open the log file \"", missing_dir, "\": ")),
    list(quote(set_log_output(list(other, "stderr", other))),
         "brisklogr_input_error",
         paste0("`to` names the log file \"", other, "\" twice.")),
    list(quote(set_log_output(list(stdout(), "stdout"))),
         "brisklogr_input_error", "`to` names stdout twice.")
  )
  connections <- nrow(showConnections())
  for (case in cases) {
    what <- deparse(case[[1]])
    err <- caught(eval(case[[1]]))
    expect_s3_class(err, case[[2]])
    # The start of the message; the system's reason may follow.
    expect_identical(substr(conditionMessage(err), 1, nchar(case[[3]])),
                     case[[3]], info = what)
    expect_identical(conditionCall(err), case[[1]], info = what)
    expect_identical(get_log_output(), path, info = what)
    expect_identical(nrow(showConnections()), connections, info = what)
  }
  log_info("still here")
  set_log_output("stdout")
  expect_records(file_records(path), "still here")
})

test_that("the diversion never outlives the record", {
  local_logger_defaults()
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  set_log_output(path)
  sinks <- sink.number()

  # The user's own capture around a record keeps what is the user's.
  out <- capture.output({
    cat("before\n")
    log_info("to the file")
    cat("after\n")
  })
  expect_identical(out, c("before", "after"))
  expect_identical(sink.number(), sinks)

  # And a user's sink of their own stays in place and gets no records.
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

test_that("a record that fails inside the diversion leaves no sink behind", {
  skip_if_not(l10n_info()[["UTF-8"]], "needs a UTF-8 session")
  local_logger_defaults()
  path <- tempfile()
  own <- tempfile()
  on.exit(unlink(c(path, own)), add = TRUE)
  set_log_output(c("stdout", path))
  # Standard output is sunk, by the user, into a latin1 connection, which
  # has no CJK characters: the write to it warns, from inside the diversion.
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
  expect_match(tail(file_records(path), 1L), record_regex("written whole"))
})

test_that("a connection closed behind the logger's back fails once", {
  # Then records go to standard output.
  local_logger_defaults()
  sinks <- sink.number()
  # Each case: how the connection goes away, and what else then opens.
  cases <- list(
    list(given = TRUE, reuse = FALSE),
    list(given = TRUE, reuse = TRUE),
    list(given = FALSE, reuse = TRUE)
  )
  for (case in cases) {
    what <- paste("given:", case$given, "reused:", case$reuse)
    paths <- c(tempfile(), tempfile())
    on.exit(unlink(paths), add = TRUE)
    if (case$given) {
      con <- file(paths[[1]], "w")
      set_log_output(con)
    } else {
      set_log_output(paths[[1]])
      con <- getConnection(max(getAllConnections()))
    }
    log_info("written")
    close(con)
    # A new connection may get the closed one's number.
    other <- if (case$reuse) file(paths[[2]], "w")
    err <- caught(log_info("lost"))
    expect_s3_class(err, "brisklogr_output_error")
    expect_match(conditionMessage(err), "closed", info = what)
    expect_identical(conditionCall(err), quote(log_info("lost")), info = what)
    expect_identical(get_log_output(), "stdout", info = what)
    expect_identical(sink.number(), sinks, info = what)
    expect_match(one_record("back"), record_regex("back"), info = what)
    if (case$reuse) {
      close(other)
      expect_identical(file.size(paths[[2]]), 0, info = what)
    }
    expect_records(file_records(paths[[1]]), "written")
  }
})
