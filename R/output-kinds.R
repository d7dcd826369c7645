# The kinds of output: the values that output_file(), output_console(),
# output_connection() and output_syslog() make, and how they print.

# The most rotated files a file output keeps: more than any use
# needs, few enough that a rotation never searches long.
max_files_limit <- 10000L

#' Outputs with options
#'
#' Values that describe an output of the records with options, for
#' [set_log_output()] and its relatives, alone or in a list with others and
#' with outputs given as they are (`"stdout"`, a path, a connection).
#'
#' * `output_file()`: a file, created if it does not exist and appended to,
#'   optionally rotated by size or by time: see the sections below.
#' * `output_console()`: R's standard output or standard error.
#' * `output_connection()`: a connection of your own, open for writing.
#'
#' `level` gives the output a threshold of its own: a record reaches
#' it when it passes both the logger's threshold ([set_log_level()]) and
#' this one. An output without one gets every record the logger writes.
#'
#' @param path The file's path. It is resolved when the output is
#'   chosen, so a later [setwd()] does not move the log.
#' @param stream `"stdout"` or `"stderr"`.
#' @param con An open writable connection; it stays yours, the package never
#'   closes it.
#' @param level `NULL`, or the output's own threshold, one of the names
#'   that [set_log_level()] takes.
#' @param max_size `NULL` (no rotation by size), or the size in bytes past
#'   which a record first rotates the file, a whole number. The same as
#'   `rotate = max_size`; give one of the two.
#' @param max_files `NULL`, or how many rotated files to keep, from 1 to
#'   10,000. `NULL` keeps 5 with rotation by size and every file with
#'   rotation by time. Only with rotation.
#' @param rotate `NULL` (no rotation), `"daily"` or `"hourly"` to rotate by
#'   time, or a size in bytes to rotate by size (as `max_size`).
#' @param max_age `NULL`, or the age past which rotated files are removed
#'   at a rotation: a number of seconds, or a string such as `"10 days"`,
#'   `"12 hours"`, `"30 min"` or `"2 weeks"`. Only with rotation.
#' @param compress `TRUE` to compress rotated files with gzip. Only with
#'   rotation.
#' @param layout `"text"`, the record line as the console shows it, or
#'   `"json"`, one JSON object per record on one line (JSON Lines), for log
#'   shippers and search tools: see the section below.
#' @param colour For the console: `NA` to colour the level tags of text
#'   records where R's other packages colour their output (see the section
#'   below), `TRUE` to colour them always, `FALSE` never.
#' @return An output: a list of class `"brisklogr_output"`, printed as a
#'   line that says what it is.
#' @section Rotation by size:
#' With `max_size` (or `rotate` as a number of bytes), a record that would
#' take a non-empty file past `max_size` bytes first renames it to `path.1`
#' (`path.1` becomes `path.2` and so on, up to `path.<max_files>`; the
#' oldest beyond is removed), and a new file is started, so that each
#' record is whole in one file.
#'
#' @section Rotation by time:
#' With `rotate = "daily"` or `"hourly"`, the first record of a new day or
#' hour renames the file after the period of its records, with the period
#' before the file's extension: `app.log` becomes `app.2026-12-17.log`
#' (daily) or `app.2026-12-17T13.log` (hourly, the hour from 13:00 to
#' 13:59), and a new `app.log` is started. A name without an extension gets
#' the period at its end (`app.2026-12-17`); a name already taken gets a
#' number before the extension (`app.2026-12-17.1.log`). Days and hours are
#' those of the records' header clock: local time, or UTC after
#' `set_log_format(utc = TRUE)`. A file found with records in it belongs to
#' the period of its last change, so a file left from yesterday is rotated
#' by today's first record. The decision costs a record one comparison of
#' its time.
#'
#' @section Retention and compression:
#' At each rotation, rotated files beyond the newest `max_files` are
#' removed, and with `max_age`, those last changed longer ago than
#' `max_age`.
#'
#' With `compress = TRUE`, a rotated file is compressed with gzip into
#' `app.2026-12-17.log.gz` (or `app.log.1.gz`), and removed, once no record
#' has reached it for 5 seconds: other processes that write the same file
#' may go on writing the rotated one until they notice the rotation (within
#' a second of their records). The process that rotated the file compresses
#' it at its first record after that, else any process at a later
#' rotation; a record waits for at most one file's compression, after it was
#' written. Rotations of a compressed file then take their lock on a file
#' beside it, `app.log.lock`, which stays.
#'
#' @section Several processes, logrotate:
#' A rotation that fails (a rename refused) is reported once with a warning
#' of class `"brisklogr_output_warning"`, and records go on in the file as
#' it is, without further rotation. Several R processes (forked workers of
#' [parallel::mclapply()] too) may log to the same rotated file: one
#' rotates at a time, under an advisory lock (`flock()`), and the others go
#' on in the new file, so every record is kept once while `max_files` and
#' `max_age` keep every rotated file.
#'
#' A file is also looked at once a second, by the records' own clock: when
#' its path no longer names the file written (moved or removed by another
#' program), the path is opened afresh, created if missing. So logrotate
#' works in both of its modes without a signal to R: with `create` (the
#' default: the file is renamed and a new one made), records go to the new
#' file from at most a second on (records of that second may still go to
#' the renamed one: with logrotate's `compress`, add `delaycompress`, so
#' that the renamed file is compressed a rotation later, once nothing
#' writes it); with `copytruncate`, records go on at the start of the
#' emptied file. A path that cannot be opened again
#' (its folder removed) is reported once, like a failed rotation.
#'
#' Tests can move the records' clock for rotation by time with the option
#' `brisklogr.test_clock_offset`, a number of seconds added to each
#' record's time, read when the outputs are set. It is meant for
#' tests only.
#'
#' @section Colours:
#' A console output shows the level tag of a text record in the
#' colour of its severity (grey, cyan, green, yellow, red, bold red, from
#' trace to critical) where cli, and so R's other packages, colour their
#' output: the option `cli.num_colors`, else the environment variable
#' `R_CLI_NUM_COLORS`, decides when it is set (8 colours or more: coloured);
#' else no colour when the environment variable `NO_COLOR` is set or while
#' knitr runs; else colours on a terminal (a stream that is a tty, with a
#' `TERM` other than `"dumb"`) and in RStudio's console. These are read when
#' the outputs or another setting change, and when the package is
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
#' daily <- output_file(tempfile(fileext = ".log"), rotate = "daily",
#'                      max_age = "10 days", compress = TRUE)
#' job
#' daily
#' old_level <- set_log_level("debug")
#' old <- set_log_output(list(job, output_console("stdout", level = "warn")))
#' log_debug("only in the file")
#' log_warn("in the file and on the console")
#' set_log_output(old)
#' set_log_level(old_level)
#' @export
output_file <- function(path, level = NULL, max_size = NULL, max_files = NULL,
                        layout = "text", rotate = NULL, max_age = NULL,
                        compress = FALSE) {
  call <- sys.call()
  check_path(path, "path", call)
  period <- NULL
  if (!is.null(rotate)) {
    if (!is.null(max_size)) {
      abort_input(
        "Give `rotate` or `max_size`, not both: `max_size` is `rotate` in bytes.",
        call
      )
    }
    if (is.character(rotate) && length(rotate) == 1L &&
          rotate %in% rotation_periods) {
      period <- rotate
    } else if (is.numeric(rotate) && length(rotate) == 1L) {
      max_size <- rotate
      check_number(max_size, "rotate", call, min = 1, whole = TRUE)
    } else {
      abort_input(
        paste0(
          "`rotate` must be \"hourly\", \"daily\" or a size in bytes, not ",
          quote_value(rotate), "."
        ),
        call
      )
    }
  }
  if (!is.null(max_size)) {
    check_number(max_size, "max_size", call, min = 1, whole = TRUE)
  }
  check_flag(compress, "compress", call)
  rotated <- !is.null(max_size) || !is.null(period)
  for (arg in c("max_files", "max_age", "compress")) {
    if (!rotated && !is.null(get(arg)) && !isFALSE(get(arg))) {
      abort_input(
        paste0(
          "`", arg, "` applies to rotated files: give `rotate` (or ",
          "`max_size`) too."
        ),
        call
      )
    }
  }
  if (!is.null(max_files)) {
    check_number(max_files, "max_files", call, min = 1, whole = TRUE,
                 max = max_files_limit)
    max_files <- as.integer(max_files)
  }
  if (!is.null(max_age)) {
    max_age <- age_seconds(max_age, call)
  }
  new_output(
    "file", call,
    path = path, max_size = if (!is.null(max_size)) as.double(max_size),
    period = period, max_files = max_files, max_age = max_age,
    compress = compress, level = level, layout = layout
  )
}

rotation_periods <- c("hourly", "daily")

# Seconds in each unit that `max_age` may be given in.
age_units <- c(second = 1, minute = 60, hour = 3600, day = 86400,
               week = 604800)

# `max_age` in seconds: a number of seconds, or a string such as "10 days"
# (a number and a unit of `age_units`, singular or plural; "sec", "min"
# too).
age_seconds <- function(x, call) {
  seconds <- NA_real_
  if (is.numeric(x) && length(x) == 1L && !is.na(x) && is.finite(x)) {
    seconds <- x
  } else if (is.character(x) && length(x) == 1L && !is.na(x)) {
    parts <- regmatches(
      x, regexec("^\\s*([0-9]+(\\.[0-9]+)?)\\s*([A-Za-z]+)\\s*$", x)
    )[[1L]]
    if (length(parts) > 0L) {
      unit <- sub("s$", "", tolower(parts[[4L]]))
      unit <- switch(unit, sec = "second", min = "minute", unit)
      if (unit %in% names(age_units)) {
        seconds <- as.numeric(parts[[2L]]) * age_units[[unit]]
      }
    }
  }
  if (is.na(seconds) || seconds < 1) {
    abort_input(
      paste0(
        "`max_age` must be at least 1 second, as a number of seconds or a ",
        "string such as \"10 days\", not ", quote_value(x), "."
      ),
      call
    )
  }
  seconds
}

# `seconds` in the largest unit that holds it whole: "10 days".
age_text <- function(seconds) {
  units <- rev(age_units)
  unit <- names(units)[seconds %% units == 0][[1L]]
  n <- seconds / units[[unit]]
  paste0(format(n, big.mark = ",", scientific = FALSE), " ", unit,
         if (n != 1) "s")
}

# The seconds that tests add to the records' clock for rotation by time,
# from the option `brisklogr.test_clock_offset`; read when the outputs
# are set.
test_clock_offset <- function() {
  offset <- getOption("brisklogr.test_clock_offset", 0)
  if (is.numeric(offset) && length(offset) == 1L && is.finite(offset)) {
    as.double(offset)
  } else {
    0
  }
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

#' Send records to a syslog daemon
#'
#' `output_syslog()` describes a syslog daemon as an output of the
#' records, for [set_log_output()] and its relatives, alone or in a list with
#' other outputs. Each record is sent as one RFC 5424 message, the way
#' central log daemons (rsyslog, syslog-ng) collect the logs of many machines.
#'
#' The library connects when the output is chosen: a daemon that cannot
#' be reached then (no socket at the path, a port refused, a host name that
#' does not resolve) is an error of class `"brisklogr_output_error"`, and the
#' outputs stay as they were. Host names are resolved then, once.
#'
#' @section The message:
#' `log_info("loaded", rows = 32L)` to `output_syslog(facility = "local0")`
#' sends
#'
#' `<134>1 2026-12-18T02:37:16.123456Z myhost R 4242 - [brisklogr@32473 rows="32"] loaded rows=32`
#'
#' * PRI: the facility's code times 8 plus the severity of the record's
#'   level: `trace` and `debug` are debug (7), `info` info (6), `warn`
#'   warning (4), `error` err (3) and `critical` crit (2);
#' * VERSION `1`; TIMESTAMP: the record's time in UTC, with microseconds;
#'   HOSTNAME: the machine's name; APP-NAME: `app_name`; PROCID: the id of
#'   the R process (a forked worker's own); MSGID: `-`;
#' * STRUCTURED-DATA: the record's pairs and the context's, as the
#'   parameters of the element `brisklogr@32473`, `-` when there are none.
#'   A value is the text a text record shows, with `"`, `\` and `]` escaped
#'   by a backslash. A key is made a valid parameter name: each character
#'   other than printable ASCII, and `=`, space, `]` and `"`, becomes `_`,
#'   and it is cut to 32 bytes;
#' * MSG: with `layout = "text"`, the text record without what the header
#'   says already (time and level tag) and without its line end: the logger
#'   name in brackets when there is one, the message and the pairs, as
#'   `key=value`, so that daemons that show only the MSG show them too; with
#'   `layout = "json"`, the JSON line without its line end (see
#'   [output_file()]). A MSG with text beyond ASCII begins with the UTF-8
#'   byte order mark, as RFC 5424 asks.
#'
#' A message is at most 8192 bytes (8 KiB, what daemons accept by default):
#' a longer record keeps the parameters that fit and its MSG is cut to what
#' is left, at a character boundary.
#'
#' @section The local socket:
#' Every transport carries RFC 5424, the local socket too, but daemons may
#' read their local socket in the older, traditional form only: rsyslog's
#' system socket (and any `input(type = "imuxsock")`) shows the
#' version digit `1` as the application name and the rest of the header as
#' the message, until it is configured with `SysSock.UseSpecialParser="off"`
#' (for an input, `UseSpecialParser="off"`). Its UDP and TCP inputs read
#' RFC 5424 as it is, so `"udp://127.0.0.1:514"` is the address to use with
#' a daemon whose local socket keeps its default.
#'
#' @section When the daemon fails:
#' Sending never holds R up for long. A socket that is full (a daemon
#' reading slower than records come) is waited for at most 0.1 seconds per
#' record, and a TCP connection at most 1 second. A send that fails removes
#' the output, as a file that fails is removed: the record still
#' reaches the other outputs, and an error of class
#' `"brisklogr_output_error"` names the daemon and says why. Before that, a
#' TCP output whose daemon closed the connection, and a Unix socket output
#' whose daemon was restarted, connect again, once per record. Over UDP a
#' daemon that is down is seen only at the record after the one it
#' refused, which is lost; over TCP the system takes one record after the
#' daemon went away before the connection shows it.
#'
#' @param address Where the daemon listens: the path of its Unix datagram
#'   socket (`"/dev/log"` on most Linux systems), `"udp://host:port"` or
#'   `"tcp://host:port"` (messages framed by their length, RFC 6587). An IPv6
#'   host goes in brackets: `"udp://[::1]:514"`.
#' @param facility The syslog facility: `"kern"`, `"user"`, `"mail"`,
#'   `"daemon"`, `"auth"`, `"syslog"`, `"lpr"`, `"news"`, `"uucp"`,
#'   `"cron"`, `"authpriv"`, `"ftp"`, `"ntp"`, `"audit"`, `"alert"`,
#'   `"clock"` or `"local0"` to `"local7"`.
#' @param app_name The APP-NAME of the messages: 1 to 48 printable ASCII
#'   characters, without spaces.
#' @inheritParams output_file
#' @return An output: a list of class `"brisklogr_output"`.
#' @seealso [set_log_output()], [output_file()].
#' @examples
#' out <- output_syslog("udp://127.0.0.1:514", facility = "local0",
#'                      app_name = "etl", level = "warn")
#' out
#'
#' # UDP needs no daemon to be chosen; a record that no daemon reads is lost.
#' old <- set_log_output(list("stdout", out))
#' log_warn("to the console and to syslog", rows = 32L)
#' set_log_output(old)
#'
#' \dontrun{
#' # The local daemon, once it reads RFC 5424 on its socket (see above).
#' set_log_output(list("stdout", output_syslog()))
#' }
#' @export
output_syslog <- function(address = "/dev/log", facility = "user",
                          app_name = "R", level = NULL, layout = "text") {
  call <- sys.call()
  check_syslog_address(address, call)
  check_choice(facility, syslog_facilities, "facility", call)
  check_string(app_name, "app_name", call = call, na = FALSE)
  bytes <- as.integer(charToRaw(app_name))
  if (length(bytes) == 0L || length(bytes) > 48L ||
        any(bytes < 33L | bytes > 126L)) {
    abort_input(
      paste0(
        "`app_name` must be 1 to 48 printable ASCII characters without ",
        "spaces, not ", quote_value(app_name), "."
      ),
      call
    )
  }
  new_output(
    "syslog", call,
    address = address, facility = facility, app_name = app_name,
    level = level, layout = layout
  )
}

# A socket's path, "udp://host:port" or "tcp://host:port".
check_syslog_address <- function(x, call) {
  check_string(x, "address", call = call, na = FALSE, empty = FALSE)
  scheme <- grepl("^[A-Za-z][A-Za-z0-9+.-]*://", x)
  host_port <- "^(udp|tcp)://(\\[[^]/]+\\]|[^]:/[]+):([0-9]{1,5})$"
  ok <- !scheme || grepl(host_port, x) &&
    as.integer(sub(host_port, "\\3", x)) %in% 1:65535
  if (!ok) {
    abort_input(
      paste0(
        "`address` must be the path of a socket, \"udp://host:port\" or ",
        "\"tcp://host:port\" (a port from 1 to 65535), not ",
        quote_value(x), "."
      ),
      call
    )
  }
}

# The layouts that the library registers by these names (each in its own
# header under src/brisklog/).
layout_names <- c("text", "json")

# An output value of `kind` with the checked options: the level as its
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
    connection = paste("connection", quote_value(summary(x$con)$description)),
    syslog = paste("syslog", quote_value(x$address))
  )
  options <- c(
    if (!is.null(x$level)) paste0("level >= ", x$level),
    if (identical(x$kind, "syslog")) c(x$facility, x$app_name),
    if (isTRUE(x$colour)) "colour",
    if (isFALSE(x$colour)) "no colour",
    if (identical(x$kind, "file") && !is.null(x$max_size)) {
      paste0(
        "rotated past ", format(x$max_size, big.mark = ",", scientific = FALSE),
        " bytes, ", if (is.null(x$max_files)) 5L else x$max_files, " kept"
      )
    },
    if (identical(x$kind, "file") && !is.null(x$period)) {
      paste0(
        "rotated ", x$period,
        if (!is.null(x$max_files)) paste0(", ", x$max_files, " kept")
      )
    },
    if (identical(x$kind, "file") && !is.null(x$max_age)) {
      paste("removed after", age_text(x$max_age))
    },
    if (isTRUE(x$compress)) "gzipped",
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
