# The scoped context of with_log_context() and local_log_context(): pairs
# that follow every record written in scope, after the record's own.

#' Add context to every record
#'
#' Key=value pairs that follow the message of every record written while
#' `code` runs (`with_log_context()`) or until the calling function returns
#' (`local_log_context()`). A record's own pairs (named values that no field
#' of its message uses, see [fmt()]) come first, then the context of the
#' outer scopes before that of the inner ones; an inner scope's key replaces
#' the outer scope's value in place. Each value becomes its text when the
#' scope begins, as a pair of [fmt()] shows it, and keeps its kind: records
#' quote the text as they quote their own pairs, and a JSON record keeps a
#' number a number.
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
  old <- local_setting(
    set_context, merge_context(the$context, pairs), .frame, call, ".frame"
  )
  # The previous context as the texts of its values, named by the keys.
  if (is.null(old)) {
    return(invisible(character()))
  }
  invisible(structure(old$text, names = old$key))
}

# The values of `context` (a named list) as pairs (see new_pairs()).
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
  new_pairs(if (is.null(keys)) character() else keys, context)
}

# The context `outer` (NULL when there is none) with the pairs `inner`
# added: a key of both keeps its first place and takes its last value, the
# inner one. NULL when the context has no pairs.
merge_context <- function(outer, inner) {
  key <- c(outer$key, inner$key)
  if (length(key) == 0L) {
    return(NULL)
  }
  unique_key <- unique(key)
  last <- length(key) + 1L - match(unique_key, rev(key))
  list(
    key = unique_key,
    text = c(outer$text, inner$text)[last],
    kind = c(outer$kind, inner$kind)[last],
    number = c(outer$number, inner$number)[last]
  )
}

# Replaces the context and returns the one it replaced. The pairs keep each
# value's text, kind and number; the library reads them again at its next
# record (see update_settings()) and writes their text itself.
set_context <- function(pairs) {
  old <- the$context
  update_state(context = pairs)
  update_settings(read = TRUE, now = FALSE)
  old
}
