# The settings handed to workers: log_settings().

test_that("log_settings() gives the thresholds and outputs as variables", {
  local_logger_defaults()
  dir <- withr::local_tempdir()
  withr::local_dir(dir)
  # The files go before their folder does.
  withr::defer(set_log_output("stdout"))
  path <- file.path(normalizePath(dir), "job.log")
  con <- textConnection(NULL, "w")
  withr::defer(close(con))
  json <- output_file("job.log", layout = "json", level = "warn")
  json_abs <- json
  json_abs$path <- path
  comma <- file.path(normalizePath(dir), "a,b.log")
  # Each case: settings to make, then BRISKLOGR_LEVEL, BRISKLOGR_OUTPUT, how
  # many outputs they leave out, and the outputs of the value.
  cases <- list(
    list(quote(NULL), "info", "stdout", 0L, "stdout"),
    list(
      quote({
        set_log_level("warn")
        set_log_level("debug", package = "mypkg")
        set_log_level("off", package = "chatty")
        set_log_name("named", package = "nameonly")
        set_log_output(c("stderr", "job.log"))
      }),
      "warn,chatty=off,mypkg=debug", paste0("stderr,", path), 0L,
      c("stderr", path)
    ),
    list(
      quote(set_log_output(list("stdout", con, json, output_file("a,b.log")))),
      "warn,chatty=off,mypkg=debug", paste0("stdout,", path), 3L,
      list("stdout", json_abs, output_file(comma))
    )
  )
  for (case in cases) {
    what <- paste(deparse(case[[1]]), collapse = " ")
    eval(case[[1]])
    s <- log_settings()
    expect_s3_class(s, "brisklogr_settings")
    expect_identical(
      s$env, c(BRISKLOGR_LEVEL = case[[2]], BRISKLOGR_OUTPUT = case[[3]]),
      info = what
    )
    expect_length(s$left_out, case[[4]])
    expect_identical(s$output, case[[5]], info = what)
  }
  expect_output(print(s), "BRISKLOGR_LEVEL='warn,chatty=off,mypkg=debug'")
  expect_output(print(s), "Not in the variables:")
})

test_that("set_log_settings() applies what log_settings() gave", {
  local_logger_defaults()
  path <- withr::local_tempfile()
  set_log_level("debug")
  set_log_level("off", package = "quiet")
  set_log_name("own", package = "named")
  set_log_name("main")
  set_log_format(utc = TRUE, show_thread_id = TRUE, precision = "us",
                 show_pid = TRUE)
  set_log_output(list("stdout", output_file(path, layout = "json")))
  s <- log_settings()
  local_logger_defaults()
  set_log_level("error", package = "other")
  old <- set_log_settings(s)
  expect_identical(log_settings(), s)
  expect_identical(old$packages$package, "other")
  set_log_settings(old)
  expect_identical(log_settings(), old)
  expect_s3_class(caught(set_log_settings(list())), "brisklogr_input_error")
})

test_that("a PSOCK worker started with the variables logs as the session", {
  local_logger_defaults()
  path <- withr::local_tempfile(fileext = ".log")
  set_log_level("warn")
  set_log_level("debug", package = "workerpkg")
  set_log_output(c("stdout", path))
  env <- log_settings()$env
  cl <- withr::with_envvar(
    c(env, R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)),
    parallel::makePSOCKcluster(1L)
  )
  on.exit(parallel::stopCluster(cl), add = TRUE)
  pid <- parallel::clusterEvalQ(cl, {
    brisklogr::log_info("worker info: dropped")
    brisklogr::log_warn("worker warn")
    brisklogr::logger("workerpkg")$debug("worker package debug")
    Sys.getpid()
  })[[1]]
  expect_false(identical(pid, Sys.getpid()))
  log_warn("main warn")
  # The whole settings, through the value: the name and the process id,
  # which tells the worker's records from the session's.
  set_log_name("main")
  show_pid()
  parallel::clusterCall(cl, brisklogr::set_log_settings, log_settings())
  parallel::clusterEvalQ(cl, brisklogr::log_warn("worker named"))
  log_warn("main named")
  lines <- file_records(path)
  expect_length(lines, 5L)
  expect_match(lines[[1]], record_regex("worker warn", tag = "WRN"))
  expect_match(lines[[2]], record_regex("worker package debug", tag = "DBG"))
  expect_match(lines[[3]], record_regex("main warn", tag = "WRN"))
  named <- record_regex("(worker|main) named", name = "main", tag = "WRN",
                        pid = "[0-9]+")
  named <- sub("\\(worker\\|main\\)", "(worker|main)", named, fixed = TRUE)
  expect_match(lines[4:5], named)
  ids <- sub("^[^]]*\\] \\[pid ([0-9]+)\\].*$", "\\1", lines[4:5])
  expect_identical(as.integer(ids), c(pid, Sys.getpid()))
})
