# Cost of a record to a file that several processes write at once, against
# the same record from one process alone, measured in the same run.
#
# Usage (from the repository root, after `make install`):
#   R_LIBS=$PWD/lib Rscript bench/r-shared-file.R [ROUNDS] [PROCESSES]
#
# Each round times N records to one rotating file (max_size 1 MB, so that
# rotations and their lock are part of the cost), first from this process
# alone, then from PROCESSES forked processes (default 4) at once, each
# writing N records. Per process it takes the CPU time (user + system) per
# record, so that a machine with fewer cores than processes does not count
# the wait for a core; the elapsed time per record is printed beside it.
# The figures are medians over ROUNDS rounds (default 5).

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1L) as.integer(args[[1L]]) else 5L
processes <- if (length(args) >= 2L) as.integer(args[[2L]]) else 4L
n <- 20000L

suppressPackageStartupMessages(library(brisklogr))

dir <- tempfile("shared")
dir.create(dir)
path <- file.path(dir, "shared.log")

# CPU and elapsed ns per record of `n` records, in this process.
write_records <- function(n) {
  loop <- compiler::cmpfun(function(n) {
    for (i in seq_len(n)) log_info("a record of a shared file")
  })
  loop(10L)
  start <- proc.time()
  loop(n)
  used <- proc.time() - start
  c(cpu = (used[["user.self"]] + used[["sys.self"]]) / n * 1e9,
    elapsed = used[["elapsed"]] / n * 1e9)
}

one <- list()
shared <- list()
for (round in seq_len(rounds)) {
  unlink(list.files(dir, full.names = TRUE))
  set_log_output(output_file(path, max_size = 2^20, max_files = 50))
  one[[round]] <- write_records(n)
  jobs <- lapply(seq_len(processes), function(i) {
    parallel::mcparallel(write_records(n))
  })
  got <- parallel::mccollect(jobs)
  shared[[round]] <- Reduce(`+`, got) / length(got)
  set_log_output("stdout")
}

median_of <- function(x, what) stats::median(vapply(x, `[[`, 0, what))
cat(sprintf("one process:   %7.0f ns CPU, %7.0f ns elapsed per record\n",
            median_of(one, "cpu"), median_of(one, "elapsed")))
cat(sprintf("%d processes:   %7.0f ns CPU, %7.0f ns elapsed per record\n",
            processes, median_of(shared, "cpu"), median_of(shared, "elapsed")))
cat(sprintf("ratio, per process / one process: %.2fx CPU, %.2fx elapsed\n",
            median_of(shared, "cpu") / median_of(one, "cpu"),
            median_of(shared, "elapsed") / median_of(one, "elapsed")))
