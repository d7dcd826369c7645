# Argument checks of the R functions: wrong input is an R error of class
# "brisklogr_input_error" raised before any native code runs.

abort_input <- function(message, call) {
  abort_classed("brisklogr_input_error", message, call)
}

# Raises an error of class `class`, one of the package's "brisklogr_error"s.
abort_classed <- function(class, message, call) {
  stop(structure(
    class = c(class, "brisklogr_error", "error", "condition"),
    list(message = message, call = call)
  ))
}

describe <- function(x) {
  if (is.null(x)) {
    return("NULL")
  }
  if (is.factor(x)) {
    return(paste0("a factor of length ", length(x)))
  }
  if (is.list(x)) {
    return(paste0("a list of length ", length(x)))
  }
  if (is.atomic(x)) {
    return(paste0("a ", typeof(x), " vector of length ", length(x)))
  }
  paste0("a ", typeof(x))
}

check_string <- function(x, arg, call = sys.call(-1L)) {
  if (!is.character(x) || length(x) != 1L) {
    abort_input(
      sprintf("`%s` must be a single string, not %s.", arg, describe(x)),
      call
    )
  }
}

check_flag <- function(x, arg, call = sys.call(-1L)) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    shown <- if (is.logical(x) && length(x) == 1L) "NA" else describe(x)
    abort_input(
      sprintf("`%s` must be TRUE or FALSE, not %s.", arg, shown),
      call
    )
  }
}

# `given` is the value as the user wrote it, when `x` is a normalised form.
check_choice <- function(x, choices, arg, call = sys.call(-1L), given = x) {
  check_string(x, arg, call = call)
  if (!x %in% choices) {
    abort_input(
      sprintf(
        "`%s` must be one of %s, not \"%s\".",
        arg, paste0("\"", choices, "\"", collapse = ", "), given
      ),
      call
    )
  }
}
