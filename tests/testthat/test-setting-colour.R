# Colours of the console's level tags: when they are chosen, and the bytes.

test_that("colours are chosen as cli chooses them", {
  withr::local_envvar(NO_COLOR = NA, R_CLI_NUM_COLORS = NA, RSTUDIO = NA)
  withr::local_options(cli.num_colors = NULL, knitr.in.progress = NULL)
  mode <- function(colour = NA, layout = "text") {
    brisklogr:::colour_mode("stdout", colour, layout)
  }
  # Each case: the environment variables and options, the colour given, the
  # layout, and the mode (0 none, 1 always, 2 unless R's output is diverted).
  # The tests run without a terminal: a terminal is the next test's.
  cases <- list(
    list(list(), list(), NA, "text", 0L),
    list(list(), list(), TRUE, "text", 1L),
    list(list(), list(), TRUE, "json", 0L),
    list(list(), list(cli.num_colors = 256L), FALSE, "text", 0L),
    list(list(), list(cli.num_colors = 256L), NA, "text", 1L),
    list(list(), list(cli.num_colors = 1L), NA, "text", 0L),
    list(list(R_CLI_NUM_COLORS = "16"), list(), NA, "text", 1L),
    list(list(R_CLI_NUM_COLORS = "16"), list(cli.num_colors = 1L), NA,
         "text", 0L),
    list(list(NO_COLOR = "1", R_CLI_NUM_COLORS = "16"), list(), NA, "text",
         1L)
  )
  for (case in cases) {
    what <- paste(deparse(case[1:4]), collapse = "")
    withr::with_envvar(case[[1]], withr::with_options(case[[2]], {
      expect_identical(mode(case[[3]], case[[4]]), case[[5]], info = what)
    }))
  }
  expect_s3_class(caught(output_console(colour = "yes")),
                  "brisklogr_input_error")
  expect_output(print(output_console(colour = FALSE)), "no colour, text")
})

test_that("a terminal gets coloured tags unless told or diverted", {
  skip_if_not(nzchar(Sys.which("script")), "needs script(1)")
  skip_on_os("windows")
  script <- withr::local_tempfile(fileext = ".R")
  writeLines(c(
    "library(brisklogr)",
    "log_warn('tty')",
    "x <- capture.output(log_warn('sunk'))",
    "cat('diverted coloured:', grepl('\\033', x), '\\n')",
    "set_log_output('stderr')",
    "log_warn('tty err')"
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  # Each case: environment variables, and whether the terminal's record has
  # a coloured tag.
  cases <- list(
    list(character(), TRUE),
    list(c(NO_COLOR = "1"), FALSE),
    list(c(TERM = "dumb"), FALSE),
    list(c(R_CLI_NUM_COLORS = "1"), FALSE)
  )
  for (case in cases) {
    env <- c(R_LIBS = libs, NO_COLOR = NA, R_CLI_NUM_COLORS = NA,
             TERM = "xterm")
    env[names(case[[1]])] <- case[[1]]
    out <- withr::with_envvar(env, system2(
      "script",
      c("-qec", shQuote(paste(shQuote(rscript), shQuote(script))),
        "/dev/null"),
      stdout = TRUE, stderr = FALSE
    ))
    what <- paste(names(case[[1]]), collapse = ",")
    for (msg in c("tty\r", "tty err\r")) {
      coloured <- grepl(paste0("[\033[33mWRN\033[39m] ", msg), out,
                        fixed = TRUE)
      expect_identical(any(coloured), case[[2]], info = paste(what, msg))
    }
    expect_true(any(grepl("diverted coloured: FALSE", out)), info = what)
  }
})

test_that("forced colours colour text records only, from R and C++", {
  local_logger_defaults()
  path <- withr::local_tempfile()
  set_log_output(list(output_console(colour = TRUE), output_file(path)))
  set_log_level("trace")
  tags <- unname(level_tags)
  starts <- c("\033[90m", "\033[36m", "\033[32m", "\033[33m", "\033[31m",
              "\033[1m\033[31m")
  ends <- c(rep("\033[39m", 5), "\033[39m\033[22m")
  for (i in seq_along(tags)) {
    out <- records(log_funs[[i]]("x"))
    expect_match(out, paste0("] [", starts[[i]], tags[[i]], ends[[i]], "] x\r"),
                 fixed = TRUE)
  }
  set_log_name("pkgname", package = "brisklogrclient")
  if (requireNamespace("brisklogrclient", quietly = TRUE)) {
    client <- get("C_log_package", envir = asNamespace("brisklogrclient"))
    out <- records(.Call(client, 3L, "cpp"))
    expect_match(out[[1]], "[pkgname] [\033[33mWRN\033[39m] cpp\r",
                 fixed = TRUE)
  }
  # Never in files, nor in JSON lines.
  expect_false(any(grepl("\033", file_records(path), fixed = TRUE)))
  set_log_output(output_console(colour = TRUE, layout = "json"))
  expect_false(grepl("\033", records(log_warn("j")), fixed = TRUE))
  set_log_output(output_console(colour = FALSE))
  expect_false(grepl("\033", records(log_warn("j")), fixed = TRUE))
})
