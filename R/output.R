#' Where records go
#'
#' Records go to R's standard output when the package is loaded. They can go
#' to standard error instead, be appended to a file, or be written to a
#' connection of your own. A record sent elsewhere is exactly the line the
#' console would get: the header, the message and `"\r\n"`.
#'
#' A file is opened once, when it is chosen, created if it does not exist and
#' appended to, and it stays open until another destination is chosen. Its
#' records reach the file as the connection passes them on, so read them
#' after switching away, or call [flush()] on the connection.
#'
#' Records go to the destination around R's own output: the package diverts
#' standard output with [sink()] for the moment of each record only, so a
#' [sink()] or [capture.output()] of your own around a log call does not see
#' records that go elsewhere, and a failing record never leaves the diversion
#' in place.
#'
#' A connection given to `set_log_output()` must be open for writing, and
#' it stays yours: the package never closes it. If it is closed while it is the
#' destination, the next record fails with an error of class
#' `"brisklogr_output_error"` and the destination falls back to `"stdout"`.
#'
#' @param to `"stdout"`, `"stderr"`, the path of a file, or an open writable
#'   connection. [stdout()] and [stderr()] stand for `"stdout"` and
#'   `"stderr"`; to write to a file that is named `stdout` or `stderr`, give
#'   its path as `"./stdout"`.
#' @return `get_log_output()` returns the destination: `"stdout"`,
#'   `"stderr"`, the file path as given, or the connection.
#'   `set_log_output()` returns the previous destination invisibly, ready to
#'   be restored.
#' @section Errors: A file that cannot be opened, or a connection that is not
#'   open for writing, is an error of class `"brisklogr_output_error"` that
#'   names it; the destination then stays as it was.
#' @seealso [brisklogr-package] to choose the destination before the package
#'   is loaded.
#' @examples
#' path <- tempfile(fileext = ".log")
#' old <- set_log_output(path)
#' log_info("this record goes to the file")
#' set_log_output(old)
#' readLines(path)
#'
#' old <- set_log_output("stderr")
#' log_warn("this record goes to standard error")
#' set_log_output(old)
#' @export
set_log_output <- function(to) {
  new <- output_destination(to, call = sys.call())
  old <- get_log_output()
  close_owned_output()
  the$output <- new
  invisible(old)
}

#' @rdname set_log_output
#' @export
get_log_output <- function() {
  out <- the$output
  if (is.null(out)) "stdout" else out$to
}

# A destination other than standard output: what the user gave (`to`), the
# connection written to (`con`), its number and id (`id`, NULL for standard
# error, which cannot go away) and whether the package opened it and must
# close it (`owned`).
new_output <- function(to, con, owned) {
  id <- if (as.integer(con) == 2L) NULL else attr(con, "conn_id")
  list(to = to, con = con, number = as.integer(con), id = id, owned = owned)
}

# The destination that `to` names: NULL for standard output, else one made
# by new_output(). Fails before anything changes.
output_destination <- function(to, call) {
  # stdout() and stderr() are the destinations of those names.
  if (inherits(to, "connection") && as.integer(to) %in% 1:2) {
    to <- c("stdout", "stderr")[[as.integer(to)]]
  }
  if (inherits(to, "connection")) {
    if (!connection_writable(to)) {
      abort_output(
        "The connection given to `set_log_output()` is not open for writing.",
        call
      )
    }
    return(new_output(to, to, owned = FALSE))
  }
  check_string(to, "to", call = call)
  if (is.na(to) || !nzchar(to)) {
    abort_input(
      "`to` must be \"stdout\", \"stderr\", a file path or a connection.",
      call
    )
  }
  if (to == "stdout") {
    return(NULL)
  }
  if (to == "stderr") {
    return(new_output("stderr", stderr(), owned = FALSE))
  }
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
        sprintf("Cannot open the log file \"%s\": %s.", to, reason),
        call
      )
    }
  )
  new_output(to, con, owned = TRUE)
}

connection_writable <- function(con) {
  tryCatch(
    isOpen(con, "w") && connection_alive(as.integer(con), attr(con, "conn_id")),
    error = function(e) FALSE
  )
}

# TRUE while the connection with id `id` still exists under its `number`: a
# closed connection's number can be given to a new one.
connection_alive <- function(number, id) {
  any(getAllConnections() == number) &&
    identical(attr(getConnection(number), "conn_id"), id)
}

close_owned_output <- function() {
  out <- the$output
  if (!is.null(out) && out$owned && connection_alive(out$number, out$id)) {
    close(out$con)
  }
  invisible()
}

abort_output <- function(message, call) {
  abort_classed("brisklogr_output_error", message, call)
}

# Diverts R's output to the current destination other than standard output,
# for one record: the log function then makes its routine call and undoes
# the diversion on its way out, whether the record is written, fails or is
# interrupted. The routine call stays in the log function, so that a
# condition the write raises carries the user's call.
divert_output <- function() {
  out <- the$output
  if (!is.null(out$id) && !connection_alive(out$number, out$id)) {
    the$output <- NULL
    abort_output(
      paste0(
        "The log output connection was closed; ",
        "records go to standard output from now on."
      ),
      sys.call(-1L)
    )
  }
  sink(out$con)
}

# provisional: output_text
# Writes `text`, complete record lines, to the current destination other
# than standard output.
output_text <- function(text) {
  divert_output()
  on.exit(sink())
  cat(text)
}
