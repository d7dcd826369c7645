# Outputs configured by a string, as `BRISKLOGR_OUTPUT` and the option
# `brisklogr.output` give them at load:
#
#   stderr; app.json layout=json level=warn max_size=10MB max_files=3
#
# Outputs are separated by ";". Each is a name ("stdout", "stderr",
# "syslog") or a file path, then options `key=value` named as the arguments
# of the constructor that the name or path stands for: output_console() for
# the console streams, output_syslog() for "syslog", output_file() for a
# path. A double-quoted part holds blanks, ";", "=" and "," as text; in
# it `\"` is a quote and `\\` a backslash. A string with no ";", "=" or '"'
# is read as names and paths separated by commas ("stdout,job.log").

# The constructor that each name stands for, and the argument the name
# fills; any other first word is a file path, for output_file()'s `path`.
config_constructors <- list(
  stdout = list(fun = "output_console", fixed = "stream"),
  stderr = list(fun = "output_console", fixed = "stream"),
  syslog = list(fun = "output_syslog", fixed = character()),
  file = list(fun = "output_file", fixed = "path")
)

# Multipliers of the size suffixes, in any case: 1024-based, as logrotate
# reads its sizes.
size_units <- c(
  kb = 2^10, mb = 2^20, gb = 2^30, kib = 2^10, mib = 2^20, gib = 2^30
)

# Applies the outputs of an output setting found at load (see
# load_setting()). A single string is read as the configuration syntax;
# whatever cannot be used is named in one warning, and the rest applies.
# Other values go to set_log_output() as they are, all or nothing.
load_output <- function(setting) {
  value <- setting$value
  apply <- function(x) keeping_random_seed(set_log_output(x))
  if (!is.character(value) || length(value) != 1L || is.na(value)) {
    return(load_configured(setting, apply))
  }
  config <- output_config(value)
  ignored <- config$ignored
  outputs <- config$outputs
  # An output that cannot be opened is left out, and the others are
  # tried again; a fault of no single one (an output named twice)
  # leaves the default.
  while (length(outputs) > 0L) {
    err <- tryCatch(
      {
        apply(outputs)
        NULL
      },
      error = identity
    )
    if (is.null(err)) {
      break
    }
    bad <- Position(function(x) !is.null(output_fault(x)), outputs)
    if (is.na(bad)) {
      ignored <- c(ignored, conditionMessage(err))
      outputs <- list()
    } else {
      ignored <- c(
        ignored,
        paste0(
          shown_part(config$parts[[bad]]), ": ",
          output_fault(outputs[[bad]])
        )
      )
      outputs <- outputs[-bad]
      config$parts <- config$parts[-bad]
    }
  }
  if (length(ignored) > 0L) {
    rest <- if (length(outputs) > 0L) {
      "The rest applies."
    } else {
      "The default stays in effect."
    }
    warning(
      paste0(
        "brisklogr: ignored in ", setting$source, " ",
        quote_value(value), ":\n",
        paste0("* ", ignored, collapse = "\n"), "\n", rest
      ),
      call. = FALSE
    )
  }
  invisible()
}

# The message of the error that choosing output `x` alone raises,
# NULL when it raises none. Changes nothing.
output_fault <- function(x) {
  tryCatch(
    {
      resolve_outputs(list(x), NULL)
      NULL
    },
    error = conditionMessage
  )
}

# The outputs that configuration string `text` gives: `outputs`, a
# list of what set_log_output() takes (a name or a path when the output has
# no options, else the constructor's value), `parts`, the text of each as
# written, and `ignored`, what cannot be used and why, one string each.
output_config <- function(text) {
  utf8 <- as_utf8(text)
  if (is.na(utf8)) {
    return(list(
      outputs = list(), parts = character(),
      ignored = "the value must be text in UTF-8."
    ))
  }
  entries <- if (grepl("[;=\"]", utf8)) {
    config_entries(utf8)
  } else {
    # Names and paths separated by commas, each an output without options.
    lapply(trimws(strsplit(utf8, ",", fixed = TRUE)[[1L]]), function(x) {
      list(text = x, words = list(list(text = x, key = x, comma = FALSE)))
    })
  }
  outputs <- list()
  parts <- character()
  ignored <- character()
  for (entry in entries) {
    made <- config_output(entry)
    ignored <- c(ignored, made$ignored)
    if (!is.null(made$output)) {
      outputs[[length(outputs) + 1L]] <- made$output
      parts[[length(parts) + 1L]] <- entry$text
    }
  }
  if (length(entries) == 0L) {
    ignored <- "no output is given."
  }
  list(outputs = outputs, parts = parts, ignored = ignored)
}

# One output of the configuration from its words (see config_entries()):
# `output`, NULL when it cannot be made, and `ignored`, the parts left out
# and why.
config_output <- function(entry) {
  part <- shown_part(entry$text)
  if (!is.null(entry$error)) {
    return(list(ignored = paste0(part, ": ", entry$error)))
  }
  first <- entry$words[[1L]]
  if (!is.null(first$value)) {
    return(list(ignored = paste0(
      part, ": an output begins with \"stdout\", \"stderr\", \"syslog\" or ",
      "a file path, not an option; quote a path that holds \"=\"."
    )))
  }
  if (first$comma) {
    return(list(ignored = paste0(
      part, ": outputs are separated by \";\"; quote a path that holds \",\"."
    )))
  }
  name <- first$key
  kind <- if (name %in% c("stdout", "stderr", "syslog")) name else "file"
  maker <- config_constructors[[kind]]
  ns <- asNamespace("brisklogr")
  if (!exists(maker$fun, envir = ns, inherits = FALSE)) {
    return(list(ignored = paste0(
      part, ": this version of brisklogr cannot write to ", name, "."
    )))
  }
  fun <- get(maker$fun, envir = ns, inherits = FALSE)
  defaults <- formals(fun)
  known <- setdiff(names(defaults), maker$fixed)
  ignored <- character()
  args <- list()
  # Each option as written, for the warning.
  texts <- character()
  for (word in entry$words[-1L]) {
    shown <- paste0(shown_part(word$text), " of ", shown_part(name))
    reason <- if (is.null(word$value) || !nzchar(word$key)) {
      "an option is written key=value."
    } else if (!word$key %in% known) {
      takes <- if (kind == "file") "a file" else quote_value(name)
      paste0("no such option; ", takes, " takes ",
             paste0(known, collapse = ", "), ".")
    } else if (word$key %in% names(args)) {
      "an option given twice; the first applies."
    }
    if (!is.null(reason)) {
      ignored <- c(ignored, paste0(shown, ": ", reason))
      next
    }
    args[[word$key]] <- config_value(word$value, defaults[[word$key]])
    texts[[word$key]] <- shown
  }
  fixed <- stats::setNames(rep(list(name), length(maker$fixed)), maker$fixed)
  # An option that the constructor refuses is left out, and the output made
  # with the others: the constructor's message names the argument first.
  # An output without options is given as its name or path.
  repeat {
    if (length(args) == 0L && kind != "syslog") {
      return(list(output = name, ignored = ignored))
    }
    made <- tryCatch(do.call(fun, c(fixed, args)), error = identity)
    if (!inherits(made, "error")) {
      return(list(output = made, ignored = ignored))
    }
    why <- conditionMessage(made)
    named <- regmatches(why, gregexpr("`[^`]+`", why))[[1L]]
    bad <- intersect(gsub("`", "", named, fixed = TRUE), names(args))
    if (length(bad) == 0L) {
      return(list(ignored = c(ignored, paste0(part, ": ", why))))
    }
    ignored <- c(ignored, paste0(texts[[bad[[1L]]]], ": ", why))
    args[[bad[[1L]]]] <- NULL
  }
}

# A part of the configuration as a warning shows it: in single quotes,
# since double quotes are part of the syntax.
shown_part <- function(text) encodeString(text, quote = "'")

# The value of option text `text` for an argument whose default is
# `default`: TRUE, FALSE or NA for a logical default; a number, with an
# optional size suffix, for a numeric default; the text for a string
# default. For a default of NULL (or computed), a number or a logical when
# the text reads as one, else the text. Text that does not read as its
# argument's type is passed as it is, for the constructor to refuse.
config_value <- function(text, default) {
  number <- config_number(text)
  flag <- switch(tolower(text), true = TRUE, false = FALSE, na = NA, NULL)
  if (is.logical(default) && length(default) == 1L) {
    if (is.null(flag)) text else flag
  } else if (is.numeric(default)) {
    if (is.na(number)) text else number
  } else if (is.character(default)) {
    text
  } else if (!is.na(number)) {
    number
  } else if (!is.null(flag) && !is.na(flag)) {
    flag
  } else {
    text
  }
}

# The number that `text` writes, with an optional size suffix (KB, MB, GB,
# or KiB, MiB, GiB, in any case, all 1024-based), as in "10MB" or "1.5 GB";
# NA when it writes none.
config_number <- function(text) {
  pattern <- paste0(
    "^\\s*([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)",
    "\\s*([A-Za-z]*)\\s*$"
  )
  parts <- regmatches(text, regexec(pattern, text, perl = TRUE))[[1L]]
  if (length(parts) == 0L) {
    return(NA_real_)
  }
  unit <- tolower(parts[[3L]])
  if (!nzchar(unit)) {
    return(as.numeric(parts[[2L]]))
  }
  if (!unit %in% names(size_units)) {
    return(NA_real_)
  }
  as.numeric(parts[[2L]]) * size_units[[unit]]
}

# The outputs of configuration string `text`, cut at each ";" outside
# double quotes, and their words, cut at blanks outside double quotes
# (blanks around "=" do not cut). Each output is a list of `text`, as
# written, `words`, and `error`, why it cannot be read (an unclosed quote),
# else NULL. Each word is a list of `text`, as written, `key`, the text
# before its first "=" outside quotes (or all of it), `value`, the text
# after it (NULL when there is none) and `comma`, TRUE when a "," outside
# quotes comes before it. Empty outputs are left out.
config_entries <- function(text) {
  chars <- strsplit(text, "", useBytes = TRUE)[[1L]]
  n <- length(chars)
  blank <- chars %in% c(" ", "\t", "\n", "\r")
  entries <- list()
  words <- list()
  start <- 1L
  word <- NULL
  in_quote <- FALSE
  as_text <- function(x) {
    x <- paste(x, collapse = "")
    Encoding(x) <- "UTF-8"
    x
  }
  end_word <- function(at) {
    if (!is.null(word)) {
      word$text <- trimws(as_text(chars[word$start:at]))
      word$key <- as_text(word$key)
      if (!is.null(word$value)) word$value <- as_text(word$value)
      word$start <- NULL
      words[[length(words) + 1L]] <<- word
      word <<- NULL
    }
  }
  end_entry <- function(at, error = NULL) {
    end_word(at)
    if (length(words) > 0L) {
      entries[[length(entries) + 1L]] <<- list(
        text = trimws(as_text(chars[start:at])), words = words, error = error
      )
    }
    words <<- list()
    start <<- at + 2L
  }
  add <- function(ch) {
    if (is.null(word$value)) {
      word$key <<- c(word$key, ch)
    } else {
      word$value <<- c(word$value, ch)
    }
  }
  next_char <- function(from) {
    while (from <= n && blank[[from]]) from <- from + 1L
    from
  }
  i <- 1L
  while (i <= n) {
    ch <- chars[[i]]
    if (is.null(word) && !blank[[i]] && ch != ";") {
      word <- list(start = i, key = character(), value = NULL, comma = FALSE)
    }
    if (in_quote) {
      if (ch == "\\" && i < n && chars[[i + 1L]] %in% c("\"", "\\")) {
        i <- i + 1L
        add(chars[[i]])
      } else if (ch == "\"") {
        in_quote <- FALSE
      } else {
        add(ch)
      }
    } else if (ch == "\"") {
      in_quote <- TRUE
    } else if (ch == ";") {
      end_entry(i - 1L)
    } else if (blank[[i]]) {
      after <- next_char(i)
      if (!is.null(word) && after <= n && chars[[after]] == "=" &&
          is.null(word$value)) {
        i <- after
        next
      }
      end_word(i - 1L)
    } else if (ch == "=" && is.null(word$value)) {
      word$value <- character()
      after <- next_char(i + 1L)
      i <- after
      next
    } else {
      if (ch == "," && is.null(word$value)) {
        word$comma <- TRUE
      }
      add(ch)
    }
    i <- i + 1L
  }
  end_entry(n, if (in_quote) "a double quote is not closed.")
  entries
}
