# Settings of packages: a threshold and a name of their own, and the package
# each record belongs to. The package of tests/fixtures/example, installed by
# `make test`, logs from its functions; without it (as under R CMD check) the
# tests that use it are skipped.

# A stand-in for a package's namespace: topenv() stops at an environment
# that holds `.packageName`, as at those that sys.source() fills, and the log
# functions take that for the package's name.
fake_namespace <- function(package) {
  ns <- new.env(parent = globalenv())
  ns$.packageName <- package
  ns
}

# `f`, made a function of the namespace `ns`.
defined_in <- function(f, ns) {
  environment(f) <- ns
  f
}

# Each setting a package can have of its own: its functions, the session's
# value (as local_logger_defaults() leaves it) and two values to give.
package_settings <- list(
  level = list(
    set = set_log_level, get = get_log_level, with = with_log_level,
    local = local_log_level, session = "info", values = c("debug", "off")
  ),
  name = list(
    set = set_log_name, get = get_log_name, with = with_log_name,
    local = local_log_name, session = "", values = c("fit", "other")
  )
)

# `value`, or the session's `session` when `value` is NULL (none of its own).
or_session <- function(value, session) if (is.null(value)) session else value

# The packages that have settings of their own, as a list of package ->
# list(level, name), NA where it follows the session.
own_settings <- function() {
  listed <- get_log_packages()
  if (nrow(listed) == 0L) {
    return(list())
  }
  lapply(split(listed[c("level", "name")], listed$package), as.list)
}

test_that("a package's own setting is set, read, listed and removed", {
  local_logger_defaults()
  for (kind in names(package_settings)) {
    s <- package_settings[[kind]]
    a <- s$values[[1]]
    b <- s$values[[2]]
    other <- setdiff(names(package_settings), kind)
    listed <- function(value) {
      row <- list(NA_character_, NA_character_)
      names(row) <- c(kind, other)
      row[[kind]] <- value
      list(pkga = row[c("level", "name")])
    }
    # Each step: the call, its value (invisible), then the setting of pkga
    # and what get_log_packages() lists.
    steps <- list(
      list(quote(s$set(a, package = "pkga")), NULL, a, listed(a)),
      list(quote(s$set(b, package = "pkga")), a, b, listed(b)),
      list(quote(s$set(NULL, package = "pkga")), b, s$session, list()),
      list(quote(s$set(NULL, package = "pkga")), NULL, s$session, list())
    )
    for (step in steps) {
      what <- paste(kind, deparse(step[[1]]))
      got <- withVisible(eval(step[[1]]))
      expect_identical(got, list(value = step[[2]], visible = FALSE),
                       info = what)
      expect_identical(s$get(package = "pkga"), step[[3]], info = what)
      expect_identical(own_settings(), step[[4]], info = what)
      # The session's setting, and other packages', are untouched.
      expect_identical(s$get(), s$session, info = what)
      expect_identical(s$get(package = "pkgb"), s$session, info = what)
    }
    # A package without a setting of its own follows the session's.
    s$set(a)
    expect_identical(s$get(package = "pkga"), a, info = kind)
    s$set(s$session)
  }
})

test_that("scoped package settings come back exactly, also on error", {
  local_logger_defaults()
  for (kind in names(package_settings)) {
    s <- package_settings[[kind]]
    a <- s$values[[1]]
    b <- s$values[[2]]
    # Before: none of its own, or one; then each way of changing it a while,
    # NULL (none meanwhile) among the values.
    for (before in list(NULL, b)) {
      s$set(before, package = "pkga")
      for (value in list(a, NULL)) {
        what <- paste(kind, deparse(before), "->", deparse(value))
        inside <- s$with(value, s$get(package = "pkga"), package = "pkga")
        expect_identical(inside, or_session(value, s$session), info = what)
        expect_identical(s$get(package = "pkga"), or_session(before, s$session),
                         info = what)
        caught(s$with(value, stop("boom"), package = "pkga"))
        step <- function(fail) {
          old <- s$local(value, package = "pkga")
          expect_identical(old, before, info = what)
          if (fail) stop("boom")
          s$get(package = "pkga")
        }
        expect_identical(step(FALSE), or_session(value, s$session),
                         info = what)
        caught(step(TRUE))
        expect_identical("pkga" %in% get_log_packages()$package,
                         !is.null(before), info = what)
        expect_identical(s$get(), s$session, info = what)
      }
    }
    s$set(NULL, package = "pkga")
  }
})

test_that("package names and removals are refused where they do not fit", {
  local_logger_defaults()
  long <- strrep("p", 10001L)
  bytes <- "pk\xe9"
  Encoding(bytes) <- "bytes"
  invalid <- "pk\xff"
  # Each case: the call, the argument its message names.
  cases <- list(
    list(quote(set_log_level("debug", package = NA_character_)), "package"),
    list(quote(set_log_level("debug", package = "")), "package"),
    list(quote(set_log_level("debug", package = c("a", "b"))), "package"),
    list(quote(set_log_level("debug", package = 1)), "package"),
    list(quote(set_log_level("debug", package = long)), "package"),
    # Text R cannot translate names no package.
    list(bquote(set_log_level("debug", package = .(bytes))), "package"),
    list(bquote(set_log_name("x", package = .(invalid))), "package"),
    list(quote(get_log_level(package = NA_character_)), "package"),
    list(quote(get_log_name(package = "")), "package"),
    list(quote(with_log_level("debug", 1, package = FALSE)), "package"),
    list(quote(local_log_name("x", package = "")), "package"),
    # The session's setting cannot be removed, nor a package's set to NA.
    list(quote(set_log_level(NULL)), "level"),
    list(quote(set_log_name(NULL)), "name"),
    list(quote(with_log_level(NULL, 1)), "level"),
    list(quote(set_log_level("loud", package = "pkga")), "level"),
    list(quote(set_log_name(NA_character_, package = "pkga")), "name"),
    list(quote(with_log_name(NA_character_, 1, package = "pkga")), "name")
  )
  for (case in cases) {
    what <- deparse(case[[1]], nlines = 1L)
    err <- caught(eval(case[[1]]))
    expect_s3_class(err, "brisklogr_input_error")
    expect_match(conditionMessage(err), paste0("^`", case[[2]], "` must be"),
                 info = what)
    expect_identical(get_log_packages()$package, character(), info = what)
  }
})

test_that("a package name marked latin1 is the same name in UTF-8", {
  local_logger_defaults()
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  set_log_level("debug", package = latin1)
  set_log_name("c", package = "caf\u00e9")
  expect_identical(
    get_log_packages(),
    data.frame(package = "caf\u00e9", level = "debug", name = "c")
  )
  expect_identical(get_log_level(package = "caf\u00e9"), "debug")
})

test_that("the fields the log functions and the library read follow", {
  local_logger_defaults()
  the <- brisklogr:::the
  field <- function(name) get(name, envir = the)
  version <- field("version")
  expect_type(version, "integer")
  # Each step: a change, then the thresholds (the lowest, the session's) and
  # the packages' own levels, as positions, and names.
  steps <- list(
    list(quote(set_log_level("warn", package = "pkga")), 2L, 2L,
         list(pkga = 3L), list()),
    list(quote(set_log_level("trace", package = "pkgb")), 0L, 2L,
         list(pkga = 3L, pkgb = 0L), list()),
    list(quote(set_log_level("error")), 0L, 4L,
         list(pkga = 3L, pkgb = 0L), list()),
    list(quote(set_log_name("b", package = "pkgb")), 0L, 4L,
         list(pkga = 3L, pkgb = 0L), list(pkgb = "b")),
    list(quote(set_log_level(NULL, package = "pkgb")), 3L, 4L,
         list(pkga = 3L), list(pkgb = "b")),
    list(quote(set_log_level(NULL, package = "pkga")), 4L, 4L,
         list(), list(pkgb = "b")),
    list(quote(set_log_name(NULL, package = "pkgb")), 4L, 4L,
         list(), list())
  )
  sorted <- function(env) as.list(env, sorted = TRUE)
  for (step in steps) {
    what <- deparse(step[[1]])
    package_change <- "package" %in% names(step[[1]])
    eval(step[[1]])
    expect_identical(field("threshold"), step[[2]], info = what)
    expect_identical(field("session_threshold"), step[[3]], info = what)
    expect_identical(sorted(field("package_levels")), step[[4]], info = what)
    expect_identical(sorted(field("package_names")), step[[5]], info = what)
    expect_identical(field("by_package"),
                     length(step[[4]]) + length(step[[5]]) > 0L, info = what)
    # The version counts the changes of packages' settings only.
    expect_identical(field("version"), version + package_change, info = what)
    version <- field("version")
  }
  # The session's threshold as the native library holds it.
  expect_identical(routine("get_level_"), "error")
})

test_that("a package's own threshold decides for its code's records", {
  local_logger_defaults()
  pkga <- fake_namespace("pkga")
  evaluated <- character()
  note <- function(what) {
    evaluated <<- c(evaluated, what)
    what
  }
  # A function of pkga, one of a closure it made, and global code.
  from_a <- defined_in(function(log, msg) log(msg), pkga)
  make_closure <- defined_in(function() function(log, msg) log(msg), pkga)
  from_closure <- make_closure()
  from_global <- function(log, msg) log(msg)
  # Each case: the session's threshold, pkga's own, then for each caller
  # the levels whose records pass the R side (their message is evaluated).
  cases <- list(
    list("info", NULL, a = c("info", "warn"), global = c("info", "warn")),
    list("info", "warn", a = "warn", global = c("info", "warn")),
    list("info", "off", a = character(), global = c("info", "warn")),
    list("warn", "debug", a = c("debug", "info", "warn"), global = "warn"),
    list("off", "info", a = c("info", "warn"), global = character())
  )
  callers <- list(a = from_a, closure = from_closure, global = from_global)
  for (case in cases) {
    set_log_level(case[[1]])
    set_log_level(case[[2]], package = "pkga")
    for (caller in names(callers)) {
      what <- paste(case[[1]], deparse(case[[2]]), caller)
      expected <- case[[if (caller == "global") "global" else "a"]]
      evaluated <- character()
      out <- records(for (lvl in c("debug", "info", "warn")) {
        callers[[caller]](log_funs[[lvl]], note(lvl))
      })
      expect_identical(evaluated, expected, info = what)
      expect_identical(sub(".*\\] ", "", sub("\r$", "", out)), expected,
                       info = what)
    }
  }
})

test_that("a package's records below the session's threshold are written", {
  local_logger_defaults()
  pkga <- fake_namespace("pkga")
  from_a <- defined_in(function() log_debug("debug of pkga"), pkga)
  set_log_level("debug", package = "pkga")
  expect_match(records(from_a()), record_regex("debug of pkga", tag = "DBG"))
  expect_identical(records(log_debug("global")), character())
})

test_that("a record of a package with its own name shows that name", {
  local_logger_defaults()
  pkga <- fake_namespace("pkga")
  from_a <- defined_in(function() log_info("named"), pkga)
  set_log_name("session")
  set_log_name("a", package = "pkga")
  expect_match(records(from_a()), record_regex("named", name = "a"))
  expect_match(records(log_info("named")),
               record_regex("named", name = "session"))
  set_log_name("", package = "pkga")
  expect_match(records(from_a()), record_regex("named"))
  # JSON lines name the logger as the header does.
  skip_if_not_installed("jsonlite")
  set_log_name("a", package = "pkga")
  set_log_output(output_console(layout = "json"))
  loggers <- vapply(
    records({
      from_a()
      log_info("named")
    }),
    function(line) jsonlite::fromJSON(line)$logger, ""
  )
  expect_identical(unname(loggers), c("a", "session"))
})

test_that("records belong to the package that defines the code", {
  skip_if_not_installed("brisklogrexample")
  local_logger_defaults()
  example <- asNamespace("brisklogrexample")
  other <- fake_namespace("otherpkg")
  # A function of another package that brisklogrexample's relay() calls,
  # and one that calls brisklogrexample's fit().
  other$fit <- example$fit
  other_logs <- defined_in(function() log_warn("from otherpkg"), other)
  other_fits <- defined_in(function() fit(0L), other)
  count <- example$counter()
  # Each case: the thresholds of the session and of the two packages, a
  # call, and the messages it writes.
  relay <- quote(example$relay(other_logs))
  fit <- quote(other_fits())
  cases <- list(
    list("info", NULL, NULL, relay, c("from otherpkg", "relay: after")),
    list("info", "off", NULL, relay, "from otherpkg"),
    list("info", NULL, "off", relay, "relay: after"),
    list("info", NULL, NULL, fit, c("fitting 0 rows", "no rows to fit")),
    list("info", "warn", NULL, fit, "no rows to fit"),
    list("info", NULL, "off", fit, c("fitting 0 rows", "no rows to fit")),
    list("info", "off", NULL, fit, character()),
    # A closure that brisklogrexample made, called from here.
    list("debug", NULL, NULL, quote(count()), "count 1"),
    list("debug", "info", NULL, quote(count()), character()),
    list("info", "off", "off", quote(log_warn("global")), "global")
  )
  for (case in cases) {
    what <- paste(case[1:3], deparse(case[[4]]), collapse = " ")
    set_log_level(case[[1]])
    set_log_level(case[[2]], package = "brisklogrexample")
    set_log_level(case[[3]], package = "otherpkg")
    out <- records(eval(case[[4]]))
    expect_identical(sub(".*\\] ", "", sub("\r$", "", out)), case[[5]],
                     info = what)
  }
})

test_that("the example package's records are turned up and down alone", {
  skip_if_not_installed("brisklogrexample")
  local_logger_defaults()
  fit <- asNamespace("brisklogrexample")$fit
  tags <- function(out) sub("^.*\\[([A-Z]{3})\\] .*$", "\\1", out)
  expect_identical(tags(records(fit(0L))), c("INF", "WRN"))
  with_log_level("warn", package = "brisklogrexample", {
    expect_identical(tags(records(fit(0L))), "WRN")
    expect_identical(tags(records(log_info("global"))), "INF")
  })
  with_log_level("off", package = "brisklogrexample", {
    expect_identical(records(fit(2L)), character())
  })
  expect_identical(tags(records(fit(0L))), c("INF", "WRN"))
  with_log_level("trace", package = "brisklogrexample", {
    expect_identical(tags(records(fit(2L))), c("INF", "TRC", "TRC", "DBG"))
    expect_identical(records(log_debug("global")), character())
  })
})

test_that("a condition's record belongs to the package of its call", {
  skip_if_not_installed("brisklogrexample")
  out <- run_fresh_r(c(
    'library(brisklogr)',
    'stop_logging <- log_conditions()',
    'f <- function() warning("global warning")',
    'cat("own\\n")',
    'set_log_level("error", package = "brisklogrexample")',
    'brisklogrexample::check_rows(0L)',
    'f()',
    'cat("none\\n")',
    'set_log_level(NULL, package = "brisklogrexample")',
    'brisklogrexample::check_rows(0L)',
    'cat("global off\\n")',
    'set_log_level("off")',
    'set_log_level("info", package = "brisklogrexample")',
    'f()',
    'message("global message")'
  ))
  # Each line: what it says, after the header and the tag.
  expect_identical(sub("^\\[[^]]+\\] ", "", sub("\r$", "", out)), c(
    "own",
    "[WRN] f(): global warning",
    "none",
    "[INF] checking 0 rows",
    "[WRN] brisklogrexample::check_rows(0L): no rows",
    "global off"
  ))
})
