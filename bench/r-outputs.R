# Cost of sending records elsewhere than standard output, against a record
# to standard output measured in the same run. The goals of these records
# are checked by `make bench`, against a floor this script lacks (see
# bench/README.md); this prints the plain ratios.
#
# Usage (from the repository root, after `make install`):
#   R_LIBS=$PWD/lib:$PWD/bench/lib Rscript bench/r-outputs.R [ROUNDS]
#
# Each case is timed in ROUNDS rounds (default 10), in a new random order
# every round, as the mean per call over a byte-compiled loop that lasts
# about 0.05 s, garbage collection included; the figures are the medians over
# the rounds. Standard output and standard error are sunk into /dev/null
# while timing, so no terminal speed is measured; files go to a temporary
# directory. Prints one line per case and the ratios.

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1L) as.integer(args[[1L]]) else 10L

suppressPackageStartupMessages(library(brisklogr))

devnull <- file("/dev/null", open = "w")
log_path <- tempfile(fileext = ".log")

# Each case: the destination, and the call timed.
cases <- list(
  stdout = list(to = "stdout", call = quote(log_info("a record"))),
  stderr = list(to = "stderr", call = quote(log_info("a record"))),
  file = list(to = log_path, call = quote(log_info("a record"))),
  `stdout+file` = list(
    to = c("stdout", log_path), call = quote(log_info("a record"))
  )
)

# Mean ns per call of `call` over a loop of `n` calls.
time_loop <- function(call, n) {
  loop <- compiler::cmpfun(eval(bquote(function(n) {
    for (i in seq_len(n)) .(call)
  })))
  loop(10L)
  start <- proc.time()[["elapsed"]]
  loop(n)
  (proc.time()[["elapsed"]] - start) / n * 1e9
}

# The number of calls that lasts about 0.05 s.
calibrate <- function(call) {
  n <- 100L
  repeat {
    t <- time_loop(call, n) * n / 1e9
    if (t > 0.01) {
      return(max(100L, as.integer(n * 0.05 / t)))
    }
    n <- n * 4L
  }
}

run_case <- function(case, n = NULL) {
  set_log_output(case$to)
  sink(devnull)
  sink(devnull, type = "message")
  on.exit({
    sink(type = "message")
    sink()
    set_log_output("stdout")
  })
  if (is.null(n)) calibrate(case$call) else time_loop(case$call, n)
}

sizes <- vapply(cases, run_case, 0L)
means <- matrix(NA_real_, rounds, length(cases),
                dimnames = list(NULL, names(cases)))
for (r in seq_len(rounds)) {
  for (name in sample(names(cases))) {
    means[r, name] <- run_case(cases[[name]], sizes[[name]])
  }
}
ns <- apply(means, 2L, stats::median)
unlink(log_path)

cat(sprintf("%-12s %8.0f ns per call\n", names(ns), ns), sep = "")
ratio <- function(label, a, b) {
  cat(sprintf("%-32s %5.2fx\n", label, ns[[a]] / ns[[b]]))
}
cat("\n")
ratio("stderr / stdout", "stderr", "stdout")
ratio("file / stdout", "file", "stdout")
ratio("stdout+file / stdout", "stdout+file", "stdout")
ratio("stdout+file / file", "stdout+file", "file")
