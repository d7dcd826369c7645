# The package's state on the R side and the tables it is read with. Collated
# first, after the generated R/RcppExports.R, which uses none of it (the
# `@include` in R/brisklogr-package.R): every other file may use what is
# defined here.

# The levels in the native library's order, each name with its header tag
# (the native count "n_levels" has none); a level's position, counted from 0,
# is its native value. The lists below are derived from it.
level_tags <- c(
  trace = "TRC", debug = "DBG", info = "INF", warn = "WRN", error = "ERR",
  critical = "CRT", off = "OFF", n_levels = NA_character_
)
level_names <- names(level_tags)
# The names the R functions accept and report: the record levels and "off".
# The native count "n_levels" is left out.
threshold_names <- level_names[1:7]
record_level_names <- level_names[1:6]
# Other spellings accepted for a level, in lower case.
level_aliases <- c(warning = "warn", fatal = "critical")
precision_names <- c("none", "ms", "us", "ns")
# Syslog facilities by name, in the order of their codes (kern is 0).
syslog_facilities <- c(
  "kern", "user", "mail", "daemon", "auth", "syslog", "lpr", "news", "uucp",
  "cron", "authpriv", "ftp", "ntp", "audit", "alert", "clock",
  paste0("local", 0:7)
)

# The header options at load, and after reset_log_format().
default_header <- list(
  utc = FALSE, show_date = TRUE, show_thread_id = FALSE, precision = "ms",
  show_pid = FALSE
)

# The position of level `name` in `level_names`, counted from 0: its native
# value, and the form of the threshold that the log functions compare.
level_position <- function(name) {
  match(name, level_names) - 1L
}

the <- new.env(parent = emptyenv())
# Every field of `the`, with its value when the package is loaded. Past
# this file, fields change only through update_state() below, and a
# record's own fields (`record`, `pairs`) through the record helpers after
# it. The fields of thresholds and names are computed by update_settings()
# alone, after every change made through the package's functions.
#
# The session's threshold as a level position: "info" when the library is
# loaded. The native library holds it too, and get_log_level() reads it
# there.
the$session_threshold <- level_position("info")
# Thresholds and logger names of packages that have their own (set with
# `package =`): package name -> level position ("trace" 0 ... "off" 6), and
# package name -> name. A package absent from one follows the session's
# setting. The native library reads both; see `the$version`.
the$package_levels <- new.env(parent = emptyenv())
the$package_names <- new.env(parent = emptyenv())
# Incremented by update_state(read = TRUE) whenever the R side changes a
# setting that the native library reads from `the`: the two above,
# `output`, `context`, `colour` and `format$show_pid`; an integer. The
# library compares it at every record it writes, and in the level routine,
# and reads those settings again when it changed.
the$version <- 0L
# What the log functions compare first, so that a filtered call needs no
# native call at all, as a level position: the lowest of the session's
# threshold and of every package's own, or the lowest threshold of the
# outputs when that is higher. A call at a level below it is below every
# threshold.
the$threshold <- level_position("info")
# TRUE while some package has a threshold or a name of its own.
the$by_package <- FALSE
# The upper threshold, as a level position: a call below it finds the
# package of the code that logs. 0 while no package has settings of its
# own; the highest of the session's threshold and every package's own while
# some package has one; 7 (beyond "off") while some package has a name of
# its own, which every record of its code shows. A call at or above it
# passes every threshold, so its package makes no difference.
the$upper <- 0L
# Package loggers (R/logger.R): package name -> a list of the state
# environments that the functions of its loggers read, kept up to date by
# update_settings(); and package name -> the logger that logger() made for
# it in this session.
the$logger_states <- new.env(parent = emptyenv())
the$loggers <- new.env(parent = emptyenv())
# Where records go: NULL exactly when they go to standard output only, as
# the package logger writes it, else the outputs as library_outputs()
# describes them.
the$output <- NULL
# How standard output and standard error show the level tags of text
# records, c(stdout =, stderr =) as `colour_modes` numbers them
# (R/setting-colour.R); decided at load and at every change of the settings.
the$colour <- c(stdout = 0L, stderr = 0L)
# Set by the library after it wrote a record: what R finishes (see
# finish_outputs()). NULL when there is nothing; the empty environment,
# which holds nothing to finish, when it left a record without values to
# the log function to interpolate (see record_steps()).
the$pending <- NULL
# Set by a log function for the one routine call that writes its record,
# and taken by the library: list(message =, values =, package =), the
# values of the call as they are, which the library fills the message with
# (or, with `literal = TRUE`, writes as pairs after it), or list(message =,
# pairs =, package =), with the record's own pairs (as `pairs`), and the
# package it belongs to; or, for a package logger's record without values,
# the logger's state, an environment whose `message` and `package` the
# library reads the same way (see new_logger_function()). A record that the
# library leaves to R stays here after the routine call (see
# message_record()).
the$record <- NULL
# The fault of the message of the record being written, for message_done()
# to signal, and the call sites and messages already warned of in this
# session.
the$fault <- NULL
the$warned <- new.env(parent = emptyenv())
# The header options last given to the native library; the routine that
# sets them replaces the first four at once, and the library reads
# `show_pid` from here (see `the$version`).
the$format <- default_header
# TRUE only while the text of a record is written to the user's
# connections: a condition raised meanwhile comes from the write itself.
the$writing <- FALSE
# The global calling handlers installed by log_conditions(), if any.
the$condition_handlers <- NULL
# TRUE while the option `brisklogr.output` is still to be read once more
# after load (see watch_output_option()).
the$output_watch <- FALSE

# Messages (R/message.R). The plans of patterns seen (see pattern_plan()),
# by pattern: for values without names, a plan each; for named values, a
# list of the plans made for the last sets of names, the latest first.
# Caches that only R reads, filled and emptied by pattern_plan() itself.
the$plans <- new.env(parent = emptyenv())
the$named_plans <- new.env(parent = emptyenv())
# The pairs of the record whose message was filled last: NULL when it has
# none, else a list of three parallel vectors, `key` (character, UTF-8),
# `text` (character: each value's text as a field shows it, before logfmt
# quoting) and `kind` (integer, see `pair_kind`). Every call that fills a
# message with values sets it as its last step, so its caller reads it at
# once; a record without values does not touch it.
the$pairs <- NULL
# The context of with_log_context() and local_log_context(): its pairs as
# in `the$pairs` (NULL when there are none), outer scopes first, each key
# once. The library reads it and writes it after every record's own pairs.
the$context <- NULL

# The kind of a pair's value, as a JSON writer would show it: a string, a
# number (a single finite integer or double), a boolean (a single TRUE or
# FALSE) or null (a single NA of any type, NaN or an infinite value, so
# that a key keeps its kind), the last three without attributes (see
# values_code()).
pair_kind <- c(string = 0L, number = 1L, boolean = 2L, null = 3L)

# The one writer of `the`: each argument, named for a field, replaces that
# field's value. A field that holds a table (an environment: packages'
# settings, loggers, warnings given) takes a named list instead, whose
# entries replace the table's of the same names, NULL removing one; the
# table itself stays, since the library and the package loggers hold it.
# `read` says that a setting the library reads from `the` changed: the
# version goes up, after the new values are in place, and the library reads
# them again at its next record or level routine call. Returns NULL
# invisibly.
update_state <- function(..., read = FALSE) {
  fields <- list(...)
  names <- names(fields)
  for (i in seq_along(fields)) {
    name <- names[[i]]
    if (is.na(match(name, state_fields))) {
      stop("`the` has no field `", name, "`.", call. = FALSE)
    }
    table <- the[[name]]
    if (is.environment(table)) {
      entries <- fields[[i]]
      keys <- names(entries)
      for (j in seq_along(entries)) {
        if (!is.null(entries[[j]])) {
          table[[keys[[j]]]] <- entries[[j]]
        } else if (exists(keys[[j]], envir = table, inherits = FALSE)) {
          rm(list = keys[[j]], envir = table)
        }
      }
    } else {
      the[[name]] <- fields[[i]]
    }
  }
  if (read) {
    the$version <- the$version %% .Machine$integer.max + 1L
  }
  invisible()
}

# A record's own fields change at every record, where a call of
# update_state() would cost a measurable part of the record: `record` and
# `pairs`, the `fault` of its message, what the library left for R
# (`pending`) and `writing`. The code and the functions below write them
# directly, and nothing else does.
#
# The code that makes `value`, an expression, `the$record`, for the body of
# a log function or a logger's function, with `state` the expression that
# finds `the` there (or `the` itself, spliced in). Through a local
# variable: `$<-` on a variable is one instruction of R's byte code, called
# on the state itself it is a function call.
set_record_code <- function(value, state) {
  substitute(
    {
      .the <- STATE
      .the$record <- VALUE
    },
    list(STATE = state, VALUE = value)
  )
}

# Hands the library `record`, for the one routine call that writes it (see
# the field above), or takes back what it left (NULL).
set_record <- function(record) {
  the$record <- record
}

# Makes `pairs` (see new_pairs()) the pairs of the record whose message was
# filled last, NULL for none.
set_pairs <- function(pairs) {
  the$pairs <- pairs
}

set_fault <- function(fault) {
  the$fault <- fault
}

set_pending <- function(pending) {
  the$pending <- pending
}

set_writing <- function(writing) {
  the$writing <- writing
}

# `f`, a function on a record's way, with every call of the five helpers
# above in its body spelt out as the assignment the helper makes: there a
# call would be a measurable part of the time (a fifth of a microsecond,
# against the ten of a whole fmt() call). The source keeps the helper's
# name, so that every write of a record's field is still found by it.
inline_record_writes <- function(f) {
  helpers <- c("set_record", "set_pairs", "set_fault", "set_pending",
               "set_writing")
  spell_out <- function(x) {
    if (!is.call(x)) {
      return(x)
    }
    head <- x[[1L]]
    if (is.name(head) && as.character(head) %in% helpers) {
      return(substitute(
        {
          .the <- the
          .the$FIELD <- VALUE
        },
        list(FIELD = as.name(sub("^set_", "", as.character(head))),
             VALUE = spell_out(x[[2L]]))
      ))
    }
    for (i in seq_along(x)) {
      # An empty argument, as in `x[, 1]`, is left as it is; `[<-` keeps a
      # NULL argument, which `[[<-` would drop.
      if (!identical(x[[i]], quote(expr = ))) {
        x[i] <- list(spell_out(x[[i]]))
      }
    }
    x
  }
  body(f) <- spell_out(body(f))
  f
}

# The names of the fields, for update_state() to refuse any other.
state_fields <- ls(the, all.names = TRUE, sorted = FALSE)

