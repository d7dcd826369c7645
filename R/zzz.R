# The package's load and unload hooks, and the configuration read at load.

.onLoad <- function(libname, pkgname) {
  level <- load_setting("brisklogr.level", "BRISKLOGR_LEVEL")
  if (!is.null(level$value)) {
    load_configured(level, function(x) {
      # Setting a threshold calls the native library, whose routines touch
      # the random-number state.
      keeping_random_seed(set_log_level(x))
    })
  }
  output <- load_setting("brisklogr.output", "BRISKLOGR_OUTPUT", split = ",")
  if (!is.null(output$value)) {
    load_configured(output, function(x) {
      keeping_random_seed(set_log_output(x))
    })
  }
}

# The library closes its files as it is unloaded, after writing what other
# threads queued.
.onUnload <- function(libpath) {
  library.dynam.unload("brisklogr", libpath)
}

# The value of option `option`, else of environment variable `envvar` (cut
# at each `split` when given), with a description of where it came from;
# `value` is NULL when neither is set.
load_setting <- function(option, envvar, split = NULL) {
  value <- getOption(option)
  if (!is.null(value)) {
    return(list(value = value, source = paste0("option `", option, "`")))
  }
  value <- Sys.getenv(envvar)
  if (nzchar(value)) {
    if (!is.null(split)) {
      value <- trimws(strsplit(value, split, fixed = TRUE)[[1L]])
    }
    return(list(value = value, source = paste0("`", envvar, "`")))
  }
  list(value = NULL)
}

# Applies a setting found at load with `apply`; one that fails is a single
# warning naming the value and where it came from.
load_configured <- function(setting, apply) {
  tryCatch(
    apply(setting$value),
    error = function(e) {
      value <- setting$value
      shown <- if (is.character(value) && length(value) > 0L) {
        paste(vapply(value, quote_value, ""), collapse = ", ")
      } else {
        describe(value)
      }
      warning(
        paste0(
          "brisklogr: ignored ", setting$source, " ", shown, ": ",
          conditionMessage(e), " The default stays in effect."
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
