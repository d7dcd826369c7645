# Shared helpers of the R tests: the tables of levels, tags, header options
# and routines, calling the registered routines directly, capturing records,
# building header patterns and resetting the logger. (Byte capture and the
# memory reader are in helper-measure.R.)

# The package's level table: the native level names in threshold order, then
# the six that records have, their tags and their log functions.
# test-setting-level.R checks the table against the library.
level_names <- brisklogr:::level_names
record_levels <- brisklogr:::record_level_names
level_tags <- brisklogr:::level_tags[record_levels]
log_funs <- lapply(stats::setNames(nm = record_levels), function(lvl) {
  getExportedValue("brisklogr", paste0("log_", lvl))
})

# Digits of the fraction of a second shown for each precision name.
precision_digits <- c(none = 0L, ms = 3L, us = 6L, ns = 9L)

# The header options at load time, as get_log_format() reports them.
default_format <- list(utc = FALSE, show_date = TRUE, show_thread_id = FALSE,
                       precision = "ms", show_pid = FALSE)

# The seventeen registered routines and the number of arguments each takes.
routine_arity <- c(
  formatter_ = 2L, trace_ = 1L, debug_ = 1L, info_ = 1L, warn_ = 1L,
  error_ = 1L, critical_ = 1L, set_level_ = 1L, get_level_ = 0L,
  set_name_ = 1L, get_name_ = 0L, set_precision_ = 1L, show_thread_id_ = 1L,
  show_date_ = 1L, show_utc_ = 1L, set_format_ = 4L, cppstandard = 0L
)

# The classes of a pattern error: the package's own two before fmt's class,
# whose namespace names the fmt version.
pattern_error_classes <- c("brisklogr_pattern_error", "brisklogr_error")

# Checks each case, list(call, message regex): the call fails with a pattern
# error that matches the regex and carries the call, and writes no record.
# Log calls fail so in strict mode only, which this sets.
expect_pattern_errors <- function(cases) {
  withr::local_options(brisklogr.strict = TRUE)
  for (case in cases) {
    what <- deparse(case[[1]])
    out <- records(err <- caught(eval(case[[1]], parent.frame())))
    expect_identical(class(err), c(pattern_error_classes, "error", "condition"),
                     info = what)
    expect_match(conditionMessage(err), case[[2]], info = what)
    expect_identical(conditionCall(err), case[[1]], info = what)
    expect_identical(out, character(), info = what)
  }
}

# Two ways of catching a condition that a console write raises: as the
# warning it is, and as the error it becomes under options(warn = 2).
write_condition_catchers <- list(
  warning = function(code) tryCatch(code, warning = identity),
  warn_2 = function(code) {
    withr::local_options(warn = 2)
    tryCatch(code, error = identity)
  }
)
format_error_class <- "^fmt::v[0-9]+::format_error$"

# Rcpp's messages for an argument it cannot convert: to one string, to one
# flag (not one value, or not a number), or to a character vector.
not_one_string <- function(type, extent) {
  sprintf("Expecting a single string value: [type=%s; extent=%d].",
          type, extent)
}
not_one_value <- function(extent) {
  sprintf("Expecting a single value: [extent=%d].", extent)
}
not_logical <- function(type) {
  sprintf("Not compatible with requested type: [type=%s; target=logical].",
          type)
}
not_strings <- function(type) {
  sprintf("Expecting a string vector: [type=%s; required=STRSXP].", type)
}

# Calls the registered routine `_brisklogr_<op>` with the given arguments.
routine <- function(op, ...) {
  symbol <- get(paste0("_brisklogr_", op), envir = asNamespace("brisklogr"))
  .Call(symbol, ...)
}

# The lines that `code` writes to standard output. Every record ends in
# "\r\n", so each captured record line keeps its trailing "\r". The value of
# `code` is not printed.
records <- function(code) capture.output(invisible(code))

# One record written by `log_info(msg)`.
one_record <- function(msg = "probe", fun = log_info) {
  out <- records(fun(msg))
  stopifnot(length(out) == 1L)
  out
}

escape_regex <- function(x) gsub("([][{}()+*^$|\\\\?.])", "\\\\\\1", x)

# A pattern for a whole record line with the given header options.
record_regex <- function(msg = "probe", date = TRUE, digits = 3L,
                         thread = FALSE, name = "", tag = "INF", pid = NULL) {
  paste0(
    "^\\[",
    if (date) "[0-9]{4}-[0-9]{2}-[0-9]{2} ",
    "[0-9]{2}:[0-9]{2}:[0-9]{2}",
    if (digits > 0L) sprintf("\\.[0-9]{%d}", digits),
    "\\] ",
    if (!is.null(pid)) paste0("\\[pid ", pid, "\\] "),
    if (thread) "\\[[0-9]{6}\\] ",
    if (nzchar(name)) paste0("\\[", escape_regex(name), "\\] "),
    "\\[", tag, "\\] ",
    escape_regex(msg), "\r$"
  )
}

# Puts the logger back to its load-time state now and again when the calling
# test (or the frame `env`) ends.
local_logger_defaults <- function(env = parent.frame()) {
  reset <- function() {
    brisklogr:::update_settings()
    for (package in get_log_packages()$package) {
      set_log_level(NULL, package = package)
      set_log_name(NULL, package = package)
    }
    set_log_level("info")
    set_log_name("")
    reset_log_format()
    set_log_output("stdout")
  }
  reset()
  withr::defer(reset(), envir = env)
  invisible()
}

# Sets the TZ environment variable until the calling test ends.
local_tz <- function(tz, env = parent.frame()) {
  old <- Sys.getenv("TZ", unset = NA)
  Sys.setenv(TZ = tz)
  withr::defer(
    if (is.na(old)) Sys.unsetenv("TZ") else Sys.setenv(TZ = old),
    envir = env
  )
  invisible()
}

# The bytes of each string. Text that native code returns or writes carries
# no encoding mark, so it equals a marked string only in a UTF-8 session:
# compared as bytes, it compares the same in any locale.
bytes_of <- function(x) lapply(x, charToRaw)

# The condition raised by `code`, or NULL when it raised none.
caught <- function(code) tryCatch({
  code
  NULL
}, error = identity)

# The warning or error signalled first by `code`, or NULL when it signalled
# neither.
caught_condition <- function(code) tryCatch({
  code
  NULL
}, warning = identity, error = identity)

# How an output that fails while records are written is reported: a
# warning by default, the error of before under options(brisklogr.strict =
# TRUE).
output_failure_modes <- list(
  default = list(strict = FALSE, class = "brisklogr_output_warning"),
  strict = list(strict = TRUE, class = "brisklogr_output_error")
)

native_class <- function(first) c(first, "C++Error", "error", "condition")

# Expects `code` to fail in native code with exactly this message and the
# class vector that begins with `first`.
expect_native_error <- function(code, message, first = "Rcpp::exception") {
  err <- caught(code)
  if (is.null(err)) {
    fail("no error was raised")
    return(invisible())
  }
  expect_identical(conditionMessage(err), message)
  expect_identical(class(err), native_class(first))
  invisible(err)
}

# A record written by `log_info()` together with the clock read just before
# and just after it.
timed_record <- function(fun = log_info) {
  before <- Sys.time()
  line <- one_record(fun = fun)
  after <- Sys.time()
  list(line = line, before = before, after = after)
}

# Expects the header of a timed record to show the time (and the date, when
# it has one) of zone `tz`, within half a second of the clock reads.
expect_time_in_zone <- function(rec, tz) {
  clock <- "[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?"
  shown <- regmatches(rec$line, regexpr(clock, rec$line))
  shown <- sum(as.numeric(strsplit(shown, ":")[[1]]) * c(3600, 60, 1))
  of_day <- function(t) {
    lt <- as.POSIXlt(t, tz = tz)
    lt$hour * 3600 + lt$min * 60 + lt$sec
  }
  # Differences modulo one day, so that a record next to midnight passes.
  ahead <- function(a, b) (a - b + 43200) %% 86400 - 43200
  ok <- ahead(shown, of_day(rec$before)) > -0.5 &&
    ahead(of_day(rec$after), shown) > -0.5
  expect(ok, sprintf("header %s does not show the time in zone %s (%s to %s)",
                     encodeString(rec$line), tz,
                     format(rec$before, "%H:%M:%OS3", tz = tz),
                     format(rec$after, "%H:%M:%OS3", tz = tz)))
  date <- regmatches(rec$line,
                     regexpr("^\\[[0-9]{4}-[0-9]{2}-[0-9]{2}", rec$line))
  if (length(date) == 1L) {
    dates <- format(c(rec$before, rec$after), "%Y-%m-%d", tz = tz)
    expect(substring(date, 2) %in% dates,
           sprintf("header %s does not show the date in zone %s",
                   encodeString(rec$line), tz))
  }
  invisible(rec)
}

# Runs R code in a new R process with this session's library path and
# returns its standard output lines.
run_fresh_r <- function(code) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(code, script)
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  withCallingHandlers(
    system2(rscript, c("--vanilla", shQuote(script)),
            stdout = TRUE, stderr = FALSE,
            env = paste0("R_LIBS=", shQuote(libs))),
    warning = function(w) stop(conditionMessage(w))
  )
}

# Whether this system lists the open file descriptors of a process.
has_fd_list <- function() dir.exists("/proc/self/fd")

# How many file descriptors this R process has open; NA where the system
# does not list them. (Listing opens one itself, every time alike.)
open_fds <- function() {
  if (has_fd_list()) length(list.files("/proc/self/fd")) else NA_integer_
}

# A text connection for writing that runs `on_line(lines)`, all the lines
# written so far, each time it completes a line: its variable is an active
# binding. R code that runs inside a connection's write.
hooked_connection <- function(on_line) {
  env <- new.env()
  lines <- character()
  makeActiveBinding("written", function(value) {
    if (!missing(value)) {
      lines <<- value
      if (length(value) > 0L) on_line(value)
    }
    lines
  }, env)
  evalq(textConnection("written", "w", local = TRUE), env)
}

# The text of a file, every byte kept.
file_text <- function(path) rawToChar(file_bytes(path))

# The record lines of a file, each with its "\r".
file_records <- function(path) {
  strsplit(file_text(path), "\n", fixed = TRUE)[[1]]
}

expect_records <- function(lines, msgs, tags = "INF") {
  expect_length(lines, length(msgs))
  tags <- rep_len(tags, length(msgs))
  for (i in seq_along(lines)) {
    expect_match(lines[[i]], record_regex(msgs[[i]], tag = tags[[i]]))
  }
}

# The positions of every step of a function's body, for trace(at =): each
# expression of a `{` block, also of a block that is the argument of a call
# (as in suspendInterrupts({ ... })).
step_positions <- function(expr, at = integer()) {
  is_block <- function(x) is.call(x) && identical(x[[1L]], as.name("{"))
  out <- list()
  if (is_block(expr)) {
    for (i in seq_along(expr)[-1L]) {
      out <- c(out, list(c(at, i)), step_positions(expr[[i]], c(at, i)))
    }
  } else if (is.call(expr)) {
    for (j in seq_along(expr)[-1L]) {
      if (is_block(expr[[j]])) {
        out <- c(out, step_positions(expr[[j]], c(at, j)))
      }
    }
  }
  out
}

# Tracer code for trace() that sends this process an interrupt on the
# `count$fire_at`-th time it runs, counting in `count$hits`. The loop lets R
# act on the interrupt at once unless interrupts are held back (not
# Sys.sleep(), which acts on one even while they are held).
interrupt_tracer <- function(count) {
  bquote({
    assign("hits", .(count)$hits + 1L, envir = .(count))
    if (.(count)$hits == .(count)$fire_at) {
      tools::pskill(Sys.getpid(), tools::SIGINT)
      for (i in 1:10000) NULL
    }
  })
}
