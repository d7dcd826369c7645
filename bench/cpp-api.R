# Records from C++ through brisklogr/api.h, timed in R's own process with the
# client package of tests/fixtures/client (`make install-client`):
#
#   - a written record from R's main thread against a bare Rprintf() of the
#     same whole line, each the mean over a loop in C++ (goal: <= 1.5x);
#   - four threads queueing records at once (goal: >= 1 million a second),
#     and the main thread writing them.
#
# Records and the Rprintf() lines go to standard output, the results to
# standard error and, if one is given, to a file:
#
#   Rscript bench/cpp-api.R [RESULTS_FILE] > /dev/null
#
# (`make bench-api` runs it so, with R_LIBS holding lib/).

out_file <- commandArgs(trailingOnly = TRUE)[1]

n <- as.integer(Sys.getenv("BENCH_API_RECORDS", "200000"))
rounds <- as.integer(Sys.getenv("BENCH_API_ROUNDS", "10"))
threads <- 4L
per_thread <- 4096L  # 16384 records: what the queue holds

loadNamespace("brisklogr")
client <- function(name, ...) {
  .Call(get(paste0("C_", name), envir = asNamespace("brisklogrclient")), ...)
}

msg <- "fitted 32 rows from mtcars in 0.25 s"
# The whole line that the logger writes, for Rprintf() to write as it is.
line <- capture.output(invisible(client("log_message", 2L, msg)))
line <- paste0(line, "\n")
stopifnot(length(line) == 1L)

# Rounds alternate the two, so that drift in the machine hits both alike.
per_record <- matrix(NA_real_, rounds, 2L,
                     dimnames = list(NULL, c("api", "rprintf")))
for (i in seq_len(rounds)) {
  per_record[i, "api"] <- client("bench_log", n, msg) / n
  per_record[i, "rprintf"] <- client("bench_rprintf", n, line) / n
}
mean_ns <- colMeans(per_record) * 1e9

thread_s <- t(vapply(seq_len(rounds), function(i) {
  client("bench_threads", threads, per_thread)
}, numeric(2)))
total <- threads * per_thread
rates <- total / colMeans(thread_s)

report <- c(
  sprintf("written record from C++ (main thread, stdout): %.1f ns",
          mean_ns[["api"]]),
  sprintf("bare Rprintf() of the same line:               %.1f ns",
          mean_ns[["rprintf"]]),
  sprintf("  ratio: %.2fx (goal <= 1.5x)",
          mean_ns[["api"]] / mean_ns[["rprintf"]]),
  sprintf("%d threads queueing %d records: %.2f million records/s",
          threads, total, rates[[1]] / 1e6),
  sprintf("  ratio to 1 million/s: %.2fx (goal >= 1x)", rates[[1]] / 1e6),
  sprintf("main thread writing them: %.2f million records/s", rates[[2]] / 1e6)
)
message(paste(report, collapse = "\n"))
if (!is.na(out_file)) writeLines(report, out_file)
