# Outputs resolved: each output, in whatever form set_log_output() was
# given it, made a list with everything known of it, and the outputs
# described as the native library reads them in `the$output`.

# One output, whatever form it was given in: what get_log_output()
# gives back (`given`), its `kind` ("stdout", "stderr", "file",
# "connection" or "syslog"), its own threshold as a level position
# (`level`, NA when it has none), its `layout`, a file's absolute `path` and
# rotation, a connection (`con`, with its `number` and `id`), a syslog
# daemon's `address` (a socket's path made absolute), `facility` code and
# `app_name`, a `label` for messages and a `key` that tells two
# outputs apart.
resolve_output <- function(to, call) {
  given <- to
  # stdout() and stderr() are the outputs of those names.
  if (inherits(to, "connection") && as.integer(to) %in% 1:2) {
    given <- to <- c("stdout", "stderr")[[as.integer(to)]]
  }
  if (inherits(to, "connection")) {
    to <- output_connection(to)
  } else if (!inherits(to, "brisklogr_output")) {
    if (!is.character(to) || length(to) != 1L || is.na(to) || !nzchar(to)) {
      abort_input(
        paste0(
          "Each destination in `to` must be \"stdout\", \"stderr\", a file ",
          "path, a connection or a destination made by output_file() and ",
          "its relatives, not ", quote_value(to), "."
        ),
        call
      )
    }
    to <- if (to %in% c("stdout", "stderr")) {
      output_console(to)
    } else {
      output_file(to)
    }
  }
  d <- list(
    given = given, kind = to$kind,
    level = if (is.null(to$level)) NA_integer_ else level_position(to$level),
    layout = to$layout, path = NA_character_, max_size = NA_real_,
    max_files = 5L, period = "", max_age = NA_real_, compress = FALSE,
    con = NULL, number = NA_integer_, id = NULL,
    address = NA_character_, facility = NA_integer_, app_name = NA_character_
  )
  switch(to$kind,
    console = resolved_console(d, to$stream),
    connection = resolved_connection(d, to$con, call),
    file = resolved_file(d, to, call),
    syslog = resolved_syslog(d, to)
  )
}

resolved_console <- function(d, stream) {
  d$kind <- stream
  d$label <- stream
  d$key <- stream
  d
}

resolved_connection <- function(d, con, call) {
  number <- as.integer(con)
  if (number %in% 1:2) {
    return(resolved_console(d, c("stdout", "stderr")[[number]]))
  }
  if (!connection_writable(con)) {
    abort_output(
      "The connection given to `set_log_output()` is not open for writing.",
      call
    )
  }
  d$con <- con
  d$number <- number
  d$id <- attr(con, "conn_id")
  d$label <- paste0("the connection ", quote_value(summary(con)$description))
  d$key <- paste0("connection ", number)
  d
}

# The library connects to the daemon when the output is chosen; a
# socket's path is made absolute, as a file's is.
resolved_syslog <- function(d, spec) {
  address <- spec$address
  if (!grepl("^(udp|tcp)://", address)) {
    address <- file.path(normalizePath(dirname(address), mustWork = FALSE),
                         basename(address))
  }
  d$address <- address
  d$facility <- match(spec$facility, syslog_facilities) - 1L
  d$app_name <- spec$app_name
  d$label <- paste0("the syslog daemon at ", quote_value(spec$address))
  d$key <- paste("syslog", address)
  d
}

# A file is opened once here, created when missing, to say at once why it
# cannot be; the library opens it for itself by its absolute path. Its key
# is the path with every symbolic link resolved.
resolved_file <- function(d, spec, call) {
  path <- spec$path
  d$label <- paste0("the log file ", quote_value(spec$path))
  # An empty file that exists may be a FIFO, which R's file() would wait
  # for a reader to open: the library opens it without waiting, and says
  # why it cannot.
  info <- if (Encoding(path) != "bytes") file.info(path, extra_cols = FALSE)
  if (!(isTRUE(info$size == 0) && isFALSE(info$isdir))) {
    probe_file(path, d$label, call)
  }
  # A path that R cannot translate (marked "bytes") is used as it is. No
  # handler of errors here: one would also catch the limit of
  # setTimeLimit() or an interrupt's error and go on as if it had not come.
  resolved <- function(x) {
    if (Encoding(x) == "bytes" || !validUTF8(x)) {
      x
    } else {
      normalizePath(x, mustWork = FALSE)
    }
  }
  d$path <- file.path(resolved(dirname(path)), basename(path))
  d$key <- resolved(path)
  d$max_size <- if (is.null(spec$max_size)) NA_real_ else spec$max_size
  d$period <- if (is.null(spec$period)) "" else spec$period
  # Without a count of its own, rotation by time keeps every file (0).
  d$max_files <- if (!is.null(spec$max_files)) {
    spec$max_files
  } else if (nzchar(d$period)) {
    0L
  } else {
    5L
  }
  d$max_age <- if (is.null(spec$max_age)) NA_real_ else spec$max_age
  d$compress <- isTRUE(spec$compress)
  d
}

# `the$output` for the outputs: NULL when they are standard output
# alone as the package logger writes it (no threshold of its own, text,
# colours decided as for any console; see console_colours()),
# else the outputs and what the library reads of them, one element per
# output: `kind`, `path` (files), `level` (a level position, 0 when
# it has none), `max_size` (bytes, 0 for no rotation by size), `period`
# ("hourly", "daily" or "" for no rotation by time), `max_files`, `max_age`
# (seconds, 0 for any age), `compress`, `layout`, and `address`, `facility`
# (a code) and `app_name` (syslog); and `clock_offset`, the seconds tests add
# to the records' clock.
library_outputs <- function(outputs) {
  if (length(outputs) == 1L) {
    d <- outputs[[1L]]
    if (d$kind == "stdout" && is.na(d$level) && d$layout == "text" &&
        is.na(given_colour(d$given))) {
      return(NULL)
    }
  }
  field <- function(name, type) vapply(outputs, `[[`, type, name)
  level <- field("level", NA_integer_)
  max_size <- field("max_size", NA_real_)
  max_age <- field("max_age", NA_real_)
  list(
    outputs = outputs,
    kind = field("kind", ""),
    path = field("path", NA_character_),
    level = ifelse(is.na(level), 0L, level),
    max_size = ifelse(is.na(max_size), 0, max_size),
    max_files = field("max_files", NA_integer_),
    period = field("period", ""),
    max_age = ifelse(is.na(max_age), 0, max_age),
    compress = field("compress", NA),
    clock_offset = test_clock_offset(),
    layout = field("layout", ""),
    address = field("address", NA_character_),
    facility = field("facility", NA_integer_),
    app_name = field("app_name", NA_character_),
    # The lowest threshold of any output: records below it reach none;
    # with no output, none does.
    lowest = if (length(level) == 0L) {
      level_position("off")
    } else if (anyNA(level)) {
      0L
    } else {
      min(level)
    }
  )
}

# Opens the file at `path` and closes it, creating it when missing, to say
# at once why it cannot be opened.
probe_file <- function(path, label, call) {
  # file() says why in a warning before it fails.
  reason <- "it cannot be opened"
  con <- tryCatch(
    withCallingHandlers(
      file(path, open = "ab"),
      warning = function(w) {
        reason <<- sub("^.*: ", "", conditionMessage(w))
        invokeRestart("muffleWarning")
      }
    ),
    error = function(e) {
      abort_output(paste0("Cannot open ", label, ": ", reason, "."), call)
    }
  )
  close(con)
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

# "A (why) and B (why)" for outputs and the reasons they failed.
output_labels <- function(outputs, reasons) {
  labels <- vapply(outputs, `[[`, "", "label")
  paste0(labels, " (", reasons, ")", collapse = " and ")
}
