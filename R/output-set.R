# Choosing the outputs: what set_log_output() and its relatives take, made
# what `the$output` holds.

#' Where records go
#'
#' Records go to R's standard output when the package is loaded. They can go
#' to standard error instead, be appended to a file, be written to a
#' connection of your own, or go to several of these at once, each with a
#' threshold of its own.
#'
#' An output is given as a string, `"stdout"`, `"stderr"` or the path of
#' a file, as a connection, or as one of the values that [output_file()],
#' [output_console()], [output_connection()] and [output_syslog()] make,
#' which add options: a threshold for that output, the rotation of a
#' file by size, a syslog daemon. Several
#' outputs are given as a character vector or a list.
#'
#' The native library writes files and R's standard output and error itself:
#' a file is opened once, when it is chosen (created if it does not exist,
#' and for appending), and each record reaches it with one write of its
#' whole line, before the log call returns. Nothing waits in a buffer: a
#' crash or a `kill -9` right after a log call loses nothing, `tail -f`
#' follows the file, logrotate can rotate it with `copytruncate`, and the
#' records of forked workers (`parallel::mclapply()`) that log to the same
#' file are whole lines. Standard error is written as [message()] writes
#' it, so `sink(con, type = "message")` sees those records. A file stays
#' open until another output is chosen, the package is unloaded or R
#' ends.
#'
#' A connection given to `set_log_output()` must be open for writing, and
#' it stays yours: the package never closes it. Each record is written to it
#' with interrupts held back, so that an interrupt or a time limit arrives
#' after the record is whole. Its encoding is respected: a character that it
#' cannot hold is written as `<U+XXXX>`, as `iconv(sub = "Unicode")` writes
#' it, and the record stays whole on its own line (without R's warning for
#' the conversion). Files that the package opens get the record's bytes as
#' they are (UTF-8).
#'
#' Every output gets the same record, as a text line (the header, the
#' message, its pairs and `"\r\n"`) or as a JSON line (see [output_file()]).
#' The record reaches the outputs in the order given, except that
#' connections come after the files, and standard error and standard output
#' last.
#'
#' An output that fails, such as a full disk, a connection closed while
#' it is an output or a pipe whose reader went away, is removed: the
#' record still goes to the other outputs, and then a warning of class
#' `"brisklogr_output_warning"` names the failed one and says why, once, so
#' that a failing output never stops the code that logs. Under
#' `options(brisklogr.strict = TRUE)` it is an error of class
#' `"brisklogr_output_error"` instead. R's own
#' standard output and error count too, where R writes them to the process's
#' streams (`Rscript`, R in a terminal): a stream that was closed, or a pipe
#' whose reader went away (`Rscript job.R | head`), fails like a file. When
#' no output is left, records go to `"stdout"`, or to `"stderr"` when
#' standard output is what failed, and nowhere when both did.
#'
#' A FIFO (named pipe) is written like a file, but only while some process
#' reads it: one with no reader when it is chosen is an error of class
#' `"brisklogr_input_error"`, since opening it would wait for one.
#'
#' @param to `"stdout"`, `"stderr"`, the path of a file, an open writable
#'   connection, an output made by [output_file()], [output_console()],
#'   [output_connection()] or [output_syslog()], or several of these: a character vector of
#'   names and paths, or a list. [stdout()] and [stderr()] stand for
#'   `"stdout"` and `"stderr"`; to write to a file that is named `stdout` or
#'   `stderr`, give its path as `"./stdout"`. `character()` writes records
#'   nowhere.
#' @return `get_log_output()` returns the output as it was given:
#'   `"stdout"`, `"stderr"`, the file path, the connection or the
#'   output value; for several outputs, a character vector when
#'   they are all names or paths and a list otherwise. `set_log_output()`
#'   returns the previous output invisibly, ready to be restored.
#' @section Errors: A file that cannot be opened, or a connection that is not
#'   open for writing, is an error of class `"brisklogr_output_error"` that
#'   names it; the output then stays as it was. So is an output
#'   named twice, also under two spellings of one file (a relative and an
#'   absolute path, a symbolic link).
#' @seealso [with_log_output()] to change the output for a while;
#'   [output_file()] for thresholds and rotation; [brisklogr-package] to
#'   choose the output before the package is loaded.
#' @examples
#' path <- tempfile(fileext = ".log")
#' old <- set_log_output(path)
#' log_info("this record goes to the file")
#' set_log_output(old)
#' readLines(path)
#'
#' old <- set_log_output(c("stdout", path))
#' log_info("this record goes to the console and the file")
#' get_log_output()
#' set_log_output(old)
#'
#' # Everything in the file, only warnings and worse on the console.
#' old_level <- set_log_level("debug")
#' old <- set_log_output(list(
#'   output_file(path),
#'   output_console("stdout", level = "warn")
#' ))
#' log_debug("only in the file")
#' log_warn("in the file and on the console")
#' set_log_output(old)
#' set_log_level(old_level)
#' @export
set_log_output <- function(to) {
  call <- sys.call()
  old <- replace_output(resolve_outputs(to, call), call)
  invisible(given_output(old))
}

#' @rdname set_log_output
#' @export
get_log_output <- function() {
  if (is.null(the$output)) "stdout" else given_output(the$output$outputs)
}

# What get_log_output() gives for `outputs`: each as it was given.
given_output <- function(outputs) {
  given <- lapply(outputs, `[[`, "given")
  if (length(given) == 0L) {
    return(character())
  }
  if (length(given) == 1L) {
    return(given[[1L]])
  }
  if (all(vapply(given, is.character, NA))) unlist(given) else given
}

#' Change the output temporarily
#'
#' `with_log_output()` runs `code` with records going to `to` and then
#' restores the previous output, also when `code` fails.
#' `local_log_output()` sets the output until the calling function (or
#' the frame `.local_envir`) exits. A file opened for the while is closed
#' when the previous output comes back.
#'
#' @param to The output, or several, as [set_log_output()] takes them.
#' @param code Code to run meanwhile.
#' @param .local_envir The frame whose exit restores the previous
#'   output.
#' @return `with_log_output()` returns the value of `code`.
#'   `local_log_output()` returns the previous output invisibly.
#' @examples
#' path <- tempfile(fileext = ".log")
#' with_log_output(c("stdout", path), log_info("to the console and the file"))
#' readLines(path)
#'
#' step <- function() {
#'   local_log_output("stderr")
#'   log_info("to standard error")
#' }
#' step()
#' get_log_output()
#' @export
with_log_output <- function(to, code) {
  call <- sys.call()
  with_setting(
    function(x) replace_output(x, call), to, code,
    prepare = function(x) resolve_outputs(x, call)
  )
}

#' @rdname with_log_output
#' @export
local_log_output <- function(to, .local_envir = parent.frame()) {
  call <- sys.call()
  old <- local_setting(
    function(x) replace_output(x, call), to, .local_envir, call,
    prepare = function(x) resolve_outputs(x, call)
  )
  invisible(given_output(old))
}

# Makes `outputs`, as resolve_outputs() resolved them, the
# outputs, and returns the previous ones in the same form, ready to be
# made the outputs again without being resolved again. Fails before
# anything changes: a file the library cannot open puts the previous
# outputs back.
replace_output <- function(outputs, call) {
  forget_output_option()
  # What the library left for the outputs being replaced is done
  # first; their failures are only warned of, since they go anyway.
  output_pending(call, fail = FALSE)
  old <- output_in_use()$outputs
  previous <- the$output
  set_output(library_outputs(outputs))
  # The library opened the new files just now; one that it could not open
  # (after the check below succeeded) puts the old outputs back.
  failed <- the$pending$failed
  if (length(failed) > 0L) {
    reasons <- the$pending$failed_reason
    no_reader <- the$pending$failed_input
    set_pending(NULL)
    set_output(previous)
    if (any(no_reader)) {
      abort_input(
        paste0(
          "Cannot open ", outputs[failed][no_reader][[1L]]$label,
          ": it is a named pipe (FIFO) that no process reads."
        ),
        call
      )
    }
    abort_output(
      paste0(
        "Cannot open ", output_labels(outputs[failed], reasons), "."
      ),
      call
    )
  }
  old
}

# Makes `out` (as library_outputs() builds it) what the library reads, at once:
# files of the outputs it replaces are closed now.
set_output <- function(out) {
  update_state(output = out)
  update_settings(read = TRUE)
}

# The outputs that `to` names, each as resolve_output() makes it:
# checked, and their files opened once to say at once why one cannot be.
# Changes nothing. Two spellings of one output are an error.
resolve_outputs <- function(to, call) {
  if (inherits(to, c("connection", "brisklogr_output"))) {
    to <- list(to)
  }
  if (!(is.character(to) || is.list(to)) || is.object(to)) {
    abort_input(
      paste0(
        "`to` must be \"stdout\", \"stderr\", file paths, connections or ",
        "destinations made by output_file() and its relatives, not ",
        describe(to), "."
      ),
      call
    )
  }
  outputs <- list()
  for (x in as.list(to)) {
    d <- resolve_output(x, call)
    for (other in outputs) {
      if (identical(other$key, d$key)) {
        abort_input(paste0("`to` names ", d$label, " twice."), call)
      }
    }
    outputs[[length(outputs) + 1L]] <- d
  }
  outputs
}
