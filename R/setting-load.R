# The settings read at load: the level and the outputs, from options or
# environment variables.

# The value of option `option`, else of environment variable `envvar`, with
# a description of where it came from; `value` is NULL when neither is set.
load_setting <- function(option, envvar) {
  value <- getOption(option)
  source <- paste0("option `", option, "`")
  if (is.null(value)) {
    value <- Sys.getenv(envvar)
    source <- paste0("`", envvar, "`")
    if (!nzchar(value)) {
      return(list(value = NULL))
    }
  }
  list(value = value, source = source)
}

# The option `brisklogr.output` can be set by the code that loaded the
# package, after the load: an .Rprofile with
# `options(brisklogr.output = brisklogr::output_file("app.log"))` loads the
# package to make the value. So, when it was not set at load, the option is
# read once more when R's startup attaches its default packages, which it
# does after the .Rprofile, or else at the end of the top-level call that
# loaded the package, whichever comes first; unless the outputs were
# set meanwhile. Records never pay for it: nothing runs after that.
watch_output_option <- function() {
  update_state(output_watch = TRUE)
  # The callback and the hooks outlive the package, which may be unloaded
  # and loaded again by the time they run: they call the namespace loaded
  # then, if any.
  seen <- function(...) {
    if (isNamespaceLoaded("brisklogr")) {
      asNamespace("brisklogr")$output_option_seen()
    }
    FALSE
  }
  addTaskCallback(seen)
  attached <- sub("^package:", "", search())
  for (package in setdiff(getOption("defaultPackages"), attached)) {
    setHook(packageEvent(package, "attach"), seen)
  }
  invisible()
}

# Applies the option `brisklogr.output` if its reading after load is still
# due, and ends the wait.
output_option_seen <- function() {
  if (!isTRUE(the$output_watch)) {
    return(invisible())
  }
  forget_output_option()
  value <- getOption("brisklogr.output")
  if (!is.null(value)) {
    load_output(list(value = value, source = "option `brisklogr.output`"))
  }
  invisible()
}

# Ends the wait for the option `brisklogr.output` (see
# watch_output_option()): it was read, or the outputs were set.
forget_output_option <- function() {
  update_state(output_watch = FALSE)
  invisible()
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
  # random-number state. The packages' thresholds are stored first and
  # handed to the library in one update, so that loading with many of them
  # costs what each costs once.
  keeping_random_seed({
    update_state(package_levels = structure(
      lapply(levels$levels, level_position), names = levels$packages
    ))
    session <- if (is.null(levels$session)) get_level_() else levels$session
    update_settings(session, read = length(levels$packages) > 0L)
  })
  invisible()
}

# The parts of a level setting (see load_levels()): `session`, the session's
# level or NULL; `packages` and `levels`, the package names and their
# levels, as canonical names; `ignored`, the parts that cannot be used, each
# a list of the part and why.
level_parts <- function(value) {
  session <- NULL
  # Bytes that are not UTF-8 make only their own part unusable.
  parts <- strsplit(value, ",", fixed = TRUE, useBytes = TRUE)[[1L]]
  Encoding(parts) <- Encoding(value)
  valid <- !is.na(as_utf8(parts))
  parts[valid] <- as_utf8(parts[valid])
  packages <- character()
  levels <- character()
  # The position in `packages` of each package named so far.
  seen <- new.env(hash = TRUE, size = length(parts))
  ignored <- list()
  for (i in seq_along(parts)) {
    part <- parts[[i]]
    if (!valid[[i]]) {
      ignored[[length(ignored) + 1L]] <- list(
        part = part, reason = "a part must be text in UTF-8."
      )
      next
    }
    part <- trimws(part)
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
    first <- if (is.null(package)) {
      session
    } else if (is.null(reason) && !is.null(seen[[package]])) {
      levels[[seen[[package]]]]
    }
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
      ignored[[length(ignored) + 1L]] <- list(part = part, reason = reason)
    } else if (is.null(package)) {
      session <- as_level(level, NULL)
    } else {
      packages[[length(packages) + 1L]] <- package
      levels[[length(levels) + 1L]] <- as_level(level, NULL)
      assign(package, length(packages), envir = seen)
    }
  }
  list(session = session, packages = packages, levels = levels,
       ignored = ignored)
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
