# Cost of a record to a file that several processes write at once, against
# the same record from one process alone, measured in the same run.
#
# Usage (from the repository root, after `make install`):
#   R_LIBS=$PWD/lib Rscript bench/r-shared-file.R [ROUNDS] [PROCESSES]
#
# Each round times N records to one rotating file (max_size 1 MB, so that
# rotations and their lock are part of the cost): from one forked process
# alone, then from PROCESSES forked processes at once (a comma-separated
# list, default 2,4), each writing N records, in a new random order every
# round. Per process it takes the CPU time (user + system) per record, so
# that a machine with fewer cores than processes does not count the wait for
# a core; the elapsed time per record is printed beside it. The figures are
# medians over ROUNDS rounds (default 5).
#
# The process alone is a forked one too: R pays more per record in a forked
# process than in the one it was forked from (its heap's pages, shared with
# the other process after fork(), fault when written, and more of them after
# each collection), whatever the record's output. Set against the parent,
# that cost would show as the file's. The parent's own figure is printed
# for comparison.

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1L) as.integer(args[[1L]]) else 5L
processes <- if (length(args) >= 2L) {
  as.integer(strsplit(args[[2L]], ",", fixed = TRUE)[[1L]])
} else {
  c(2L, 4L)
}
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

# The mean per process of `count` forked processes writing at once.
forked <- function(count) {
  jobs <- lapply(seq_len(count), function(i) {
    parallel::mcparallel(write_records(n))
  })
  got <- parallel::mccollect(jobs)
  Reduce(`+`, got) / length(got)
}

cases <- c("parent", "alone", paste0("shared", processes))
results <- list()
for (round in seq_len(rounds)) {
  for (case in sample(cases)) {
    unlink(list.files(dir, full.names = TRUE))
    set_log_output(output_file(path, max_size = 2^20, max_files = 50))
    results[[case]][[round]] <- switch(case,
      parent = write_records(n),
      alone = forked(1L),
      forked(as.integer(sub("shared", "", case)))
    )
    set_log_output("stdout")
  }
}
unlink(dir, recursive = TRUE)

median_of <- function(case, what) {
  stats::median(vapply(results[[case]], `[[`, 0, what))
}
line <- function(label, case) {
  cat(sprintf("%-28s %7.0f ns CPU, %7.0f ns elapsed per record\n",
              label, median_of(case, "cpu"), median_of(case, "elapsed")))
}
line("parent process alone:", "parent")
line("one forked process alone:", "alone")
for (p in processes) {
  line(sprintf("%d forked processes at once:", p), paste0("shared", p))
}
for (p in processes) {
  shared <- paste0("shared", p)
  cat(sprintf("ratio, %d processes per process / one alone: %.2fx CPU, %.2fx elapsed\n",
              p, median_of(shared, "cpu") / median_of("alone", "cpu"),
              median_of(shared, "elapsed") / median_of("alone", "elapsed")))
}
