# Several destinations at once, destinations that fail among working ones,
# destinations whose encoding cannot hold every character, and interrupts
# that land while a record is written.

# Runs `code` and returns the bytes it wrote to standard output and to
# standard error, each as one string.
console_text <- function(code) {
  out <- NULL
  err <- capture_bytes(out <- capture_bytes(code, "output"), "message")
  list(stdout = rawToChar(out), stderr = rawToChar(err))
}

test_that("each record reaches every destination of a mix, byte for byte", {
  skip_if_not(l10n_info()[["UTF-8"]], "needs a UTF-8 session")
  local_logger_defaults()
  msgs <- c("plain {}", "caf\u00e9 \u4e2d {}")
  # Each case: the destinations, named by the files and connection below.
  cases <- list(
    c("stdout", "f1"),
    c("f1", "stdout"),
    c("stderr", "f1", "f2"),
    c("con", "stdout"),
    c("f1", "con", "stderr", "stdout"),
    c("f2", "f1")
  )
  for (case in cases) {
    what <- paste(case, collapse = ", ")
    connections <- nrow(showConnections())
    paths <- c(f1 = tempfile(), f2 = tempfile(), con = tempfile())
    con <- file(paths[["con"]], "w")
    to <- lapply(case, function(x) {
      switch(x, stdout = , stderr = x, con = con, paths[[x]])
    })
    if (!"con" %in% case) {
      to <- unlist(to)
    }
    expect_identical(set_log_output(to), "stdout", info = what)
    expect_identical(get_log_output(), to, info = what)
    seen <- console_text(for (m in msgs) log_warn(m, 1L))
    expect_identical(set_log_output("stdout"), to, info = what)
    close(con)
    # The files the package opened are closed.
    expect_identical(nrow(showConnections()), connections, info = what)
    for (x in names(paths)) {
      seen[[x]] <- if (file.exists(paths[[x]])) file_text(paths[[x]]) else ""
    }
    unlink(paths)
    written <- seen[case]
    lines <- strsplit(written[[1]], "\n", fixed = TRUE)[[1]]
    expect_records(lines, sub("{}", "1", msgs, fixed = TRUE), "WRN")
    for (x in names(seen)) {
      expected <- if (x %in% case) written[[1]] else ""
      expect_identical(seen[[x]], expected, info = paste(what, x))
    }
  }
})

test_that("a failed destination is removed; the others get the record", {
  local_logger_defaults()
  sinks <- sink.number()
  paths <- c(tempfile(), tempfile(), tempfile())
  on.exit(unlink(paths), add = TRUE)
  con <- file(paths[[1]], "w")
  set_log_output(list(con, paths[[2]], "stdout", paths[[3]]))
  expect_records(records(log_info("all")), "all")
  close(con)
  # The package's own file, closed behind its back too.
  close_behind <- function(path) {
    open <- getAllConnections()
    owned <- vapply(open, function(i) {
      summary(getConnection(i))$description == path
    }, NA)
    close(getConnection(open[owned]))
  }
  close_behind(paths[[3]])
  out <- records(err <- caught(log_info("some")))
  expect_s3_class(err, "brisklogr_output_error")
  expect_match(
    conditionMessage(err),
    paste0("^Cannot write to the connection \"", paths[[1]],
           "\" and the log file \"", paths[[3]], "\": closed"),
  )
  expect_identical(conditionCall(err), quote(log_info("some")))
  expect_identical(get_log_output(), c(paths[[2]], "stdout"))
  expect_identical(sink.number(), sinks)
  expect_records(out, "some")
  # (testthat's expect_match() evaluates its object twice.)
  rec <- one_record("no error now")
  expect_match(rec, record_regex("no error now"))
  set_log_output("stdout")
  expect_records(file_records(paths[[1]]), "all")
  expect_records(file_records(paths[[2]]), c("all", "some", "no error now"))
  expect_records(file_records(paths[[3]]), "all")

  # Standard output, the one destination left, still gets that record.
  set_log_output(c("stdout", paths[[3]]))
  close_behind(paths[[3]])
  out <- records(err <- caught(log_info("last")))
  expect_s3_class(err, "brisklogr_output_error")
  expect_records(out, "last")
  expect_identical(get_log_output(), "stdout")
  expect_identical(sink.number(), sinks)
})

test_that("characters a connection cannot hold are substituted, lines whole", {
  skip_if_not(l10n_info()[["UTF-8"]], "needs a UTF-8 session")
  local_logger_defaults()
  paths <- c(tempfile(), tempfile())
  on.exit(unlink(paths), add = TRUE)
  con <- file(paths[[1]], "w", encoding = "latin1")
  on.exit(close(con), add = TRUE, after = FALSE)
  set_log_output(list(con, paths[[2]]))
  set_log_name("\u540d")
  msg <- "caf\u00e9 \u4e2d\u6587 end"
  # No warning, also where warnings are errors.
  withr::with_options(list(warn = 2), {
    log_info(msg)
    set_log_name("")
    log_info("ascii")
    brisklogr:::output_text("\u4e2d text\r\n")
  })
  set_log_output("stdout")
  flush(con)
  latin1 <- strsplit(file_text(paths[[1]]), "\n", fixed = TRUE,
                     useBytes = TRUE)[[1]]
  expect_length(latin1, 3L)
  expect_match(latin1[[1]], paste0(
    "^\\[[-0-9 :.]+\\] \\[<U\\+540D>\\] \\[INF\\] ",
    "caf\xe9 <U\\+4E2D><U\\+6587> end\r$"
  ), useBytes = TRUE)
  expect_match(latin1[[2]], record_regex("ascii"))
  expect_identical(latin1[[3]], "<U+4E2D> text\r")
  # A file that the package opened gets the UTF-8 bytes unchanged.
  utf8 <- strsplit(file_text(paths[[2]]), "\n", fixed = TRUE)[[1]]
  expect_match(utf8[[1]], record_regex(msg, name = "\u540d"))
  expect_identical(utf8[[3]], "\u4e2d text\r")
})

test_that("output_text() writes lines as records go", {
  local_logger_defaults()
  text <- "[x] [INF] from another thread\r\n"
  expect_identical(records(brisklogr:::output_text(text)),
                   "[x] [INF] from another thread\r")
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  set_log_output(c("stdout", path))
  out <- records(brisklogr:::output_text(paste0(text, text)))
  set_log_output("stdout")
  expect_identical(out, rep("[x] [INF] from another thread\r", 2L))
  expect_identical(file_text(path), paste0(text, text))
})

test_that("no interrupt or time limit ever leaves a diversion behind", {
  local_logger_defaults()
  paths <- c(tempfile(), tempfile())
  on.exit(unlink(paths), add = TRUE)
  set_log_output(paths)
  sinks <- sink.number()
  set.seed(15)
  interrupted <- 0L
  left <- 0L
  # Time limits that expire at random points of a loop of records; the
  # whole run is bounded by the number of rounds. Without interrupts held
  # back during the write, about one round in thirty leaves a sink behind.
  for (round in 1:300) {
    hit <- tryCatch(
      {
        setTimeLimit(elapsed = runif(1L, 0, 2e-3), transient = TRUE)
        for (i in 1:100) log_info("record {}", i)
        setTimeLimit()
        FALSE
      },
      error = function(e) {
        setTimeLimit()
        grepl("time limit", conditionMessage(e), fixed = TRUE)
      }
    )
    interrupted <- interrupted + hit
    left <- left + (sink.number() != sinks)
    while (sink.number() > sinks) sink()
  }
  expect_identical(left, 0L)
  # The time limits still reached the code.
  expect_gt(interrupted, 0L)
  # The user's own output never went into the log.
  expect_identical(records(cat("mine\n")), "mine")
  set_log_output("stdout")
  lines <- file_records(paths[[1]])
  record <- "^\\[[-0-9 :.]+\\] \\[INF\\] record [0-9]+\r$"
  expect_true(all(grepl(record, lines)))
  expect_identical(file_records(paths[[2]]), lines)
})

test_that("SIGINT from another process never leaves a diversion behind", {
  skip_on_os("windows")
  out <- run_fresh_r(c(
    'library(brisklogr)',
    'paths <- c(tempfile(), tempfile())',
    'set_log_output(paths)',
    'sinks <- sink.number()',
    'left <- 0L',
    'hits <- 0L',
    'set.seed(15)',
    'for (round in 1:40) {',
    '  hit <- tryCatch({',
    '    system(sprintf("sleep %.4f; kill -INT %d", runif(1, 0, 0.01),',
    '                   Sys.getpid()), wait = FALSE)',
    '    for (i in 1:300) log_info("record {}", i)',
    '    # The signal arrives here at the latest.',
    '    Sys.sleep(0.05)',
    '    FALSE',
    '  }, interrupt = function(i) TRUE)',
    '  hits <- hits + hit',
    '  left <- left + (sink.number() != sinks)',
    '  while (sink.number() > sinks) sink()',
    '}',
    'set_log_output("stdout")',
    'lines <- readLines(paths[[1]])',
    'whole <- all(grepl("^\\\\[[-0-9 :.]+\\\\] \\\\[INF\\\\] record [0-9]+$", lines))',
    'same <- identical(lines, readLines(paths[[2]]))',
    'cat(hits, left, whole, same, "\\n")'
  ))
  got <- strsplit(trimws(out), " ")[[1]]
  expect_identical(got[2:4], c("0", "TRUE", "TRUE"))
  expect_gt(as.integer(got[[1]]), 0L)
})
