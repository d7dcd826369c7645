# Several outputs at once, thresholds of their own, rotation,
# outputs that fail among working ones, encodings, interrupts, and
# files shared with forked workers and other processes or left by a killed
# process.

# Runs `code` and returns the bytes it wrote to standard output and to
# standard error, each as one string.
console_text <- function(code) {
  out <- NULL
  err <- capture_bytes(out <- capture_bytes(code, "output"), "message")
  list(stdout = rawToChar(out), stderr = rawToChar(err))
}

test_that("each record reaches every output of a mix, byte for byte", {
  skip_if_not(l10n_info()[["UTF-8"]], "needs a UTF-8 session")
  local_logger_defaults()
  msgs <- c("plain {}", "caf\u00e9 \u4e2d {}")
  # Each case: the outputs, named by the files and connection below.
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
    fds <- open_fds()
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
    # The files the library opened are closed.
    expect_identical(open_fds(), fds, info = what)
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

test_that("an output's own threshold filters further", {
  local_logger_defaults()
  paths <- c(all = tempfile(), warn = tempfile(), off = tempfile())
  on.exit(unlink(paths), add = TRUE)
  set_log_output(list(
    paths[["all"]],
    output_file(paths[["warn"]], level = "warn"),
    output_file(paths[["off"]], level = "off"),
    output_console("stdout", level = "error")
  ))
  tags <- unname(level_tags)
  # Each case: the logger's threshold, and the tags of the records that
  # reach the file without a threshold, the "warn" one and standard output.
  cases <- list(
    list("trace", tags, tags[4:6], tags[5:6]),
    list("debug", tags[2:6], tags[4:6], tags[5:6]),
    list("error", tags[5:6], tags[5:6], tags[5:6]),
    list("off", character(), character(), character())
  )
  for (case in cases) {
    set_log_level(case[[1]])
    file.create(paths)
    out <- records(for (f in log_funs) f("x"))
    got <- list(
      sub(".*\\[([A-Z]{3})\\] x\r$", "\\1", file_records(paths[["all"]])),
      sub(".*\\[([A-Z]{3})\\] x\r$", "\\1", file_records(paths[["warn"]])),
      sub(".*\\[([A-Z]{3})\\] x\r$", "\\1", out)
    )
    expect_identical(got, unname(case[-1]), info = case[[1]])
    expect_identical(file.size(paths[["off"]]), 0, info = case[[1]])
  }
  # Below every output's threshold, a call costs what a filtered call
  # costs: its arguments are not evaluated.
  set_log_output(list(output_file(paths[["all"]], level = "warn")))
  set_log_level("trace")
  expect_silent(log_info("{}", stop("evaluated")))
})

test_that("a file rotates by size, each record whole in one file", {
  local_logger_defaults()
  dir <- withr::local_tempdir()
  path <- file.path(dir, "job.log")
  # Records of 43 bytes: two fit in 100, a third rotates first.
  set_log_output(output_file(path, max_size = 100, max_files = 2))
  for (i in 1:10) log_info("record {:02}", i)
  expect_setequal(list.files(dir), c("job.log", "job.log.1", "job.log.2"))
  shown <- function(file) {
    sub(".*\\] (record [0-9]+)\r$", "\\1", file_records(file))
  }
  expect_identical(shown(path), c("record 09", "record 10"))
  expect_identical(shown(paste0(path, ".1")), c("record 07", "record 08"))
  expect_identical(shown(paste0(path, ".2")), c("record 05", "record 06"))
  # A record longer than the limit goes whole into a file of its own.
  long <- strrep("x", 300)
  log_info(long)
  log_info("after")
  expect_match(file_records(paste0(path, ".1")), record_regex(long))
  expect_match(file_records(path), record_regex("after"))
  # Without max_size the file only grows.
  set_log_output(path)
  for (i in 1:5) log_info("record {:02}", i)
  expect_length(file_records(path), 6L)
})

test_that("a rotation that fails is reported once; writing goes on", {
  local_logger_defaults()
  dir <- withr::local_tempdir()
  path <- file.path(dir, "job.log")
  # A non-empty directory where the rotated file would go: the rename fails,
  # also for root.
  dir.create(file.path(dir, "job.log.1", "taken"), recursive = TRUE)
  to <- output_file(path, max_size = 50, max_files = 1)
  set_log_output(to)
  log_info("first")
  expect_warning(log_info("second"), class = "brisklogr_output_warning",
                 regexp = "^Cannot rotate the log file \".*job.log\": .+\\.")
  expect_silent(log_info("third"))
  expect_records(file_records(path), c("first", "second", "third"))
  expect_identical(get_log_output(), to)
})

test_that("a failed output is dropped; the others get the record", {
  skip_on_os("windows")
  local_logger_defaults()
  paths <- c(tempfile(), tempfile())
  on.exit(unlink(paths), add = TRUE)
  # A pipe whose reader is gone, made for each round: its shell closes its
  # end, then leaves a file, and writing fails once the file is there.
  pipes <- list()
  on.exit(for (con in pipes) close(con), add = TRUE)
  with_gone <- function() {
    marker <- tempfile()
    on.exit(unlink(marker))
    gone <- pipe(paste("exec 0<&-; touch", shQuote(marker)), "w")
    pipes[[length(pipes) + 1L]] <<- gone
    while (!file.exists(marker)) Sys.sleep(0.01)
    list(gone, paths[[1]], "stdout")
  }
  # A connection made for each round, closed once it is an output.
  closed <- NULL
  with_closed <- function() {
    closed <<- file(paths[[2]], "w")
    list(paths[[1]], closed, "stdout")
  }
  # Each case: the outputs (or a function that makes them), what
  # breaks, and why the condition says.
  cases <- list(
    list(to = list("/dev/full", paths[[1]], "stdout"), left = 2:3,
         label = "the log file \"/dev/full\"",
         why = "No space left on device"),
    # Once only: R's handler of SIGPIPE leaves the signal blocked, so that
    # a second pipe of the session fails without a word from R.
    list(to = with_gone, left = 2:3,
         label = "the connection \"exec 0<&-; touch ", why = "SIGPIPE",
         modes = "default"),
    list(to = with_closed, left = c(1L, 3L),
         label = paste0("the connection \"", paths[[2]], "\""),
         why = "closed", before = function() close(closed))
  )
  if (!file.exists("/dev/full")) cases[[1]] <- NULL
  for (name in names(output_failure_modes)) for (case in cases) {
    if (!is.null(case$modes) && !name %in% case$modes) next
    mode <- output_failure_modes[[name]]
    what <- paste(case$label, "strict:", mode$strict)
    withr::local_options(brisklogr.strict = mode$strict)
    to <- if (is.function(case$to)) case$to() else case$to
    set_log_output(to)
    if (!is.null(case$before)) case$before()
    file.create(paths[[1]])
    out <- records(err <- caught_condition(log_info("some")))
    expect_s3_class(err, mode$class)
    expect_match(
      conditionMessage(err),
      paste0("^Cannot write to ", escape_regex(case$label), ".* \\(.*",
             case$why, ".*\\): no longer a log destination\\.$"),
      info = what
    )
    expect_identical(conditionCall(err), quote(log_info("some")), info = what)
    expect_records(out, "some")
    expect_records(file_records(paths[[1]]), "some")
    expect_identical(get_log_output(), unlist(to[case$left]), info = what)
    expect_silent(records(log_info("no error now")))
  }
})

test_that("a FIFO is opened without waiting and dropped when its reader goes", {
  skip_on_os("windows")
  local_logger_defaults()
  fifo_path <- tempfile()
  other <- tempfile()
  on.exit(unlink(c(fifo_path, other)), add = TRUE)
  skip_if_not(system2("mkfifo", fifo_path) == 0L, "needs mkfifo")
  # No process reads it: an input error at once, and nothing changes.
  err <- caught(set_log_output(list(other, fifo_path)))
  expect_s3_class(err, "brisklogr_input_error")
  expect_match(conditionMessage(err), "named pipe (FIFO) that no process reads",
               fixed = TRUE)
  expect_identical(get_log_output(), "stdout")
  # A reader of this process's own; once it is closed, the next record is a
  # failed write like any other, and the other output still gets it.
  reader <- fifo(fifo_path, "r", blocking = FALSE)
  set_log_output(list(fifo_path, other))
  log_info("read")
  # The reader does not wait: it asks again until the line is there.
  # (readLines() takes the "\r\n" as the end of the line.)
  got <- character()
  for (i in 1:100) {
    got <- c(got, readLines(reader))
    if (length(got) > 0L) break
    Sys.sleep(0.01)
  }
  expect_match(got, "^\\[[-0-9 :.]+\\] \\[INF\\] read$")
  close(reader)
  err <- caught_condition(log_info("gone"))
  expect_s3_class(err, "brisklogr_output_warning")
  expect_match(conditionMessage(err), "Broken pipe", fixed = TRUE)
  expect_identical(get_log_output(), other)
  expect_records(file_records(other), c("read", "gone"))
})

test_that("a record written while another waits for R keeps both texts", {
  local_logger_defaults()
  con <- textConnection(NULL, "w")
  on.exit(close(con), add = TRUE)
  # Standard output is sunk into a connection that logs as it is written:
  # the inner record is written while the outer one's text for `con` still
  # waits for R.
  inner_done <- FALSE
  hook <- hooked_connection(function(written) {
    if (!inner_done) {
      inner_done <<- TRUE
      log_info("inner")
    }
  })
  on.exit(close(hook), add = TRUE)
  set_log_output(list("stdout", con))
  sink(hook)
  log_info("outer")
  sink()
  set_log_output("stdout")
  expect_records(textConnectionValue(con), c("outer", "inner"))
})

test_that("a closed standard output or error is reported once and dropped", {
  skip_on_os("windows")
  script <- tempfile(fileext = ".R")
  result <- tempfile()
  left <- tempfile()
  on.exit(unlink(c(script, result, left)), add = TRUE)
  writeLines(c(
    'library(brisklogr)',
    'args <- commandArgs(TRUE)',
    'set_log_output(args[[1]])',
    'options(brisklogr.strict = as.logical(args[[3]]))',
    'errors <- character()',
    'classes <- character()',
    'seen <- function(e) {',
    '  errors <<- c(errors, conditionMessage(e))',
    '  classes <<- c(classes, class(e)[[1]])',
    '}',
    'for (i in 1:100) {',
    '  tryCatch(log_info("record {}", i), brisklogr_output_warning = seen,',
    '           brisklogr_output_error = seen)',
    '}',
    'dput(list(errors = errors, classes = classes, output = get_log_output()),',
    '     file = args[[2]])'
  ), script)
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  libs <- shQuote(paste(.libPaths(), collapse = .Platform$path.sep))
  # Each case: the output, how the shell leaves the stream, the
  # stream the records go to afterwards, its redirection, why the condition
  # says, and how it is reported (the modes take turns).
  cases <- list(
    list("stdout", ">&-", "stderr", "2>", "Bad file descriptor",
         output_failure_modes$default),
    list("stdout", "| true", "stderr", "2>", "Broken pipe",
         output_failure_modes$strict),
    list("stdout", "> /dev/full", "stderr", "2>", "No space left on device",
         output_failure_modes$default),
    list("stderr", "2>&-", "stdout", ">", "Bad file descriptor",
         output_failure_modes$strict)
  )
  if (!file.exists("/dev/full")) cases[[3]] <- NULL
  for (case in cases) {
    what <- paste(case[[1]], case[[2]])
    unlink(c(result, left))
    # `true` has gone before R writes, so its pipe has no reader.
    command <- paste(
      "R_LIBS=", libs, rscript, "--vanilla", shQuote(script), case[[1]],
      shQuote(result), case[[6]]$strict, case[[4]], shQuote(left), case[[2]]
    )
    command <- sub("R_LIBS= ", "R_LIBS=", command, fixed = TRUE)
    system(command)
    got <- dget(result)
    expect_length(got$errors, 1L)
    expect_identical(got$classes, case[[6]]$class, info = what)
    expect_match(got$errors, paste0(
      "^Cannot write to ", case[[1]], " \\(", case[[5]], "\\): no longer a ",
      "log destination; records go to standard ",
      if (case[[3]] == "stdout") "output" else "error", " from now on\\.$"
    ), info = what)
    expect_identical(got$output, case[[3]], info = what)
    # Every record after the failed one is in the other stream.
    lines <- readLines(left)
    expect_match(lines[[length(lines)]], "\\[INF\\] record 100$", info = what)
    expect_gte(length(lines), 99L)
  }
})

test_that("a file set again is opened afresh once it was moved or removed", {
  local_logger_defaults()
  path <- tempfile()
  moved <- paste0(path, ".old")
  on.exit(unlink(c(path, moved)), add = TRUE)
  set_log_output(path)
  log_info("one")
  file.rename(path, moved)
  set_log_output(path)
  log_info("two")
  unlink(path)
  set_log_output(path)
  log_info("three")
  set_log_output(path)
  log_info("four")
  set_log_output("stdout")
  expect_records(file_records(moved), "one")
  expect_records(file_records(path), c("three", "four"))
})

test_that("a record reaches a file at once whatever else is an output", {
  local_logger_defaults()
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  con <- textConnection(NULL, "w")
  on.exit(close(con), add = TRUE)
  set_log_output(list(con, path))
  log_info("caf\u00e9")
  expect_gt(file.size(path), 0)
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
  })
  set_log_output("stdout")
  latin1 <- strsplit(file_text(paths[[1]]), "\n", fixed = TRUE,
                     useBytes = TRUE)[[1]]
  expect_length(latin1, 2L)
  expect_match(latin1[[1]], paste0(
    "^\\[[-0-9 :.]+\\] \\[<U\\+540D>\\] \\[INF\\] ",
    "caf\xe9 <U\\+4E2D><U\\+6587> end\r$"
  ), useBytes = TRUE)
  expect_match(latin1[[2]], record_regex("ascii"))
  # A file that the library opened gets the UTF-8 bytes unchanged.
  utf8 <- strsplit(file_text(paths[[2]]), "\n", fixed = TRUE)[[1]]
  expect_match(utf8[[1]], record_regex(msg, name = "\u540d"))
})

test_that("an interrupt in a connection's write arrives after the record", {
  skip_on_os("windows")
  local_logger_defaults()
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  # A connection whose write sends this process SIGINT at the first line.
  lines <- character()
  fired <- FALSE
  first <- hooked_connection(function(written) {
    lines <<- written
    if (!fired) {
      fired <<- TRUE
      tools::pskill(Sys.getpid(), tools::SIGINT)
    }
  })
  second <- textConnection(NULL, "w")
  on.exit(close(second), add = TRUE)
  # No console output: a capture of standard output would be one more
  # place for the interrupt to land, in the capture's own clean-up.
  set_log_output(list(first, second, path))
  got <- tryCatch(
    {
      log_info("whole")
      # The interrupt, held back while the record was written, arrives at
      # the latest here.
      Sys.sleep(0.1)
      "not interrupted"
    },
    interrupt = function(i) "interrupted"
  )
  set_log_output("stdout")
  close(first)
  expect_identical(got, "interrupted")
  expect_true(fired)
  expect_records(lines, "whole")
  expect_records(textConnectionValue(second), "whole")
  expect_records(file_records(path), "whole")
})

test_that("an interrupt while R finishes a record loses no text and no failure", {
  skip_on_os("windows")
  skip_if_not(file.exists("/dev/full"), "needs /dev/full")
  local_logger_defaults()
  ns <- asNamespace("brisklogr")
  count <- new.env()
  tracer <- interrupt_tracer(count)
  # The interrupt lands at each step of taking, doing and reporting the
  # work; it arrives after the connection has the record and the failure
  # of /dev/full was signalled.
  reported <- FALSE
  seen <- function(e) {
    reported <<- TRUE
    if (inherits(e, "warning")) invokeRestart("muffleWarning")
  }
  for (mode in output_failure_modes) for (fun in c("finish_writes",
                                                   "report_failures")) {
    withr::local_options(brisklogr.strict = mode$strict)
    for (at in step_positions(body(get(fun, ns)))) {
      what <- paste(fun, paste(at, collapse = ","), "strict:", mode$strict)
      con <- textConnection(NULL, "w")
      set_log_output(list(con, "/dev/full"))
      count$hits <- 0L
      count$fire_at <- 1L
      suppressMessages(trace(fun, tracer, at = list(at), where = ns,
                             print = FALSE))
      reported <- FALSE
      tryCatch(
        {
          tryCatch(
            withCallingHandlers(
              log_info("kept"),
              brisklogr_output_error = seen,
              brisklogr_output_warning = seen
            ),
            error = function(e) NULL
          )
          for (i in 1:10000) NULL
        },
        interrupt = function(i) NULL
      )
      suppressMessages(untrace(fun, where = ns))
      expect_true(reported, info = what)
      expect_identical(get_log_output(), con, info = what)
      expect_length(textConnectionValue(con), 1L)
      set_log_output("stdout")
      close(con)
    }
  }
  # An interrupt before R takes the work leaves it for the next change of
  # outputs, which writes the text and warns of the failure.
  con <- textConnection(NULL, "w")
  on.exit(close(con), add = TRUE)
  set_log_output(list(con, "/dev/full"))
  count$hits <- 0L
  suppressMessages(trace("output_pending", tracer, at = 2L, where = ns,
                         print = FALSE))
  tryCatch(
    {
      log_info("kept")
      for (i in 1:10000) NULL
    },
    interrupt = function(i) NULL
  )
  suppressMessages(untrace("output_pending", where = ns))
  expect_warning(set_log_output("stdout"), class = "brisklogr_output_warning")
  expect_records(textConnectionValue(con), "kept")
})

test_that("no interrupt or time limit ever leaves a record half written", {
  local_logger_defaults()
  paths <- c(tempfile(), tempfile())
  on.exit(unlink(paths), add = TRUE)
  set_log_output(paths)
  sinks <- sink.number()
  set.seed(15)
  interrupted <- 0L
  left <- 0L
  # Time limits that expire at random points of a loop of records; the
  # whole run is bounded by the number of rounds. A round outlasts its
  # limit, since R looks at the limit only every thousand or so
  # evaluations.
  for (round in 1:100) {
    hit <- tryCatch(
      {
        setTimeLimit(elapsed = runif(1L, 0, 1e-3), transient = TRUE)
        for (i in 1:1000) log_info("record {}", i)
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

test_that("SIGINT from another process never leaves a record half written", {
  skip_on_os("windows")
  # Each round's signal lands inside the round, whatever the machine's
  # speed: the sender waits for a file that the round makes once it has
  # left system() (which ignores SIGINT while it waits for the shell), and
  # leaves a file of its own once it has signalled; the round logs, then
  # waits for that file and for the interrupt, checked by R's loops.
  out <- run_fresh_r(c(
    'library(brisklogr)',
    'paths <- c(tempfile(), tempfile())',
    'con <- textConnection(NULL, "w")',
    'set_log_output(list(paths[[1]], con, paths[[2]]))',
    'sinks <- sink.number()',
    'left <- 0L',
    'hits <- 0L',
    'set.seed(15)',
    'for (round in 1:20) {',
    '  go <- tempfile()',
    '  sent <- tempfile()',
    '  sender <- paste0("(while [ ! -e %s ]; do sleep 0.01; done; ",',
    '                   "sleep %.4f; kill -INT %d; touch %s)")',
    '  system(sprintf(sender, go, runif(1, 0, 0.02), Sys.getpid(), sent),',
    '         wait = FALSE)',
    '  hit <- tryCatch({',
    '    file.create(go)',
    '    for (batch in 1:40) {',
    '      for (i in 1:50) log_info("record {}", i)',
    '      if (file.exists(sent)) break',
    '      Sys.sleep(0.001)',
    '    }',
    '    while (!file.exists(sent)) Sys.sleep(0.01)',
    '    # The signal came before the file: R takes it in these loops.',
    '    for (k in 1:1000) {',
    '      for (j in 1:2000) NULL',
    '      Sys.sleep(0.001)',
    '    }',
    '    FALSE',
    '  }, interrupt = function(i) TRUE)',
    '  while (!file.exists(sent)) Sys.sleep(0.01)',
    '  hits <- hits + hit',
    '  left <- left + (sink.number() != sinks)',
    '}',
    'set_log_output("stdout")',
    'lines <- readLines(paths[[1]])',
    'whole <- all(grepl("^\\\\[[-0-9 :.]+\\\\] \\\\[INF\\\\] record [0-9]+$", lines))',
    'same <- identical(lines, readLines(paths[[2]])) &&',
    '  identical(paste0(lines, "\\r"), textConnectionValue(con))',
    'cat(hits, left, whole, same, length(lines) > 0L, "\\n")'
  ))
  got <- strsplit(trimws(out), " ")[[1]]
  expect_identical(got, c("20", "0", "TRUE", "TRUE", "TRUE"))
})

test_that("forked workers and another R process share one rotating file", {
  skip_on_os("windows")
  local_logger_defaults()
  dir <- withr::local_tempdir()
  path <- file.path(dir, "shared.log")
  # Two forked workers and an independent R process each write `n` records
  # into one file of 20 kB; every rotated file is kept.
  n <- 3000L
  out <- output_file(path, max_size = 20000, max_files = 1000)
  filler <- strrep("x", 40)
  set_log_output(out)
  workers <- lapply(1:2, function(worker) {
    parallel::mcparallel({
      for (i in seq_len(n)) log_info("writer {} record {} {}", worker, i, filler)
      NULL
    })
  })
  run_fresh_r(c(
    "library(brisklogr)",
    sprintf("set_log_output(output_file(%s, max_size = 20000, max_files = 1000))",
            deparse(path)),
    sprintf("for (i in seq_len(%dL)) log_info(\"writer 3 record {} %s\", i)",
            n, filler)
  ))
  parallel::mccollect(workers)
  set_log_output("stdout")
  files <- list.files(dir, full.names = TRUE)
  expect_gt(length(files), 2L)
  lines <- unlist(lapply(files, file_records))
  expect_true(all(grepl(
    paste0("^\\[[-0-9 :.]+\\] \\[INF\\] writer [1-3] record [0-9]+ ",
           filler, "\r$"),
    lines
  )))
  # Every record once.
  ids <- sub(".* writer ([1-3]) record ([0-9]+) .*", "\\1-\\2", lines)
  expected <- paste0(rep(1:3, each = n), "-", rep(seq_len(n), 3))
  expect_setequal(ids, expected)
  expect_length(ids, 3L * n)
})

test_that("a record is in its file even when R is killed right after it", {
  skip_on_os("windows")
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script), add = TRUE)
  writeLines(c(
    'library(brisklogr)',
    sprintf('set_log_output(c("stdout", %s))', deparse(path)),
    'log_info("last words")',
    'tools::pskill(Sys.getpid(), tools::SIGKILL)'
  ), script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  status <- suppressWarnings(system2(
    file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
    stdout = FALSE, stderr = FALSE, env = paste0("R_LIBS=", shQuote(libs))
  ))
  expect_false(identical(status, 0L))
  expect_records(file_records(path), "last words")
})

test_that("the library's files are closed when the package is unloaded", {
  skip_if_not(has_fd_list(), "needs /proc/self/fd")
  out <- run_fresh_r(c(
    'fds <- function() length(list.files("/proc/self/fd"))',
    'before <- fds()',
    'library(brisklogr)',
    'loaded <- fds()',
    'paths <- c(tempfile(), tempfile())',
    'set_log_output(paths)',
    'log_info("x")',
    'open <- fds()',
    'unloadNamespace("brisklogr")',
    'cat(open - loaded, fds() - loaded, "\\n")',
    'library(brisklogr)',
    'set_log_output(paths[[1]])',
    'log_info("y")',
    'cat(length(readLines(paths[[1]])), "\\n")'
  ))
  expect_identical(trimws(out), c("2 0", "2"))
})
