# R benchmark of brisklogr against other R loggers and against floors.
#
# Usage: Rscript bench/r-bench.R FLOOR_SO RESULTS_DIR [ROUNDS] > /dev/null
#
# FLOOR_SO is bench/r-floor.c built with R CMD SHLIB. The package and its
# peers must be on the library path (mk/bench.mk sets R_LIBS).
#
# Every logger writes to its own console stream (brisklogr and most peers to
# standard output, logger to standard error); while timing, both streams are
# sunk into /dev/null so that no terminal speed is measured. Progress goes
# to standard error between the timings.
#
# Each case is timed with bench::mark in ROUNDS rounds (default 20); its
# figure is the median over the rounds of the per-round median. Writes to RESULTS_DIR:
#   r-bench.csv     one row per case: median ns per call, R heap bytes per call
#   r-rounds.csv    the median of every case in every round
#   r-samples.tsv   what each case printed once (to check the set-up)
#   r-versions.csv  versions of R and of the packages measured

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2L) {
  stop("usage: Rscript bench/r-bench.R FLOOR_SO RESULTS_DIR [ROUNDS]")
}
floor_so <- args[[1L]]
results_dir <- args[[2L]]
rounds <- if (length(args) >= 3L) as.integer(args[[3L]]) else 20L
dir.create(results_dir, recursive = TRUE, showWarnings = FALSE)

progress <- function(...) message(sprintf(...))

suppressPackageStartupMessages({
  library(brisklogr)
  library(bench)
})

# --- Set-up --------------------------------------------------------------

devnull <- file("/dev/null", open = "w")
silenced <- function(code) {
  sink(devnull)
  sink(devnull, type = "message")
  on.exit({
    sink(type = "message")
    sink()
  })
  force(code)
}

floor_dll <- dyn.load(floor_so)
bench_env <- new.env(parent = globalenv())
local(envir = bench_env, {
  # Native routines, looked up once: a call inside the timed expression
  # would time the lookup too.
  cpp_sym <- brisklogr:::`_brisklogr_cppstandard`
  info_sym <- brisklogr:::`_brisklogr_info_`
  debug_sym <- brisklogr:::`_brisklogr_debug_`
  formatter_sym <- brisklogr:::`_brisklogr_formatter_`
  nil_sym <- getNativeSymbolInfo("bench_nil", floor_dll)
  rng_sym <- getNativeSymbolInfo("bench_rng", floor_dll)
  console_sym <- getNativeSymbolInfo("bench_console", floor_dll)

  # Values that fill the patterns.
  n <- 42L
  s <- "abc"
  x <- 1.5
  slow <- function() {
    Sys.sleep(0.001)
    "slow"
  }
  noop <- function(msg, ...) invisible()

  # Peers, each with its default threshold (info), console output and
  # layout; functions bound here so that `::` is not timed.
  logger_debug <- logger::log_debug
  logger_info <- logger::log_info
  log4r_logger <- log4r::logger()
  log4r_debug <- log4r::debug
  log4r_info <- log4r::info
  lgr_root <- lgr::get_logger("root")
  flog_debug <- futile.logger::flog.debug
  flog_info <- futile.logger::flog.info
  logging::basicConfig()
  logging_debug <- logging::logdebug
  logging_info <- logging::loginfo
})
set_log_level("info")

# What a case prints once, with the line end bytes made visible.
printed_by <- function(expr) {
  path <- tempfile()
  con <- file(path, open = "w")
  sink(con)
  sink(con, type = "message")
  tryCatch(eval(expr, bench_env), finally = {
    sink(type = "message")
    sink()
    close(con)
  })
  bytes <- readBin(path, "raw", file.size(path))
  unlink(path)
  text <- rawToChar(bytes)
  text <- gsub("\r", "\\r", text, fixed = TRUE)
  gsub("\n", "\\n", text, fixed = TRUE)
}

# The record line of log_info("msg"), for the cat() floor.
bench_env$line <- local({
  out <- utils::capture.output(log_info("msg"))
  paste0(out, "\n")
})
stopifnot(grepl("^\\[[0-9-]+ [0-9:.]+\\] \\[INF\\] msg\r\n$", bench_env$line))

# --- Cases ---------------------------------------------------------------

# id, group, package, kind, the code as shown, the expression, a note
case <- function(id, group, package, kind, label, expr, note = "") {
  list(id = id, group = group, package = package, kind = kind, label = label,
       expr = substitute(expr), note = note)
}

cases <- list(
  case("brisk_filtered", "brisklogr", "brisklogr", "filtered",
       "log_debug(\"msg\")", log_debug("msg")),
  case("brisk_filtered_args", "brisklogr", "brisklogr", "filtered",
       "log_debug(\"msg {} {} {}\", n, s, x)", log_debug("msg {} {} {}", n, s, x)),
  case("brisk_filtered_slow_arg", "brisklogr", "brisklogr", "filtered",
       "log_debug(\"msg {} {} {}\", n, s, slow())",
       log_debug("msg {} {} {}", n, s, slow()), "slow() sleeps 1 ms"),
  case("brisk_written", "brisklogr", "brisklogr", "written",
       "log_info(\"msg\")", log_info("msg")),
  case("brisk_written_args", "brisklogr", "brisklogr", "written",
       "log_info(\"msg {} {} {}\", n, s, x)", log_info("msg {} {} {}", n, s, x)),
  case("routine_filtered", "routine", "brisklogr", "filtered",
       ".Call(`_brisklogr_debug_`, \"msg\")", .Call(debug_sym, "msg")),
  case("routine_written", "routine", "brisklogr", "written",
       ".Call(`_brisklogr_info_`, \"msg\")", .Call(info_sym, "msg")),
  case("routine_written_args", "routine", "brisklogr", "written",
       ".Call(`_brisklogr_info_`, .Call(`_brisklogr_formatter_`, \"msg {} {} {}\", c(\"42\", \"abc\", \"1.5\")))",
       .Call(info_sym, .Call(formatter_sym, "msg {} {} {}", c("42", "abc", "1.5")))),
  case("logger_filtered", "peer", "logger", "filtered",
       "logger::log_debug(\"msg\")", logger_debug("msg")),
  case("logger_written", "peer", "logger", "written",
       "logger::log_info(\"msg\")", logger_info("msg")),
  case("log4r_filtered", "peer", "log4r", "filtered",
       "log4r::debug(lg, \"msg\")", log4r_debug(log4r_logger, "msg")),
  case("log4r_written", "peer", "log4r", "written",
       "log4r::info(lg, \"msg\")", log4r_info(log4r_logger, "msg")),
  case("lgr_filtered", "peer", "lgr", "filtered",
       "lgr$debug(\"msg\")", lgr_root$debug("msg")),
  case("lgr_written", "peer", "lgr", "written",
       "lgr$info(\"msg\")", lgr_root$info("msg")),
  case("futile_filtered", "peer", "futile.logger", "filtered",
       "flog.debug(\"msg\")", flog_debug("msg")),
  case("futile_written", "peer", "futile.logger", "written",
       "flog.info(\"msg\")", flog_info("msg")),
  case("logging_filtered", "peer", "logging", "filtered",
       "logdebug(\"msg\")", logging_debug("msg")),
  case("logging_written", "peer", "logging", "written",
       "loginfo(\"msg\")", logging_info("msg")),
  case("floor_call", "floor", "base", "floor",
       ".Call(`_brisklogr_cppstandard`)", .Call(cpp_sym)),
  case("floor_cat", "floor", "base", "floor",
       "cat(line)", cat(line), "line: the record that log_info(\"msg\") writes"),
  case("part_harness", "part", "-", "part",
       "NULL", NULL, "bench::mark's own cost per iteration"),
  case("part_closure", "part", "-", "part",
       "noop(\"msg\")", noop("msg"), "an R function that returns at once"),
  case("part_call", "part", "-", "part",
       ".Call(nil)", .Call(nil_sym), "a C routine that returns R_NilValue"),
  case("part_rng", "part", "-", "part",
       ".Call(rng)", .Call(rng_sym),
       "a C routine that only calls GetRNGstate() and PutRNGstate(), as Rcpp's RNG scope does"),
  case("part_console", "part", "-", "part",
       ".Call(console, line)", .Call(console_sym, line),
       "a C routine that makes one Rprintf(\"%.*s\") of the line")
)
ids <- vapply(cases, `[[`, "", "id")
exprs <- lapply(cases, `[[`, "expr")
names(exprs) <- ids

# --- Set-up check: written cases print one line, filtered ones nothing ---

samples <- vapply(exprs, printed_by, "")
for (i in seq_along(cases)) {
  kind <- cases[[i]]$kind
  if (kind == "written" && !nzchar(samples[[i]])) {
    stop("case ", ids[[i]], " printed nothing: its logger is not set up to write")
  }
  if (kind == "filtered" && nzchar(samples[[i]])) {
    stop("case ", ids[[i]], " printed something: it is not filtered")
  }
}
writeLines(paste(ids, samples, sep = "\t"), file.path(results_dir, "r-samples.tsv"))

# --- Timing ----------------------------------------------------------------

# The machine may be shared: in every round each case runs briefly and the
# cases run in a new random order, so that a busy spell of the machine is
# spread over all of them instead of falling on one.
set.seed(20240501)
medians <- matrix(NA_real_, length(cases), rounds, dimnames = list(ids, NULL))
iterations <- numeric(length(cases))
mem_bytes <- numeric(length(cases))
names(iterations) <- names(mem_bytes) <- ids
for (r in seq_len(rounds)) {
  if (r %% 5L == 1L) progress("r-bench: round %d of %d", r, rounds)
  order <- sample(ids)
  res <- silenced(bench::mark(
    exprs = exprs[order], env = bench_env,
    min_time = 0.05, max_iterations = 10000,
    check = FALSE, filter_gc = FALSE, memory = TRUE
  ))
  medians[order, r] <- as.numeric(res$median) * 1e9
  iterations[order] <- iterations[order] + res$n_itr
  # bench profiles one evaluation before timing; the last round's is past
  # any first-call work.
  mem_bytes[order] <- as.numeric(res$mem_alloc)
}

results <- data.frame(
  id = ids,
  group = vapply(cases, `[[`, "", "group"),
  package = vapply(cases, `[[`, "", "package"),
  kind = vapply(cases, `[[`, "", "kind"),
  label = vapply(cases, `[[`, "", "label"),
  note = vapply(cases, `[[`, "", "note"),
  median_ns = apply(medians, 1L, stats::median),
  min_round_ns = apply(medians, 1L, min),
  max_round_ns = apply(medians, 1L, max),
  r_heap_bytes = mem_bytes,
  iterations = iterations,
  stringsAsFactors = FALSE
)
utils::write.csv(results, file.path(results_dir, "r-bench.csv"), row.names = FALSE)
utils::write.csv(data.frame(id = ids, round(medians, 1)),
                 file.path(results_dir, "r-rounds.csv"), row.names = FALSE)

# --- Versions --------------------------------------------------------------

packages <- c("brisklogr", "Rcpp", "bench", "logger", "log4r", "lgr",
              "futile.logger", "logging")
versions <- data.frame(
  name = c("R", packages),
  version = c(paste(R.version$major, R.version$minor, sep = "."),
              vapply(packages, function(p) as.character(utils::packageVersion(p)), ""))
)
utils::write.csv(versions, file.path(results_dir, "r-versions.csv"), row.names = FALSE)
progress("r-bench: done, results in %s", results_dir)
