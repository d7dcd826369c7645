# Soak run: a million records through the R API while the threshold, the
# name and the header options change every thousand records. Checks that
# resident memory stays flat after a warm-up and that sampled records are
# well formed for the settings in force. Records go to standard output, which
# is meant for /dev/null; figures go to standard error. Exits with status 1
# when memory grew by 1 MB or more after the warm-up, or a record was wrong.
#
# Usage: Rscript tools/soak.R [RECORDS [WARMUP_RECORDS]] > /dev/null
# (from the repository root)

suppressPackageStartupMessages(library(brisklogr))
source("tools/measure.R")
# The tables of levels, tags, log functions and precisions the tests use.
source("tests/testthat/helper-brisklogr.R")

args <- commandArgs(trailingOnly = TRUE)
n_records <- if (length(args) >= 1) as.integer(args[[1]]) else 1000000L
warmup_records <- if (length(args) >= 2) as.integer(args[[2]]) else 100000L
batch <- 1000L
# Batches between two captured (checked) batches; 24 makes every kind of
# batch (b %% 5) a checked one in turn.
sample_every <- 24L
growth_limit_kb <- 1024

# The 300-byte name makes headers longer than the logger's inline buffer.
names_cycle <- c("", "soak", "a name ] with [ brackets", strrep("n", 300))
precisions <- names(precision_digits)
long_message <- strrep("0123456789", 100)

# The settings of batch b (counted from 0). Most batches set every option at
# once; every fifth sets one option through its own function, which keeps the
# others as the batch before left them.
settings_for <- function(b) {
  combo <- b %% 32L
  s <- list(
    threshold = b %% 6L + 1L,
    name = names_cycle[[b %% 4L + 1L]],
    utc = combo %% 2L == 1L,
    show_date = (combo %/% 2L) %% 2L == 1L,
    show_thread_id = (combo %/% 4L) %% 2L == 1L,
    precision = precisions[[combo %/% 8L + 1L]],
    single = ""
  )
  if (b %% 5L == 4L) {
    single <- c("utc", "date", "thread", "precision")[[b %/% 5L %% 4L + 1L]]
    precision <- s$precision
    s[c("utc", "show_date", "show_thread_id", "precision")] <-
      settings_for(b - 1L)[c("utc", "show_date", "show_thread_id", "precision")]
    s$single <- single
    switch(single,
      utc = s$utc <- TRUE,
      date = s$show_date <- FALSE,
      thread = s$show_thread_id <- TRUE,
      precision = s$precision <- precision
    )
  }
  s
}

apply_settings <- function(s) {
  set_log_level(record_levels[[s$threshold]])
  set_log_name(s$name)
  switch(s$single,
    utc = show_utc(TRUE),
    date = show_date(FALSE),
    thread = show_thread_id(TRUE),
    precision = set_log_precision(s$precision),
    set_log_format(s$utc, s$show_date, s$show_thread_id, s$precision)
  )
  stopifnot(identical(get_log_level(), record_levels[[s$threshold]]),
            identical(get_log_name(), s$name))
}

# Record i of a batch: its level (always at or above the threshold) and how
# it is written: a plain message, a pattern with arguments, or a long one.
record_level <- function(s, i) s$threshold + i %% (7L - s$threshold)
record_message <- function(b, i) {
  if (i %% 100L == 0L) long_message else sprintf("record %d of batch %d", i, b)
}

write_batch <- function(b, s) {
  for (i in seq_len(batch)) {
    f <- log_funs[[record_level(s, i)]]
    if (i %% 100L == 0L) {
      f(long_message)
    } else if (i %% 2L == 0L) {
      f("record {} of batch {}", i, b)
    } else {
      f(sprintf("record %d of batch %d", i, b))
    }
  }
}

# Problems with the captured lines of batch b.
batch_problems <- function(lines, b, s) {
  if (length(lines) != batch) {
    return(sprintf("batch %d: %d lines captured, not %d",
                   b, length(lines), batch))
  }
  i <- seq_len(batch)
  lvl <- s$threshold + i %% (7L - s$threshold)
  msg <- ifelse(i %% 100L == 0L, long_message,
                sprintf("record %d of batch %d", i, b))
  suffix <- paste0(if (nzchar(s$name)) paste0("[", s$name, "] "),
                   "[", level_tags[lvl], "] ", msg)
  digits <- precision_digits[[s$precision]]
  head_pattern <- paste0(
    "^\\[", if (s$show_date) "[0-9]{4}-[0-9]{2}-[0-9]{2} ",
    "[0-9]{2}:[0-9]{2}:[0-9]{2}",
    if (digits > 0L) sprintf("\\.[0-9]{%d}", digits), "\\] ",
    if (s$show_thread_id) sprintf("\\[%06d\\] ", Sys.getpid() %% 1000000L), "$"
  )
  ok_suffix <- !is.na(lines) & endsWith(lines, suffix)
  heads <- substr(lines, 1L, nchar(lines) - nchar(suffix))
  ok <- ok_suffix & grepl(head_pattern, heads)
  if (all(ok)) return(character())
  first <- which(!ok)[[1]]
  sprintf("batch %d: %d malformed records, first: %s", b, sum(!ok),
          encodeString(substr(lines[[first]], 1L, 200L), quote = "\""))
}

n_batches <- n_records %/% batch
warmup_batches <- warmup_records %/% batch
problems <- character()
checked <- 0L

soak_batch <- function(b) {
  s <- settings_for(b)
  apply_settings(s)
  if (b %% sample_every == 0L) {
    lines <- split_records(capture_bytes(write_batch(b, s)))
    problems <<- c(problems, batch_problems(lines, b, s))
    checked <<- checked + length(lines)
  } else {
    write_batch(b, s)
  }
}

started <- proc.time()[["elapsed"]]
rss <- rss_growth(soak_batch, n_batches, warmup_batches)
elapsed <- proc.time()[["elapsed"]] - started
set_log_level("info")
set_log_name("")
set_log_format()

growth <- rss[["growth_kb"]]
message(sprintf(
  "soak: %d records in %.1f s (%.0f records/s), settings changed %d times",
  n_batches * batch, elapsed, n_batches * batch / elapsed, n_batches
))
message(sprintf(
  paste0("soak: VmRSS %.0f kB at start, %.0f kB after %d warm-up records, ",
         "%.0f kB at the end (max %.0f kB)"),
  rss[["start_kb"]], rss[["warm_kb"]], warmup_batches * batch,
  rss[["end_kb"]], rss[["peak_kb"]]
))
message(sprintf("soak: growth after warm-up %+.0f kB (limit %.0f kB)",
                growth, growth_limit_kb))
message(sprintf(
  "soak: %d records checked in %d captured batches, %d problem(s)",
  checked, length(seq(0L, n_batches - 1L, by = sample_every)),
  length(problems)
))
for (p in problems) message("soak: ", p)

failed <- length(problems) > 0L || is.na(growth) || growth >= growth_limit_kb
message(if (failed) "soak: FAILED" else "soak: passed")
quit(save = "no", status = if (failed) 1L else 0L)
