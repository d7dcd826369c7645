# Cost of sending records elsewhere than standard output, against a record
# to standard output measured in the same run. The goals of these records
# are checked by `make bench`, against a floor this script lacks (see
# bench/README.md); this prints the plain ratios.
#
# Usage (from the repository root, after `make install`):
#   R_LIBS=$PWD/lib:$PWD/bench/lib Rscript bench/r-outputs.R [ROUNDS]
#
# Each case is timed in ROUNDS rounds (default 10), in a new random order
# every round, as the mean per call over a byte-compiled loop that lasts
# about 0.05 s, garbage collection included; the figures are the medians over
# the rounds. Standard output and standard error are sunk into /dev/null
# while timing, so no terminal speed is measured; files go to a temporary
# directory. Prints one line per case and the ratios, of the elapsed time
# and of the CPU time.
#
# Where rsyslogd is installed, a case sends the records to a daemon of the
# script's own (as tests/testthat/helper-syslog.R runs it): rsyslogd
# listening on a Unix datagram socket in the temporary directory and
# writing each message to a file there. Without it that case is left out.

args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1L) as.integer(args[[1L]]) else 10L

suppressPackageStartupMessages(library(brisklogr))

devnull <- file("/dev/null", open = "w")
log_path <- tempfile(fileext = ".log")

# A syslog daemon of the script's own; NULL when rsyslogd is missing or
# does not start. Stopped when the script ends.
start_syslog_daemon <- function() {
  rsyslogd <- Sys.which("rsyslogd")
  if (!nzchar(rsyslogd)) {
    found <- Filter(file.exists, c("/usr/sbin/rsyslogd", "/sbin/rsyslogd"))
    if (length(found) == 0L) {
      return(NULL)
    }
    rsyslogd <- found[[1L]]
  }
  dir <- tempfile("syslogd-")
  dir.create(dir)
  daemon <- list(
    socket = file.path(dir, "log"), pidfile = file.path(dir, "pid"),
    received = file.path(dir, "received")
  )
  conf <- file.path(dir, "rsyslog.conf")
  writeLines(c(
    paste0('global(workDirectory="', dir, '" maxMessageSize="64k")'),
    'module(load="imuxsock" SysSock.Use="off")',
    paste0(
      'input(type="imuxsock" Socket="', daemon$socket, '" ',
      'UseSpecialParser="off" ParseHostname="on")'
    ),
    paste0(
      'if $app-name != "rsyslogd" then action(type="omfile" file="',
      daemon$received, '")'
    )
  ), conf)
  log <- file.path(dir, "rsyslogd.out")
  system2(rsyslogd, c("-n", "-f", shQuote(conf), "-i", shQuote(daemon$pidfile)),
          stdout = log, stderr = log, wait = FALSE)
  deadline <- Sys.time() + 10
  while (!(file.exists(daemon$socket) && file.exists(daemon$pidfile))) {
    if (Sys.time() > deadline) {
      return(NULL)
    }
    Sys.sleep(0.02)
  }
  daemon$pid <- as.integer(readLines(daemon$pidfile, warn = FALSE)[1L])
  daemon
}

daemon <- start_syslog_daemon()
if (!is.null(daemon)) {
  invisible(reg.finalizer(environment(), function(e) {
    tools::pskill(daemon$pid, tools::SIGTERM)
  }, onexit = TRUE))
}

# Each case: the destination, and the call timed.
cases <- list(
  stdout = list(to = "stdout", call = quote(log_info("a record"))),
  stderr = list(to = "stderr", call = quote(log_info("a record"))),
  file = list(to = log_path, call = quote(log_info("a record"))),
  `stdout+file` = list(
    to = c("stdout", log_path), call = quote(log_info("a record"))
  )
)
if (!is.null(daemon)) {
  cases$syslog <- list(
    to = output_syslog(daemon$socket), call = quote(log_info("a record"))
  )
}

# Mean ns per call of `call` over a loop of `n` calls: elapsed, and CPU
# time of this process (user + system), which leaves out the wait for a
# syslog daemon that reads slower than records come.
time_loop <- function(call, n) {
  loop <- compiler::cmpfun(eval(bquote(function(n) {
    for (i in seq_len(n)) .(call)
  })))
  loop(10L)
  start <- proc.time()
  loop(n)
  used <- proc.time() - start
  c(elapsed = used[["elapsed"]],
    cpu = used[["user.self"]] + used[["sys.self"]]) / n * 1e9
}

# The number of calls that lasts about 0.05 s.
calibrate <- function(call) {
  n <- 100L
  repeat {
    t <- time_loop(call, n)[["elapsed"]] * n / 1e9
    if (t > 0.01) {
      return(max(100L, as.integer(n * 0.05 / t)))
    }
    n <- n * 4L
  }
}

run_case <- function(case, n = NULL) {
  set_log_output(case$to)
  sink(devnull)
  sink(devnull, type = "message")
  on.exit({
    sink(type = "message")
    sink()
    set_log_output("stdout")
  })
  if (is.null(n)) calibrate(case$call) else time_loop(case$call, n)
}

sizes <- vapply(cases, run_case, 0L)
means <- array(NA_real_, c(rounds, length(cases), 2L),
               dimnames = list(NULL, names(cases), c("elapsed", "cpu")))
for (r in seq_len(rounds)) {
  for (name in sample(names(cases))) {
    means[r, name, ] <- run_case(cases[[name]], sizes[[name]])
  }
}
ns <- apply(means, c(2L, 3L), stats::median)
unlink(log_path)

cat(sprintf("%-12s %8.0f ns per call, %8.0f ns CPU\n", rownames(ns),
            ns[, "elapsed"], ns[, "cpu"]), sep = "")
ratio <- function(label, a, b) {
  cat(sprintf("%-32s %5.2fx, %5.2fx CPU\n", label,
              ns[[a, "elapsed"]] / ns[[b, "elapsed"]],
              ns[[a, "cpu"]] / ns[[b, "cpu"]]))
}
cat("\n")
ratio("stderr / stdout", "stderr", "stdout")
ratio("file / stdout", "file", "stdout")
ratio("stdout+file / stdout", "stdout+file", "stdout")
ratio("stdout+file / file", "stdout+file", "file")
if (!is.null(daemon)) ratio("syslog / file", "syslog", "file")
