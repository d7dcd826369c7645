test_that("a freshly loaded package starts at info, unnamed, default header", {
  out <- run_fresh_r(c(
    'library(brisklogr)',
    'level <- .Call(brisklogr:::`_brisklogr_get_level_`)',
    'name <- .Call(brisklogr:::`_brisklogr_get_name_`)',
    'cat(sprintf("level=%s|%d\\n", level, length(level)))',
    'cat(sprintf("name=[%s]|%d|%s\\n", name, length(name), typeof(name)))',
    'log_debug("hidden")',
    'invisible(.Call(brisklogr:::`_brisklogr_info_`, "hello"))',
    'log_info("hello again")'
  ))
  expect_identical(out[1:2], c("level=info|1", "name=[]|1|character"))
  expect_length(out, 4L)
  expect_match(out[3], record_regex("hello"))
  expect_match(out[4], record_regex("hello again"))
})

test_that("the R functions report the same defaults", {
  local_logger_defaults()
  expect_identical(get_log_level(), "info")
  expect_identical(get_log_name(), "")
  expect_match(one_record("hello"), record_regex("hello"))
})

test_that("exactly the seventeen routines are registered, with their arity", {
  routines <- getDLLRegisteredRoutines("brisklogr")
  expect_length(routines$.C, 0L)
  expect_length(routines$.Fortran, 0L)
  expect_length(routines$.External, 0L)
  calls <- routines$.Call
  arity <- vapply(calls, function(r) r$numParameters, 0L)
  names(arity) <- vapply(calls, function(r) r$name, "")
  expected <- routine_arity
  names(expected) <- paste0("_brisklogr_", names(expected))
  expect_identical(arity[order(names(arity))], expected[order(names(expected))])
})

# A call with one argument too many or too few is refused before the routine
# runs: those cases are in the hostile-input table (test-hostile.R).

test_that("only registered names can be called: dynamic lookup is off", {
  expect_error(.Call("cppstandard", PACKAGE = "brisklogr"), "not available")
  expect_error(.Call("info_", "x", PACKAGE = "brisklogr"), "not available")
  expect_error(.Call("R_init_brisklogr", PACKAGE = "brisklogr"),
               "not available")
  # A registered name is found by its string too.
  expect_identical(.Call("_brisklogr_get_name_", PACKAGE = "brisklogr"),
                   get_log_name())
})

test_that("cpp_standard() reports the C++ standard as one integer", {
  std <- cpp_standard()
  expect_type(std, "integer")
  expect_length(std, 1L)
  expect_identical(std, routine("cppstandard"))
  expect_gte(std, 202002L)
})

test_that("a routine call runs in R's random-number scope", {
  # The routines save the generator's state as R code would: a call creates
  # `.Random.seed` when there is none. (Loading leaves it alone, see
  # test-setting-load.R.)
  env <- globalenv()
  had_seed <- exists(".Random.seed", envir = env, inherits = FALSE)
  if (had_seed) {
    seed <- get(".Random.seed", envir = env)
    on.exit(assign(".Random.seed", seed, envir = env), add = TRUE)
  }
  for (call in list(quote(get_log_level()), quote(records(log_info("x"))))) {
    suppressWarnings(rm(".Random.seed", envir = env))
    eval(call)
    expect_true(exists(".Random.seed", envir = env, inherits = FALSE),
                info = deparse(call))
  }
})
