# Records from other packages' C++ code, through brisklogr/api.h. The client
# package in tests/fixtures/client is built against the installed brisklogr by
# `make test`; without it (as under R CMD check) these tests are skipped.

skip_if_not_installed("brisklogrclient")

# The client's routines are called by name: client("log_message", 2L, "x").
client <- function(name, ...) {
  .Call(get(paste0("C_", name), envir = asNamespace("brisklogrclient")), ...)
}
# The client's DLL caches brisklogr's entry points: it must go before
# brisklogr can be unloaded or reloaded by later tests.
withr::defer(
  {
    unloadNamespace("brisklogrclient")
    library.dynam.unload("brisklogrclient",
                         system.file(package = "brisklogrclient"))
  },
  envir = teardown_env()
)

cpp_level <- function(name) match(name, level_names) - 1L

# The records that `code` writes to standard output, each without "\r\n".
cpp_records <- function(code) split_records(capture_bytes(code))

test_that("a record from C++ has the bytes of one from R", {
  local_logger_defaults()
  set_log_name("app")
  set_log_format(show_thread_id = TRUE, precision = "us")
  lines <- cpp_records({
    log_info("same")
    client("log_message", cpp_level("info"), "same")
  })
  expect_length(lines, 2L)
  # Equal but for the clock digits.
  expect_identical(sub("\\.[0-9]+\\]", "", lines[[1]]),
                   sub("\\.[0-9]+\\]", "", lines[[2]]))
  expect_match(paste0(lines, "\r"),
               record_regex("same", digits = 6L, thread = TRUE, name = "app"))
})

test_that("the threshold set in R decides in C++", {
  local_logger_defaults()
  for (threshold in level_names[1:7]) {
    set_log_level(threshold)
    for (lvl in level_names[1:7]) {
      passes <- lvl != "off" && cpp_level(lvl) >= cpp_level(threshold)
      expect_identical(client("enabled", cpp_level(lvl)), passes,
                       info = paste(threshold, lvl))
      lines <- cpp_records(client("log_message", cpp_level(lvl), "m"))
      expect_length(lines, as.integer(passes))
    }
  }
})

test_that("patterns are filled with integers, floating point, bool, strings", {
  local_logger_defaults()
  lines <- cpp_records(client("log_values"))
  expect_identical(sub("^\\[[^]]+\\] ", "", lines), c(
    "[WRN] 3 rows from db",
    "[INF] -7 42 2.5 0.1 true x view db",
    "[INF] b-a"
  ))
})

test_that("a pattern error is an error record naming the pattern", {
  local_logger_defaults()
  for (pattern in c("{} {} {}", "{} {:d}", "{")) {
    # fmt's reason, as the formatting routine reports it for the same values.
    reason <- conditionMessage(caught(routine("formatter_", pattern,
                                              c("3", "db"))))
    lines <- cpp_records(expect_no_error(client("log_pattern", pattern)))
    expect_match(paste0(lines, "\r"), record_regex(
      sprintf("brisklogr: pattern \"%s\": %s", pattern, reason),
      tag = "ERR"
    ), info = pattern)
  }
})

test_that("records from C++ go to the output chosen in R", {
  local_logger_defaults()
  path <- withr::local_tempfile()
  set_log_output(path)
  out <- cpp_records(client("log_message", cpp_level("warn"), "to file"))
  set_log_output("stdout")
  expect_length(out, 0L)
  expect_match(paste0(split_records(file_bytes(path)), "\r"),
               record_regex("to file", tag = "WRN"))
})

# Records of thread t are "thread t record i", i = 0, 1, ...
expect_thread_records <- function(lines, threads, n) {
  msgs <- sub("^.*\\] ", "", lines)
  for (t in seq_len(threads) - 1L) {
    mine <- grep(sprintf("^thread %d record", t), msgs, value = TRUE)
    expect_identical(mine, sprintf("thread %d record %d", t, seq_len(n) - 1L))
  }
}

test_that("records of other threads are written whole, in order", {
  local_logger_defaults()
  set_log_format(show_thread_id = TRUE)
  main_id <- sub("^\\[[^]]+\\] \\[([0-9]+)\\].*", "\\1", one_record())
  # At flush(), at the next record from R, and at the next from C++.
  writers <- list(
    flush = function() client("log_threads", 4L, 500L, TRUE),
    r = function() {
      client("log_threads", 4L, 500L, FALSE)
      log_info("after")
    },
    cpp = function() {
      client("log_threads", 4L, 500L, FALSE)
      client("log_message", cpp_level("info"), "after")
    }
  )
  for (how in names(writers)) {
    lines <- cpp_records(writers[[how]]())
    queued <- grep("record", lines, value = TRUE)
    expect_length(queued, 2000L)
    expect_match(lines, "^\\[[0-9 :.-]+\\] \\[[0-9]{6}\\] \\[INF\\] ")
    expect_thread_records(queued, 4L, 500L)
    # Each shows the id of its own thread, not the main thread's.
    ids <- unique(sub("^\\[[^]]+\\] \\[([0-9]+)\\].*", "\\1", queued))
    expect_length(ids, 4L)
    expect_false(main_id %in% ids)
    if (how != "flush") expect_match(lines[[length(lines)]], "\\] after$")
  }
  # Nothing is left for the next record.
  expect_length(cpp_records(client("flush")), 0L)
})

test_that("records beyond the queue are counted in one warn record", {
  local_logger_defaults()
  lines <- cpp_records(client("log_threads", 4L, 10000L, TRUE))
  queued <- grep("^\\[[^]]+\\] \\[INF\\] thread", lines, value = TRUE)
  report <- grep("dropped", lines, value = TRUE)
  expect_length(report, 1L)
  expect_identical(report, lines[[length(lines)]])
  dropped <- as.integer(sub(".*brisklogr: ([0-9]+) records.*", "\\1", report))
  expect_match(report, "\\[WRN\\] brisklogr: [0-9]+ records from other threads")
  expect_identical(length(queued) + dropped, 40000L)
  expect_gt(dropped, 0L)
  # Each thread's records are its first ones, in order.
  msgs <- sub("^.*\\] ", "", queued)
  for (t in 0:3) {
    mine <- grep(sprintf("^thread %d ", t), msgs, value = TRUE)
    expect_identical(mine, sprintf("thread %d record %d", t,
                                   seq_along(mine) - 1L))
  }
})

test_that("an R condition raised by the write is reported, not raised", {
  skip_if_not(l10n_info()$`UTF-8`, "needs a UTF-8 session")
  local_logger_defaults()
  cjk <- "\u65e5\u672c\u8a9e"
  catch <- write_condition_catchers
  for (mode in names(catch)) {
    bytes <- capture_bytes(encoding = "latin1", {
      expected <- catch[[mode]](cat(cjk, "\r\n"))
      got <- catch[[mode]](client("log_message", cpp_level("info"), cjk))
      client("log_message", cpp_level("info"), "next")
    })
    expect_null(got, info = mode)
    lines <- split_records(bytes)
    # The report names what R raised; the next record follows whole.
    reason <- sub("^(Error in .*: )", "", conditionMessage(expected))
    report <- grep("\\[WRN\\] brisklogr: a record was not written whole: ",
                   lines, value = TRUE)
    expect_length(report, 1L)
    expect_true(grepl(reason, report, fixed = TRUE), info = mode)
    expect_match(lines[[length(lines)]], "\\[INF\\] next$", info = mode)
  }
})

test_that("records still queued are written when brisklogr goes", {
  out <- run_fresh_r(c(
    'cl <- asNamespace("brisklogrclient")',
    "invisible(.Call(cl$C_log_threads, 2L, 3L, FALSE))",
    'cat("before\\n")',
    'unloadNamespace("brisklogrclient")',
    'unloadNamespace("brisklogr")',
    'cat("after\\n")'
  ))
  expect_identical(out[[1]], "before")
  expect_identical(out[[length(out)]], "after")
  queued <- sub("\r$", "", out[-c(1L, length(out))])
  expect_length(queued, 6L)
  expect_thread_records(queued, 2L, 3L)
})

test_that("calls made before brisklogr is loaded do nothing, later ones work", {
  # The client's library alone, in an R where brisklogr is neither loaded
  # nor on the library path until the script adds it.
  so <- system.file("libs", paste0("brisklogrclient", .Platform$dynlib.ext),
                    package = "brisklogrclient")
  lib <- dirname(system.file(package = "brisklogr"))
  script <- withr::local_tempfile(fileext = ".R")
  writeLines(c(
    paste0("invisible(dyn.load(", deparse(so), "))"),
    "client <- function(name, ...) {",
    '  .Call(name, ..., PACKAGE = "brisklogrclient")',
    "}",
    '# Twice each: a failed first lookup must leave nothing half done.',
    'for (i in 1:2) client("log_message", 2L, "dropped")',
    'for (i in 1:2) client("log_values")',
    'invisible(client("flush"))',
    'cat("enabled", client("enabled", 2L), "\\n")',
    'cat("loaded", "brisklogr" %in% loadedNamespaces(), "\\n")',
    paste0(".libPaths(c(", deparse(lib), ", .libPaths()))"),
    'invisible(loadNamespace("brisklogr"))',
    'cat("enabled", client("enabled", 2L), "\\n")',
    'invisible(client("log_message", 2L, "written"))'
  ), script)
  out <- system2(file.path(R.home("bin"), "R"),
                 c("--vanilla", "--no-echo", "-f", shQuote(script)),
                 stdout = TRUE, stderr = TRUE, env = "R_LIBS=")
  expect_null(attr(out, "status"))
  expect_identical(out[1:3], c("enabled FALSE ", "loaded FALSE ",
                               "enabled TRUE "))
  expect_length(out, 4L)
  expect_match(out[4], record_regex("written"))
})

test_that("a package's logger follows that package's threshold and name", {
  local_logger_defaults()
  pkg <- "brisklogrclient"
  # Each case: the session's threshold, the package's own (NULL: none), and
  # whether a debug and a warn record of the package's logger pass.
  cases <- list(
    list("info", NULL, c(FALSE, TRUE)),
    list("info", "debug", c(TRUE, TRUE)),
    list("trace", "error", c(FALSE, FALSE)),
    list("off", "warn", c(FALSE, TRUE))
  )
  for (case in cases) {
    what <- paste(case[[1]], deparse(case[[2]]))
    set_log_level(case[[1]])
    set_log_level(case[[2]], package = pkg)
    passes <- c(client("package_enabled", cpp_level("debug")),
                client("package_enabled", cpp_level("warn")))
    expect_identical(passes, case[[3]], info = what)
    lines <- cpp_records({
      client("log_package", cpp_level("debug"), "d")
      client("log_package", cpp_level("warn"), "w")
    })
    expect_identical(sub("^.*\\] ", "", lines),
                     c("d", "d again", "w", "w again")[rep(case[[3]], each = 2)],
                     info = what)
    # The session's own records follow the session's threshold.
    expect_identical(
      client("enabled", cpp_level("debug")),
      cpp_level("debug") >= cpp_level(case[[1]]),
      info = what
    )
  }
  set_log_level(NULL, package = pkg)
  set_log_level("info")
  set_log_name("app")
  set_log_name("client", package = pkg)
  lines <- cpp_records({
    client("log_package", cpp_level("info"), "own")
    client("log_message", cpp_level("info"), "session")
    client("log_package_threads", 2L, 2L)
  })
  expect_match(lines[1:2], "^\\[[^]]+\\] \\[client\\] \\[INF\\] own")
  expect_match(lines[[3]], "^\\[[^]]+\\] \\[app\\] \\[INF\\] session$")
  # Records queued by other threads show the package's name too.
  expect_length(lines, 7L)
  expect_match(lines[4:7], "^\\[[^]]+\\] \\[client\\] \\[INF\\] thread")
})

test_that("a main-thread record from C++ gets the context; a queued one not", {
  skip_if_not_installed("jsonlite")
  local_logger_defaults()
  path <- tempfile()
  on.exit(unlink(path), add = TRUE)
  set_log_output(list("stdout", output_file(path, layout = "json")))
  lines <- cpp_records(with_log_context(list(job = "etl"), {
    client("log_message", cpp_level("info"), "main")
    client("log_threads", 1L, 1L, TRUE)
  }))
  set_log_output("stdout")
  expect_match(lines[[1]], "\\[INF\\] main job=etl$")
  expect_match(lines[[2]], "\\[INF\\] thread 0 record 0$")
  json <- lapply(readLines(path), jsonlite::fromJSON)
  expect_identical(json[[1]]$job, "etl")
  expect_null(json[[2]]$job)
})

# Lines of the file at `path` once it holds `n` of them, or as it is after a
# minute: the writer thread writes while R waits here, calling nothing of
# brisklogr's.
lines_when_written <- function(path, n) {
  for (i in seq_len(600)) {
    lines <- if (file.exists(path)) readLines(path, warn = FALSE) else character()
    if (length(lines) >= n) break
    Sys.sleep(0.1)
  }
  lines
}

test_that("queued records reach a file while R works, all, whole, in order", {
  local_logger_defaults()
  set_log_format(show_thread_id = TRUE)
  path <- withr::local_tempfile()
  set_log_output(path)
  # The threads log while R's main thread waits in the client's code and
  # then works in R code; brisklogr is not called until every record is in
  # the file.
  client("log_threads", 8L, 20000L, FALSE)
  busy <- 0
  for (i in seq_len(1e5)) busy <- busy + sqrt(i)
  lines <- lines_when_written(path, 160000L)
  expect_length(lines, 160000L)
  expect_length(grep("dropped", lines), 0L)
  expect_true(all(grepl(
    "^\\[[0-9 :.-]+\\] \\[[0-9]{6}\\] \\[INF\\] thread [0-7] record [0-9]+$",
    lines
  )))
  expect_thread_records(lines, 8L, 20000L)
  set_log_output("stdout")
})

test_that("with the console too, a file gets queued records first, the console at flush", {
  local_logger_defaults()
  path <- withr::local_tempfile()
  set_log_output(list(path, "stdout"))
  out <- cpp_records({
    client("log_threads", 3L, 400L, FALSE)
    expect_length(lines_when_written(path, 1200L), 1200L)
    client("flush")
  })
  set_log_output("stdout")
  expect_length(out, 1200L)
  expect_thread_records(out, 3L, 400L)
  expect_thread_records(readLines(path), 3L, 400L)
})

test_that("a file that fails on the writer thread is reported at the next call", {
  skip_if_not(file.exists("/dev/full"), "needs /dev/full")
  for (mode in names(output_failure_modes)) {
    m <- output_failure_modes[[mode]]
    local_logger_defaults()
    withr::local_options(brisklogr.strict = m$strict)
    path <- withr::local_tempfile()
    set_log_output(list(path, output_file("/dev/full")))
    client("log_threads", 2L, 50L, FALSE)
    lines_when_written(path, 100L)
    # The writer thread has written to both by now; R hears of it at its
    # next call, and the file that works goes on.
    err <- caught_condition(log_info("next"))
    expect_s3_class(err, m$class)
    expect_match(conditionMessage(err), "/dev/full", fixed = TRUE, info = mode)
    expect_identical(get_log_output(), path, info = mode)
    log_info("after")
    lines <- readLines(path)
    expect_thread_records(grep("thread", lines, value = TRUE), 2L, 50L)
    expect_match(lines[[length(lines)]], "\\[INF\\] after$", info = mode)
    set_log_output("stdout")
  }
})

test_that("a forked child logs from threads after its parent did", {
  skip_on_os("windows")
  # AddressSanitizer here does not lock its allocator around fork(): a child
  # forked while another thread allocates can hang in it.
  skip_if(nzchar(Sys.getenv("ASAN_OPTIONS")), "fork() with threads under ASan")
  local_logger_defaults()
  set_log_format(show_pid = TRUE)
  path <- withr::local_tempfile()
  set_log_output(path)
  client("log_threads", 2L, 2000L, FALSE)
  job <- parallel::mcparallel({
    client("log_threads", 2L, 2000L, TRUE)
    Sys.getpid()
  })
  child <- parallel::mccollect(job)[[1]]
  lines <- lines_when_written(path, 8000L)
  set_log_output("stdout")
  expect_length(lines, 8000L)
  mine <- grepl(sprintf("\\[pid %d\\]", Sys.getpid()), lines)
  theirs <- grepl(sprintf("\\[pid %d\\]", child), lines)
  expect_identical(sum(mine), 4000L)
  expect_identical(sum(theirs), 4000L)
  expect_thread_records(lines[mine], 2L, 2000L)
  expect_thread_records(lines[theirs], 2L, 2000L)
})
