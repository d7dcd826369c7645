# What a written record costs per destination: log_info("msg") to standard
# output, to standard error and to a file, and the bare routine call, as the
# mean time per call over a loop (garbage collection included), in rounds
# that run the cases in a new random order each time. Prints the median over
# the rounds of each case's mean and the ratios.
#
# Usage: R_LIBS=lib Rscript bench/r-output.R [ROUNDS] > /dev/null 2>&1
# The records go to standard output and standard error, so both are sent to
# /dev/null; the report is written to the file named by the environment
# variable BENCH_REPORT (default: bench-output.txt).

suppressPackageStartupMessages(library(brisklogr))

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1L) as.integer(args[[1L]]) else 15L
report <- Sys.getenv("BENCH_REPORT", "bench-output.txt")
calls <- 20000L

path <- tempfile(fileext = ".log")
info <- brisklogr:::`_brisklogr_info_`
written <- compiler::cmpfun(function() {
  for (i in seq_len(calls)) log_info("msg")
})
bare <- compiler::cmpfun(function() {
  for (i in seq_len(calls)) .Call(info, "msg")
})
cases <- list(
  routine = list(run = bare, to = "stdout"),
  stdout = list(run = written, to = "stdout"),
  stderr = list(run = written, to = "stderr"),
  file = list(run = written, to = path)
)

means <- matrix(NA_real_, rounds, length(cases),
                dimnames = list(NULL, names(cases)))
for (r in seq_len(rounds)) {
  for (id in sample(names(cases))) {
    set_log_output(cases[[id]]$to)
    gc()
    start <- proc.time()[["elapsed"]]
    cases[[id]]$run()
    means[r, id] <- (proc.time()[["elapsed"]] - start) / calls * 1e9
    set_log_output("stdout")
    unlink(path)
  }
}

ns <- apply(means, 2L, stats::median)
lines <- c(
  sprintf("%-8s %8.0f ns per call", names(ns), ns),
  sprintf("log_info/routine %.2f", ns[["stdout"]] / ns[["routine"]]),
  sprintf("stderr/stdout    %.2f", ns[["stderr"]] / ns[["stdout"]]),
  sprintf("file/stdout      %.2f", ns[["file"]] / ns[["stdout"]])
)
writeLines(lines, report)
