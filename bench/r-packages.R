# Cost of filtered calls while packages have thresholds of their own, against
# an empty R function of the same arguments measured in the same run.
#
# Usage (from the repository root, after `make install install-example`):
#   R_LIBS=$PWD/lib Rscript bench/r-packages.R [ROUNDS]
#
# Each case is timed in ROUNDS rounds (default 10), in a new random order
# every round, as the mean per call over a byte-compiled loop of a million
# calls, garbage collection included; the figures are the medians over the
# rounds. A loop is a function of the example package's namespace
# (tests/fixtures/example), whose calls are that package's records, or of
# the global environment. Prints one line per case, with its ratio to the empty
# function called from the same place; then the ratios of package loggers,
# of the upper threshold, of captures and of colours (see the section at
# the end).

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1L) as.integer(args[[1L]]) else 10L
n <- 1e6

suppressPackageStartupMessages(library(brisklogr))
example <- asNamespace("brisklogrexample")

# A byte-compiled loop of `n` calls of `f("a record")`, defined in `where`.
make_loop <- function(where) {
  loop <- function(f, n) {
    for (i in seq_len(n)) f("a record")
    NULL
  }
  environment(loop) <- where
  compiler::cmpfun(loop)
}
loops <- list(package = make_loop(example), global = make_loop(globalenv()))
empty <- compiler::cmpfun(function(.msg, ...) NULL)

# Each case: where the calls come from, the function called, and the
# packages' own thresholds meanwhile (the session's is "info").
cases <- list(
  `empty, package` = list("package", empty, list()),
  `empty, global` = list("global", empty, list()),
  `no package settings, package` = list("package", log_debug, list()),
  `no package settings, global` = list("global", log_debug, list()),
  `package's own threshold, package` = list(
    "package", log_info, list(brisklogrexample = "warn")
  ),
  `another package lower, global` = list(
    "global", log_debug, list(brisklogrexample = "debug")
  ),
  `another package lower, package` = list(
    "package", log_debug, list(otherpkg = "debug")
  )
)

run_case <- function(case) {
  for (package in names(case[[3]])) {
    set_log_level(case[[3]][[package]], package = package)
  }
  on.exit(for (package in names(case[[3]])) {
    set_log_level(NULL, package = package)
  })
  loop <- loops[[case[[1]]]]
  loop(case[[2]], 10L)
  start <- proc.time()[["elapsed"]]
  loop(case[[2]], n)
  (proc.time()[["elapsed"]] - start) / n * 1e9
}

means <- matrix(NA_real_, rounds, length(cases),
                dimnames = list(NULL, names(cases)))
for (r in seq_len(rounds)) {
  for (name in sample(names(cases))) {
    means[r, name] <- run_case(cases[[name]])
  }
}
ns <- apply(means, 2L, stats::median)

for (name in names(cases)) {
  where <- cases[[name]][[1]]
  reference <- ns[[paste0("empty, ", where)]]
  cat(sprintf("%-34s %6.0f ns per call  %5.2fx the empty function\n",
              name, ns[[name]], ns[[name]] / reference))
}

# ---- Package loggers, the upper threshold, captures ------------------------
#
# Each row below sets a case against its reference, both timed in every
# round in a random order, as above; written records go to standard output,
# sunk into /dev/null while timing. Loops run in the example package's
# namespace (its logger, `pkg_logger`, made when it was installed) or in
# the global environment; `lg$info("a record")` is timed as package code
# writes it, `$` included.

make_call_loop <- function(expr, where) {
  loop <- eval(substitute(
    function(f, lg, n) {
      for (i in seq_len(n)) EXPR
      NULL
    },
    list(EXPR = expr)
  ))
  environment(loop) <- where
  compiler::cmpfun(loop)
}
call_loops <- list(
  f_package = make_call_loop(quote(f("a record")), example),
  f_global = make_call_loop(quote(f("a record")), globalenv()),
  lg_package = make_call_loop(quote(lg$info("a record")), example)
)
pkg_logger <- example$pkg_logger
devnull <- file("/dev/null", open = "w")
capture_path <- tempfile(fileext = ".jsonl")

# Each timed case: its loop, the function `f`, the settings meanwhile (a
# function that makes them and returns what undoes them), and the calls
# per round.
timed <- list(
  empty_package = list("f_package", empty, NULL, n),
  empty_global = list("f_global", empty, NULL, n),
  logger_filtered = list("lg_package", NULL, function() {
    set_log_level("warn", package = "brisklogrexample")
    function() set_log_level(NULL, package = "brisklogrexample")
  }, n),
  plain_record = list("f_global", log_info, NULL, n / 10),
  logger_named = list("lg_package", NULL, function() {
    set_log_name("ex", package = "brisklogrexample")
    function() set_log_name(NULL, package = "brisklogrexample")
  }, n / 10),
  user_written_lower = list("f_global", log_info, function() {
    set_log_level("debug", package = "brisklogrexample")
    function() set_log_level(NULL, package = "brisklogrexample")
  }, n / 10),
  user_filtered_lower = list("f_global", log_debug, function() {
    set_log_level("debug", package = "brisklogrexample")
    function() set_log_level(NULL, package = "brisklogrexample")
  }, n),
  coloured_record = list("f_global", log_info, function() {
    old <- set_log_output(output_console(colour = TRUE))
    function() set_log_output(old)
  }, n / 10),
  terminal_record = list("f_global", log_info, function() {
    # The mode of a terminal's standard output, set by hand (the timing
    # runs under sink(), which a terminal's decision leaves to each record):
    # each record asks R whether its output is diverted, and is written
    # plain here.
    the <- brisklogr:::the
    the$colour <- c(stdout = 2L, stderr = 0L)
    the$version <- the$version + 1L
    function() brisklogr:::update_settings()
  }, n / 10),
  captured_record = list("f_global", log_info, function() {
    # The destinations that capture_log() sets: the capture's file alone.
    unlink(capture_path)
    old <- set_log_output(output_file(capture_path, layout = "json"))
    function() {
      set_log_output(old)
      unlink(capture_path)
    }
  }, n / 10)
)

run_timed <- function(case) {
  undo <- if (!is.null(case[[3]])) case[[3]]()
  on.exit(if (!is.null(undo)) undo())
  loop <- call_loops[[case[[1]]]]
  sink(devnull)
  on.exit(sink(), add = TRUE)
  loop(case[[2]], pkg_logger, 10L)
  start <- proc.time()[["elapsed"]]
  loop(case[[2]], pkg_logger, case[[4]])
  (proc.time()[["elapsed"]] - start) / case[[4]] * 1e9
}

timed_means <- matrix(NA_real_, rounds, length(timed),
                      dimnames = list(NULL, names(timed)))
for (r in seq_len(rounds)) {
  for (name in sample(names(timed))) {
    timed_means[r, name] <- run_timed(timed[[name]])
  }
}
tns <- apply(timed_means, 2L, stats::median)

ratios <- list(
  c("package logger filtered (own threshold) / empty closure",
    "logger_filtered", "empty_package", 1.5),
  c("package logger written, own name / plain record",
    "logger_named", "plain_record", 1.1),
  c("log_info() written, a package lower / no package settings",
    "user_written_lower", "plain_record", 1.05),
  c("log_debug() filtered, a package lower / empty closure",
    "user_filtered_lower", "empty_global", NA),
  c("record in a capture / plain record",
    "captured_record", "plain_record", 2),
  c("coloured console record (forced) / plain console record",
    "coloured_record", "plain_record", 1.05),
  c("terminal's record, diverted check / plain console record",
    "terminal_record", "plain_record", NA)
)
cat("\n")
for (ratio in ratios) {
  case <- tns[[ratio[[2]]]]
  reference <- tns[[ratio[[3]]]]
  cat(sprintf("%-58s %6.0f / %6.0f ns  %5.2fx%s\n", ratio[[1]], case,
              reference, case / reference,
              if (is.na(ratio[[4]])) "" else paste0(" (goal <= ", ratio[[4]],
                                                   "x)")))
}
