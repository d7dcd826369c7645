# A syslog daemon of the tests' own: rsyslogd run in a temporary folder,
# listening on a Unix datagram socket there and on free UDP and TCP ports of
# the loopback address, and writing each message it receives, as the fields
# it parsed from it, to a file of JSON lines that the tests read back. No
# test depends on the system's own syslog daemon.

# The path of rsyslogd, or "" when it is not installed.
rsyslogd_path <- function() {
  path <- Sys.which("rsyslogd")
  if (!nzchar(path)) {
    found <- Filter(file.exists, c("/usr/sbin/rsyslogd", "/sbin/rsyslogd"))
    path <- if (length(found) > 0L) found[[1L]] else ""
  }
  unname(path)
}

# Calls `ready()` every 20 ms until it returns TRUE or `limit` seconds have
# passed; whether it did.
wait_until <- function(ready, limit = 10) {
  deadline <- Sys.time() + limit
  repeat {
    if (isTRUE(ready())) {
      return(TRUE)
    }
    if (Sys.time() > deadline) {
      return(FALSE)
    }
    Sys.sleep(0.02)
  }
}

# A port that no TCP socket listens on, for the daemon's UDP and TCP inputs.
free_port <- function() {
  for (i in 1:50) {
    port <- sample(20000:60000, 1L)
    free <- tryCatch(
      {
        close(serverSocket(port))
        TRUE
      },
      error = function(e) FALSE,
      warning = function(w) FALSE
    )
    if (free) {
      return(port)
    }
  }
  testthat::skip("no free port for the syslog daemon")
}

# Whether a TCP connection to `port` on the loopback address is accepted.
tcp_listening <- function(port) {
  tryCatch(
    {
      close(socketConnection("127.0.0.1", port, open = "r+b", timeout = 1))
      TRUE
    },
    error = function(e) FALSE,
    warning = function(w) FALSE
  )
}

syslog_config <- function(daemon) {
  field <- function(out, name, extra = "") {
    paste0(
      '  property(outname="', out, '" name="', name, '" format="jsonf"',
      extra, ")"
    )
  }
  c(
    paste0(
      'global(workDirectory="', daemon$dir, '" maxMessageSize="64k" ',
      'parser.escapeControlCharactersOnReceive="off")'
    ),
    'module(load="imuxsock" SysSock.Use="off")',
    paste0(
      'input(type="imuxsock" Socket="', daemon$socket, '" ',
      'UseSpecialParser="off" ParseHostname="on")'
    ),
    'module(load="imudp")',
    paste0('input(type="imudp" address="127.0.0.1" port="', daemon$port, '")'),
    'module(load="imtcp")',
    paste0('input(type="imtcp" address="127.0.0.1" port="', daemon$port, '")'),
    'template(name="fields" type="list") {',
    '  constant(value="{")',
    paste(
      c(
        field("pri", "pri"), field("app", "app-name"),
        field("procid", "procid"), field("msgid", "msgid"),
        field("host", "hostname"),
        field("time", "timereported", ' dateFormat="rfc3339"'),
        field("sd", "structured-data"), field("msg", "msg")
      ),
      collapse = '\n  constant(value=",")\n'
    ),
    '  constant(value="}\\n")',
    "}",
    paste0(
      'if $app-name != "rsyslogd" then action(type="omfile" file="',
      daemon$received, '" template="fields")'
    )
  )
}

# Starts a daemon, stopped when the calling test (or the frame `envir`)
# ends; skips the test with the reason when rsyslogd is missing or does not
# start. Returns its description: the folder `dir`, the Unix socket's path
# `socket`, the `port` of its UDP and TCP inputs, and the file `received`.
local_syslog_daemon <- function(envir = parent.frame()) {
  rsyslogd <- rsyslogd_path()
  if (!nzchar(rsyslogd)) {
    testthat::skip(
      "rsyslogd not found: install Debian's rsyslog (`make deps` does)"
    )
  }
  dir <- tempfile("syslogd-")
  dir.create(dir)
  daemon <- list(
    dir = dir, socket = file.path(dir, "log"),
    received = file.path(dir, "received"), pidfile = file.path(dir, "pid"),
    port = free_port()
  )
  conf <- file.path(dir, "rsyslog.conf")
  writeLines(syslog_config(daemon), conf)
  log <- file.path(dir, "rsyslogd.out")
  system2(
    rsyslogd, c("-n", "-f", shQuote(conf), "-i", shQuote(daemon$pidfile)),
    stdout = log, stderr = log, wait = FALSE
  )
  withr::defer(stop_syslog_daemon(daemon), envir = envir)
  started <- wait_until(function() {
    file.exists(daemon$socket) && file.exists(daemon$pidfile) &&
      tcp_listening(daemon$port)
  })
  if (!started) {
    testthat::skip(paste(
      c("rsyslogd did not start:", readLines(log, warn = FALSE)),
      collapse = " "
    ))
  }
  daemon
}

# Whether process `pid` is running (a zombie is not).
process_running <- function(pid) {
  stat <- file.path("/proc", pid, "stat")
  if (!file.exists(stat)) {
    return(isTRUE(tools::pskill(pid, 0L)))
  }
  state <- tryCatch(readLines(stat, warn = FALSE), error = function(e) "")
  !grepl("^[0-9]+ \\(.*\\) Z", state[1L])
}

# Stops the daemon, and waits until it is gone (it removes its pid file).
stop_syslog_daemon <- function(daemon) {
  if (!file.exists(daemon$pidfile)) {
    return(invisible())
  }
  pid <- as.integer(readLines(daemon$pidfile, warn = FALSE)[1L])
  if (is.na(pid)) {
    return(invisible())
  }
  tools::pskill(pid, tools::SIGTERM)
  if (!wait_until(function() !process_running(pid))) {
    tools::pskill(pid, tools::SIGKILL)
  }
  invisible()
}

# What the daemon received from APP-NAME `app`, once it has `n` messages
# (or 10 seconds have passed): a data frame with the columns `pri`, `app`,
# `procid`, `msgid`, `host`, `time`, `sd` and `msg`.
syslog_received <- function(daemon, app, n) {
  read <- function() {
    if (!file.exists(daemon$received)) {
      return(NULL)
    }
    lines <- readLines(daemon$received, encoding = "UTF-8", warn = FALSE)
    rows <- lapply(lines, jsonlite::fromJSON)
    rows[vapply(rows, function(r) identical(r$app, app), NA)]
  }
  wait_until(function() length(read()) >= n)
  rows <- read()
  if (length(rows) == 0L) {
    return(data.frame(
      pri = character(), app = character(), procid = character(),
      msgid = character(), host = character(), time = character(),
      sd = character(), msg = character()
    ))
  }
  do.call(rbind, lapply(rows, as.data.frame))
}
