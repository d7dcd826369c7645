# Resident memory of an R process over a million calls, read from VmRSS in
# /proc/self/status after a warm-up. One case per process, so that no case
# inherits another's heap.
#
# Usage: Rscript bench/r-memory.R CASE OUT_CSV
#   CASE  log_info   log_info("msg"), a written record through the R API
#         call       .Call(`_brisklogr_cppstandard`), the bare .Call floor
# Appends one line "case,warm_up,records,rss_start_kb,rss_before_kb,
# rss_peak_kb,rss_after_kb,growth_kb": the calls of the warm-up, and resident
# memory at start, after the warm-up (before), the largest of ten readings
# during the million calls (peak) and after them (after), in kB.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2L) stop("usage: Rscript bench/r-memory.R CASE OUT_CSV")
which <- args[[1L]]
out <- args[[2L]]

suppressPackageStartupMessages(library(brisklogr))

cpp_sym <- brisklogr:::`_brisklogr_cppstandard`
run <- switch(which,
  log_info = compiler::cmpfun(function(count) {
    for (i in seq_len(count)) log_info("msg")
  }),
  call = compiler::cmpfun(function(count) {
    for (i in seq_len(count)) .Call(cpp_sym)
  }),
  stop("unknown case ", which)
)

vm_rss_kb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE)))
}

records <- 1e6
devnull <- file("/dev/null", open = "w")
sink(devnull)
start <- vm_rss_kb()
# Warm-up until resident memory holds still. Every routine call leaves a
# 2.5 kB copy of .Random.seed behind (the RNG scope of the generated
# wrappers), and R's collector sizes its heap to that garbage, growing and
# shrinking it in steps for a while. The warm-up runs in parts of 100,000
# calls until ten parts in a row (a million calls) stay within 256 kB, and
# at most 6 million calls. No explicit gc(): a full collection shrinks the
# heap below its working size.
part <- 1e5
warm_up <- 0
recent <- numeric(0)
repeat {
  run(part)
  warm_up <- warm_up + part
  recent <- utils::tail(c(recent, vm_rss_kb()), 10L)
  if (length(recent) == 10L && diff(range(recent)) <= 256) break
  if (warm_up >= 6e6) break
}
before <- vm_rss_kb()
# The million calls in ten parts, to see the largest size on the way too.
sizes <- numeric(10L)
for (k in seq_along(sizes)) {
  run(records / 10)
  sizes[[k]] <- vm_rss_kb()
}
after <- sizes[[10L]]
sink()

line <- paste(which, warm_up, records, start, before, max(sizes), after, after - before,
              sep = ",")
if (!file.exists(out)) {
  writeLines("case,warm_up,records,rss_start_kb,rss_before_kb,rss_peak_kb,rss_after_kb,growth_kb", out)
}
cat(line, "\n", file = out, sep = "", append = TRUE)
