# Records from C++ through brisklogr/api.h, timed in R's own process with the
# client package of tests/fixtures/client (`make install-client`):
#
#   - a written record from R's main thread against a bare Rprintf() of the
#     same whole line, each the mean over a loop in C++ (goal: <= 1.5x);
#   - four threads queueing records at once (goal: >= 1 million a second),
#     and the main thread writing them;
#   - records queued by four threads and written to a file by the writer
#     thread, per second from the first record until the file holds them
#     all, against records written to the same file from C++ on the main
#     thread (goal: >= 4x);
#   - the records dropped when 8 threads log 20,000 records each to a file
#     while R works (goal: 0).
#
# With BENCH_API_FLUSH=1 the main thread calls flush() once the threads are
# done, for a library without a writer thread, whose queued records wait
# for it.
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

# ---- Queued records to a file -------------------------------------------

flush_after <- identical(Sys.getenv("BENCH_API_FLUSH"), "1")
file_threads <- 4L
file_per_thread <- as.integer(Sys.getenv("BENCH_API_FILE_RECORDS", "50000"))
path <- tempfile(fileext = ".log")
brisklogr::set_log_output(path)

# The bytes of the records "thread t record i" of `threads` threads (the
# header: date, time to the millisecond, level tag; "\r\n").
record_bytes <- function(threads, n) {
  threads * n * nchar("[2026-01-01 00:00:00.000] [INF] \r\n") +
    threads * sum(nchar(sprintf("thread 0 record %d", seq_len(n) - 1L)))
}

# Waits, calling nothing of brisklogr's, until the file has grown by
# `bytes` from `from` (or a minute passed; after flush(), what is not there
# was dropped); the size reached.
wait_for_file <- function(from, bytes) {
  deadline <- Sys.time() + if (flush_after) 1 else 60
  repeat {
    size <- file.size(path)
    if (size >= from + bytes || Sys.time() > deadline) return(size)
    Sys.sleep(0.0005)
  }
}

queued_rate <- function() {
  from <- file.size(path)
  bytes <- record_bytes(file_threads, file_per_thread)
  start <- Sys.time()
  client("log_threads", file_threads, file_per_thread, flush_after)
  size <- wait_for_file(from, bytes)
  seconds <- as.double(Sys.time() - start, units = "secs")
  stopifnot(size - from == bytes)
  file_threads * file_per_thread / seconds
}

main_rate <- function() {
  m <- file_threads * file_per_thread
  m / client("bench_log", m, msg)
}

file_rates <- matrix(NA_real_, rounds, 2L,
                     dimnames = list(NULL, c("queued", "main")))
for (i in seq_len(rounds)) {
  file_rates[i, "queued"] <- queued_rate()
  file_rates[i, "main"] <- main_rate()
}
file_rate <- colMeans(file_rates)

# 8 threads x 20,000 records while R works, in R code.
drop_threads <- 8L
drop_per_thread <- 20000L
unlink(path)
brisklogr::set_log_output(path)
client("log_threads", drop_threads, drop_per_thread, flush_after)
busy <- 0
for (i in seq_len(1e6)) busy <- busy + sqrt(i)
wait_for_file(0, record_bytes(drop_threads, drop_per_thread))
lines <- readLines(path)
written <- length(grep("\\] thread [0-9]+ record", lines))
dropped <- drop_threads * drop_per_thread - written
brisklogr::set_log_output("stdout")
unlink(path)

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
  sprintf("main thread writing them: %.2f million records/s", rates[[2]] / 1e6),
  sprintf(paste("%d threads x %d records queued and written to a file:",
                "%.2f million records/s%s"),
          file_threads, file_per_thread, file_rate[["queued"]] / 1e6,
          if (flush_after) " (flush() after the threads)" else ""),
  sprintf("records from C++ on the main thread to the same file: %.2f million records/s",
          file_rate[["main"]] / 1e6),
  sprintf("  ratio: %.2fx (goal >= 4x)", file_rate[["queued"]] / file_rate[["main"]]),
  sprintf("records dropped, %d threads x %d to a file while R works: %d (goal 0)",
          drop_threads, drop_per_thread, dropped)
)
message(paste(report, collapse = "\n"))
if (!is.na(out_file)) writeLines(report, out_file)
