# The with_/local_ pairs: every setting they change comes back as it was,
# also when the code fails, and a pair that fails changes nothing.

# Each pair, a value it applies, how to read the setting, and a value the
# pair refuses.
scoped_pairs <- list(
  level = list(
    with = with_log_level, local = local_log_level, value = "debug",
    get = get_log_level, bad = "loud"
  ),
  output = list(
    with = with_log_output, local = local_log_output, value = "stderr",
    get = get_log_output, bad = 42
  ),
  name = list(
    with = with_log_name, local = local_log_name, value = "etl",
    get = get_log_name, bad = 1
  ),
  format = list(
    with = with_log_format, local = local_log_format,
    value = list(show_thread_id = TRUE, precision = "us"),
    get = function() get_log_format()[c("show_thread_id", "precision")],
    bad = list(precision = "s")
  )
)

test_that("with_ pairs apply the setting and restore it, also on error", {
  local_logger_defaults()
  for (kind in names(scoped_pairs)) {
    pair <- scoped_pairs[[kind]]
    before <- pair$get()
    got <- pair$with(pair$value, list(pair$get(), 42))
    expect_identical(got[[2]], 42, info = kind)
    expect_false(identical(got[[1]], before), info = kind)
    expect_identical(pair$get(), before, info = kind)

    err <- caught(pair$with(pair$value, stop("boom")))
    expect_identical(conditionMessage(err), "boom", info = kind)
    expect_identical(pair$get(), before, info = kind)

    # A value the pair refuses changes nothing, and the code does not run.
    ran <- FALSE
    err <- caught(pair$with(pair$bad, ran <- TRUE))
    expect_s3_class(err, "brisklogr_input_error")
    expect_identical(conditionCall(err)[[1]], quote(pair$with), info = kind)
    expect_false(ran, info = kind)
    expect_identical(pair$get(), before, info = kind)
  }
})

test_that("local_ pairs last until their frame exits, also on error", {
  local_logger_defaults()
  for (kind in names(scoped_pairs)) {
    pair <- scoped_pairs[[kind]]
    before <- pair$get()
    step <- function(fail = FALSE) {
      old <- withVisible(pair$local(pair$value))
      inside <- pair$get()
      if (fail) stop("boom")
      list(old = old, inside = inside)
    }
    got <- step()
    expect_false(got$old$visible, info = kind)
    expect_false(identical(got$inside, before), info = kind)
    expect_identical(pair$get(), before, info = kind)
    expect_identical(conditionMessage(caught(step(TRUE))), "boom", info = kind)
    expect_identical(pair$get(), before, info = kind)

    # A frame given explicitly.
    outer <- function() {
      inner <- function(env) pair$local(pair$value, .local_envir = env)
      inner(environment())
      pair$get()
    }
    expect_false(identical(outer(), before), info = kind)
    expect_identical(pair$get(), before, info = kind)
  }
})

test_that("a failing local_ call changes nothing", {
  local_logger_defaults()
  for (kind in names(scoped_pairs)) {
    pair <- scoped_pairs[[kind]]
    before <- pair$get()
    # Not a frame, and a frame that is no longer running.
    gone <- local(environment())
    for (frame in list(1, globalenv(), gone)) {
      err <- caught(pair$local(pair$value, .local_envir = frame))
      expect_s3_class(err, "brisklogr_input_error")
      expect_match(conditionMessage(err), "`.local_envir` must be",
                   fixed = TRUE, info = kind)
      expect_identical(pair$get(), before, info = kind)
    }
    err <- caught(pair$local(pair$bad))
    expect_s3_class(err, "brisklogr_input_error")
    expect_identical(pair$get(), before, info = kind)
  }
})

test_that("with_log_format() takes a named list of some of the options", {
  local_logger_defaults()
  cases <- list(list(), list(1), list(utc = TRUE, utc = FALSE),
                list(colour = TRUE), "utc", list(utc = NA))
  for (format in cases) {
    what <- deparse(format)
    err <- caught(with_log_format(format, NULL))
    expect_s3_class(err, "brisklogr_input_error")
    expect_identical(get_log_format(), default_format, info = what)
  }
  # The options not named keep their values.
  show_date(FALSE)
  rec <- with_log_format(list(utc = TRUE), one_record())
  expect_match(rec, record_regex(date = FALSE))
  expect_identical(get_log_format(),
                   utils::modifyList(default_format, list(show_date = FALSE)))
})

test_that("an interrupt or a time limit never leaves a setting changed", {
  local_logger_defaults()
  path <- withr::local_tempfile()
  # Every pair, a file output among them, once with_ and once local_;
  # the context's pair takes its values in two forms.
  pairs <- scoped_pairs
  pairs$output$value <- c("stderr", path)
  scoped <- function() {
    for (pair in pairs) {
      pair$with(pair$value, NULL)
      (function() pair$local(pair$value))()
    }
    with_log_context(list(job = "etl"), NULL)
    (function() local_log_context(job = "etl"))()
  }
  settings <- function() {
    c(lapply(pairs, function(pair) pair$get()),
      list(context = brisklogr:::the$context))
  }
  before <- settings()
  leaked <- 0L
  withCallingHandlers(
    {
      # A time limit of up to 10 ms lands anywhere in the loop; a few
      # seconds at most in all.
      started <- Sys.time()
      for (trial in 1:30) {
        # A trial ends when the limit arrives, or after half a second: R
        # acts on a limit only when it checks, outside every hold.
        deadline <- Sys.time() + 0.5
        try(
          {
            setTimeLimit(elapsed = runif(1, 0, 0.01), transient = TRUE)
            repeat {
              scoped()
              if (Sys.time() > deadline) break
            }
          },
          silent = TRUE
        )
        setTimeLimit()
        expect_identical(settings(), before, info = paste("trial", trial))
        if (!identical(settings(), before) ||
            Sys.time() - started > 3) {
          break
        }
      }
      # A file output dropped without being closed is closed here,
      # with a warning.
      gc()
    },
    warning = function(w) {
      if (grepl("closing unused connection", conditionMessage(w))) {
        leaked <<- leaked + 1L
        invokeRestart("muffleWarning")
      }
    }
  )
  expect_identical(leaked, 0L)
})

test_that("an interrupt at any step of applying or restoring a setting leaves it as it was", {
  skip_on_os("windows")
  local_logger_defaults()
  ns <- asNamespace("brisklogr")
  before <- get_log_level()
  # The scoped forms of one setting; every pair runs through the same
  # functions of R/setting-scope.R, and the setter is called once to apply and once
  # to restore.
  forms <- list(
    with = function() with_log_level("debug", NULL),
    local = function() (function() local_log_level("debug"))()
  )
  count <- new.env()
  tracer <- interrupt_tracer(count)
  for (fun in c("with_setting", "local_setting", "restorer", "replace_level")) {
    for (at in step_positions(body(get(fun, ns)))) {
      for (form in names(forms)) {
        for (pass in 1:2) {
          count$hits <- 0L
          count$fire_at <- pass
          suppressMessages(trace(
            fun, tracer, at = list(at), where = ns, print = FALSE
          ))
          tryCatch(
            {
              forms[[form]]()
              # An interrupt still pending arrives here.
              for (i in 1:10000) NULL
            },
            interrupt = function(i) NULL
          )
          suppressMessages(untrace(fun, where = ns))
          what <- paste(fun, paste(at, collapse = ","), form, "pass", pass)
          expect_identical(get_log_level(), before, info = what)
          set_log_level(before)
        }
      }
    }
  }
})
