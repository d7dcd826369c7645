# The tags of the records that `write(level)` writes for each record level.
written_tags <- function(write) {
  out <- records(for (lvl in record_levels) write(lvl))
  sub("^.*\\[([A-Z]{3})\\] m\r$", "\\1", out)
}

test_that("the package's level table is the library's", {
  local_logger_defaults()
  # Every name reads back as itself from the library, and names its position.
  for (name in level_names) {
    routine("set_level_", name)
    expect_identical(routine("get_level_"), name)
  }
  brisklogr:::update_settings()
  # The tags of text records and the level names of JSON records.
  set_log_level("trace")
  expect_identical(written_tags(function(lvl) log_funs[[lvl]]("m")),
                   unname(level_tags))
  path <- withr::local_tempfile()
  with_log_output(output_file(path, layout = "json"), {
    for (lvl in record_levels) log_funs[[lvl]]("m")
  })
  json <- lapply(readLines(path), jsonlite::fromJSON)
  expect_identical(vapply(json, `[[`, "", "level"), record_levels)
})

test_that("a record is written exactly when its level reaches the threshold", {
  local_logger_defaults()
  for (threshold in level_names) {
    # The R functions keep the native count "n_levels" to themselves.
    if (threshold == "n_levels") {
      routine("set_level_", threshold)
      brisklogr:::update_settings()
    } else {
      set_log_level(threshold)
    }
    expect_identical(get_log_level(), threshold)
    expect_identical(routine("get_level_"), threshold)
    rank <- match(threshold, level_names)
    passing <- record_levels[seq_along(record_levels) >= rank]
    expected <- unname(level_tags[passing])
    expect_identical(written_tags(function(lvl) log_funs[[lvl]]("m")),
                     expected, info = paste("R API at", threshold))
    expect_identical(written_tags(function(lvl) routine(paste0(lvl, "_"), "m")),
                     expected, info = paste("routines at", threshold))
  }
  # "off" and "n_levels" silence everything, critical included.
  for (threshold in c("off", "n_levels")) {
    routine("set_level_", threshold)
    brisklogr:::update_settings()
    expect_identical(records(log_critical("m")), character())
    expect_identical(records(routine("critical_", "m")), character())
  }
})

test_that("a filtered call evaluates neither the message nor the arguments", {
  local_logger_defaults()
  evaluated <- character()
  note <- function(what) {
    evaluated <<- c(evaluated, what)
    what
  }
  set_log_level("warn")
  out <- records({
    log_debug(stop("msg evaluated"))
    log_info(stop("msg evaluated"), stop("argument evaluated"))
    log_trace(note("msg"), note("arg"))
    log_info("{}", note("arg"))
  })
  expect_identical(out, character())
  expect_identical(evaluated, character())

  # The same calls at a threshold that lets them through do evaluate.
  set_log_level("trace")
  out <- records(log_trace(note("{} msg"), note("arg")))
  expect_identical(evaluated, c("{} msg", "arg"))
  expect_match(out, record_regex("arg msg", tag = "TRC"))
  expect_error(log_debug(stop("msg evaluated")), "msg evaluated")
})

test_that("unknown level names are refused verbatim and change nothing", {
  local_logger_defaults()
  set_log_level("warn")
  bad <- c("INFO", "Info", " info", "info ", "", "%s%d", "2", "none", "warning",
           "n_level")
  for (name in bad) {
    expect_native_error(routine("set_level_", name),
                        paste0("Unknown level ", name))
    expect_identical(routine("get_level_"), "warn")
  }
  expect_identical(records(log_info("m")), character())
  expect_match(records(log_warn("m")), record_regex("m", tag = "WRN"))
})

test_that("set_log_level() returns the previous threshold invisibly", {
  local_logger_defaults()
  expect_invisible(set_log_level("warn"))
  expect_identical(set_log_level("error"), "warn")
  expect_invisible(set_log_level("debug"))
  expect_identical(set_log_level("off"), "debug")
  routine("set_level_", "n_levels")
  expect_identical(set_log_level("info"), "n_levels")
})

test_that("level names work in any case and as aliases, shown canonically", {
  local_logger_defaults()
  # Each case: a name as written, the threshold it means.
  cases <- list(
    c("INFO", "info"), c("Warn", "warn"), c("tRaCe", "trace"), c("OFF", "off"),
    c("warning", "warn"), c("WARNING", "warn"), c("fatal", "critical"),
    c("Fatal", "critical"), c("critical", "critical")
  )
  for (case in cases) {
    set_log_level("info")
    expect_identical(set_log_level(case[[1]]), "info", info = case[[1]])
    expect_identical(get_log_level(), case[[2]], info = case[[1]])
    expect_identical(routine("get_level_"), case[[2]], info = case[[1]])
    expect_identical(with_log_level(case[[1]], get_log_level()), case[[2]])
    inside <- function() {
      local_log_level(case[[1]])
      get_log_level()
    }
    expect_identical(inside(), case[[2]], info = case[[1]])
    expect_identical(get_log_level(), case[[2]], info = case[[1]])
  }
  # The fast path follows the alias: "fatal" lets only critical through.
  set_log_level("FATAL")
  expect_identical(records(log_error("m")), character())
  expect_length(records(log_critical("m")), 1L)
  # Names that only look like levels (" info", "warnings", "fatal ") are
  # among the refused input of test-input-errors.R.
})

test_that("the R fast path follows a threshold the routine set, once updated", {
  local_logger_defaults()
  routine("set_level_", "error")
  brisklogr:::update_settings()
  expect_identical(records(log_warn("m")), character())
  expect_length(records(log_error("m")), 1L)
})
