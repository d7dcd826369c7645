# What R finishes after the library wrote a record: the text for the user's
# connections, which only R can write, and the outputs that failed.
# The library leaves both in `the$pending` (see library_outputs() for the
# positions it uses); the log functions call output_pending() when it is
# set, and the C++ interface does too after its records.

# Writes each connection's text, drops the outputs that failed (the
# library's files included), then warns of rotations that failed and
# reports every failed output in one condition: a warning, so that a
# failing output never stops the code that logs, or an error when
# `fail` is TRUE; NULL for the option `brisklogr.strict` to decide. `call`
# is the user's call, for the conditions.
output_pending <- function(call, fail = NULL) {
  suspendInterrupts(report_failures(finish_writes(), call, fail))
}

# Takes `the$pending` and does what it asks: the connections' text
# written, the failed outputs dropped. Run with interrupts held back
# until its report is signalled, so that an interrupt or a time limit
# arrives once the work is taken, done and reported, never between. Returns
# what is left to report, for report_failures(): the labels of the
# outputs whose rotation failed and of those that failed, with the
# reasons, how many failed, and the console stream that took over when
# none is left.
finish_writes <- function() {
  pending <- the$pending
  set_pending(NULL)
  # Positions refer to the outputs that the library wrote to; after a
  # change they are gone, and so is what was left for them.
  if (is.null(pending) || !identical(pending$version, the$version)) {
    return(NULL)
  }
  out <- output_in_use()
  failed <- pending$failed
  reasons <- pending$failed_reason
  text <- pending$text
  if (any(!is.na(text))) {
    written <- write_connections(out, text)
    failed <- c(failed, written$failed)
    reasons <- c(reasons, written$reasons)
  }
  # A file that failed to open again at each reading of the settings is
  # named once.
  first <- !duplicated(failed)
  failed <- failed[first]
  reasons <- reasons[first]
  labels <- function(at) {
    vapply(out$outputs[at], `[[`, "", "label")
  }
  report <- list(
    rotated = labels(pending$rotated), rotated_reason = pending$rotated_reason
  )
  if (length(failed) > 0L) {
    kept <- out$outputs[-failed]
    report$failed <- output_labels(out$outputs[failed], reasons)
    report$lost <- length(failed)
    if (length(kept) == 0L) {
      # Records go to a console stream that has not failed, if any.
      lost <- vapply(out$outputs[failed], `[[`, "", "kind")
      report$fallback <- setdiff(c("stdout", "stderr"), lost)[1L]
      kept <- if (!is.na(report$fallback)) {
        list(resolve_output(report$fallback, NULL))
      }
    }
    set_output(library_outputs(kept))
  }
  report
}
finish_writes <- inline_record_writes(finish_writes)

# Where records go once every output failed: `fallback` is the
# console stream that took over, NA for none, NULL when some output is
# left.
fallback_text <- function(fallback) {
  if (is.null(fallback)) {
    NULL
  } else if (is.na(fallback)) {
    "; records are not written from now on"
  } else if (fallback == "stdout") {
    "; records go to standard output from now on"
  } else {
    "; records go to standard error from now on"
  }
}

# What the library writes to: `the$output`, or its description of standard
# output alone when that is NULL.
output_in_use <- function() {
  if (is.null(the$output)) {
    list(outputs = list(resolve_output("stdout", NULL)))
  } else {
    the$output
  }
}

# Signals what finish_writes() left to report: a warning for each failed
# rotation, then one warning for the failed outputs (an error when
# `fail` is TRUE, or when it is NULL under `options(brisklogr.strict =
# TRUE)`).
report_failures <- function(report, call, fail) {
  for (i in seq_along(report$rotated)) {
    warn_output(
      paste0(
        "Cannot rotate ", report$rotated[[i]], ": ",
        report$rotated_reason[[i]], ". Records go on in the file as it is, ",
        "which is no longer rotated."
      ),
      call
    )
  }
  if (!is.null(report$failed)) {
    if (is.null(fail)) {
      fail <- isTRUE(getOption("brisklogr.strict"))
    }
    signal <- if (fail) abort_output else warn_output
    signal(
      paste0(
        "Cannot write to ", report$failed, ": no longer ",
        if (report$lost == 1L) "a log destination" else "log destinations",
        fallback_text(report$fallback), "."
      ),
      call
    )
  }
  invisible()
}

# Writes `text[i]` to each connection output i that has text, each on
# its own, so that a connection that fails (closed, or a pipe whose reader
# went away) costs no other output its record. Returns the positions
# of the failed ones and why.
write_connections <- function(out, text) {
  writing <- the$writing
  set_writing(TRUE)
  on.exit(set_writing(writing))
  failed <- integer()
  reasons <- character()
  for (i in which(!is.na(text))) {
    d <- out$outputs[[i]]
    why <- if (!is.null(connections_gone(d$number, list(d$id)))) {
      "closed"
    } else {
      tryCatch(
        {
          write_converted(text[[i]], d$con)
          flush(d$con)
          NULL
        },
        error = function(e) conditionMessage(e)
      )
    }
    if (!is.null(why)) {
      failed <- c(failed, i)
      reasons <- c(reasons, why)
    }
  }
  list(failed = failed, reasons = reasons)
}
write_connections <- inline_record_writes(write_connections)

# Writes `text` to connection `con`. Non-ASCII text goes in pieces, each
# non-ASCII character on its own: one that the connection's encoding cannot
# hold, which R would drop with a warning and with the rest of the text, is
# written as iconv() writes it with `sub = "Unicode"`, `<U+XXXX>`.
write_converted <- function(text, con) {
  if (!grepl("[^\001-\177]", text, useBytes = TRUE)) {
    cat(text, file = con)
    return(invisible())
  }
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
