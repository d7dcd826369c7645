# R benchmark of brisklogr against other R loggers and against floors.
#
# Usage: Rscript bench/r-bench.R FLOOR_SO RESULTS_DIR [ROUNDS] > /dev/null
#   (from the repository root)
#
# FLOOR_SO is bench/r-floor.c built with R CMD SHLIB. The package, its
# peers and the example package of tests/fixtures/example (whose namespace
# the cases of records by package run in; skipped without it) must be on the
# library path (mk/bench.mk sets R_LIBS).
#
# Every logger writes to its own console stream (brisklogr and most peers to
# standard output, logger to standard error); while timing, both streams are
# sunk into /dev/null so that no terminal speed is measured. Cases that write
# to a file start with none, in the session's temporary directory. Progress
# goes to standard error between the timings.
#
# Each case is timed in ROUNDS rounds (default 20), the cases in a new random
# order every round, two ways: the mean per call over a byte-compiled loop of
# calls lasting about 0.05 s, garbage collection included (what a user pays),
# and the median of bench::mark (which leaves most collections out). Its
# figures are the medians over the rounds. BRISKLOGR_BENCH_CASES, a regular
# expression, times only the cases whose id it matches. Writes to
# RESULTS_DIR:
#   r-bench.csv     one row per case: mean and median ns per call, R heap
#                   bytes and write() system calls per call; skipped cases
#                   with the reason
#   r-rounds.csv    the mean of every case in every round
#   r-samples.tsv   what each case printed, or left in its file, once (to
#                   check the set-up)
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
source("tools/measure.R")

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

# write() system calls of this process so far, from /proc/self/io; NA where
# the system does not count them.
writes_so_far <- function() {
  io <- tryCatch(readLines("/proc/self/io"), error = function(e) character())
  count <- sub("^syscw: *", "", grep("^syscw:", io, value = TRUE))
  if (length(count) == 1L) as.numeric(count) else NA_real_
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
  open_sym <- getNativeSymbolInfo("bench_open", floor_dll)
  write_sym <- getNativeSymbolInfo("bench_write", floor_dll)
  close_sym <- getNativeSymbolInfo("bench_close", floor_dll)
  receiver_start_sym <- getNativeSymbolInfo("bench_receiver_start", floor_dll)
  receiver_stop_sym <- getNativeSymbolInfo("bench_receiver_stop", floor_dll)

  slow <- function() {
    Sys.sleep(0.001)
    "slow"
  }
  noop <- function(msg, ...) NULL

  # The file that cases write to: each case starts with none (see
  # within_case()).
  path <- tempfile("bench-output-")
  fd <- NA_integer_
  # `fd`, the file at `path` opened for appending while `code` runs, as the
  # logger opens a log file.
  with_append_fd <- function(path, code) {
    fd <<- .Call(open_sym, path)
    on.exit(.Call(close_sym, fd))
    force(code)
  }

  # A syslog daemon's stand-in for `code`: a Unix datagram socket bound by
  # the benchmark, read by a thread of its own, which leaves the first
  # message it gets in the file at `path` (for the set-up check, which
  # settle() lets wait for it).
  syslog_socket <- tempfile("bench-syslog-")
  settle <- function() NULL
  with_syslog_receiver <- function(code) {
    unlink(syslog_socket)
    receiver <- .Call(receiver_start_sym, syslog_socket, path)
    settle <<- function() {
      deadline <- Sys.time() + 5
      while (!file.exists(path) && Sys.time() < deadline) Sys.sleep(0.01)
    }
    on.exit({
      settle <<- function() NULL
      .Call(receiver_stop_sym, receiver)
      unlink(syslog_socket)
    })
    force(code)
  }

  # Peers, each with its default threshold (info), console output and
  # layout; functions bound here so that `::` is not timed.
  logger_debug <- logger::log_debug
  logger_info <- logger::log_info
  log4r_logger <- log4r::logger()
  log4r_debug <- log4r::debug
  log4r_info <- log4r::info
  # log4r's own way to a file, its default layout.
  log4r_file <- log4r::logger(appenders = log4r::file_appender(path))
  lgr_root <- lgr::get_logger("root")
  flog_debug <- futile.logger::flog.debug
  flog_info <- futile.logger::flog.info
  logging::basicConfig()
  logging_debug <- logging::logdebug
  logging_info <- logging::loginfo
})
set_log_level("info")

# Calls from a package: cases with `from = "package"` are evaluated, and
# their loops defined, in an environment whose enclosure is the namespace of
# the example package (tests/fixtures/example), so that topenv() of their
# frames is that namespace and their records are that package's, as in the
# package's own functions. The empty function is bound there too.
example <- "brisklogrexample"
example_skip <- if (!requireNamespace(example, quietly = TRUE)) {
  paste(example, "is not installed (make install-example)")
} else if (!"package" %in% names(formals(set_log_level))) {
  "this brisklogr has no settings of packages"
} else {
  NA_character_
}
package_env <- if (is.na(example_skip)) {
  env <- new.env(parent = asNamespace(example))
  env$noop <- bench_env$noop
  env
}

# What a case prints once, with the line end bytes made visible, and what it
# leaves in the file at `path`, after "file: ".
printed_by <- function(expr, env) {
  bytes <- capture_bytes(eval(expr, env), streams = c("output", "message"))
  bench_env$settle()
  shown <- function(bytes) {
    text <- gsub("\r", "\\r", rawToChar(bytes), fixed = TRUE)
    gsub("\n", "\\n", text, fixed = TRUE)
  }
  written <- if (file.exists(bench_env$path)) file_bytes(bench_env$path)
  paste(c(if (length(bytes)) shown(bytes),
          if (length(written)) paste("file:", shown(written))),
        collapse = " ")
}

# The record lines of log_info("msg"), for the cat() floor, and of
# log_info("loaded 32 rows"), for the write() floor.
bench_env$line <- rawToChar(capture_bytes(log_info("msg")))
stopifnot(grepl("^\\[[0-9-]+ [0-9:.]+\\] \\[INF\\] msg\r\n$", bench_env$line))
bench_env$loaded_line <- rawToChar(capture_bytes(log_info("loaded 32 rows")))
stopifnot(grepl("\\] loaded 32 rows\r\n$", bench_env$loaded_line))

# --- Cases ---------------------------------------------------------------

# id, group, package, kind, the code as shown, the expression, a note; the
# expression is evaluated in the benchmark's environment, or with `from =
# "package"` as code of the example package. `within` is code that runs
# the case's timing as `code` (a scoped setting, such as
# `with_log_output("stderr", code)`), shown in the note; a case is skipped
# with `skip` (the reason) when what it times is not there.
case <- function(id, group, package, kind, label, expr, note = "",
                 within = NULL, from = "bench", skip = NA_character_) {
  within <- substitute(within)
  shown <- function(x) {
    text <- paste(deparse(x, width.cutoff = 500L), collapse = " ")
    gsub("\\bcode\\b", "...", text)
  }
  note <- c(if (nzchar(note)) note,
            if (!is.null(within)) paste("in", shown(within)),
            if (from == "package") paste("from a function of", example))
  list(id = id, group = group, package = package, kind = kind, label = label,
       expr = substitute(expr), note = paste(note, collapse = "; "),
       within = within, from = from, skip = skip)
}

ns_brisk <- asNamespace("brisklogr")
# The skip reason of cases that need the package's functions `names`.
needs <- function(...) {
  absent <- Filter(function(f) !exists(f, ns_brisk, inherits = FALSE),
                   c(...))
  if (length(absent) == 0L) {
    NA_character_
  } else {
    paste0("this brisklogr has no ", paste0(absent, "()", collapse = ", "))
  }
}
# Named fields, where the package takes them.
named_skip <- tryCatch({
  stopifnot(identical(fmt("{n} rows from {tbl}", n = 3L, tbl = "mtcars"),
                      "3 rows from mtcars"))
  NA_character_
}, error = function(e) "this brisklogr does not fill named fields")
output_skip <- needs("with_log_output", "output_file", "output_console")
context_skip <- needs("with_log_context")
rotate_skip <- if ("rotate" %in% names(formals(output_file))) {
  output_skip
} else {
  "this brisklogr's output_file() has no `rotate`"
}

cases <- list(
  case("brisk_filtered", "brisklogr", "brisklogr", "filtered",
       "log_debug(\"msg\")", log_debug("msg")),
  case("brisk_filtered_args", "brisklogr", "brisklogr", "filtered",
       "log_debug(\"hello {} {} {}\", 1L, \"b\", 2.5)",
       log_debug("hello {} {} {}", 1L, "b", 2.5)),
  case("brisk_filtered_slow_arg", "brisklogr", "brisklogr", "filtered",
       "log_debug(\"hello {} {} {}\", 1L, \"b\", slow())",
       log_debug("hello {} {} {}", 1L, "b", slow()), "slow() sleeps 1 ms"),
  case("brisk_written", "brisklogr", "brisklogr", "written",
       "log_info(\"msg\")", log_info("msg")),
  case("brisk_hello", "brisklogr", "brisklogr", "written",
       "log_info(\"hello world\")", log_info("hello world")),
  case("brisk_written_args", "brisklogr", "brisklogr", "written",
       "log_info(\"hello {} {} {}\", 1L, \"b\", 2.5)",
       log_info("hello {} {} {}", 1L, "b", 2.5)),
  case("brisk_named", "brisklogr", "brisklogr", "written",
       "log_info(\"{n} rows from {tbl}\", n = 3L, tbl = \"mtcars\")",
       log_info("{n} rows from {tbl}", n = 3L, tbl = "mtcars"),
       skip = named_skip),
  # Destinations: the library writes files and both console streams.
  case("out_stdout", "output", "brisklogr", "written",
       "log_info(\"loaded 32 rows\")", log_info("loaded 32 rows"),
       "standard output, the default"),
  case("out_stderr", "output", "brisklogr", "written",
       "log_info(\"loaded 32 rows\")", log_info("loaded 32 rows"),
       within = with_log_output("stderr", code), skip = output_skip),
  case("out_file", "output", "brisklogr", "written",
       "log_info(\"loaded 32 rows\")", log_info("loaded 32 rows"),
       within = with_log_output(path, code), skip = output_skip),
  case("out_stdout_file", "output", "brisklogr", "written",
       "log_info(\"loaded 32 rows\")", log_info("loaded 32 rows"),
       within = with_log_output(c("stdout", path), code), skip = output_skip),
  case("out_rotating", "output", "brisklogr", "written",
       "log_info(\"loaded 32 rows\")", log_info("loaded 32 rows"),
       "a size never reached",
       within = with_log_output(output_file(path, max_size = 2^40), code),
       skip = output_skip),
  case("out_daily", "output", "brisklogr", "written",
       "log_info(\"loaded 32 rows\")", log_info("loaded 32 rows"),
       "rotate = \"daily\", never due while timed",
       within = with_log_output(output_file(path, rotate = "daily"), code),
       skip = rotate_skip),
  case("out_syslog", "output", "brisklogr", "written",
       "log_info(\"loaded 32 rows\")", log_info("loaded 32 rows"),
       "to a Unix datagram socket that a thread of the benchmark reads",
       within = with_syslog_receiver(
         with_log_output(output_syslog(syslog_socket), code)
       ),
       skip = needs("output_syslog")),
  case("out_filtered_level", "output", "brisklogr", "filtered",
       "log_info(\"loaded 32 rows\")", log_info("loaded 32 rows"),
       within = with_log_output(output_console("stdout", level = "warn"),
                                code),
       skip = output_skip),
  case("log4r_file", "output", "log4r", "written",
       "log4r::info(lg, \"loaded 32 rows\")",
       log4r_info(log4r_file, "loaded 32 rows"),
       "lg: log4r::logger(appenders = log4r::file_appender(path))"),
  # Pairs: named values that no field uses, and the scoped context.
  case("pairs_two", "pairs", "brisklogr", "written",
       "log_info(\"loaded 32 rows\", job = \"etl\", run = 7L)",
       log_info("loaded 32 rows", job = "etl", run = 7L)),
  case("pairs_context", "pairs", "brisklogr", "written",
       "log_info(\"loaded 32 rows\")", log_info("loaded 32 rows"),
       within = with_log_context(list(job = "etl", run = 7L), code),
       skip = context_skip),
  case("pairs_file_text", "pairs", "brisklogr", "written",
       "log_info(\"loaded 32 rows\", job = \"etl\", run = 7L)",
       log_info("loaded 32 rows", job = "etl", run = 7L),
       within = with_log_output(output_file(path), code), skip = output_skip),
  case("pairs_file_json", "pairs", "brisklogr", "written",
       "log_info(\"loaded 32 rows\", job = \"etl\", run = 7L)",
       log_info("loaded 32 rows", job = "etl", run = 7L),
       within = with_log_output(output_file(path, layout = "json"), code),
       skip = output_skip),
  case("pairs_sixteen", "pairs", "brisklogr", "written",
       "log_info(\"loaded 32 rows\", key1 = 200L, ..., key16 = TRUE)",
       log_info("loaded 32 rows", key1 = 200L, key2 = "etl", key3 = 3.25,
                key4 = TRUE, key5 = 200L, key6 = "etl", key7 = 3.25,
                key8 = TRUE, key9 = 200L, key10 = "etl", key11 = 3.25,
                key12 = TRUE, key13 = 200L, key14 = "etl", key15 = 3.25,
                key16 = TRUE),
       "16 pairs: integers, strings, doubles, logicals"),
  case("values_fixed", "pairs", "brisklogr", "written",
       "log_info(\"mean mpg {:.2f}\", 20.090625)",
       log_info("mean mpg {:.2f}", 20.090625)),
  case("log4r_values", "pairs", "log4r", "written",
       "log4r::info(lg, \"hello\", 1L, \"b\", 2.5)",
       log4r_info(log4r_logger, "hello", 1L, "b", 2.5),
       "lg: log4r::logger(), the values of brisklogr's three-value record"),
  case("pairs_json_filtered", "pairs", "brisklogr", "filtered",
       "log_debug(\"loaded 32 rows\")", log_debug("loaded 32 rows"),
       within = with_log_output(output_file(path, layout = "json"), code),
       skip = output_skip),
  # Records of a package: the calls come from the example package's code.
  case("pkg_filtered", "package", "brisklogr", "filtered",
       "log_debug(\"loaded 32 rows\")", log_debug("loaded 32 rows"),
       "no package with settings of its own", from = "package",
       skip = example_skip),
  case("pkg_filtered_own", "package", "brisklogr", "filtered",
       "log_info(\"loaded 32 rows\")", log_info("loaded 32 rows"),
       within = with_log_level("warn", code, package = "brisklogrexample"),
       from = "package", skip = example_skip),
  case("pkg_named", "package", "brisklogr", "written",
       "log_info(\"loaded 32 rows\")", log_info("loaded 32 rows"),
       within = with_log_name("example", code, package = "brisklogrexample"),
       from = "package", skip = example_skip),
  case("routine_filtered", "routine", "brisklogr", "filtered",
       ".Call(`_brisklogr_debug_`, \"msg\")", .Call(debug_sym, "msg")),
  case("routine_written", "routine", "brisklogr", "written",
       ".Call(`_brisklogr_info_`, \"msg\")", .Call(info_sym, "msg")),
  case("routine_written_args", "routine", "brisklogr", "written",
       paste0(".Call(`_brisklogr_info_`, .Call(`_brisklogr_formatter_`, ",
              "\"hello {} {} {}\", c(\"1\", \"b\", \"2.5\")))"),
       .Call(info_sym,
             .Call(formatter_sym, "hello {} {} {}", c("1", "b", "2.5")))),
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
       "cat(line)", cat(line),
       "line: the record that log_info(\"msg\") writes"),
  case("floor_write", "floor", "base", "floor",
       ".Call(write, fd, loaded_line)", .Call(write_sym, fd, loaded_line),
       paste("a C routine that makes one write() of loaded_line, the record",
             "that log_info(\"loaded 32 rows\") writes, to fd"),
       within = with_append_fd(path, code)),
  case("floor_write_null", "floor", "base", "floor",
       ".Call(write, fd, loaded_line)", .Call(write_sym, fd, loaded_line),
       "the same write() to /dev/null",
       within = with_append_fd("/dev/null", code)),
  case("part_harness", "part", "-", "part",
       "NULL", NULL, "the timing's own cost per call"),
  case("part_closure", "part", "-", "part",
       "noop(\"msg\")", noop("msg"), "noop <- function(msg, ...) NULL"),
  case("part_closure_args", "part", "-", "part",
       "noop(\"hello {} {} {}\", 1L, \"b\", 2.5)",
       noop("hello {} {} {}", 1L, "b", 2.5),
       "noop <- function(msg, ...) NULL"),
  case("part_closure_loaded", "part", "-", "part",
       "noop(\"loaded 32 rows\")", noop("loaded 32 rows"),
       "noop <- function(msg, ...) NULL"),
  case("part_closure_package", "part", "-", "part",
       "noop(\"loaded 32 rows\")", noop("loaded 32 rows"),
       "noop <- function(msg, ...) NULL", from = "package",
       skip = example_skip),
  case("part_call", "part", "-", "part",
       ".Call(nil)", .Call(nil_sym), "a C routine that returns R_NilValue"),
  case("part_rng", "part", "-", "part",
       ".Call(rng)", .Call(rng_sym),
       paste0("a C routine that only calls GetRNGstate() and PutRNGstate(), ",
              "as Rcpp's RNG scope does")),
  case("part_console", "part", "-", "part",
       ".Call(console, line)", .Call(console_sym, line),
       "a C routine that makes one Rprintf(\"%.*s\") of the line")
)
skipped <- vapply(cases, function(k) !is.na(k$skip), NA)
for (k in cases[skipped]) progress("r-bench: skipping %s: %s", k$id, k$skip)
# BRISKLOGR_BENCH_CASES, a regular expression, keeps the cases whose id it
# matches (for a quick look at a few; the report needs them all).
only <- Sys.getenv("BRISKLOGR_BENCH_CASES")
if (nzchar(only)) {
  skipped <- skipped | !grepl(only, vapply(cases, `[[`, "", "id"))
}
all_cases <- cases
cases <- cases[!skipped]
ids <- vapply(cases, `[[`, "", "id")
names(cases) <- ids

# Where a case's code runs.
env_of <- function(k) if (k$from == "package") package_env else bench_env

# Runs `code` within the case's own scope, with no file at `path` before
# and after.
within_case <- function(k, code) {
  unlink(bench_env$path)
  on.exit(unlink(bench_env$path))
  if (is.null(k$within)) {
    return(code)
  }
  scope <- eval(call("function", as.pairlist(alist(code = )), k$within),
                bench_env)
  scope(code)
}

# A byte-compiled function of `env` that evaluates `expr` n times.
loop_of <- function(expr, env) {
  f <- eval(call("function", as.pairlist(alist(n = )),
                 bquote(for (i in seq_len(n)) .(expr))), env)
  compiler::cmpfun(f)
}
loops <- lapply(cases, function(k) loop_of(k$expr, env_of(k)))

# Mean ns per call over n calls; collections that fall in the loop count.
loop_mean_ns <- function(id, n) {
  t0 <- bench::hires_time()
  loops[[id]](n)
  as.numeric(bench::hires_time() - t0) * 1e9 / n
}

# --- Set-up check: written cases print or write a line, filtered ones -----
# --- nothing; write() system calls per call, as timed ----------------------

samples <- vapply(cases, function(k) {
  within_case(k, printed_by(k$expr, env_of(k)))
}, "")
writes <- vapply(cases, function(k) {
  within_case(k, silenced({
    loops[[k$id]](2)
    before <- writes_so_far()
    loops[[k$id]](100)
    (writes_so_far() - before) / 100
  }))
}, 0)
for (k in cases) {
  if (k$kind == "written" && !nzchar(samples[[k$id]])) {
    stop("case ", k$id, " printed nothing: its logger is not set up to write")
  }
  if (k$kind == "filtered" &&
        (nzchar(samples[[k$id]]) || isTRUE(writes[[k$id]] > 0))) {
    stop("case ", k$id, " printed something: it is not filtered")
  }
}
writeLines(paste(ids, samples, sep = "\t"),
           file.path(results_dir, "r-samples.tsv"))

# --- Timing ----------------------------------------------------------------

# Calls per loop: about 0.05 s of them, counted after two first calls (which
# may load or set up something once).
calls <- vapply(cases, function(k) {
  within_case(k, silenced({
    loops[[k$id]](2)
    n <- 1
    repeat {
      t <- loop_mean_ns(k$id, n) * n / 1e9
      if (t >= 0.01 || n >= 1e6) break
      n <- n * 4
    }
    max(1, round(n * 0.05 / t))
  }))
}, 0)

# The machine may be shared: in every round each case runs briefly and the
# cases run in a new random order, so that a busy spell of the machine is
# spread over all of them instead of falling on one.
set.seed(20240501)
means <- medians <- matrix(NA_real_, length(cases), rounds,
                           dimnames = list(ids, NULL))
mem_bytes <- numeric(length(cases))
names(mem_bytes) <- ids
for (r in seq_len(rounds)) {
  if (r %% 5L == 1L) progress("r-bench: round %d of %d", r, rounds)
  for (id in sample(ids)) {
    k <- cases[[id]]
    within_case(k, silenced({
      means[id, r] <- loop_mean_ns(id, calls[[id]])
      res <- bench::mark(exprs = list(k$expr), env = env_of(k),
                         min_time = 0.05, max_iterations = 10000,
                         check = FALSE, filter_gc = FALSE, memory = TRUE)
    }))
    medians[id, r] <- as.numeric(res$median) * 1e9
    # bench profiles one evaluation before timing; the last round's is past
    # any first-call work.
    mem_bytes[[id]] <- as.numeric(res$mem_alloc)
  }
}

field <- function(name) {
  vapply(all_cases, function(k) as.character(k[[name]]), "")
}
all_ids <- field("id")
results <- data.frame(
  id = all_ids, group = field("group"), package = field("package"),
  kind = field("kind"), label = field("label"), note = field("note"),
  skip = ifelse(is.na(field("skip")), "", field("skip")),
  mean_ns = apply(means, 1L, stats::median)[all_ids],
  median_ns = apply(medians, 1L, stats::median)[all_ids],
  min_round_ns = apply(medians, 1L, min)[all_ids],
  max_round_ns = apply(medians, 1L, max)[all_ids],
  r_heap_bytes = mem_bytes[all_ids],
  writes_per_call = writes[all_ids],
  calls_per_loop = calls[all_ids],
  stringsAsFactors = FALSE
)
utils::write.csv(results, file.path(results_dir, "r-bench.csv"),
                 row.names = FALSE)
utils::write.csv(data.frame(id = ids, round(means, 1)),
                 file.path(results_dir, "r-rounds.csv"), row.names = FALSE)

# --- Versions --------------------------------------------------------------

packages <- c("brisklogr", "Rcpp", "bench", "logger", "log4r", "lgr",
              "futile.logger", "logging")
versions <- data.frame(
  name = c("R", packages),
  version = c(paste(R.version$major, R.version$minor, sep = "."),
              vapply(packages,
                     function(p) as.character(utils::packageVersion(p)), ""))
)
utils::write.csv(versions, file.path(results_dir, "r-versions.csv"),
                 row.names = FALSE)
progress("r-bench: done, results in %s", results_dir)
