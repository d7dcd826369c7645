# Speed of messages with values, against references measured in the same
# run: a plain record, the bare routine, log4r with the same values and an
# empty R function with the same arguments.
#
# Usage (from the repository root, the package and log4r on the path):
#   R_LIBS=$PWD/lib:$PWD/bench/lib Rscript bench/r-values.R [ROUNDS]
#
# Each case is timed as the mean per call over a byte-compiled loop lasting
# about 0.05 s, garbage collection included; the figure of a case is the
# median of its means over ROUNDS rounds (default 15), the cases in a new
# random order every round. Records go to /dev/null while timing. Prints one
# line per ratio with its goal, and beside the first two the floor: the same
# ratio for the routines alone.

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1L) as.integer(args[[1L]]) else 15L

suppressPackageStartupMessages(library(brisklogr))
set_log_level("info")

# Every function timed is bound here, where the loops look first, so that
# no case pays for a search along the search path that another skips.
env <- new.env(parent = globalenv())
local(envir = env, {
  log_info <- brisklogr::log_info
  log_debug <- brisklogr::log_debug
  info_sym <- brisklogr:::`_brisklogr_info_`
  formatter_sym <- brisklogr:::`_brisklogr_formatter_`
  empty <- function(.msg, ...) NULL
  lg <- log4r::logger(threshold = "INFO")
  log4r_info <- log4r::info
})

cases <- list(
  plain = quote(log_info("hello world")),
  values = quote(log_info("hello {} {} {}", 1L, "b", 2.5)),
  named = quote(log_info("{n} rows from {tbl}", n = 3L, tbl = "mtcars")),
  pairs = quote(log_info("request done", status = 200L, ms = 3.25)),
  fixed = quote(log_info("mean mpg {:.2f}", 20.090625)),
  alternating = quote({
    log_info("a {}", 1L)
    log_info("b {} {}", 1L, 2L)
    log_info("c {} {} {}", 1L, 2L, 3L)
  }),
  routine = quote(.Call(info_sym, "hello world")),
  routines = quote(.Call(info_sym, .Call(formatter_sym, "hello {} {} {}",
                                         c("1", "b", "2.5")))),
  log4r = quote(log4r_info(lg, "hello", 1L, "b", 2.5)),
  filtered = quote(log_debug("hello world")),
  filtered_values = quote(log_debug("hello {} {} {}", 1L, "b", 2.5)),
  empty = quote(empty("hello world")),
  empty_values = quote(empty("hello {} {} {}", 1L, "b", 2.5))
)
# Records with 1, 4 and 16 pairs, for the cost of each pair.
for (n in c(1L, 4L, 16L)) {
  values <- rep(list(200L, "etl", 3.25, TRUE), length.out = n)
  names(values) <- paste0("key", seq_len(n))
  cases[[paste0("pairs_", n)]] <- as.call(c(
    quote(log_info), "request done", values
  ))
}
# The filtered cases again with a context set.
context <- list(job = "etl", run = 7L)
cases$filtered_context <- cases$filtered
cases$filtered_values_context <- cases$filtered_values
with_context <- c("filtered_context", "filtered_values_context")

loop_of <- function(expr) {
  f <- function(n) {
    for (i in seq_len(n)) EXPR
    NULL
  }
  body(f) <- do.call(substitute, list(body(f), list(EXPR = expr)))
  environment(f) <- env
  compiler::cmpfun(f)
}
loops <- lapply(cases, loop_of)

devnull <- file("/dev/null", open = "w")
mean_ns <- function(id, n) {
  run <- function() {
    t0 <- bench::hires_time()
    loops[[id]](n)
    as.numeric(bench::hires_time() - t0) * 1e9 / n
  }
  sink(devnull)
  on.exit(sink())
  if (id %in% with_context) with_log_context(context, run()) else run()
}

calls <- vapply(names(cases), function(id) {
  mean_ns(id, 2)
  n <- 100
  repeat {
    t <- mean_ns(id, n) * n / 1e9
    if (t >= 0.02 || n >= 1e7) break
    n <- n * 4
  }
  max(100, round(n * 0.05 / max(t, 1e-3)))
}, 0)

set.seed(20240501)
means <- matrix(NA_real_, length(cases), rounds,
                dimnames = list(names(cases), NULL))
for (r in seq_len(rounds)) {
  for (id in sample(names(cases))) means[id, r] <- mean_ns(id, calls[[id]])
}
ns <- apply(means, 1L, stats::median)

ratio <- function(a, b) ns[[a]] / ns[[b]]
line <- function(label, value, goal, extra = "") {
  cat(sprintf("%-58s %5.2fx  (goal %s)%s\n", label, value, goal, extra))
}
cat(sprintf("ns per call (median of %d loop means):\n", rounds))
cat(sprintf("  %-24s %8.0f\n", names(ns), ns), sep = "")
cat("\n")
line("three values vs plain record", ratio("values", "plain"), "<= 1.3x",
     sprintf("; floor: two routines vs one %.2fx",
             ratio("routines", "routine")))
line("plain record vs bare routine", ratio("plain", "routine"), "<= 1.25x",
     sprintf("; floor: two routines vs one %.2fx",
             ratio("routines", "routine")))
line("log4r with the same values vs three values",
     ratio("log4r", "values"), ">= 2.5x")
line("{:.2f} of a double vs plain record", ratio("fixed", "plain"), "<= 1.3x")
line("16 pairs vs plain record", ratio("pairs_16", "plain"), "<= 2x")
line("filtered vs empty function", ratio("filtered", "empty"), "<= 1.5x")
line("filtered with values vs empty function",
     ratio("filtered_values", "empty_values"), "<= 1.5x")
line("filtered, context set, vs empty function",
     ratio("filtered_context", "empty"), "<= 1.5x")
line("filtered with values, context set, vs empty function",
     ratio("filtered_values_context", "empty_values"), "<= 1.5x")
line("named fields vs plain record", ratio("named", "plain"), "none")
line("two pairs vs plain record", ratio("pairs", "plain"), "<= 1.3x")
line("one pair vs plain record", ratio("pairs_1", "plain"), "none")
cat(sprintf("%-58s %5.0f ns\n", "each pair past the first, from 1 to 16 pairs",
            (ns[["pairs_16"]] - ns[["pairs_1"]]) / 15))
line("three alternating patterns vs three values",
     ratio("alternating", "values") / 3, "none")
