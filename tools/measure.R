# Measuring helpers shared by tools/soak.R and bench/: resident memory and
# the exact bytes a piece of code writes. Base R only, so that any script
# (or test) can source() this file.

# Resident memory of this R process in kB (VmRSS of /proc/self/status).
rss_kb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE)))
}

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

# The bytes that `code` writes to R's standard output (and with
# `messages = TRUE` to its message stream too), unchanged: written through a
# binary file, so that the "\r\n" ending every record survives on any
# platform. The value of `code` is dropped.
capture_bytes <- function(code, messages = FALSE) {
  path <- tempfile("capture-")
  con <- file(path, open = "wb")
  sink(con)
  if (messages) sink(con, type = "message")
  tryCatch(invisible(force(code)), finally = {
    if (messages) sink(type = "message")
    sink()
    close(con)
  })
  on.exit(unlink(path))
  readBin(path, "raw", file.size(path))
}

# The records in `bytes`, each without its "\r\n". A last line that does not
# end in "\r\n" comes back as NA, so that it never passes for a record.
split_records <- function(bytes) {
  text <- rawToChar(bytes)
  if (!nzchar(text)) return(character())
  lines <- strsplit(text, "\r\n", fixed = TRUE)[[1L]]
  if (!endsWith(text, "\r\n")) lines[[length(lines)]] <- NA_character_
  lines
}
