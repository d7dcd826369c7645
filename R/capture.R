# Records in tests: capture_log() and the testthat expectations built on it.
#
# A capture is one more output for the while: a file in the session's
# temporary directory, in the JSON layout, without a threshold of its own,
# so that it gets every record the logger writes, from R and from C++
# alike, with the library's one write() per record (no round trip through
# R, as a connection would cost). The file is read back and parsed once the
# code is done, and removed.

#' Capture the records that code writes
#'
#' `capture_log()` runs `code` and returns the records it wrote, as a data
#' frame, whatever the outputs are: records logged from R and from C++
#' (through `brisklogr/api.h`, on R's main thread) alike, each once it
#' passed the logger's threshold (the session's, or its package's own). By
#' default the records go nowhere else meanwhile; with `echo = TRUE` they
#' also reach the outputs in effect.
#'
#' The capture is an output of its own, added for the while (see
#' [with_log_output()]): code that sets the outputs itself, with
#' [set_log_output()] or its relatives, replaces it for as long as its own
#' setting holds, and its records are not captured. Captures nest: the
#' records of an inner capture reach the outer ones too. Records that other
#' threads queue are captured when they are written, at the next record of
#' the main thread or at the C++ interface's `flush()`.
#'
#' `expect_log()` and `expect_no_log()` are expectations for testthat
#' (which must be installed): `expect_log()` succeeds when `code` wrote at
#' least one record whose message matches `regexp` and whose level is one
#' of `level`; `expect_no_log()` when it wrote none. Their failure messages
#' list the records that `code` wrote.
#'
#' @param code Code to run.
#' @param echo `TRUE` to write the records to the outputs in effect as
#'   well.
#' @param regexp `NULL` for any message, or a regular expression that the
#'   message of a record must match, as [grepl()] takes it.
#' @param level `NULL` for any level, or one level name or several (such as
#'   `c("warn", "error")`): a record must be at one of them.
#' @param ... Further arguments of [grepl()], such as `fixed = TRUE` or
#'   `ignore.case = TRUE`.
#' @return `capture_log()` returns a data frame with one row per record, in
#'   the order they were written, and the columns
#'   * `level`: the level's name, such as `"info"`;
#'   * `logger`: the logger name the record shows, `""` when none;
#'   * `message`: the message, without the pairs;
#'   * `pairs`: a list of named lists, the record's pairs followed by those
#'     of the context, each value a number, `TRUE` or `FALSE`, `NA` or a
#'     string as the JSON layout keeps it (see [output_file()]; a key that a
#'     member of the JSON record takes, such as `msg`, has a `"_"` in
#'     front);
#'   * `time`: the time of the record, a date-time (`POSIXct`) to the
#'     sub-second digits of the header (see [set_log_format()]).
#'
#'   `expect_log()` returns the records that matched, `expect_no_log()` all
#'   the records written, invisibly, in the same form.
#' @seealso [with_log_span()], whose records and context a capture shows.
#' @examples
#' records <- capture_log({
#'   log_info("loaded {} rows", 32L, table = "mtcars")
#'   log_debug("not written at the default threshold")
#'   log_warn("3 rows dropped")
#' })
#' records[c("level", "message")]
#' records$pairs[[1]]$table
#'
#' if (requireNamespace("testthat", quietly = TRUE)) {
#'   testthat::test_that("loading logs the rows", {
#'     expect_log(log_info("loaded {} rows", 32L), "32 rows", level = "info")
#'     expect_no_log(log_debug("quiet"))
#'   })
#' }
#' @export
capture_log <- function(code, echo = FALSE) {
  call <- sys.call()
  check_flag(echo, "echo", call)
  path <- tempfile("brisklogr-capture-", fileext = ".jsonl")
  on.exit(unlink(path), add = TRUE)
  capture <- output_file(path, layout = "json")
  capture$capture <- TRUE
  with_setting(
    function(x) replace_output(x, call), capture_outputs(capture, echo), code,
    prepare = function(x) resolve_outputs(x, call)
  )
  read_capture(path)
}

# The outputs while `capture` runs: those in effect and the capture
# with `echo`, else the captures in effect (outer ones) and this one.
capture_outputs <- function(capture, echo) {
  given <- get_log_output()
  given <- if (is.character(given)) {
    as.list(given)
  } else if (is.list(given) && !is.object(given)) {
    given
  } else {
    list(given)
  }
  if (!echo) {
    given <- Filter(is_capture, given)
  }
  c(given, list(capture))
}

is_capture <- function(x) {
  inherits(x, "brisklogr_output") && isTRUE(x$capture)
}

#' @rdname capture_log
#' @export
expect_log <- function(code, regexp = NULL, level = NULL, ...) {
  call <- sys.call()
  label <- code_label(substitute(code))
  check_testthat(call)
  level <- check_levels(level, call)
  records <- capture_log(code)
  found <- records[records_matching(records, regexp, level, ...), ]
  testthat::expect(
    nrow(found) > 0L,
    paste0(
      label, " wrote no record", wanted_text(regexp, level), ".\n",
      records_text(records)
    )
  )
  invisible(found)
}

#' @rdname capture_log
#' @export
expect_no_log <- function(code, regexp = NULL, level = NULL, ...) {
  call <- sys.call()
  label <- code_label(substitute(code))
  check_testthat(call)
  level <- check_levels(level, call)
  records <- capture_log(code)
  found <- records_matching(records, regexp, level, ...)
  testthat::expect(
    !any(found),
    paste0(
      label, " wrote ", count_text(sum(found), "record"),
      wanted_text(regexp, level), ".\n", records_text(records[found, ])
    )
  )
  invisible(records)
}

check_testthat <- function(call) {
  if (!requireNamespace("testthat", quietly = TRUE)) {
    abort_error("expect_log() and expect_no_log() need testthat.", call)
  }
}

# `level`, NULL or level names (any case, aliases), as canonical names.
check_levels <- function(level, call) {
  if (is.null(level)) {
    return(NULL)
  }
  if (!is.character(level) || length(level) == 0L) {
    abort_input(
      paste0(
        "`level` must be NULL or level names, not ", describe(level), "."
      ),
      call
    )
  }
  vapply(level, as_level, "", call = call, choices = record_level_names,
         USE.NAMES = FALSE)
}

records_matching <- function(records, regexp, level, ...) {
  found <- rep(TRUE, nrow(records))
  if (!is.null(level)) {
    found <- found & records$level %in% level
  }
  if (!is.null(regexp)) {
    found <- found & grepl(regexp, records$message, ...)
  }
  found
}

code_label <- function(expr) {
  text <- paste(deparse(expr, width.cutoff = 60L), collapse = " ")
  if (nchar(text) > 60L) {
    text <- paste0(substr(text, 1L, 57L), "...")
  }
  paste0("`", text, "`")
}

wanted_text <- function(regexp, level) {
  paste0(
    if (!is.null(regexp)) paste0(" matching ", quote_value(regexp)),
    if (!is.null(level)) {
      paste0(" at ", paste0("\"", level, "\"", collapse = " or "))
    }
  )
}

# The records as a text record shows them, without the time, one per line,
# for failure messages.
records_text <- function(records) {
  n <- nrow(records)
  if (n == 0L) {
    return("No record was written.")
  }
  lines <- character(n)
  for (i in seq_len(n)) {
    pairs <- records$pairs[[i]]
    lines[[i]] <- paste0(
      if (nzchar(records$logger[[i]])) paste0("[", records$logger[[i]], "] "),
      "[", level_tags[[records$level[[i]]]], "] ", records$message[[i]],
      if (length(pairs) > 0L) {
        paste0(" ", names(pairs), "=", vapply(pairs, format, ""),
               collapse = "")
      }
    )
  }
  shown <- lines[seq_len(min(n, 20L))]
  paste0(
    "Records written:\n", paste0("  ", shown, collapse = "\n"),
    if (n > 20L) paste0("\n  ... and ", n - 20L, " more")
  )
}

# ---- Reading the capture ----------------------------------------------------

# The records of the JSON lines in file `path`, as capture_log() returns
# them. Every line is a flat object, as the library writes it: the members
# of the record (time, level, logger, thread, msg), then the pairs. The
# lines are read together: their tokens in one vector, each a key or the
# value that follows it.
read_capture <- function(path) {
  lines <- if (file.exists(path)) {
    readLines(path, encoding = "UTF-8", warn = FALSE)
  } else {
    character()
  }
  n <- length(lines)
  tokens <- regmatches(lines, gregexpr(json_token, lines, perl = TRUE))
  counts <- lengths(tokens) %/% 2L
  tokens <- as.character(unlist(tokens, use.names = FALSE))
  keys <- json_strings(tokens[c(TRUE, FALSE)])
  values <- json_values(tokens[c(FALSE, TRUE)])
  names(values) <- keys
  line <- rep.int(seq_len(n), counts)
  # The position of each key in its line, and of its line's "msg".
  at <- sequence(counts)
  is_msg <- keys == "msg" & !duplicated(paste(line, keys == "msg"))
  msg_at <- rep.int(0L, n)
  msg_at[line[is_msg]] <- at[is_msg]
  is_pair <- at > msg_at[line]
  member <- function(name, otherwise) {
    out <- rep.int(otherwise, n)
    found <- !is_pair & keys == name
    out[line[found]] <- vapply(values[found], as.character, "")
    out
  }
  records <- data.frame(
    level = member("level", NA_character_),
    logger = member("logger", ""),
    message = member("msg", NA_character_),
    stringsAsFactors = FALSE
  )
  records$pairs <- unname(split(values[is_pair],
                                factor(line[is_pair], levels = seq_len(n))))
  records$time <- json_time(member("time", NA_character_))
  records
}

# Tokens of a JSON line as the library writes it (a flat object): strings,
# numbers and the three literals; the punctuation between them is skipped.
json_token <- paste0(
  "\"(?:[^\"\\\\]|\\\\.)*\"|-?[0-9][-+.0-9eE]*|true|false|null"
)

# The R values of JSON tokens, a list: a string, a number, TRUE, FALSE or
# NA each.
json_values <- function(tokens) {
  values <- vector("list", length(tokens))
  strings <- startsWith(tokens, "\"")
  values[strings] <- as.list(json_strings(tokens[strings]))
  values[tokens == "true"] <- list(TRUE)
  values[tokens == "false"] <- list(FALSE)
  values[tokens == "null"] <- list(NA)
  numbers <- !strings & !tokens %in% c("true", "false", "null")
  values[numbers] <- as.list(as.numeric(tokens[numbers]))
  values
}

# The text of JSON string tokens, quotes included.
json_strings <- function(tokens) {
  text <- substr(tokens, 2L, nchar(tokens) - 1L)
  Encoding(text) <- "UTF-8"
  escaped <- grepl("\\", text, fixed = TRUE)
  text[escaped] <- vapply(text[escaped], json_unescape, "", USE.NAMES = FALSE)
  text
}

# The text of the inside of a JSON string.
json_unescape <- function(x) {
  at <- gregexpr("\\\\(u[0-9a-fA-F]{4}|.)", x, perl = TRUE)
  escapes <- regmatches(x, at)[[1L]]
  simple <- c(
    "\\\"" = "\"", "\\\\" = "\\", "\\/" = "/", "\\b" = "\b", "\\f" = "\f",
    "\\n" = "\n", "\\r" = "\r", "\\t" = "\t"
  )
  replaced <- vapply(escapes, function(e) {
    if (substr(e, 2L, 2L) == "u") {
      intToUtf8(strtoi(substr(e, 3L, 6L), 16L))
    } else if (e %in% names(simple)) {
      simple[[e]]
    } else {
      e
    }
  }, "", USE.NAMES = FALSE)
  regmatches(x, at) <- list(replaced)
  x
}

# RFC 3339 times, with or without sub-second digits, in UTC ("Z") or with an
# offset, as date-times.
json_time <- function(x) {
  seconds <- as.numeric(as.POSIXct(
    substr(x, 1L, 19L), format = "%Y-%m-%dT%H:%M:%S", tz = "UTC"
  ))
  fraction <- regmatches(x, regexpr("\\.[0-9]+", x))
  has_fraction <- grepl("\\.[0-9]+", x)
  seconds[has_fraction] <- seconds[has_fraction] + as.numeric(fraction)
  offset <- regmatches(x, regexpr("[+-][0-9]{2}:[0-9]{2}$", x))
  has_offset <- grepl("[+-][0-9]{2}:[0-9]{2}$", x)
  sign <- ifelse(substr(offset, 1L, 1L) == "-", -1, 1)
  minutes <- as.numeric(substr(offset, 2L, 3L)) * 60 +
    as.numeric(substr(offset, 5L, 6L))
  seconds[has_offset] <- seconds[has_offset] - sign * minutes * 60
  .POSIXct(seconds)
}
