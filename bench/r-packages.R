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
# (tests/example), whose calls are that package's records, or of the global
# environment. Prints one line per case, with its ratio to the empty
# function called from the same place.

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
