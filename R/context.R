# Context: key=value pairs after the message, in the logfmt style, from a
# record's own named values and from the scopes of with_log_context().

# The pairs of `keys` and `values` (a list), each as " key=value".
pairs_text <- function(keys, values) {
  pairs_line(utf8_text(keys), values_text(values))
}

# The pairs of `keys` and the value texts `text`, each as " key=value", with
# the values quoted where logfmt needs it.
pairs_line <- function(keys, text) {
  paste0(" ", keys, "=", logfmt_quote(text), collapse = "")
}

# `text` quoted where logfmt needs it: empty, or holding a space, "=", '"'
# or a control character. Inside the quotes '"' and "\" are escaped, and so
# are the line feed, carriage return and tab, which would break the record.
logfmt_quote <- function(text) {
  quote <- !nzchar(text) | grepl("[\\x00-\\x20\\x7f=\"]", text,
                                 perl = TRUE, useBytes = TRUE)
  if (any(quote)) {
    q <- text[quote]
    q <- gsub("\\", "\\\\", q, fixed = TRUE, useBytes = TRUE)
    q <- gsub("\"", "\\\"", q, fixed = TRUE, useBytes = TRUE)
    q <- gsub("\n", "\\n", q, fixed = TRUE, useBytes = TRUE)
    q <- gsub("\r", "\\r", q, fixed = TRUE, useBytes = TRUE)
    q <- gsub("\t", "\\t", q, fixed = TRUE, useBytes = TRUE)
    text[quote] <- paste0("\"", q, "\"")
  }
  text
}

#' Add context to every record
#'
#' Key=value pairs that follow the message of every record written while
#' `code` runs (`with_log_context()`) or until the calling function returns
#' (`local_log_context()`). A record's own pairs (named values that no field
#' of its message uses, see [fmt()]) come first, then the context of the
#' outer scopes before that of the inner ones; an inner scope's key replaces
#' the outer scope's value in place. Values become text and are quoted as the
#' pairs of [fmt()], when the scope begins.
#'
#' A call below the threshold costs no more with a context set: the pairs
#' are added only to records that are written.
#'
#' @param .context A named list of values, such as `list(job = "etl")`.
#' @param code Code to run with that context.
#' @param ... Named values, such as `job = "etl"`.
#' @param .frame The frame whose exit removes the pairs.
#' @return `with_log_context()` returns the value of `code`.
#'   `local_log_context()` returns the previous context, a named character
#'   vector, invisibly.
#' @examples
#' with_log_context(list(job = "etl"), log_info("x"))
#'
#' load_table <- function(name) {
#'   local_log_context(table = name)
#'   log_info("loaded {} rows", 32L, ms = 3.25)
#' }
#' with_log_context(list(job = "etl", run = 7L), load_table("mtcars"))
#' @export
with_log_context <- function(.context, code) {
  pairs <- context_pairs(.context, ".context", sys.call())
  with_setting(set_context, merge_context(the$context, pairs), code)
}

#' @rdname with_log_context
#' @export
local_log_context <- function(..., .frame = parent.frame()) {
  call <- sys.call()
  pairs <- context_pairs(list(...), "...", call)
  local_setting(
    set_context, merge_context(the$context, pairs), .frame, call, ".frame"
  )
}

# The values of `context` (a named list) as the text of pairs: a named
# character vector.
context_pairs <- function(context, arg, call) {
  keys <- names(context)
  if (!is.list(context) || is.object(context) ||
      length(context) > 0L && (is.null(keys) || anyNA(keys) ||
                                 !all(nzchar(keys)))) {
    abort_input(
      sprintf(
        "`%s` must be a list of named values, not %s.", arg,
        if (is.list(context)) "one with unnamed values" else describe(context)
      ),
      call
    )
  }
  text <- values_text(context)
  names(text) <- utf8_text(if (is.null(keys)) character() else keys)
  text
}

# The context `outer` with the pairs `inner` added: a key of both keeps its
# place and takes the inner value.
merge_context <- function(outer, inner) {
  outer[names(inner)] <- inner
  outer
}

# Replaces the context and returns the one it replaced. The text that the
# log functions add is built here, once.
set_context <- function(pairs) {
  old <- the$context
  the$context <- pairs
  the$context_text <- if (length(pairs) > 0L) {
    pairs_line(names(pairs), unname(pairs))
  }
  old
}
