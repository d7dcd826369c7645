# Resident memory of an R process over a million calls, measured as
# tools/soak.R measures it (tools/measure.R: rss_growth()). One case per
# process, so that no case inherits another's heap.
#
# Usage: Rscript bench/r-memory.R CASE OUT_CSV   (from the repository root)
#   CASE  log_info   log_info("msg"), a written record through the R API
#         call       .Call(`_brisklogr_cppstandard`), the bare .Call floor
# Appends one line to OUT_CSV: the case, the calls of the warm-up and of the
# measured run, and resident memory in kB at start, after the warm-up, the
# largest reading, at the end, and the growth (end less after the warm-up).

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2L) stop("usage: Rscript bench/r-memory.R CASE OUT_CSV")
which <- args[[1L]]
out <- args[[2L]]

suppressPackageStartupMessages(library(brisklogr))
source("tools/measure.R")

batch <- 1000L
warmup <- 100L     # batches: 100,000 calls
measured <- 1000L  # batches: a million calls

cpp_sym <- brisklogr:::`_brisklogr_cppstandard`
step <- switch(which,
  log_info = compiler::cmpfun(function(b) {
    for (i in seq_len(batch)) log_info("msg")
  }),
  call = compiler::cmpfun(function(b) {
    for (i in seq_len(batch)) .Call(cpp_sym)
  }),
  stop("unknown case ", which)
)

devnull <- file("/dev/null", open = "w")
sink(devnull)
rss <- rss_growth(step, warmup + measured, warmup)
sink()

row <- data.frame(case = which, warm_up = warmup * batch,
                  calls = measured * batch, as.list(rss))
utils::write.table(row, out, sep = ",", row.names = FALSE,
                   col.names = !file.exists(out), append = file.exists(out))
