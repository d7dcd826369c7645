#' @section Configuration at load:
#' When the package is loaded, the threshold is `"info"` and records go to
#' standard output, unless configured otherwise:
#'
#' * The threshold comes from the option `brisklogr.level`, or when that is
#'   not set, from the environment variable `BRISKLOGR_LEVEL`: any name that
#'   [set_log_level()] accepts, such as `"debug"` or `"WARNING"`.
#' * The destination comes from the option `brisklogr.output`, or else from
#'   the environment variable `BRISKLOGR_OUTPUT`: `"stdout"`, `"stderr"` or a
#'   file path, as [set_log_output()] takes them (the option may also be an
#'   open connection).
#'
#' An empty environment variable counts as not set. A value that cannot be
#' used gives a warning that names it, and the default stays in effect.
#' Loading the package leaves the random-number state alone: `.Random.seed`
#' is neither created nor changed.
#'
#' @section Masking:
#' The logging functions share their names with those of other logging
#' packages such as logger and log4r: whichever package is attached last
#' masks the other's functions. Call them with the package name to be
#' sure which one runs, as in `brisklogr::log_info("done")`.
#' @keywords internal
"_PACKAGE"

#' @useDynLib brisklogr, .registration = TRUE
#' @importFrom Rcpp evalCpp
NULL

.onLoad <- function(libname, pkgname) {
  level <- load_setting("brisklogr.level", "BRISKLOGR_LEVEL")
  if (!is.null(level$value)) {
    load_configured(level, function(x) {
      # Setting a threshold calls the native library, whose routines touch
      # the random-number state.
      keeping_random_seed(set_log_level(x))
    })
  }
  output <- load_setting("brisklogr.output", "BRISKLOGR_OUTPUT")
  if (!is.null(output$value)) {
    load_configured(output, set_log_output)
  }
}

.onUnload <- function(libpath) {
  close_owned_output()
  library.dynam.unload("brisklogr", libpath)
}

# The value of option `option`, else of environment variable `envvar`, with
# a description of where it came from; `value` is NULL when neither is set.
load_setting <- function(option, envvar) {
  value <- getOption(option)
  if (!is.null(value)) {
    return(list(value = value, source = sprintf("option `%s`", option)))
  }
  value <- Sys.getenv(envvar)
  if (nzchar(value)) {
    return(list(value = value, source = sprintf("`%s`", envvar)))
  }
  list(value = NULL)
}

# Applies a setting found at load with `apply`; one that fails is a warning
# naming the value and where it came from.
load_configured <- function(setting, apply) {
  tryCatch(
    apply(setting$value),
    error = function(e) {
      shown <- if (is.character(setting$value)) {
        encodeString(setting$value, quote = "\"")
      } else {
        describe(setting$value)
      }
      warning(
        sprintf(
          "brisklogr: ignored %s %s: %s The default stays in effect.",
          setting$source, shown, conditionMessage(e)
        ),
        call. = FALSE
      )
    }
  )
  invisible()
}

# Evaluates `code` and puts `.Random.seed` in the global environment back as
# it was: restored when it existed (also when it was not a valid seed),
# removed when it did not. Meanwhile it is absent, so that a corrupt seed
# cannot make the native call fail.
keeping_random_seed <- function(code) {
  env <- globalenv()
  had_seed <- exists(".Random.seed", envir = env, inherits = FALSE)
  if (had_seed) {
    seed <- get(".Random.seed", envir = env, inherits = FALSE)
    rm(".Random.seed", envir = env)
  }
  on.exit({
    if (had_seed) {
      assign(".Random.seed", seed, envir = env)
    } else if (exists(".Random.seed", envir = env, inherits = FALSE)) {
      rm(".Random.seed", envir = env)
    }
  })
  code
}
