# The settings handed to workers: log_settings().

test_that("log_settings() gives the thresholds and destinations as variables", {
  local_logger_defaults()
  dir <- withr::local_tempdir()
  withr::local_dir(dir)
  path <- file.path(normalizePath(dir), "job.log")
  con <- textConnection(NULL, "w")
  withr::defer(close(con))
  # Each case: settings to make, then BRISKLOGR_LEVEL, BRISKLOGR_OUTPUT and
  # how many destinations are left out.
  cases <- list(
    list(quote(NULL), "info", "stdout", 0L),
    list(
      quote({
        set_log_level("warn")
        set_log_level("debug", package = "mypkg")
        set_log_level("off", package = "chatty")
        set_log_name("named", package = "nameonly")
        set_log_output(c("stderr", "job.log"))
      }),
      "warn,chatty=off,mypkg=debug", paste0("stderr,", path), 0L
    ),
    list(
      quote(set_log_output(list(
        "stdout", con, output_file("job.log", layout = "json", level = "warn"),
        output_file("a,b.log")
      ))),
      "warn,chatty=off,mypkg=debug", paste0("stdout,", path), 3L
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
    expect_identical(s$output, get_log_output(), info = what)
  }
  expect_output(print(s), "BRISKLOGR_LEVEL='warn,chatty=off,mypkg=debug'")
  expect_output(print(s), "Not handed on:")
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
  lines <- file_records(path)
  expect_length(lines, 3L)
  expect_match(lines[[1]], record_regex("worker warn", tag = "WRN"))
  expect_match(lines[[2]], record_regex("worker package debug", tag = "DBG"))
  expect_match(lines[[3]], record_regex("main warn", tag = "WRN"))
})
