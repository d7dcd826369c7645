#' Where records go
#'
#' Records go to R's standard output when the package is loaded. They can go
#' to standard error instead, be appended to a file, be written to a
#' connection of your own, or go to several of these at once. A record sent
#' elsewhere is exactly the line the console would get: the header, the
#' message and `"\r\n"`, the same bytes on every destination.
#'
#' A file is opened once, when it is chosen, created if it does not exist and
#' opened for appending, and it stays open until another destination is
#' chosen. Each record reaches the file as it is written, so the file can be
#' read, followed with `tail -f` or rotated (logrotate's `copytruncate`)
#' while records are written to it.
#'
#' With several destinations, each record goes to each of them in the order
#' given, except standard output, which always gets it last.
#'
#' Records go to the destinations around R's own output: the package diverts
#' standard output with [sink()] for the moment of each record only, with
#' interrupts held back meanwhile, so a [sink()] or [capture.output()] of your
#' own around a log call does not see records that go elsewhere, and neither
#' a failing record nor an interrupt or a time limit ever leaves the
#' diversion in place (the interrupt is delivered once the record is
#' written).
#'
#' A connection given to `set_log_output()` must be open for writing, and
#' it stays yours: the package never closes it. Its encoding is respected:
#' a character that it cannot hold is written as `<U+XXXX>`, as
#' `iconv(sub = "Unicode")` writes it, and the record stays whole on its own
#' line (without R's warning for the conversion). Files that the package opens
#' get the record's bytes as they are (UTF-8).
#'
#' A destination that fails, such as a connection closed while it is a
#' destination, is removed: the record still goes to the other destinations,
#' and then an error of class `"brisklogr_output_error"` names the failed one.
#' When no destination is left, records go to `"stdout"`.
#'
#' @param to `"stdout"`, `"stderr"`, the path of a file, an open writable
#'   connection, or several of these: a character vector of names and paths,
#'   or a list that also holds connections. [stdout()] and [stderr()] stand
#'   for `"stdout"` and `"stderr"`; to write to a file that is named `stdout`
#'   or `stderr`, give its path as `"./stdout"`.
#' @return `get_log_output()` returns the destination: `"stdout"`,
#'   `"stderr"`, the file path as given, or the connection; for several
#'   destinations, a character vector when they are all names or paths and a
#'   list otherwise. `set_log_output()` returns the previous destination
#'   invisibly, ready to be restored.
#' @section Errors: A file that cannot be opened, or a connection that is not
#'   open for writing, is an error of class `"brisklogr_output_error"` that
#'   names it; the destination then stays as it was.
#' @seealso [with_log_output()] to change the destination for a while;
#'   [brisklogr-package] to choose it before the package is loaded.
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
#' old <- set_log_output("stderr")
#' log_warn("this record goes to standard error")
#' set_log_output(old)
#' @export
set_log_output <- function(to) {
  invisible(replace_output(to, sys.call()))
}

#' @rdname set_log_output
#' @export
get_log_output <- function() {
  out <- the$output
  if (is.null(out)) {
    return("stdout")
  }
  given <- lapply(out$destinations, `[[`, "to")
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
  with_setting(function(x) replace_output(x, call), to, code)
}

#' @rdname with_log_output
#' @export
local_log_output <- function(to, .local_envir = parent.frame()) {
  call <- sys.call()
  local_setting(function(x) replace_output(x, call), to, .local_envir, call)
}

# Makes `to` the destinations and returns the previous ones. Fails before
# anything changes.
replace_output <- function(to, call) {
  destinations <- output_destinations(to, call)
  old <- get_log_output()
  close_owned_output(the$output)
  the$output <- new_outputs(destinations)
  old
}

# What the log functions do with a record when `the$output` is not NULL:
# `routine`, a log routine, writes the record of `text` (a checked string)
# to every destination, and `call` is the user's call, for errors. A NULL
# `routine` writes `text` itself, as output_text() does.
#
# This is the path of every record sent elsewhere than standard output, so
# it does only what each record needs: the check of the connections that
# can go away, and the write, with interrupts held back so that neither an
# interrupt nor a time limit can leave a sink in place (the on.exit() of the
# writing frame runs before they are let through).
output_record <- function(routine, text, call) {
  out <- the$output
  if (length(out$numbers) > 0L) {
    gone <- connections_gone(out$numbers, out$ids)
    if (!is.null(gone)) {
      return(output_record_failed(out, out$watched[gone], routine, text, call))
    }
  }
  if (out$converting && !is_ascii_record(text)) {
    suspendInterrupts(write_substituting(out, routine, text))
  } else {
    suspendInterrupts(write_diverted(out, routine, text))
  }
  invisible()
}

# The record when the destinations of `out` at positions `failed` went
# away: they are removed first, the record goes to the others, and then an
# error names the failed ones. With none left, the next records go to
# standard output.
output_record_failed <- function(out, failed, routine, text, call) {
  lost <- vapply(out$destinations[failed], `[[`, "", "label")
  the$output <- new_outputs(out$destinations[-failed])
  if (!is.null(the$output)) {
    output_record(routine, text, call)
  } else if (length(out$destinations) > length(failed)) {
    # Standard output is the one left.
    write_record(routine, text)
  }
  abort_failed_outputs(lost, call)
}

# Writes `text`, one or more complete record lines (a UTF-8 string that
# ends in "\r\n"), to every current destination, exactly as a record's bytes
# would go. Native code calls this for records written by other threads.
output_text <- function(text) {
  if (is.null(the$output)) {
    cat(text)
  } else {
    output_record(NULL, text, NULL)
  }
  invisible()
}

# The write of a record to destinations that need no conversion, or of an
# ASCII record: one sink per destination, nested with `split = TRUE` so that
# one write reaches each of them, the top one (the first given) first and
# standard output, when it is a destination, last. The routine is called
# here rather than through write_record(), and the sinks are undone here
# too, not by the on.exit() code, which R evaluates more slowly: that is
# left only to a write that fails.
write_diverted <- function(out, routine, text) {
  writing <- the$writing
  pushed <- 0L
  done <- FALSE
  on.exit(if (!done) {
    while (pushed > 0L) {
      sink()
      pushed <- pushed - 1L
    }
    the$writing <- writing
  })
  the$writing <- TRUE
  sinks <- out$sinks
  n <- length(sinks)
  sink(sinks[[n]], split = out$split)
  pushed <- 1L
  while (pushed < n) {
    sink(sinks[[n - pushed]], split = TRUE)
    pushed <- pushed + 1L
  }
  if (is.null(routine)) cat(text) else (.Call)(routine, text)
  while (pushed > 0L) {
    sink()
    pushed <- pushed - 1L
  }
  the$writing <- writing
  done <- TRUE
}

# Writes the record of `text` with `routine`, or `text` itself, to R's
# standard output. `(.Call)` keeps Rcpp's scan of the R code from taking the
# variable `routine` for the name of a routine.
write_record <- function(routine, text) {
  if (is.null(routine)) cat(text) else (.Call)(routine, text)
}

# The write of a record that holds non-ASCII text when a destination is a
# connection of the user's, whose encoding may not hold every character:
# the record is written once into a buffer, and its bytes then go to each
# destination, to those connections in pieces (see write_converted()).
write_substituting <- function(out, routine, text) {
  writing <- the$writing
  buffer <- rawConnection(raw(0L), "w")
  pushed <- FALSE
  on.exit({
    if (pushed) sink()
    close(buffer)
    the$writing <- writing
  })
  the$writing <- TRUE
  if (!is.null(routine)) {
    sink(buffer)
    pushed <- TRUE
    write_record(routine, text)
    sink()
    pushed <- FALSE
    text <- rawToChar(rawConnectionValue(buffer))
  }
  Encoding(text) <- if (validUTF8(text)) "UTF-8" else "bytes"
  destinations <- out$destinations
  last <- vapply(destinations, function(d) d$kind == "stdout", NA)
  for (d in destinations[order(last)]) {
    switch(d$kind,
      stdout = cat(text),
      stderr = cat(text, file = stderr()),
      file = writeBin(charToRaw(text), d$con),
      connection = write_converted(text, d$con)
    )
  }
}

# Writes `text` to connection `con`, each non-ASCII character on its own:
# one that the connection's encoding cannot hold, which R would drop with a
# warning and with the rest of the text, is written as iconv() writes it
# with `sub = "Unicode"`, `<U+XXXX>`.
write_converted <- function(text, con) {
  codes <- if (Encoding(text) == "UTF-8") utf8ToInt(text) else NA
  if (anyNA(codes)) {
    cat(text, file = con)
    return(invisible())
  }
  wide <- codes > 127L
  piece <- cumsum(wide | c(TRUE, wide[-length(wide)]))
  chars <- intToUtf8(codes, multiple = TRUE)
  pieces <- vapply(split(chars, piece), paste, "", collapse = "")
  # The conversion warning is handled here, also under `warn = 2`.
  old <- options(warn = 0L)
  on.exit(options(old))
  for (p in pieces) {
    dropped <- FALSE
    withCallingHandlers(
      cat(p, file = con),
      warning = function(w) {
        dropped <<- TRUE
        invokeRestart("muffleWarning")
      }
    )
    if (dropped) {
      cat(iconv(p, "UTF-8", "ASCII", sub = "Unicode"), file = con)
    }
  }
  invisible()
}

# TRUE when the record of `text` is ASCII: the header is, unless the logger
# name is not.
is_ascii_record <- function(text) {
  the$ascii_name && !grepl("[^\001-\177]", text, useBytes = TRUE)
}

# The destinations `to` names, each as new_destination() builds it: files
# are opened, and closed again when a later one fails.
output_destinations <- function(to, call) {
  if (inherits(to, "connection")) {
    to <- list(to)
  }
  if (!(is.character(to) || is.list(to)) || length(to) == 0L) {
    abort_input(
      paste0(
        "`to` must be \"stdout\", \"stderr\", file paths or connections, ",
        "not ", describe(to), "."
      ),
      call
    )
  }
  destinations <- list()
  done <- FALSE
  on.exit(if (!done) close_owned(destinations))
  for (x in as.list(to)) {
    d <- new_destination(x, call)
    for (other in destinations) {
      if (identical(other$key, d$key)) {
        close_owned(list(d))
        abort_input(
          paste0("`to` names ", d$label, " twice."),
          call
        )
      }
    }
    destinations[[length(destinations) + 1L]] <- d
  }
  done <- TRUE
  destinations
}

# One destination: what the user gave (`to`), its kind ("stdout",
# "stderr", "file" or "connection"), the connection written to (`con`), its
# number and id (`id`, NULL for standard output and error, which cannot go
# away), whether the package opened it and closes it (`owned`), a `label`
# for messages and a `key` that tells two destinations apart.
new_destination <- function(to, call) {
  # stdout() and stderr() are the destinations of those names.
  if (inherits(to, "connection") && as.integer(to) %in% 1:2) {
    to <- c("stdout", "stderr")[[as.integer(to)]]
  }
  if (inherits(to, "connection")) {
    if (!connection_writable(to)) {
      abort_output(
        paste0(
          "The connection given to `set_log_output()` is not open for ",
          "writing."
        ),
        call
      )
    }
    label <- paste0(
      "the connection ", quote_value(summary(to)$description)
    )
    return(destination(to, "connection", to, label))
  }
  if (!is.character(to) || length(to) != 1L || is.na(to) || !nzchar(to)) {
    abort_input(
      paste0(
        "Each destination in `to` must be \"stdout\", \"stderr\", a file ",
        "path or a connection, not ", quote_value(to), "."
      ),
      call
    )
  }
  if (to == "stdout") {
    return(destination(to, to, NULL, to))
  }
  if (to == "stderr") {
    return(destination(to, to, stderr(), to))
  }
  label <- paste0("the log file ", quote_value(to))
  # file() says why in a warning before it fails.
  reason <- "it cannot be opened"
  con <- tryCatch(
    withCallingHandlers(
      # Binary mode: the record's "\r\n" is written as it is everywhere.
      file(to, open = "ab"),
      warning = function(w) {
        reason <<- sub("^.*: ", "", conditionMessage(w))
        invokeRestart("muffleWarning")
      }
    ),
    error = function(e) {
      abort_output(
        paste0("Cannot open ", label, ": ", reason, "."),
        call
      )
    }
  )
  destination(to, "file", con, label)
}

destination <- function(to, kind, con, label) {
  number <- if (is.null(con)) NA_integer_ else as.integer(con)
  id <- if (kind %in% c("file", "connection")) attr(con, "conn_id")
  key <- if (kind == "connection") number else to
  list(
    to = to, kind = kind, con = con, number = number, id = id,
    owned = kind == "file", label = label, key = key
  )
}

# `the$output` for the destinations: NULL when standard output is the only
# one, else the destinations with what each record needs: the connections
# to sink to, whether standard output is one of them (`split`), which ones
# can go away (`watched`, with the `numbers` and `ids` of their connections)
# and whether one converts encodings.
new_outputs <- function(destinations) {
  kinds <- vapply(destinations, `[[`, "", "kind")
  if (all(kinds == "stdout")) {
    return(NULL)
  }
  to_console <- kinds == "stdout"
  watched <- which(kinds %in% c("file", "connection"))
  list(
    destinations = destinations,
    sinks = lapply(destinations[!to_console], `[[`, "con"),
    split = any(to_console),
    watched = watched,
    numbers = vapply(destinations[watched], `[[`, NA_integer_, "number"),
    ids = lapply(destinations[watched], `[[`, "id"),
    converting = any(kinds == "connection")
  )
}

connection_writable <- function(con) {
  tryCatch(
    isOpen(con, "w") &&
      is.null(connections_gone(as.integer(con), list(attr(con, "conn_id")))),
    error = function(e) FALSE
  )
}

# The positions of the connections, given by their `numbers` and `ids`, that
# went away: closed, their number free or given to a new connection (an id
# is never given twice). NULL when none did.
connections_gone <- function(numbers, ids) {
  open <- getAllConnections()
  gone <- NULL
  for (i in seq_along(numbers)) {
    number <- numbers[[i]]
    if (!any(open == number) ||
        !identical(attr(getConnection(number), "conn_id"), ids[[i]])) {
      gone <- c(gone, i)
    }
  }
  gone
}

# The error for destinations that went away, named by their `labels`.
abort_failed_outputs <- function(labels, call) {
  abort_output(
    paste0(
      "Cannot write to ", paste(labels, collapse = " and "),
      ": closed, and no longer a log destination",
      if (is.null(the$output)) "; records go to standard output from now on",
      "."
    ),
    call
  )
}

close_owned <- function(destinations) {
  for (d in destinations) {
    if (d$owned && is.null(connections_gone(d$number, list(d$id)))) {
      close(d$con)
    }
  }
  invisible()
}

# Closes the files that the package opened for `out`, such as `the$output`.
close_owned_output <- function(out = the$output) {
  close_owned(out$destinations)
}
