# Numbers in messages: presentation types, doubles in plain fields, names.

test_that("numeric presentation types format each element as fmt does", {
  # Each case: pattern, value, text. Expected texts are fmt's for a number.
  cases <- list(
    list("[{0:>8.3f}] [{0:8.3f}] [{0:<8.3f}]", pi,
         "[   3.142] [   3.142] [3.142   ]"),
    list("[{0:6d}] [{0:+4}]", 42L, "[    42] [ +42]"),
    list("{:.2f}", 20.09062, "20.09"),
    list("{:.1f}", c(1.26, 2), "1.3, 2.0"),
    list("{:.1f}", c(1.26, NA, -0.04), "1.3, NA, -0.0"),
    list("{0:f}|{0:F}", c(1.5, 2), "1.500000, 2.000000|1.500000, 2.000000"),
    list("{0:.3e}|{0:E}", 12345.678, "1.235e+04|1.234568E+04"),
    list("{0:g}|{0:.3g}|{0:#g}", 1234567, "1.23457e+06|1.23e+06|1.23457e+06"),
    list("{:g}", c(1e6, 0.0001, 2), "1e+06, 0.0001, 2"),
    list("{0:d}|{0:05d}|{0:+d}|{0: d}", 42L, "42|00042|+42| 42"),
    list("{:d}", c(3, -2, 1e10), "3, -2, 10000000000"),
    list("{:d}", c(1L, NA), "1, NA"),
    list("{:x}", c(255, NA), "ff, NA"),
    list("{0:x}|{0:X}|{0:#x}|{0:#X}", 255L, "ff|FF|0xff|0XFF"),
    list("{0:o}|{0:#o}|{0:b}|{0:#B}", 8L, "10|010|1000|0B1000"),
    list("{0:x}|{0:#o}", c(-255L, 0L), "-ff, 0|-0377, 0"),
    list("{0:08.2f}|{0:+08.2f}", -1.5, "-0001.50|-0001.50"),
    list("{:#06x}", 255L, "0x00ff"),
    list("{0:*^9.2f}|{0:<7.1f}|", pi, "**3.14***|3.1    |"),
    list("{0:+}|{0:05}|{0:+}", 2.5, "+2.5|002.5|+2.5"),
    list("{0:+}|{0:05}", 7L, "+7|00007"),
    list("{0:f}|{0:08.1f}|{0:E}", c(Inf, -Inf, NaN),
         "inf, -inf, nan|     inf,     -inf,      nan|INF, -INF, NAN"),
    list("{:.2f}", c(a = 1, b = 2.5), "a=1.00, b=2.50"),
    list("{0:.1f} and {0}", 2.25, "2.2 and 2.25")
  )
  for (case in cases) {
    expect_identical(fmt(case[[1]], case[[2]]), case[[3]], info = case[[1]])
  }
  local_logger_defaults()
  expect_match(records(log_info("mean mpg {:.2f}", mean(mtcars$mpg))),
               record_regex("mean mpg 20.09"))
})

test_that("a number field given something else is a pattern error", {
  # Each case: the call and a pattern for its message, which names the field
  # and the value's type.
  cases <- list(
    list(quote(fmt("{:.2f}", "3.5")),
         "^The field \\{:\\.2f\\} formats numbers, .* a character vector"),
    list(quote(fmt("{n:d}", n = TRUE)), "\\{n:d\\} .* a logical vector"),
    list(quote(fmt("{:x}", factor("a"))), "\\{:x\\} .* a factor"),
    list(quote(fmt("{:+}", as.Date("2024-05-01"))), "\\{:\\+\\} .* a double"),
    list(quote(fmt("{:05}", list(1))), "\\{:05\\} .* a list"),
    list(quote(fmt("{:d}", c(1, 2.5))),
         "^The field \\{:d\\} formats whole numbers, .* a double vector"),
    list(quote(fmt("{:x}", Inf)), "formats whole numbers"),
    list(quote(fmt("{:d}", NaN)), "formats whole numbers, .* or NaN\\.$"),
    list(quote(log_info("{:X}", c(1, NaN))), "formats whole numbers"),
    list(quote(log_info("{:.2d}", 5L)),
         "^The field \\{:\\.2d\\} has a precision")
  )
  expect_pattern_errors(cases)
})

test_that("plain fields show doubles as print() shows one number", {
  values <- list(20.1933333333333, 1 / 3, 123456789, 2.5, 1e6, 1e5, 1e-300,
                 -2.5e-8, 0.1 + 0.2, 100, NaN, Inf, NA_real_)
  expected <- c("20.19333", "0.3333333", "123456789", "2.5", "1e+06",
                "1e+05", "1e-300", "-2.5e-08", "0.3", "100", "NaN", "Inf",
                "NA")
  for (k in seq_along(values)) {
    x <- values[[k]]
    # A single value, the same in a vector and in a list.
    expect_identical(fmt("{}", x), expected[[k]], info = expected[[k]])
    expect_identical(fmt("{}", c(x, x)),
                     paste(expected[[k]], expected[[k]], sep = ", "),
                     info = expected[[k]])
    expect_identical(fmt("{}", list(x)), expected[[k]], info = expected[[k]])
  }
  expect_identical(fmt("{}", c(1.5, 2, NA)), "1.5, 2, NA")
  withr::local_options(digits = 3)
  expect_identical(fmt("{} {}", pi, c(pi, 2)), "3.14 3.14, 2")
})

test_that("names are kept as name=value", {
  cases <- list(
    list(c(a = 1, b = 2), "a=1, b=2"),
    list(c(a = 1, 2), "a=1, 2"),
    list(table(c("x", "y", "x")), "x=2, y=1"),
    list(list(n = 1L, ok = TRUE, "z"), "n=1, ok=TRUE, z"),
    list(c(first = "a", second = NA), "first=a, second=NA"),
    list(stats::setNames(1:12, letters[1:12]),
         "a=1, b=2, c=3, d=4, e=5, f=6, g=7, h=8, i=9, j=10, ... (2 more)")
  )
  for (case in cases) {
    expect_identical(fmt("{}", case[[1]]), case[[2]], info = case[[2]])
  }
  local_logger_defaults()
  expect_match(records(log_info("cylinders: {}", table(mtcars$cyl))),
               record_regex("cylinders: 4=11, 6=7, 8=14"))
})
