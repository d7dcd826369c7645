#' Where records go
#'
#' Records go to R's standard output when the package is loaded. They can go
#' to standard error instead, be appended to a file, be written to a
#' connection of your own, or go to several of these at once, each with a
#' threshold of its own.
#'
#' A destination is given as a string, `"stdout"`, `"stderr"` or the path of
#' a file, as a connection, or as one of the values that [output_file()],
#' [output_console()] and [output_connection()] make, which add options: a
#' threshold for that destination, the rotation of a file by size. Several
#' destinations are given as a character vector or a list.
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
#' open until another destination is chosen, the package is unloaded or R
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
#' Every destination gets the same record, as a text line (the header, the
#' message, its pairs and `"\r\n"`) or as a JSON line (see [output_file()]).
#' The record reaches the destinations in the order given, except that
#' connections come after the files, and standard error and standard output
#' last.
#'
#' A destination that fails, such as a full disk, a connection closed while
#' it is a destination or a pipe whose reader went away, is removed: the
#' record still goes to the other destinations, and then a warning of class
#' `"brisklogr_output_warning"` names the failed one and says why, once, so
#' that a failing destination never stops the code that logs. Under
#' `options(brisklogr.strict = TRUE)` it is an error of class
#' `"brisklogr_output_error"` instead. R's own
#' standard output and error count too, where R writes them to the process's
#' streams (`Rscript`, R in a terminal): a stream that was closed, or a pipe
#' whose reader went away (`Rscript job.R | head`), fails like a file. When
#' no destination is left, records go to `"stdout"`, or to `"stderr"` when
#' standard output is what failed, and nowhere when both did.
#'
#' A FIFO (named pipe) is written like a file, but only while some process
#' reads it: one with no reader when it is chosen is an error of class
#' `"brisklogr_input_error"`, since opening it would wait for one.
#'
#' @param to `"stdout"`, `"stderr"`, the path of a file, an open writable
#'   connection, a destination made by [output_file()], [output_console()]
#'   or [output_connection()], or several of these: a character vector of
#'   names and paths, or a list. [stdout()] and [stderr()] stand for
#'   `"stdout"` and `"stderr"`; to write to a file that is named `stdout` or
#'   `stderr`, give its path as `"./stdout"`. `character()` writes records
#'   nowhere.
#' @return `get_log_output()` returns the destination as it was given:
#'   `"stdout"`, `"stderr"`, the file path, the connection or the
#'   destination value; for several destinations, a character vector when
#'   they are all names or paths and a list otherwise. `set_log_output()`
#'   returns the previous destination invisibly, ready to be restored.
#' @section Errors: A file that cannot be opened, or a connection that is not
#'   open for writing, is an error of class `"brisklogr_output_error"` that
#'   names it; the destination then stays as it was. So is a destination
#'   named twice, also under two spellings of one file (a relative and an
#'   absolute path, a symbolic link).
#' @seealso [with_log_output()] to change the destination for a while;
#'   [output_file()] for thresholds and rotation; [brisklogr-package] to
#'   choose the destination before the package is loaded.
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
  old <- replace_output(output_destinations(to, call), call)
  invisible(given_output(old))
}

#' @rdname set_log_output
#' @export
get_log_output <- function() {
  if (is.null(the$output)) "stdout" else given_output(the$output$destinations)
}

# What get_log_output() gives for `destinations`: each as it was given.
given_output <- function(destinations) {
  given <- lapply(destinations, `[[`, "given")
  if (length(given) == 0L) {
    return(character())
  }
  if (length(given) == 1L) {
    return(given[[1L]])
  }
  if (all(vapply(given, is.character, NA))) unlist(given) else given
}

#' Change the destination temporarily
#'
#' `with_log_output()` runs `code` with records going to `to` and then
#' restores the previous destination, also when `code` fails.
#' `local_log_output()` sets the destination until the calling function (or
#' the frame `.local_envir`) exits. A file opened for the while is closed
#' when the previous destination comes back.
#'
#' @param to The destination, or several, as [set_log_output()] takes them.
#' @param code Code to run meanwhile.
#' @param .local_envir The frame whose exit restores the previous
#'   destination.
#' @return `with_log_output()` returns the value of `code`.
#'   `local_log_output()` returns the previous destination invisibly.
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
    prepare = function(x) output_destinations(x, call)
  )
}

#' @rdname with_log_output
#' @export
local_log_output <- function(to, .local_envir = parent.frame()) {
  call <- sys.call()
  old <- local_setting(
    function(x) replace_output(x, call), to, .local_envir, call,
    prepare = function(x) output_destinations(x, call)
  )
  invisible(given_output(old))
}

# The most rotated files a file destination keeps: more than any use
# needs, few enough that a rotation never searches long.
max_files_limit <- 10000L

#' Destinations with options
#'
#' Values that describe a destination of the records with options, for
#' [set_log_output()] and its relatives, alone or in a list with others and
#' with plain destinations (`"stdout"`, a path, a connection).
#'
#' * `output_file()`: a file, created if it does not exist and appended to.
#'   With `max_size`, the file is rotated by size: a record that would take
#'   a non-empty file past `max_size` bytes first renames it to `path.1`
#'   (`path.1` becomes `path.2` and so on, up to `path.<max_files>`; the
#'   oldest beyond is removed), and a new file is started, so that each
#'   record is whole in one file. A rotation that fails (a rename refused)
#'   is reported once with a warning of class `"brisklogr_output_warning"`,
#'   and records go on in the file as it is, without further rotation.
#'   Several R processes (forked workers of [parallel::mclapply()] too) may
#'   log to the same rotated file: one rotates at a time, under an advisory
#'   lock (`flock()`), and the others go on in the new file, so every record
#'   is kept once while `max_files` keeps every rotated file.
#' * `output_console()`: R's standard output or standard error.
#' * `output_connection()`: a connection of your own, open for writing.
#'
#' `level` gives the destination a threshold of its own: a record reaches
#' it when it passes both the logger's threshold ([set_log_level()]) and
#' this one. A destination without one gets every record the logger writes.
#'
#' @param path The file's path. It is resolved when the destination is
#'   chosen, so a later [setwd()] does not move the log.
#' @param stream `"stdout"` or `"stderr"`.
#' @param con An open writable connection; it stays yours, the package never
#'   closes it.
#' @param level `NULL`, or the destination's own threshold, one of the names
#'   that [set_log_level()] takes.
#' @param max_size `NULL` (no rotation), or the size in bytes past which a
#'   record first rotates the file.
#' @param max_files How many rotated files to keep, from 1 to 10,000.
#' @param layout `"text"`, the record line as the console shows it, or
#'   `"json"`, one JSON object per record on one line (JSON Lines), for log
#'   shippers and search tools: see the section below.
#' @param colour For the console: `NA` to colour the level tags of text
#'   records where R's other packages colour their output (see the section
#'   below), `TRUE` to colour them always, `FALSE` never.
#' @return A destination: a list of class `"brisklogr_output"`, printed as a
#'   line that says what it is.
#' @section Colours:
#' A console destination shows the level tag of a text record in the
#' colour of its severity (grey, cyan, green, yellow, red, bold red, from
#' trace to critical) where cli, and so R's other packages, colour their
#' output: the option `cli.num_colors`, else the environment variable
#' `R_CLI_NUM_COLORS`, decides when it is set (8 colours or more: coloured);
#' else no colour when the environment variable `NO_COLOR` is set or while
#' knitr runs; else colours on a terminal (a stream that is a tty, with a
#' `TERM` other than `"dumb"`) and in RStudio's console. These are read when
#' the destinations or another setting change, and when the package is
#' loaded. A record written while R's output is diverted, by [sink()] or
#' [capture.output()], is not coloured. `colour = TRUE` or `FALSE` forces the
#' choice. Files, connections and JSON lines are never coloured.
#'
#' @section JSON lines:
#' With `layout = "json"` each record is one JSON object on one line, ended
#' by `"\n"`, with these members in this order:
#'
#' * `"time"`: the time in RFC 3339 form, with the sub-second digits and the
#'   clock (UTC or local) of the header, such as
#'   `"2026-12-17T01:09:40.722+01:00"` or `"2026-12-17T00:09:40.722Z"`;
#' * `"level"`: the level's name, such as `"info"`;
#' * `"logger"`: the logger name, when it is not empty;
#' * `"thread"`: the thread id, a number, when the header shows it;
#' * `"msg"`: the message;
#' * then the record's pairs and the context's, in the order text records
#'   show them, each as its own member.
#'
#' A pair's value keeps its JSON type when it has one: a single finite
#' integer or double is a number, `TRUE` and `FALSE` are `true` and `false`,
#' a single `NA` is `null`; any other value is the string of its text, as a
#' text record shows it. A pair whose key is taken (one of the members
#' above, or an earlier pair's) is written under its key with `"_"` in
#' front, as often as needed, so that no key appears twice.
#'
#' Every line is valid JSON, whatever the message holds: quotes, backslashes
#' and control characters are escaped, line breaks included, so a JSON record
#' is always one line (a text record writes a message's own line breaks as
#' they are); bytes that are not valid UTF-8 become U+FFFD, and text marked
#' as latin1 is converted.
#' @seealso [set_log_output()].
#' @examples
#' path <- tempfile(fileext = ".log")
#' job <- output_file(path, max_size = 10 * 2^20, max_files = 3)
#' job
#' old_level <- set_log_level("debug")
#' old <- set_log_output(list(job, output_console("stdout", level = "warn")))
#' log_debug("only in the file")
#' log_warn("in the file and on the console")
#' set_log_output(old)
#' set_log_level(old_level)
#' @export
output_file <- function(path, level = NULL, max_size = NULL, max_files = 5L,
                        layout = "text") {
  call <- sys.call()
  check_path(path, "path", call)
  if (!is.null(max_size)) {
    check_number(max_size, "max_size", call, min = 1)
  }
  check_number(max_files, "max_files", call, min = 1, whole = TRUE,
               max = max_files_limit)
  new_output(
    "file", call,
    path = path, max_size = if (!is.null(max_size)) as.double(max_size),
    max_files = as.integer(max_files), level = level, layout = layout
  )
}

#' @rdname output_file
#' @export
output_console <- function(stream = c("stdout", "stderr"), level = NULL,
                           layout = "text", colour = NA) {
  call <- sys.call()
  if (!missing(stream)) {
    check_choice(stream, c("stdout", "stderr"), "stream", call)
  }
  if (!is.logical(colour) || length(colour) != 1L) {
    abort_input(
      paste0("`colour` must be TRUE, FALSE or NA, not ", describe(colour), "."),
      call
    )
  }
  new_output(
    "console", call,
    stream = stream[[1L]], colour = colour, level = level, layout = layout
  )
}

#' @rdname output_file
#' @export
output_connection <- function(con, level = NULL, layout = "text") {
  call <- sys.call()
  if (!inherits(con, "connection")) {
    abort_input(
      paste0("`con` must be a connection, not ", describe(con), "."),
      call
    )
  }
  new_output("connection", call, con = con, level = level, layout = layout)
}

# A destination value of `kind` with the checked options: the level as its
# canonical name or NULL, the layout.
new_output <- function(kind, call, ..., level, layout) {
  if (!is.null(level)) {
    level <- as_level(level, call)
  }
  check_choice(layout, layout_names, "layout", call)
  structure(
    list(kind = kind, ..., level = level, layout = layout),
    class = c(paste0("brisklogr_output_", kind), "brisklogr_output")
  )
}

#' @export
format.brisklogr_output <- function(x, ...) {
  what <- switch(x$kind,
    file = paste("file", quote_value(x$path)),
    console = x$stream,
    connection = paste("connection", quote_value(summary(x$con)$description))
  )
  options <- c(
    if (!is.null(x$level)) paste0("level >= ", x$level),
    if (isTRUE(x$colour)) "colour",
    if (isFALSE(x$colour)) "no colour",
    if (identical(x$kind, "file") && !is.null(x$max_size)) {
      paste0(
        "rotated past ", format(x$max_size, big.mark = ",", scientific = FALSE),
        " bytes, ", x$max_files, " kept"
      )
    },
    x$layout
  )
  paste0("<brisklogr output: ", what, " (", paste(options, collapse = ", "),
         ")>")
}

#' @export
print.brisklogr_output <- function(x, ...) {
  cat(format(x), "\n", sep = "")
  invisible(x)
}
