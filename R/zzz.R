# The package's load and unload hooks, and the configuration read at load.

.onLoad <- function(libname, pkgname) {
  update_colours()
  level <- load_setting("brisklogr.level", "BRISKLOGR_LEVEL")
  if (!is.null(level$value)) {
    load_levels(level)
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

# Applies the thresholds of a level setting found at load, a string of
# parts separated by commas: at most one level for the session, and
# `package=level` for packages, as in "warn,mypkg=debug,other=off". Blanks
# around parts and around "=" are ignored, and so are empty parts. A part
# that cannot be used is a warning naming it, and the others apply; a value
# that is not a single string is one warning, and the default stays.
load_levels <- function(setting) {
  value <- setting$value
  if (!is.character(value) || length(value) != 1L || is.na(value)) {
    return(load_configured(setting, set_log_level))
  }
  levels <- level_parts(value)
  for (ignored in levels$ignored) {
    warning(
      paste0(
        "brisklogr: ignored ", quote_value(ignored$part), " in ",
        setting$source, ": ", ignored$reason
      ),
      call. = FALSE
    )
  }
  # Setting a threshold calls the native library, whose routines touch the
  # random-number state.
  keeping_random_seed({
    if (!is.null(levels$session)) {
      set_log_level(levels$session)
    }
    for (package in names(levels$packages)) {
      set_log_level(levels$packages[[package]], package = package)
    }
  })
  invisible()
}

# The parts of a level setting (see load_levels()): `session`, the session's
# level or NULL; `packages`, a list of package name -> level, levels as
# canonical names; `ignored`, the parts that cannot be used, each a list of
# the part and why.
level_parts <- function(value) {
  session <- NULL
  packages <- list()
  ignored <- list()
  for (part in trimws(strsplit(value, ",", fixed = TRUE)[[1L]])) {
    if (!nzchar(part)) {
      next
    }
    at <- regexpr("=", part, fixed = TRUE)
    package <- if (at > 0L) trimws(substr(part, 1L, at - 1L))
    level <- if (at > 0L) trimws(substring(part, at + 1L)) else part
    reason <- if (grepl("=", level, fixed = TRUE)) {
      "a part is a level, or a package name, \"=\" and a level."
    } else if (!is.null(package)) {
      input_error_message(as_package(package, NULL))
    }
    if (is.null(reason)) {
      reason <- input_error_message(as_level(level, NULL))
    }
    first <- if (is.null(package)) session else packages[[package]]
    if (is.null(reason) && !is.null(first)) {
      whose <- if (is.null(package)) {
        "the session"
      } else {
        paste("package", quote_value(package))
      }
      reason <- paste0(
        "a second level for ", whose, "; the first, ", quote_value(first),
        ", applies."
      )
    }
    if (!is.null(reason)) {
      ignored <- c(ignored, list(list(part = part, reason = reason)))
    } else if (is.null(package)) {
      session <- as_level(level, NULL)
    } else {
      packages[[package]] <- as_level(level, NULL)
    }
  }
  list(session = session, packages = packages, ignored = ignored)
}

# The message of the input error that `code` raises; NULL when it raises
# none.
input_error_message <- function(code) {
  tryCatch(
    {
      code
      NULL
    },
    brisklogr_input_error = conditionMessage
  )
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
