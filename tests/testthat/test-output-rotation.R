# Files rotated by time on a clock the tests move, retention, compression,
# and files moved, removed or emptied by other programs while they are
# written.

# Logs each message of `msgs` at the local time of the same position of
# `times` (strings "YYYY-MM-DD HH:MM:SS"), moving the records' clock of
# rotation by time there first.
log_at <- function(out, times, msgs) {
  for (i in seq_along(msgs)) {
    at <- as.numeric(as.POSIXct(times[[i]], tz = if (get_log_format()$utc) "UTC" else ""))
    withr::with_options(
      list(brisklogr.test_clock_offset = at - as.numeric(Sys.time())),
      set_log_output(out)
    )
    log_info(msgs[[i]])
  }
}

# The messages in each file of `dir`, by file name.
messages_by_file <- function(dir) {
  files <- sort(list.files(dir))
  stats::setNames(lapply(file.path(dir, files), function(f) {
    sub("^.*\\] ", "", sub("\r$", "", file_records(f)))
  }), files)
}

test_that("records crossing a day's or an hour's end land in their period's file", {
  local_logger_defaults()
  # Each case: the options of output_file(), the header's clock, the times
  # and what each file holds afterwards. Records are 30 s from the end of
  # a period, so a slow machine cannot move them across it.
  cases <- list(
    list(
      what = "daily", args = list(rotate = "daily"), utc = FALSE,
      times = c("2026-12-17 23:59:30", "2026-12-18 00:00:30",
                "2026-12-18 12:00:00", "2026-12-19 00:00:30"),
      files = list("app.2026-12-17.log" = "r1",
                   "app.2026-12-18.log" = c("r2", "r3"), "app.log" = "r4")
    ),
    list(
      what = "hourly, UTC header", args = list(rotate = "hourly"), utc = TRUE,
      times = c("2026-12-17 13:59:30", "2026-12-17 14:00:30",
                "2026-12-17 16:10:00"),
      files = list("app.2026-12-17T13.log" = "r1",
                   "app.2026-12-17T14.log" = "r2", "app.log" = "r3")
    ),
    list(
      what = "daily, two kept", args = list(rotate = "daily", max_files = 2),
      utc = FALSE,
      times = c("2026-12-15 10:00:00", "2026-12-16 10:00:00",
                "2026-12-17 10:00:00", "2026-12-18 10:00:00"),
      files = list("app.2026-12-16.log" = "r2", "app.2026-12-17.log" = "r3",
                   "app.log" = "r4")
    )
  )
  for (case in cases) {
    dir <- withr::local_tempdir()
    set_log_format(utc = case$utc)
    out <- do.call(output_file, c(list(file.path(dir, "app.log")), case$args))
    log_at(out, case$times, paste0("r", seq_along(case$times)))
    set_log_output("stdout")
    expect_identical(messages_by_file(dir), case$files, info = case$what)
  }
})

test_that("a rotation removes rotated files older than max_age", {
  local_logger_defaults()
  dir <- withr::local_tempdir()
  path <- file.path(dir, "app.log")
  # Files of a week and of a day ago; a rotation at a day's end drops the
  # first.
  old <- file.path(dir, c("app.2026-12-10.log", "app.2026-12-16.log"))
  for (f in old) writeLines("x", f)
  now <- Sys.time()
  Sys.setFileTime(old, now - c(7, 1) * 86400)
  out <- output_file(path, rotate = "daily", max_age = "3 days")
  log_at(out, c("2026-12-17 12:00:00", "2026-12-18 00:00:30"), c("a", "b"))
  set_log_output("stdout")
  expect_setequal(list.files(dir),
                  c("app.2026-12-16.log", "app.2026-12-17.log", "app.log"))
})

test_that("rotated files untouched for a while are gzipped whole", {
  local_logger_defaults()
  gzip <- Sys.which("gzip")
  # Each case: the options and the name the rotated file gets. The file is
  # made a day old before the record that rotates it, so it is compressed
  # at once.
  cases <- list(
    list(args = list(rotate = "daily"), rotated = "app.2026-12-17.log"),
    list(args = list(rotate = 50), rotated = "app.log.1")
  )
  for (case in cases) {
    dir <- withr::local_tempdir()
    path <- file.path(dir, "app.log")
    out <- do.call(output_file, c(list(path, compress = TRUE), case$args))
    log_at(out, "2026-12-17 12:00:00", "first")
    Sys.setFileTime(path, Sys.time() - 86400)
    log_at(out, "2026-12-18 12:00:00", strrep("x", 60))
    set_log_output("stdout")
    gz <- file.path(dir, paste0(case$rotated, ".gz"))
    expect_false(file.exists(file.path(dir, case$rotated)))
    expect_records(paste0(readLines(gz), "\r"), "first")
    if (nzchar(gzip)) {
      expect_identical(system2(gzip, c("-t", shQuote(gz))), 0L)
    }
  }
})

test_that("a file moved, removed or emptied by another program is followed", {
  local_logger_defaults()
  # Each case: what happens to the file after the first record, and what
  # the path and the moved file hold once a second has passed.
  cases <- list(
    list(what = "rename", path = "after", moved = "before"),
    list(what = "remove", path = "after", moved = NULL),
    list(what = "truncate", path = "after", moved = NULL)
  )
  for (case in cases) {
    dir <- withr::local_tempdir()
    path <- file.path(dir, "app.log")
    moved <- file.path(dir, "app.log.old")
    set_log_output(path)
    log_info("before")
    switch(case$what,
      rename = file.rename(path, moved),
      remove = unlink(path),
      truncate = close(file(path, "w"))
    )
    # The path is looked at again once the records' clock has passed a
    # second.
    Sys.sleep(1.1)
    log_info("after")
    set_log_output("stdout")
    expect_records(file_records(path), case$path)
    if (!is.null(case$moved)) {
      expect_records(file_records(moved), case$moved)
    }
  }
})
