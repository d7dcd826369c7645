# Zones far from UTC, written as POSIX TZ strings so that no time-zone data
# files are needed: 5:45 ahead of UTC and 9:30 behind it.
zone_ahead <- "BRK-05:45"
zone_behind <- "BRQ+09:30"

header_options <- expand.grid(
  date = c(TRUE, FALSE),
  precision = names(precision_digits),
  thread = c(FALSE, TRUE),
  stringsAsFactors = FALSE
)

test_that("every option set gives its header shape, through R and routine", {
  local_logger_defaults()
  for (name in c("", "svc")) {
    set_log_name(name)
    for (i in seq_len(nrow(header_options))) {
      o <- header_options[i, ]
      expected <- record_regex(date = o$date,
                               digits = precision_digits[[o$precision]],
                               thread = o$thread, name = name)
      what <- paste(name, o$date, o$precision, o$thread)

      set_log_format(utc = FALSE, show_date = o$date, show_thread_id = o$thread,
                     precision = o$precision)
      expect_match(one_record(), expected, info = what)

      routine("set_format_", TRUE, o$date, o$thread, o$precision)
      expect_match(one_record(), expected, info = what)
    }
  }
})

test_that("each level has its tag", {
  local_logger_defaults()
  set_log_level("trace")
  for (lvl in record_levels) {
    expected <- record_regex("m", tag = level_tags[[lvl]])
    expect_match(one_record("m", log_funs[[lvl]]), expected)
    expect_match(records(routine(paste0(lvl, "_"), "m")), expected)
  }
})

test_that("the header shows local time by default and UTC on request", {
  local_logger_defaults()
  expect_time_in_zone(timed_record(), "")
  for (zone in c(zone_ahead, zone_behind, "UTC")) {
    local_tz(zone)
    set_log_format(precision = "us")
    expect_time_in_zone(timed_record(), zone)
    show_utc(TRUE)
    expect_time_in_zone(timed_record(), "UTC")
    set_log_format(utc = TRUE, show_date = FALSE)
    expect_time_in_zone(timed_record(), "UTC")
    show_utc(FALSE)
    expect_time_in_zone(timed_record(), zone)
  }
})

test_that("local and UTC headers of one moment differ by the zone offset", {
  local_logger_defaults()
  local_tz(zone_ahead)
  set_log_format(utc = TRUE)
  utc <- one_record()
  set_log_format(utc = FALSE)
  local <- one_record()
  as_seconds <- function(line) {
    stamp <- sub("^\\[([^]]*)\\].*$", "\\1", line)
    as.numeric(as.POSIXct(stamp, format = "%Y-%m-%d %H:%M:%OS", tz = "UTC"))
  }
  expect_lt(abs(as_seconds(local) - as_seconds(utc) - (5 * 3600 + 45 * 60)), 1)
})

test_that("R settings add up; a routine resets the options it does not take", {
  local_logger_defaults()
  local_tz(zone_ahead)
  # Each case: settings applied in order, the header shape expected afterwards
  # and the zone of its time.
  cases <- list(
    list(quote({ show_utc(TRUE); show_thread_id(TRUE) }),
         record_regex(thread = TRUE), "UTC"),
    list(quote({ show_date(FALSE); set_log_precision("ns") }),
         record_regex(date = FALSE, digits = 9L), zone_ahead),
    list(quote({ show_date(FALSE); show_utc(TRUE) }),
         record_regex(date = FALSE), "UTC"),
    list(quote(set_log_format(TRUE, FALSE, TRUE, "us")),
         record_regex(date = FALSE, digits = 6L, thread = TRUE), "UTC"),
    list(quote({ set_log_format(TRUE, FALSE, TRUE, "ns"); show_date(TRUE) }),
         record_regex(digits = 9L, thread = TRUE), "UTC"),
    list(quote({
      set_log_format(TRUE, TRUE, TRUE, "none")
      set_log_precision("us")
    }),
         record_regex(digits = 6L, thread = TRUE), "UTC"),
    list(quote({
      set_log_format(show_thread_id = TRUE)
      set_log_format(precision = "us")
    }),
         record_regex(digits = 6L, thread = TRUE), zone_ahead),
    list(quote({ set_log_format(TRUE, FALSE, TRUE, "ns"); reset_log_format() }),
         record_regex(), zone_ahead),
    list(quote({ show_utc(TRUE); show_utc(TRUE) }),
         record_regex(), "UTC"),
    list(quote({
      routine("show_utc_", TRUE)
      routine("show_thread_id_", TRUE)
    }),
         record_regex(thread = TRUE), zone_ahead),
    list(quote({
      routine("show_date_", FALSE)
      routine("set_precision_", "ns")
    }),
         record_regex(digits = 9L), zone_ahead),
    list(quote({
      routine("set_format_", TRUE, TRUE, TRUE, "ns")
      routine("show_utc_", TRUE)
    }),
         record_regex(), "UTC"),
    list(quote(routine("set_format_", TRUE, FALSE, TRUE, "us")),
         record_regex(date = FALSE, digits = 6L, thread = TRUE), "UTC")
  )
  for (case in cases) {
    reset_log_format()
    eval(case[[1]])
    rec <- timed_record()
    expect_match(rec$line, case[[2]], info = deparse(case[[1]]))
    expect_time_in_zone(rec, case[[3]])
  }
})

test_that("get_log_format() describes the next record, also after routines", {
  local_logger_defaults()
  local_tz(zone_ahead)
  expect_identical(get_log_format(), default_format)
  # Each case ends in an R setting, which hands the options it reports to the
  # library whatever the routines did before it.
  cases <- list(
    quote({
      show_utc(TRUE)
      routine("show_thread_id_", TRUE)
      show_date(FALSE)
    }),
    quote({
      set_log_format(show_thread_id = TRUE, precision = "ns")
      routine("show_utc_", TRUE)
      set_log_format()
    }),
    quote({
      routine("set_format_", TRUE, FALSE, TRUE, "us")
      set_log_precision("ns")
    }),
    quote({
      show_date(FALSE)
      routine("set_name_", "svc")
      routine("show_date_", TRUE)
      reset_log_format()
    }),
    quote({
      set_log_format(utc = TRUE, show_date = FALSE)
      set_log_name("")
      routine("set_precision_", "ns")
      show_thread_id(FALSE)
    })
  )
  for (case in cases) {
    routine("set_name_", "")
    reset_log_format()
    eval(case)
    f <- get_log_format()
    what <- deparse(case)
    expect_named(f, c("utc", "show_date", "show_thread_id", "precision",
                      "show_pid"))
    rec <- timed_record()
    expected <- record_regex(date = f$show_date,
                             digits = precision_digits[[f$precision]],
                             thread = f$show_thread_id, name = get_log_name())
    expect_match(rec$line, expected, info = what)
    expect_time_in_zone(rec, if (f$utc) "UTC" else zone_ahead)
  }
  # A failed setting changes neither the options nor the header.
  reset_log_format()
  set_log_format(utc = TRUE, precision = "us")
  before <- get_log_format()
  expect_error(set_log_format(show_date = FALSE, precision = "sec"),
               class = "brisklogr_input_error")
  expect_error(show_date(NA), class = "brisklogr_input_error")
  expect_identical(get_log_format(), before)
  expect_match(one_record(), record_regex(digits = 6L))
})

test_that("a new name keeps the current header options", {
  local_logger_defaults()
  show_thread_id(TRUE)
  set_log_name("svc")
  expect_match(one_record(), record_regex(thread = TRUE, name = "svc"))

  set_log_format(utc = TRUE, show_date = FALSE, show_thread_id = FALSE,
                 precision = "ns")
  routine("set_name_", "other")
  rec <- timed_record()
  expect_match(rec$line,
               record_regex(date = FALSE, digits = 9L, name = "other"))
  expect_time_in_zone(rec, "UTC")

  # The format settings keep the name.
  set_log_precision("none")
  expect_match(one_record(),
               record_regex(date = FALSE, digits = 0L, name = "other"))
})

test_that("names are shown byte for byte; the empty name removes the field", {
  local_logger_defaults()
  names <- c("a]b", "[x] ", "two words", "%s%d{}", "\u00e9t\u00e9",
             strrep("n", 300), "a\nb")
  for (name in names) {
    set_log_name(name)
    expect_identical(bytes_of(get_log_name()), bytes_of(name))
    expect_identical(bytes_of(routine("get_name_")), bytes_of(name))
    line <- paste(records(log_info("probe")), collapse = "\n")
    expect_match(line, record_regex(name = name), useBytes = TRUE,
                 info = encodeString(name))
  }
  old <- set_log_name("")
  expect_identical(old, "a\nb")
  expect_identical(get_log_name(), "")
  expect_match(one_record(), record_regex())
  routine("set_name_", "x")
  routine("set_name_", "")
  expect_identical(routine("get_name_"), "")
  expect_match(one_record(), record_regex())
})

test_that("show_pid() puts the process id after the time, in every header", {
  local_logger_defaults()
  pid <- Sys.getpid()
  show_pid()
  expect_true(get_log_format()$show_pid)
  for (name in c("", "svc")) {
    set_log_name(name)
    for (i in seq_len(nrow(header_options))) {
      o <- header_options[i, ]
      expected <- record_regex(date = o$date,
                               digits = precision_digits[[o$precision]],
                               thread = o$thread, name = name, pid = pid)
      what <- paste(name, o$date, o$precision, o$thread)
      set_log_format(show_date = o$date, show_thread_id = o$thread,
                     precision = o$precision)
      expect_match(one_record(), expected, info = what)
      # The routine that sets the other options keeps it.
      routine("set_format_", TRUE, o$date, o$thread, o$precision)
      expect_match(one_record(), expected, info = what)
    }
  }
  # A package's own name, on the outputs' road, and a forked child.
  set_log_name("")
  reset_log_format()
  show_pid()
  set_log_name("pk", package = "pk")
  expect_match(records(logger("pk")$info("probe")),
               record_regex(name = "pk", pid = pid))
  if (.Platform$OS.type == "unix") {
    path <- withr::local_tempfile()
    with_log_output(path, {
      log_info("parent")
      child <- parallel::mcparallel(log_info("child"))
      parallel::mccollect(child)
      log_info("parent")
    })
    ids <- sub("^\\[[^]]+\\] \\[pid ([0-9]+)\\].*", "\\1", readLines(path))
    expect_identical(ids[c(1, 3)], rep(as.character(pid), 2))
    expect_identical(ids[[2]], as.character(child$pid))
  }
  # Off again, and by default: the header as before, byte for byte.
  reset_log_format()
  show_pid(TRUE)
  show_pid(FALSE)
  expect_match(one_record(), record_regex())
  set_log_format(show_pid = TRUE)
  reset_log_format()
  expect_match(one_record(), record_regex())
  expect_error(show_pid(NA), class = "brisklogr_input_error")
  expect_error(set_log_format(show_pid = "yes"), class = "brisklogr_input_error")
})
