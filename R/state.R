# The package's state on the R side and the tables it is read with. Collated
# first: every other file may use what is defined here.

# Level names in the native library's order; a level's position, counted
# from 0, is its native value.
level_names <- c(
  "trace", "debug", "info", "warn", "error", "critical", "off", "n_levels"
)
# The names the R functions accept and report: the record levels and "off".
# The native count "n_levels" is left out.
threshold_names <- level_names[1:7]
record_level_names <- level_names[1:6]
# Other spellings accepted for a level, in lower case.
level_aliases <- c(warning = "warn", fatal = "critical")
precision_names <- c("none", "ms", "us", "ns")

# The header options at load, and after reset_log_format().
default_format <- list(
  utc = FALSE, show_date = TRUE, show_thread_id = FALSE, precision = "ms"
)

# The position of level `name` in `level_names`, counted from 0: its native
# value, and the form of the threshold that the log functions compare.
level_position <- function(name) {
  match(name, level_names) - 1L
}

the <- new.env(parent = emptyenv())
# Every field of `the`, with its value when the package is loaded. The
# fields of thresholds and names are computed by update_settings() alone,
# after every change made through the package's functions.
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
# Incremented by the R side whenever it changes a setting that the native
# library reads from `the` (the two above), before it calls the level
# routine; an integer.
the$version <- 0L
# What the log functions compare first, so that a filtered call needs no
# native call at all: the lowest of the session's threshold and of every
# package's own, as a level position. A call at a level below it is below
# every threshold.
the$threshold <- level_position("info")
# TRUE while some package has a threshold or a name of its own: the log
# functions then find the package of the code that logs.
the$by_package <- FALSE
# Where records go: NULL exactly when they go to standard output only (the
# log functions' fast path, and native code of other packages, test this),
# else the destinations as new_outputs() builds them.
the$output <- NULL
# The header options last given to the native library; the routine that
# sets them replaces all four at once.
the$format <- default_format
# FALSE when a logger name, the session's or a package's, holds non-ASCII
# bytes, so that a record's header can need converting for a destination's
# encoding.
the$ascii_name <- TRUE
# TRUE only while output_record() or output_text() writes: a condition
# raised meanwhile comes from the write itself.
the$writing <- FALSE
# The global calling handlers installed by log_conditions(), if any.
the$condition_handlers <- NULL

# Messages: the plans of patterns seen, by pattern and value names (see
# pattern_plan()), and the context of with_log_context() and
# local_log_context(): its pairs as a named character vector, and the text
# that follows every record's message (NULL when there is no context).
the$plans <- new.env(parent = emptyenv())
the$context <- character()
the$context_text <- NULL
