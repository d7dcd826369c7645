# Runtime patterns filled with string arguments. Each case: pattern,
# arguments, and either the result or (as `error`) a pattern for fmt's
# message. Texts differ between fmt versions in places; both are accepted.
# Where fmt() refuses what the routine accepts or refuses otherwise (values
# that no field uses, number fields given text, nested fields), `own` is a
# pattern for fmt()'s own message.

# The message of the record that log_info("{}", x) writes.
log_text <- function(x) {
  line <- one_record("{}", function(m) log_info(m, x))
  sub("^\\[[^]]*\\] \\[INF\\] (.*)\r$", "\\1", line)
}

ok <- function(pattern, args, result, own = NULL) {
  list(pattern = pattern, args = args, result = result, own = own)
}
bad <- function(pattern, args, error, own = NULL) {
  list(pattern = pattern, args = args, error = error, own = own)
}

fmt_cases <- list(
  ok("{} + {} = {}", c("1", "2", "3"), "1 + 2 = 3"),
  ok("{1} before {0}", c("a", "b"), "b before a"),
  ok("{0}{0}", "x", "xx"),
  ok("no fields here", character(), "no fields here"),
  ok("{{}}", character(), "{}"),
  ok("{{{}}}", "x", "{x}"),
  ok("{}", c("a", "b"), "a",
     own = "^2 unnamed values given for 1 positional field: .* value 2\\."),
  ok("[{}]", "", "[]"),
  ok("{}", "{}", "{}"),
  ok("{}", "%s%d", "%s%d"),
  ok("{:>5}", "ab", "   ab"),
  ok("{:<5}|", "ab", "ab   |"),
  ok("{:^6}", "ab", "  ab  "),
  ok("{:*<5}", "ab", "ab***"),
  ok("{:.2}", "abcdef", "ab"),
  ok("{:>6.2}", "abcdef", "    ab"),
  ok("{:s}", "ab", "ab"),
  ok("{0:}", "ab", "ab"),
  ok("{} {}", c("\u00e9", "\u4e2d"), "\u00e9 \u4e2d"),
  ok("{:3}|", "\u00e9", "\u00e9  |"),
  ok("line\n{}\r\n", "two", "line\ntwo\r\n"),
  ok("", character(), ""),
  ok("", c("a", "b"), "", own = "0 positional fields: .* value 1, 2\\."),
  bad("{}", character(), "argument not found",
      own = "^The field 1, \\{\\}, has no value: 0 unnamed values given\\.$"),
  bad("{2}", c("a", "b"), "argument not found",
      own = "^The field \\{2\\} has no value: 2 unnamed values given\\.$"),
  bad("abc{", "x", "invalid format string"),
  bad("{", character(), "invalid format string"),
  bad("a}b", character(), "unmatched '}' in format string"),
  bad("{} {0}", "a",
      "cannot switch from automatic to manual argument indexing"),
  bad("{0} {}", "a",
      "cannot switch from manual to automatic argument indexing"),
  bad("{:d}", "5", "^invalid (type|format) specifier$",
      own = "^The field \\{:d\\} formats numbers, .* a character vector"),
  bad("{:x}", "5", "^invalid (type|format) specifier$", own = "\\{:x\\}"),
  bad("{:05}", "5", "format specifier requires numeric argument",
      own = "\\{:05\\} formats numbers"),
  bad("{:+}", "a", "format specifier requires numeric argument",
      own = "\\{:\\+\\} formats numbers"),
  bad("{:{}}", c("a", "5"), "^width(/precision)? is not integer$",
      own = "^The field \\{:\\{\\}\\} has a field in its options"),
  bad("{:{}}", "a", "argument not found", own = "has a field in its options"),
  bad("{:{<5}", "a", "invalid fill character '\\{'"),
  bad("{:.}", "a", "precision")
)

test_that("patterns are filled as fmt does, through the routine and fmt()", {
  for (case in fmt_cases) {
    what <- paste(encodeString(case$pattern), paste(case$args, collapse = ","))
    by_routine <- function() routine("formatter_", case$pattern, case$args)
    by_fmt <- function() do.call(fmt, c(list(case$pattern), as.list(case$args)))
    if (!is.null(case$own)) {
      if (!is.null(case$result)) {
        expect_identical(bytes_of(by_routine()), bytes_of(case$result),
                         info = what)
      } else {
        expect_match(conditionMessage(caught(by_routine())), case$error,
                     info = what)
      }
      err <- caught(by_fmt())
      expect_identical(class(err),
                       c(pattern_error_classes, "error", "condition"),
                       info = what)
      expect_match(conditionMessage(err), case$own, info = what)
    } else if (!is.null(case$result)) {
      expect_identical(bytes_of(by_routine()), bytes_of(case$result),
                       info = what)
      expect_identical(by_fmt(), case$result, info = what)
    } else {
      # The routine raises fmt's own class first; fmt() puts a stable class
      # before it.
      native <- caught(by_routine())
      wrapped <- caught(by_fmt())
      for (err in list(native, wrapped)) {
        expect_s3_class(err, "error")
        expect_match(conditionMessage(err), case$error, info = what)
      }
      expect_match(class(native)[1], format_error_class, info = what)
      expect_identical(class(native)[-1], c("C++Error", "error", "condition"),
                       info = what)
      expect_identical(
        class(wrapped)[-3],
        c(pattern_error_classes, "C++Error", "error", "condition"),
        info = what
      )
      expect_identical(class(wrapped)[3], class(native)[1], info = what)
    }
  }
})

test_that("a named field is missing for the routine and named by fmt()", {
  fmt_class <- class(caught(routine("formatter_", "{}", character())))[1]
  expect_native_error(routine("formatter_", "{name}", "a"),
                      "argument not found", first = fmt_class)
  err <- caught(fmt("{name}", "a"))
  expect_s3_class(err, "brisklogr_pattern_error")
  expect_match(conditionMessage(err), "`name`")
})

test_that("up to 15 arguments are taken; 16 are refused before the pattern", {
  fifteen <- paste0("a", 1:15)
  expect_identical(routine("formatter_", "{14}", fifteen), "a15")
  expect_identical(routine("formatter_", "{0}{14}", fifteen), "a1a15")
  expect_identical(routine("formatter_", strrep("{}", 15), fifteen),
                   paste(fifteen, collapse = ""))
  expect_identical(routine("formatter_", "", fifteen), "")
  # Every count from 0 to 15 passes all of its arguments, in order; a field
  # past the last argument is an error at every count.
  for (n in 0:15) {
    args <- as.character(seq_len(n))
    expect_identical(routine("formatter_", strrep("{}", n), args),
                     paste(args, collapse = ""))
    expect_error(routine("formatter_", strrep("{}", n + 1L), args),
                 "argument not found")
  }

  limit <- "Only up to 15 arguments supported."
  for (pattern in c("plain text", "{}", "{", "")) {
    expect_native_error(routine("formatter_", pattern, paste0("a", 1:16)),
                        limit)
  }
  expect_native_error(routine("formatter_", "{}", rep("x", 1000)), limit)
})

test_that("fmt() refuses more than 15 values itself", {
  err <- caught(do.call(fmt, c(list("{}"), as.list(1:16))))
  expect_s3_class(err, "brisklogr_input_error")
  expect_identical(conditionMessage(err),
                   "At most 15 values can fill a pattern, not 16.")
  expect_identical(do.call(fmt, c(list(strrep("{}", 15)), as.list(1:15))),
                   paste(1:15, collapse = ""))
})

test_that("fmt() turns each value into one short string", {
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  failed <- tryCatch(stop("disk full"), error = identity)
  cases <- list(
    list(1.5, "1.5"), list(2L, "2"), list(1e6, "1e+06"), list(TRUE, "TRUE"),
    list(NA, "NA"), list(NA_real_, "NA"), list(NA_character_, "NA"),
    list(3+0i, "3+0i"), list(c(a = "named"), "a=named"),
    list(factor("lvl"), "lvl"), list(factor(c("b", "a", NA)), "b, a, NA"),
    list(c(1, 2.5, NA), "1, 2.5, NA"), list(c("x", "y"), "x, y"),
    list(character(), ""), list(NULL, "NULL"),
    list(list(1, "a"), "1, a"), list(list(NULL, list(2)), "NULL, 2"),
    list(1:10, "1, 2, 3, 4, 5, 6, 7, 8, 9, 10"),
    list(1:11, "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ... (1 more)"),
    list(seq_len(1e6), "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ... (999990 more)"),
    list(as.list(letters), "a, b, c, d, e, f, g, h, i, j, ... (16 more)"),
    list(as.Date("2024-05-01"), "2024-05-01"),
    list(as.Date(c("2024-05-01", NA)), "2024-05-01, NA"),
    list(as.POSIXct("2024-05-01 13:45:07", tz = "UTC"), "2024-05-01 13:45:07"),
    list(as.difftime(90, units = "secs"), "90 secs"),
    list(as.difftime(c(1.5, 2), units = "hours"), "1.5 hours, 2.0 hours"),
    list(failed, "disk full"), list(simpleWarning("careful"), "careful"),
    list(mtcars, "<data.frame: 32 x 11>"),
    list(mtcars[0, 0], "<data.frame: 0 x 0>"),
    list(matrix(1:6, 2), "<matrix: 2 x 3>"), list(matrix(1), "<matrix: 1 x 1>"),
    list(array(1:24, 2:4), "<array: 2 x 3 x 4>"),
    list(mean, "<function>"), list(sum, "<function>"),
    list(function(x) x, "<function>"),
    list(globalenv(), "<environment>"), list(new.env(), "<environment>"),
    list(quote(x + y), "x + y"), list(y ~ x, "y ~ x"),
    list(lm(mpg ~ wt, mtcars), "<lm>"),
    list(latin1, "caf\u00e9")
  )
  for (case in cases) {
    what <- paste(deparse(case[[1]], nlines = 1L), collapse = "")
    text <- fmt("<{}>", case[[1]])
    expect_identical(text, paste0("<", case[[2]], ">"), info = what)
    expect_identical(bytes_of(log_text(case[[1]])), bytes_of(case[[2]]),
                     info = what)
  }
  expect_identical(fmt("just text"), "just text")
  expect_identical(fmt("{} {}", "a", NULL), "a NULL")
})

test_that("the number of elements shown is an option", {
  withr::local_options(brisklogr.max_elements = 3)
  expect_identical(fmt("{}", 1:5), "1, 2, 3, ... (2 more)")
  expect_identical(fmt("{}", 1:3), "1, 2, 3")
  withr::local_options(brisklogr.max_elements = Inf)
  expect_identical(fmt("{}", 1:12), paste(1:12, collapse = ", "))
  for (bad in list(0, -1, NA, "5", 1:2)) {
    withr::local_options(brisklogr.max_elements = bad)
    expect_error(fmt("{}", 1:12), "brisklogr.max_elements",
                 class = "brisklogr_input_error")
  }
})

test_that("latin1 text is converted and fmt() marks its result as UTF-8", {
  latin1 <- "\xe9t\xe9"
  Encoding(latin1) <- "latin1"
  latin1_pattern <- "\xe9t\xe9 {}"
  Encoding(latin1_pattern) <- "latin1"
  cases <- list(
    list(fmt("{} {}", latin1, "\u4e2d"), "\u00e9t\u00e9 \u4e2d"),
    list(fmt(latin1_pattern, "x"), "\u00e9t\u00e9 x"),
    list(fmt("{}", c(latin1, "b")), "\u00e9t\u00e9, b")
  )
  for (case in cases) {
    expect_identical(charToRaw(case[[1]]), charToRaw(enc2utf8(case[[2]])))
    expect_identical(Encoding(case[[1]]), "UTF-8")
  }
  # Text that is not valid UTF-8 is passed on as it is, unmarked.
  bytes <- rawToChar(as.raw(c(0xff, 0x41)))
  expect_identical(Encoding(fmt("{}", bytes)), "unknown")
  expect_identical(charToRaw(fmt("{}", bytes)), as.raw(c(0xff, 0x41)))
})
