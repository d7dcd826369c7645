# Measuring helpers shared by tools/soak.R and bench/: resident memory and
# its growth, and the exact bytes a piece of code writes. Base R only; run
# from the repository root. The output capture and the memory reader live
# with the R tests, which cannot reach tools/ (the built package leaves it
# out), and are taken from there.

source("tests/testthat/helper-measure.R")

# How much resident memory grows while `step(b)` runs for the batches
# b = 0, ..., batches - 1. R's heap fills up to its collection threshold
# between collections and the pages it touched stay resident, so a full
# collection after every `gc_every` batches keeps that high-water mark fixed:
# what still grows is memory that is never freed. The growth is VmRSS at the
# end less VmRSS after `warmup` batches, both read right after a collection.
# Returns the readings in kB: at start, after the warm-up, the largest seen
# after a collection, at the end, and the growth.
rss_growth <- function(step, batches, warmup, gc_every = 5L) {
  start <- rss_kb()
  warm <- NA_real_
  peak <- 0
  for (b in seq_len(batches) - 1L) {
    if (b == warmup) {
      invisible(gc())
      warm <- rss_kb()
    }
    step(b)
    if (b %% gc_every == gc_every - 1L) {
      invisible(gc())
      peak <- max(peak, rss_kb())
    }
  }
  invisible(gc())
  end <- rss_kb()
  c(start_kb = start, warm_kb = warm, peak_kb = max(peak, end), end_kb = end,
    growth_kb = end - warm)
}
