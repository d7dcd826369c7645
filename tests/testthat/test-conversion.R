# How the registered routines convert their R arguments, and the R errors
# they raise when a conversion fails.

not_compatible_class <- "Rcpp::not_compatible"

test_that("string arguments must be one string: NULL and vectors are refused", {
  local_logger_defaults()
  set_log_level("trace")
  cases <- list(
    list(c("a", "b"), "character", 2L),
    list(42, "double", 1L),
    list(42L, "integer", 1L),
    list(NULL, "NULL", 0L),
    list(character(), "character", 0L),
    list(TRUE, "logical", 1L),
    list(factor("a"), "integer", 1L),
    list(list("a"), "list", 1L)
  )
  string_routines <- c(paste0(record_levels, "_"), "set_level_", "set_name_",
                       "set_precision_")
  for (case in cases) {
    message <- not_one_string(case[[2]], case[[3]])
    for (op in string_routines) {
      out <- records(expect_native_error(routine(op, case[[1]]), message,
                                         not_compatible_class))
      expect_identical(out, character(), info = op)
    }
  }
  expect_identical(get_log_level(), "trace")
  expect_identical(get_log_name(), "")
  expect_match(one_record(), record_regex())
})

test_that("a missing string arrives as the text NA", {
  local_logger_defaults()
  expect_match(records(routine("info_", NA_character_)), record_regex("NA"))
  expect_identical(routine("formatter_", "<{}>", NA_character_), "<NA>")
  routine("set_name_", NA_character_)
  expect_identical(get_log_name(), "NA")
})

test_that("flags convert like R's as.logical, NA counting as true", {
  local_logger_defaults()
  cases <- list(
    list(0, FALSE), list(2.5, TRUE), list(NA, TRUE), list(NA_real_, TRUE),
    list(NaN, TRUE), list(0L, FALSE), list(-1L, TRUE), list(FALSE, FALSE),
    list(as.raw(0), FALSE), list(0i, FALSE)
  )
  for (case in cases) {
    what <- deparse(case[[1]])
    routine("show_date_", case[[1]])
    expect_match(one_record(), record_regex(date = case[[2]]), info = what)
    routine("show_thread_id_", case[[1]])
    expect_match(one_record(), record_regex(thread = case[[2]]), info = what)
  }
})

test_that("flags that are not one value, or not a number, are refused", {
  local_logger_defaults()
  set_log_format(show_thread_id = TRUE, precision = "us")
  expected <- record_regex(thread = TRUE, digits = 6L)
  cases <- list(
    list("TRUE", not_logical("character")),
    list(list(TRUE), not_logical("list")),
    list(logical(), not_one_value(0L)),
    list(c(TRUE, FALSE), not_one_value(2L)),
    list(NULL, not_one_value(0L)),
    list(c("a", "b"), not_one_value(2L))
  )
  for (op in c("show_date_", "show_thread_id_", "show_utc_")) {
    for (case in cases) {
      expect_native_error(routine(op, case[[1]]), case[[2]],
                          not_compatible_class)
      expect_match(one_record(), expected,
                   info = paste(op, deparse(case[[1]])))
    }
  }
})

test_that("set_format_ converts its flags first, the precision last", {
  local_logger_defaults()
  set_log_name("svc")
  set_log_format(show_date = FALSE, precision = "none")
  expected <- record_regex(date = FALSE, digits = 0L, name = "svc")

  # Arguments are converted first to last: the first bad one is reported, and
  # a bad flag even when the precision name is wrong too.
  expect_native_error(routine("set_format_", TRUE, TRUE, "x", "bogus"),
                      not_logical("character"), not_compatible_class)
  expect_native_error(routine("set_format_", logical(), TRUE, "x", "bogus"),
                      not_one_value(0L), not_compatible_class)
  expect_native_error(routine("set_format_", NULL, "x", list(), 3),
                      not_one_value(0L), not_compatible_class)
  expect_native_error(routine("set_format_", TRUE, "x", list(), 3),
                      not_logical("character"), not_compatible_class)
  expect_native_error(routine("set_format_", TRUE, TRUE, TRUE, 3),
                      not_one_string("double", 1L), not_compatible_class)
  expect_native_error(routine("set_format_", TRUE, TRUE, TRUE, "bogus"),
                      "Unknown time precision bogus")
  expect_match(one_record(), expected)

  routine("set_format_", 1, 0, 1, "us")
  expect_match(one_record(), record_regex(date = FALSE, digits = 6L,
                                          thread = TRUE, name = "svc"))
})

test_that("unknown precision names are refused verbatim and change nothing", {
  local_logger_defaults()
  set_log_format(show_thread_id = TRUE, precision = "ns")
  expected <- record_regex(thread = TRUE, digits = 9L)
  bad <- c("MS", "Ms", "milliseconds", "", " ms", "off", "info", "3", "%s%%")
  for (name in bad) {
    message <- paste0("Unknown time precision ", name)
    expect_native_error(routine("set_precision_", name), message)
    expect_native_error(routine("set_format_", FALSE, TRUE, FALSE, name),
                        message)
    expect_match(one_record(), expected, info = name)
  }
})

test_that("the formatter takes a character vector of arguments, nothing else", {
  cases <- list(
    list(NULL, "NULL"), list(list("a"), "list"), list(1, "double"),
    list(TRUE, "logical"), list(factor("a"), "integer")
  )
  for (case in cases) {
    expect_native_error(
      routine("formatter_", "{}", case[[1]]),
      not_strings(case[[2]]),
      not_compatible_class
    )
  }
  # The pattern is converted first, so its error is the one reported.
  expect_native_error(routine("formatter_", 42, NULL),
                      not_one_string("double", 1L), not_compatible_class)
  expect_identical(routine("formatter_", "{} and {}", c("a", NA)), "a and NA")
  expect_identical(routine("formatter_", "plain", character()), "plain")
})
