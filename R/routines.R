# The seam between R and the native library: every routine call of the
# package goes through these functions, except those that must stay where
# they are for speed and for the calls their conditions carry: the log
# functions' own routine calls (the record to standard output, R/log.R,
# and the pattern of values they fill inline, R/message.R) and the one that
# output_record() makes for a record sent elsewhere (R/output.R).
#
# The routines take checked arguments: the callers check them first, so that
# wrong input is an R error of the package's own classes.

routine_set_level <- function(level) {
  invisible(.Call(`_brisklogr_set_level_`, level))
}

routine_get_level <- function() {
  .Call(`_brisklogr_get_level_`)
}

routine_set_name <- function(name) {
  invisible(.Call(`_brisklogr_set_name_`, name))
}

routine_get_name <- function() {
  .Call(`_brisklogr_get_name_`)
}

# `format` is a list of the four header options, as in `the$format`.
routine_set_format <- function(format) {
  invisible(.Call(
    `_brisklogr_set_format_`,
    format$utc, format$show_date, format$show_thread_id, format$precision
  ))
}

routine_formatter <- function(pattern, args) {
  .Call(`_brisklogr_formatter_`, pattern, args)
}

routine_cpp_standard <- function() {
  .Call(`_brisklogr_cppstandard`)
}

# The library reads the settings of `the` again in the level routine when
# they changed: setting the threshold it already has changes nothing else.
sync_library <- function() {
  routine_set_level(routine_get_level())
}
