# Settings read when the package is loaded, and what loading leaves alone.

# Loads the package in a new R process after running `setup` (lines of R
# code) and returns what it found: the threshold, the output, the
# packages' own settings, the warnings of the load, whether `.Random.seed`
# is as before, and the records (standard output only) of one log_info() and
# one log_warn().
load_with <- function(setup = character()) {
  out <- run_fresh_r(c(
    setup,
    'had_seed <- exists(".Random.seed")',
    'if (had_seed) seed <- .Random.seed',
    'warnings <- character()',
    'withCallingHandlers(library(brisklogr), warning = function(w) {',
    '  warnings <<- c(warnings, conditionMessage(w))',
    '  invokeRestart("muffleWarning")',
    '})',
    'seed_kept <- if (had_seed) identical(.Random.seed, seed) else',
    '  !exists(".Random.seed")',
    '# A corrupt seed would fail the routine calls that follow.',
    'if (exists(".Random.seed")) rm(.Random.seed)',
    'state <- list(level = get_log_level(), output = get_log_output(),',
    '              packages = get_log_packages(), warnings = warnings,',
    '              seed_kept = seed_kept)',
    'records <- capture.output({ log_info("i"); log_warn("w") })',
    'dput(c(state, list(records = records)))'
  ))
  eval(parse(text = out))
}

test_that("threshold and output come from options, else the environment", {
  log_file <- tempfile()
  both_file <- tempfile()
  on.exit(unlink(c(log_file, both_file)), add = TRUE)
  # Each case: setup lines, the threshold and output expected.
  cases <- list(
    list(character(), "info", "stdout"),
    list('options(brisklogr.level = "DEBUG")', "debug", "stdout"),
    list('Sys.setenv(BRISKLOGR_LEVEL = "Warning")', "warn", "stdout"),
    list(c('Sys.setenv(BRISKLOGR_LEVEL = "error")',
           'options(brisklogr.level = "fatal")'), "critical", "stdout"),
    list('Sys.setenv(BRISKLOGR_LEVEL = "")', "info", "stdout"),
    list('options(brisklogr.output = "stderr")', "info", "stderr"),
    list(sprintf('Sys.setenv(BRISKLOGR_OUTPUT = "%s")', log_file),
         "info", log_file),
    list(c('Sys.setenv(BRISKLOGR_OUTPUT = "stderr")',
           'options(brisklogr.output = "stdout")',
           'Sys.setenv(BRISKLOGR_LEVEL = "warn")'), "warn", "stdout"),
    # Several outputs, separated by commas in the variable.
    list(sprintf('Sys.setenv(BRISKLOGR_OUTPUT = "stdout, %s")', both_file),
         "info", c("stdout", both_file)),
    list('options(brisklogr.output = list("stderr", stdout()))',
         "info", c("stderr", "stdout")),
    # An option that is one string is cut as the variable is.
    list('options(brisklogr.output = "stderr, stdout")',
         "info", c("stderr", "stdout"))
  )
  for (case in cases) {
    what <- paste(case[[1]], collapse = "; ")
    got <- load_with(case[[1]])
    expect_identical(got$level, case[[2]], info = what)
    expect_identical(got$output, case[[3]], info = what)
    expect_identical(got$warnings, character(), info = what)
    expect_true(got$seed_kept, info = what)
    # log_info() and log_warn() write at levels 2 and 3.
    passed <- sum(c(2L, 3L) >= match(case[[2]], level_names) - 1L)
    expect_length(got$records, if ("stdout" %in% case[[3]]) passed else 0L)
  }
  for (path in c(log_file, both_file)) {
    lines <- readLines(path)
    expect_length(lines, 2L)
    expect_match(lines, "^\\[[-0-9 :.]+\\] \\[(INF\\] i|WRN\\] w)$")
  }
})

test_that("a bad setting at load warns, naming it, and keeps the default", {
  bad_dir <- file.path(tempfile(), "missing", "x.log")
  # Each case: setup lines, what the warning must name, and the output
  # left when it is not the default: what can be used applies.
  cases <- list(
    list('options(brisklogr.level = "loud")',
         c("option `brisklogr.level`", "\"loud\"")),
    list('Sys.setenv(BRISKLOGR_LEVEL = "n_levels")',
         c("`BRISKLOGR_LEVEL`", "\"n_levels\"")),
    list('options(brisklogr.level = 3)',
         c("option `brisklogr.level`", "a double vector")),
    # One warning for a value of several elements, with the right article.
    list('options(brisklogr.level = c("loud", "quiet"))',
         c("option `brisklogr.level`", "\"loud\", \"quiet\"")),
    list('options(brisklogr.level = 1:2)',
         c("option `brisklogr.level`", "an integer vector of length 2")),
    list(sprintf('Sys.setenv(BRISKLOGR_OUTPUT = "stderr,%s")', bad_dir),
         c("`BRISKLOGR_OUTPUT`", "\"stderr,", bad_dir, "The rest applies."),
         "stderr"),
    list(sprintf('options(brisklogr.output = "%s")', bad_dir),
         c("option `brisklogr.output`", bad_dir)),
    list(sprintf('Sys.setenv(BRISKLOGR_OUTPUT = "%s")', bad_dir),
         c("`BRISKLOGR_OUTPUT`", bad_dir))
  )
  for (case in cases) {
    what <- case[[1]]
    output <- if (length(case) > 2L) case[[3]] else "stdout"
    got <- load_with(case[[1]])
    expect_identical(got$level, "info", info = what)
    expect_identical(got$output, output, info = what)
    expect_length(got$warnings, 1L)
    for (part in case[[2]]) {
      expect_true(grepl(part, got$warnings, fixed = TRUE),
                  info = paste(what, part))
    }
    expect_length(got$records, if (output == "stdout") 2L else 0L)
  }
})

test_that("the level setting gives the session's and packages' thresholds", {
  # Each case: setup lines, the session's threshold, the packages' own (as
  # "package=level", by name), and the parts that warnings name, one each.
  cases <- list(
    list('Sys.setenv(BRISKLOGR_LEVEL = "warn,mypkg=debug, other = OFF ")',
         "warn", c("mypkg=debug", "other=off"), character()),
    list('options(brisklogr.level = "mypkg=Fatal")',
         "info", "mypkg=critical", character()),
    list('Sys.setenv(BRISKLOGR_LEVEL = " , error ,,")', "error", character(),
         character()),
    list('Sys.setenv(BRISKLOGR_LEVEL = "warn,error,debug")', "warn",
         character(), c("\"error\"", "\"debug\"")),
    # Unusable parts, each named in a warning of its own; the rest apply.
    list(c('Sys.setenv(BRISKLOGR_LEVEL =',
           '  "loud, mypkg=debug,=warn,a=b=c,error,mypkg=off,x=,y=verbose")'),
         "error", "mypkg=debug",
         c("\"loud\"", "\"=warn\"", "\"a=b=c\"", "\"mypkg=off\"",
           "\"x=\"", "\"y=verbose\"")),
    # Bytes that are not UTF-8 spoil their part alone; a package name
    # marked latin1 is kept in UTF-8.
    list('Sys.setenv(BRISKLOGR_LEVEL = "warn,\\xff,mypkg=debug,p\\xe9=off")',
         "warn", "mypkg=debug", c("\"\\\\xff\"", "\"p\\\\xe9=off\"")),
    list(c('x <- "caf\\xe9=debug"', 'Encoding(x) <- "latin1"',
           'options(brisklogr.level = x)'),
         "info", "caf\u00e9=debug", character())
  )
  for (case in cases) {
    what <- paste(case[[1]], collapse = " ")
    got <- load_with(case[[1]])
    expect_identical(got$level, case[[2]], info = what)
    own <- paste(got$packages$package, got$packages$level, sep = "=")
    expect_identical(own, case[[3]], info = what)
    expect_length(got$warnings, length(case[[4]]))
    for (i in seq_along(case[[4]])) {
      expect_match(got$warnings[[i]],
                   paste0("^brisklogr: ignored ", case[[4]][[i]], " in "),
                   info = what)
    }
  }
})

test_that("loading leaves the random-number state exactly as it was", {
  # Each case: the seed before loading (none, a valid one, corrupt ones),
  # then the same with a threshold that makes the load call the library.
  seeds <- c(
    "",
    "set.seed(42)",
    ".Random.seed <- c(10403L, 1L)",
    ".Random.seed <- \"not a seed\""
  )
  for (seed in seeds) {
    for (level in c("", 'options(brisklogr.level = "debug")')) {
      setup <- c(seed, level)
      got <- load_with(setup)
      what <- paste(setup, collapse = "; ")
      expect_true(got$seed_kept, info = what)
      expect_identical(got$level, if (nzchar(level)) "debug" else "info",
                       info = what)
      expect_identical(got$warnings, character(), info = what)
    }
  }
})
