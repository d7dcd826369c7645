# Runtime patterns filled with string arguments. Each case: pattern,
# arguments, and either the result or (as `error`) a pattern for fmt's
# message. Texts differ between fmt versions in places; both are accepted.
format_error_class <- "^fmt::v[0-9]+::format_error$"

ok <- function(pattern, args, result) list(pattern = pattern, args = args, result = result)
bad <- function(pattern, args, error) list(pattern = pattern, args = args, error = error)

fmt_cases <- list(
  ok("{} + {} = {}", c("1", "2", "3"), "1 + 2 = 3"),
  ok("{1} before {0}", c("a", "b"), "b before a"),
  ok("{0}{0}", "x", "xx"),
  ok("no fields here", character(), "no fields here"),
  ok("{{}}", character(), "{}"),
  ok("{{{}}}", "x", "{x}"),
  ok("{}", c("a", "b"), "a"),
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
  ok("", c("a", "b"), ""),
  bad("{}", character(), "argument not found"),
  bad("{2}", c("a", "b"), "argument not found"),
  bad("{name}", "a", "argument not found"),
  bad("abc{", "x", "invalid format string"),
  bad("{", character(), "invalid format string"),
  bad("a}b", character(), "unmatched '}' in format string"),
  bad("{} {0}", "a", "cannot switch from automatic to manual argument indexing"),
  bad("{0} {}", "a", "cannot switch from manual to automatic argument indexing"),
  bad("{:d}", "5", "^invalid (type|format) specifier$"),
  bad("{:x}", "5", "^invalid (type|format) specifier$"),
  bad("{:05}", "5", "format specifier requires numeric argument"),
  bad("{:+}", "a", "format specifier requires numeric argument"),
  bad("{:{}}", c("a", "5"), "^width(/precision)? is not integer$"),
  bad("{:{}}", "a", "argument not found"),
  bad("{:{<5}", "a", "invalid fill character '\\{'"),
  bad("{:.}", "a", "precision")
)

test_that("patterns are filled as fmt does, through the routine and fmt()", {
  for (case in fmt_cases) {
    what <- paste(encodeString(case$pattern), paste(case$args, collapse = ","))
    if (!is.null(case$result)) {
      expect_identical(routine("formatter_", case$pattern, case$args), case$result, info = what)
      expect_identical(do.call(fmt, c(list(case$pattern), as.list(case$args))), case$result, info = what)
    } else {
      for (err in list(caught(routine("formatter_", case$pattern, case$args)),
                       caught(do.call(fmt, c(list(case$pattern), as.list(case$args)))))) {
        expect_s3_class(err, "error")
        expect_match(conditionMessage(err), case$error, info = what)
        expect_match(class(err)[1], format_error_class, info = what)
        expect_identical(class(err)[-1], c("C++Error", "error", "condition"), info = what)
      }
    }
  }
})

test_that("up to 15 arguments are accepted and 16 are refused before the pattern is read", {
  fifteen <- paste0("a", 1:15)
  expect_identical(routine("formatter_", "{14}", fifteen), "a15")
  expect_identical(routine("formatter_", "{0}{14}", fifteen), "a1a15")
  expect_identical(routine("formatter_", strrep("{}", 15), fifteen), paste(fifteen, collapse = ""))
  expect_identical(routine("formatter_", "", fifteen), "")
  # Every count from 0 to 15 passes all of its arguments, in order; a field
  # past the last argument is an error at every count.
  for (n in 0:15) {
    args <- as.character(seq_len(n))
    expect_identical(routine("formatter_", strrep("{}", n), args), paste(args, collapse = ""))
    expect_error(routine("formatter_", strrep("{}", n + 1L), args), "argument not found")
  }

  limit <- "Only up to 15 arguments supported."
  for (pattern in c("plain text", "{}", "{", "")) {
    expect_native_error(routine("formatter_", pattern, paste0("a", 1:16)), limit)
  }
  expect_native_error(routine("formatter_", "{}", rep("x", 1000)), limit)
})

test_that("fmt() refuses more than 15 values itself", {
  err <- caught(do.call(fmt, c(list("{}"), as.list(1:16))))
  expect_s3_class(err, "brisklogr_input_error")
  expect_identical(conditionMessage(err), "At most 15 values can fill a pattern, not 16.")
  expect_identical(do.call(fmt, c(list("{14}"), as.list(1:15))), "15")
})

test_that("fmt() turns each value into one string", {
  cases <- list(
    list(1.5, "1.5"), list(2L, "2"), list(1e6, "1e+06"), list(TRUE, "TRUE"),
    list(NA, "NA"), list(NA_real_, "NA"), list(NA_character_, "NA"),
    list(factor("lvl"), "lvl"), list(factor(c("b", "a", NA)), "b, a, NA"),
    list(c(1, 2.5, NA), "1, 2.5, NA"), list(c("x", "y"), "x, y"),
    list(NULL, ""), list(character(), ""), list(list(1, "a"), "1, a"),
    list(as.Date("2024-05-01"), "2024-05-01"), list(c(a = "named"), "named"),
    list(3+0i, "3+0i")
  )
  for (case in cases) {
    expect_identical(fmt("<{}>", case[[1]]), paste0("<", case[[2]], ">"),
                     info = deparse(case[[1]]))
  }
  # Argument names are ignored: fields refer to positions only.
  expect_identical(fmt("{} {}", b = "first", a = "second"), "first second")
  expect_identical(fmt("just text"), "just text")
  expect_identical(fmt("{} {}", "a", NULL), "a ")
})
