# Syslog outputs: their arguments, and what a real daemon (rsyslogd,
# started by helper-syslog.R) receives over each transport: severities,
# structured data and escapes, both layouts, long records, and a daemon
# that stops while records are written.

# The addresses of `daemon` by transport.
syslog_addresses <- function(daemon) {
  list(
    unix = daemon$socket,
    udp = paste0("udp://127.0.0.1:", daemon$port),
    tcp = paste0("tcp://127.0.0.1:", daemon$port)
  )
}

sd_of <- function(params) paste0("[brisklogr@32473 ", params, "]")

test_that("bad arguments are input errors", {
  cases <- list(
    quote(output_syslog("")),
    quote(output_syslog(NA_character_)),
    quote(output_syslog(514)),
    quote(output_syslog(c("/dev/log", "/dev/log"))),
    quote(output_syslog("http://127.0.0.1:514")),
    quote(output_syslog("udp://127.0.0.1")),
    quote(output_syslog("udp://:514")),
    quote(output_syslog("udp://127.0.0.1:0")),
    quote(output_syslog("tcp://127.0.0.1:65536")),
    quote(output_syslog("udp://::1:514")),
    quote(output_syslog(facility = "USER")),
    quote(output_syslog(facility = "local8")),
    quote(output_syslog(facility = 1L)),
    quote(output_syslog(app_name = "")),
    quote(output_syslog(app_name = "my app")),
    quote(output_syslog(app_name = "caf\u00e9")),
    quote(output_syslog(app_name = strrep("a", 49))),
    quote(output_syslog(app_name = NA_character_)),
    quote(output_syslog(level = "loud")),
    quote(output_syslog(layout = "xml"))
  )
  for (case in cases) {
    err <- caught(eval(case))
    expect_s3_class(err, "brisklogr_input_error")
    expect_identical(conditionCall(err), case, info = deparse(case))
  }
  ok <- output_syslog("udp://[::1]:514", "local7", strrep("a", 48), "warn")
  expect_identical(
    format(ok),
    paste0(
      '<brisklogr output: syslog "udp://[::1]:514" (level >= warn, local7, ',
      strrep("a", 48), ", text)>"
    )
  )
})

test_that("a daemon that cannot be reached is an output error, and nothing changes", {
  local_logger_defaults()
  # A TCP port that refuses: the one a listener just left.
  server <- serverSocket(0L)
  port <- NULL
  for (p in 40000:40100) {
    if (!tcp_listening(p)) {
      port <- p
      break
    }
  }
  close(server)
  skip_if(is.null(port), "no refusing port")
  cases <- list(
    file.path(tempfile(), "log"),
    paste0("tcp://127.0.0.1:", port)
  )
  for (address in cases) {
    err <- caught(set_log_output(list("stderr", output_syslog(address))))
    expect_s3_class(err, "brisklogr_output_error")
    expect_match(conditionMessage(err), "Cannot open the syslog daemon at ",
                 fixed = TRUE, info = address)
    expect_identical(get_log_output(), "stdout", info = address)
  }
})

test_that("each transport carries every severity and the header fields", {
  daemon <- local_syslog_daemon()
  local_logger_defaults()
  set_log_level("trace")
  # local4 is facility 20: PRI is 160 plus the severity.
  severities <- c(trace = 7L, debug = 7L, info = 6L, warn = 4L, error = 3L,
                  critical = 2L)
  for (transport in names(syslog_addresses(daemon))) {
    app <- paste0("sev-", transport)
    address <- syslog_addresses(daemon)[[transport]]
    before <- Sys.time()
    with_log_output(
      output_syslog(address, facility = "local4", app_name = app),
      for (lvl in names(severities)) log_funs[[lvl]](lvl)
    )
    got <- syslog_received(daemon, app, length(severities))
    expect_identical(got$msg, names(severities), info = transport)
    expect_identical(got$pri, as.character(160L + severities),
                     info = transport)
    expect_true(all(got$procid == Sys.getpid()), info = transport)
    expect_true(all(got$msgid == "-"), info = transport)
    expect_true(all(got$host == Sys.info()[["nodename"]]), info = transport)
    expect_true(all(got$sd == "-"), info = transport)
    # The record's own time, as the daemon read it from the message.
    times <- as.POSIXct(sub("(\\d)(\\d\\d)$", "\\1:\\2", got$time),
                        format = "%Y-%m-%dT%H:%M:%OS", tz = "UTC")
    expect_true(all(abs(difftime(times, before, units = "secs")) < 60),
                info = transport)
  }
})

test_that("pairs arrive as structured data, escaped; MSG is the text record's body", {
  daemon <- local_syslog_daemon()
  local_logger_defaults()
  long_key <- as.call(c(
    list(as.name("log_info"), "long key"),
    stats::setNames(list(1L), strrep("k", 40))
  ))
  # Each case: the log call, the structured data and the MSG received.
  cases <- list(
    list(quote(log_info("plain")), "-", "plain"),
    list(quote(log_info("{} rows", 3L, table = "mtcars", ms = 0.5)),
         sd_of('table="mtcars" ms="0.5"'), "3 rows table=mtcars ms=0.5"),
    list(quote(log_info("esc", v = 'a"b\\c]d[e')),
         sd_of('v="a\\"b\\\\c\\]d[e"'), 'esc v="a\\"b\\\\c]d[e"'),
    list(quote(log_info("keys", `a b` = 1L, `x=y` = 2L, `q"]` = 3L)),
         sd_of('a_b="1" x_y="2" q__="3"'), NULL),
    list(long_key, sd_of(paste0(strrep("k", 32), '="1"')), NULL),
    list(quote(log_info("caf\u00e9", who = "Z\u00fcrich")),
         sd_of("who=\"Z\u00fcrich\""), "\ufeffcaf\u00e9 who=Z\u00fcrich"),
    list(quote(log_info("two\nlines", n = NA)), sd_of('n="NA"'),
         "two\nlines n=NA")
  )
  app <- "sd"
  with_log_output(
    output_syslog(daemon$socket, app_name = app),
    with_log_context(list(job = "etl"), {
      log_info("in context", own = 1L)
    })
  )
  with_log_output(
    output_syslog(daemon$socket, app_name = app),
    for (case in cases) eval(case[[1]])
  )
  got <- syslog_received(daemon, app, length(cases) + 1L)
  expect_identical(got$sd[[1]], sd_of('own="1" job="etl"'))
  expect_identical(got$msg[[1]], "in context own=1 job=etl")
  for (i in seq_along(cases)) {
    what <- deparse(cases[[i]][[1]])
    if (!is.null(cases[[i]][[2]])) {
      expect_identical(got$sd[[i + 1L]], cases[[i]][[2]], info = what)
    }
    if (!is.null(cases[[i]][[3]])) {
      expect_identical(got$msg[[i + 1L]], cases[[i]][[3]], info = what)
    }
  }
})

test_that("the JSON layout sends the JSON line; the text layout keeps the logger name", {
  daemon <- local_syslog_daemon()
  local_logger_defaults()
  set_log_name("etl")
  app <- "layouts"
  with_log_output(
    list(
      output_syslog(daemon$socket, app_name = app, layout = "json"),
      output_syslog(paste0("udp://127.0.0.1:", daemon$port), app_name = app)
    ),
    log_warn("caf\u00e9 {}", 1L, ratio = 0.25, ok = TRUE)
  )
  got <- syslog_received(daemon, app, 2L)
  json <- got$msg[startsWith(got$msg, "\ufeff{")]
  text <- got$msg[!startsWith(got$msg, "\ufeff{")]
  expect_length(json, 1L)
  rec <- jsonlite::fromJSON(sub("^\ufeff", "", json))
  expect_identical(rec[c("level", "logger", "msg", "ratio", "ok")], list(
    level = "warn", logger = "etl", msg = "caf\u00e9 1", ratio = 0.25,
    ok = TRUE
  ))
  expect_identical(text, "\ufeff[etl] caf\u00e9 1 ratio=0.25 ok=TRUE")
  expect_true(all(got$sd == sd_of('ratio="0.25" ok="TRUE"')))
})

test_that("a record longer than a message is cut to 8 KiB, valid, on every transport", {
  daemon <- local_syslog_daemon()
  local_logger_defaults()
  addresses <- syslog_addresses(daemon)
  long <- strrep("\u00e9", 6000)
  for (transport in names(addresses)) {
    app <- paste0("long-", transport)
    with_log_output(
      output_syslog(addresses[[transport]], app_name = app),
      log_info(long, k = strrep("v", 100))
    )
    got <- syslog_received(daemon, app, 1L)
    expect_identical(got$sd, sd_of(paste0('k="', strrep("v", 100), '"')),
                     info = transport)
    msg <- got$msg
    expect_true(validUTF8(msg), info = transport)
    expect_true(startsWith(msg, "\ufeff\u00e9\u00e9"), info = transport)
    # The rest of the 8192 bytes after the header and the structured data.
    expect_gt(nchar(msg, "bytes"), 7800)
    expect_lt(nchar(msg, "bytes"), 8192)
  }
})

test_that("a daemon that stops is a warning, blocks nothing, and the other outputs go on", {
  for (transport in c("unix", "udp", "tcp")) {
    daemon <- local_syslog_daemon()
    local_logger_defaults()
    app <- paste0("stop-", transport)
    path <- tempfile(fileext = ".log")
    set_log_output(list(
      path,
      output_syslog(syslog_addresses(daemon)[[transport]], app_name = app)
    ))
    log_info("before")
    expect_identical(syslog_received(daemon, app, 1L)$msg, "before",
                     info = transport)
    stop_syslog_daemon(daemon)
    # The Unix socket is gone, and the TCP connection closed, at once; UDP
    # learns of the refused port from the datagram before.
    err <- NULL
    sent <- 0L
    while (is.null(err) && sent < 20L) {
      sent <- sent + 1L
      err <- caught_condition(log_info("after {}", sent))
    }
    expect_s3_class(err, "brisklogr_output_warning")
    expect_match(conditionMessage(err), paste0(
      "Cannot write to the syslog daemon at \"",
      syslog_addresses(daemon)[[transport]], "\" \\(.+\\): no longer"
    ), info = transport)
    expect_identical(sent, if (transport == "udp") 2L else 1L,
                     info = transport)
    expect_identical(get_log_output(), path, info = transport)
    log_info("later")
    expect_records(file_records(path),
                   c("before", paste("after", seq_len(sent)), "later"))
  }
})
