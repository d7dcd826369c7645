# Resident memory of an R process over a million calls, read from VmRSS in
# /proc/self/status after a warm-up. One case per process, so that no case
# inherits another's heap.
#
# Usage: Rscript bench/r-memory.R CASE OUT_CSV
#   CASE  log_info   log_info("msg"), a written record through the R API
#         call       .Call(`_brisklogr_cppstandard`), the bare .Call floor
# Appends one line "case,records,rss_start_kb,rss_before_kb,rss_after_kb,
# growth_kb": resident memory at start, after the warm-up (before) and after
# the million calls (after), in kB.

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
# Warm-up. Every routine call leaves a 2.5 kB copy of .Random.seed behind (the
# RNG scope of the generated wrappers), and R's collector grows its heap in
# steps while that garbage builds up; after about 1.5 million calls the heap
# keeps its size, so the warm-up runs 2 million.
run(2e6)
invisible(gc())
before <- vm_rss_kb()
run(records)
invisible(gc())
after <- vm_rss_kb()
sink()

line <- paste(which, records, start, before, after, after - before, sep = ",")
if (!file.exists(out)) {
  writeLines("case,records,rss_start_kb,rss_before_kb,rss_after_kb,growth_kb", out)
}
cat(line, "\n", file = out, sep = "", append = TRUE)
