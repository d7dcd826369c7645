#' @include state.R
NULL

# Colours of the console's level tags. The R side decides, for each console
# stream, whether its text records show coloured tags, as cli decides for
# R's other packages, and leaves the decision in `the$colour` for the
# library, which colours the tag as it writes the record (see
# write_console(), src/brisklogr_console.cpp). Whether R's output is diverted
# (sink()) can change at any moment: where the decision is "coloured on the
# console", the library asks R at each record.

# The colour modes of the library: none, always, unless R's output is
# diverted when the record is written.
colour_modes <- c(off = 0L, on = 1L, unless_sunk = 2L)

# The colour mode of console stream `stream` ("stdout" or "stderr") for a
# output of `layout` whose `colour` was given (NA: decide).
colour_mode <- function(stream, colour, layout) {
  if (layout != "text" || isFALSE(colour)) {
    return(colour_modes[["off"]])
  }
  if (isTRUE(colour)) {
    return(colour_modes[["on"]])
  }
  colours <- getOption("cli.num_colors")
  if (is.null(colours)) {
    variable <- Sys.getenv("R_CLI_NUM_COLORS")
    if (nzchar(variable)) {
      colours <- suppressWarnings(as.integer(variable))
    }
  }
  if (length(colours) == 1L && is.numeric(colours) && !is.na(colours)) {
    return(colour_modes[[if (colours >= 8) "on" else "off"]])
  }
  if (!is.na(Sys.getenv("NO_COLOR", NA)) ||
      isTRUE(getOption("knitr.in.progress"))) {
    return(colour_modes[["off"]])
  }
  if (Sys.getenv("RSTUDIO") == "1" && interactive()) {
    return(colour_modes[["unless_sunk"]])
  }
  terminal <- isatty(getConnection(if (stream == "stdout") 1L else 2L))
  if (terminal && Sys.getenv("TERM") != "dumb") {
    return(colour_modes[["unless_sunk"]])
  }
  colour_modes[["off"]]
}

# The colour modes of standard output and standard error for the current
# outputs.
console_colours <- function() {
  modes <- c(stdout = 0L, stderr = 0L)
  out <- the$output
  if (is.null(out)) {
    modes[["stdout"]] <- colour_mode("stdout", NA, "text")
    return(modes)
  }
  for (d in out$outputs) {
    if (d$kind %in% c("stdout", "stderr")) {
      modes[[d$kind]] <- colour_mode(d$kind, given_colour(d$given), d$layout)
    }
  }
  modes
}

# The `colour` of an output as given to set_log_output(): NA unless an
# output_console() value forces it.
given_colour <- function(given) {
  if (inherits(given, "brisklogr_output") && is.logical(given$colour)) {
    given$colour
  } else {
    NA
  }
}

# Decides again; the library reads a new decision at its next record.
update_colours <- function() {
  modes <- console_colours()
  if (!identical(modes, the$colour)) {
    update_state(colour = modes, read = TRUE)
  }
  invisible()
}
