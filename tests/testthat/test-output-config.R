# Outputs configured by a string (BRISKLOGR_OUTPUT, or the option
# brisklogr.output as one string), applied as at load.

# Applies configuration `text` as the package does at load and returns the
# outputs and the messages of the warnings.
configured <- function(text) {
  warnings <- character()
  withCallingHandlers(
    load_output(list(value = text, source = "`BRISKLOGR_OUTPUT`")),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  list(output = get_log_output(), warnings = warnings)
}

test_that("a configuration string gives what the constructors give", {
  local_logger_defaults()
  dir <- withr::local_tempdir()
  at <- function(name) file.path(dir, name)
  # Each case: the string, the outputs expected, and the parts that
  # the one warning names (none: no warning).
  cases <- list(
    # Names and paths separated by commas, as before.
    list(paste0("stdout, ", at("a.log")), c("stdout", at("a.log"))),
    list(paste0("stderr; ", at("app.json"),
                " layout=json level=warn max_size=10MB max_files=3"),
         list("stderr", output_file(at("app.json"), level = "warn",
                                    layout = "json", max_size = 10 * 2^20,
                                    max_files = 3))),
    # Quotes hold blanks, ";", "=" and escaped quotes; blanks around "=",
    # empty outputs and case in the suffixes do not matter.
    list(paste0(' ; "', at("my logs; a=b.log"), '" level = DEBUG ;; '),
         output_file(at("my logs; a=b.log"), level = "debug")),
    list(paste0('"', at('q\\"uote.log'), '" layout="json"'),
         output_file(at('q"uote.log'), layout = "json")),
    list(paste0(at("s.log"), " max_size=1.5kb; ", at("t.log"),
                " max_size=2GiB"),
         list(output_file(at("s.log"), max_size = 1536),
              output_file(at("t.log"), max_size = 2^31))),
    list("stdout colour=false level=error",
         output_console("stdout", colour = FALSE, level = "error")),
    # Unknown keys and bad values are left out, named in one warning; the
    # rest applies.
    list(paste0(at("b.log"), " colour=TRUE level=loud layout=json ",
                "max_files=many max_files=2"),
         output_file(at("b.log"), layout = "json"),
         c("'colour=TRUE' of", "no such option; a file takes",
           "'level=loud' of", "`level` must be one of",
           "'max_files=many' of", "'max_files=2' of", "given twice")),
    list(paste0("stderr json; ", at("c.log"), " max_size=10XB"),
         c("stderr", at("c.log")),
         c("'json' of 'stderr'", "key=value", "'max_size=10XB'",
           "`max_size` must be")),
    # An output that cannot be opened is left out.
    list(paste0(at("missing/x.log"), " level=warn; stderr"), "stderr",
         c(at("missing/x.log"), "Cannot open")),
    # Outputs that cannot be read leave the default when nothing is left.
    list(paste0("stdout, ", at("d.log"), " level=warn"), "stdout",
         c("separated by \";\"", "The default stays in effect.")),
    list("level=warn", "stdout", c("'level=warn'", "not an option")),
    list(" ; ", "stdout", "no output is given"),
    list(paste0('"', at("e.log"), "; stderr"), "stdout",
         "a double quote is not closed"),
    list("stderr; stderr", "stdout", "names stderr twice"),
    # A datagram socket needs no daemon to be set.
    list("syslog address=udp://127.0.0.1:514 facility=local0; stderr",
         list(output_syslog("udp://127.0.0.1:514", facility = "local0"),
              "stderr"))
  )
  for (case in cases) {
    what <- case[[1]]
    set_log_output("stdout")
    got <- configured(case[[1]])
    expect_identical(got$output, case[[2]], info = what)
    parts <- if (length(case) > 2L) case[[3]] else character()
    expect_length(got$warnings, if (length(parts) > 0L) 1L else 0L)
    for (part in parts) {
      expect_true(grepl(part, got$warnings, fixed = TRUE),
                  info = paste(what, "/", part))
    }
  }
  expect_match(configured("level=warn")$warnings,
               "^brisklogr: ignored in `BRISKLOGR_OUTPUT` \"level=warn\":\n")
})

test_that("options set after the package loads, in an .Rprofile, apply", {
  skip_on_os("windows")
  skip_if_not_installed("jsonlite")
  dir <- withr::local_tempdir()
  path <- file.path(dir, "app.json")
  profile <- file.path(dir, "Rprofile")
  script <- file.path(dir, "job.R")
  writeLines(c("x <- 1", "brisklogr::log_warn(\"second\")"), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  set_option <- sprintf(
    "options(brisklogr.output = list(brisklogr::output_file(%s, layout = %s)))",
    deparse(path), deparse("json")
  )
  # Each case: the .Rprofile, the default packages (NA: R's own), and the
  # messages in the file. R attaches its default packages after the
  # .Rprofile, and the option is read then; without them it is read at
  # the end of the first top-level call, here `x <- 1`.
  cases <- list(
    list(set_option, NA, "second"),
    list(set_option, "NULL", "second"),
    # Outputs set meanwhile are not replaced.
    list(c(set_option, "brisklogr::set_log_output(\"stderr\")"), NA,
         character())
  )
  for (case in cases) {
    what <- paste(c(case[[1]], case[[2]]), collapse = "; ")
    unlink(path)
    writeLines(case[[1]], profile)
    env <- c(
      paste0("R_LIBS=", shQuote(libs)),
      paste0("R_PROFILE_USER=", shQuote(profile)),
      if (!is.na(case[[2]])) paste0("R_DEFAULT_PACKAGES=", case[[2]])
    )
    status <- system2(rscript, c("--no-site-file", "--no-environ",
                                 shQuote(script)),
                      stdout = FALSE, stderr = FALSE, env = env)
    expect_identical(status, 0L, info = what)
    msgs <- if (file.exists(path)) {
      vapply(readLines(path), function(x) jsonlite::fromJSON(x)$msg, "",
             USE.NAMES = FALSE)
    } else {
      character()
    }
    expect_identical(msgs, case[[3]], info = what)
  }
})
