# A record's message filled in R: its own named values that no field uses,
# as pairs after it, the values that must fill its fields, and its plans.

test_that("named values that no field uses follow the message as pairs", {
  local_logger_defaults()
  # Each case: the values, and the pairs written after "done".
  cases <- list(
    list(list(status = 200L, ms = 3.25), " status=200 ms=3.25"),
    list(list(user = "Ann Lee", empty = ""), " user=\"Ann Lee\" empty=\"\""),
    list(list(eq = "a=b", q = "say \"hi\""),
         " eq=\"a=b\" q=\"say \\\"hi\\\"\""),
    list(list(path = "C:\\tmp", both = "a \\ b"),
         " path=C:\\tmp both=\"a \\\\ b\""),
    list(list(lines = "one\ntwo", tab = "a\tb", cr = "x\r"),
         " lines=\"one\\ntwo\" tab=\"a\\tb\" cr=\"x\\r\""),
    list(list(n = NA, v = c(1.5, 2), x = c(a = 1)),
         " n=NA v=\"1.5, 2\" x=\"a=1\""),
    list(list(t = table(c("x", "y", "x"))), " t=\"x=2, y=1\"")
  )
  for (case in cases) {
    text <- do.call(fmt, c(list("done"), case[[1]]))
    expect_identical(text, paste0("done", case[[2]]), info = case[[2]])
    out <- records(do.call(log_info, c(list("done"), case[[1]])))
    expect_match(out, record_regex(paste0("done", case[[2]])), info = case[[2]])
  }
  # Fields take the values they name; the rest follow in the order given.
  expect_identical(
    fmt("{} rows from {tbl}", 32L, ms = 1, tbl = "mtcars", ok = TRUE),
    "32 rows from mtcars ms=1 ok=TRUE"
  )
  expect_identical(fmt("{:.1f} s", 2.25, run = 7L), "2.2 s run=7")
})

test_that("pairs made in R keep each value's key, text and kind", {
  local_logger_defaults()
  # Each case: a value, its text (as pairs show it before quoting) and its
  # kind, as a JSON writer would show it.
  cases <- list(
    list(200L, "200", "number"),
    list(-2.5, "-2.5", "number"),
    list(1 / 3, "0.3333333", "number"),
    list(TRUE, "TRUE", "boolean"),
    list(FALSE, "FALSE", "boolean"),
    list(NA, "NA", "null"),
    list(NA_integer_, "NA", "null"),
    list(NA_real_, "NA", "null"),
    list(NaN, "NaN", "null"),
    list(NA_character_, "NA", "null"),
    list(NA_complex_, "NA", "null"),
    list(Inf, "Inf", "null"),
    list(-Inf, "-Inf", "null"),
    list("a b", "a b", "string"),
    list("", "", "string"),
    list(NULL, "NULL", "string"),
    list(c(1, 2), "1, 2", "string"),
    list(c(a = 1), "a=1", "string"),
    list(factor("x"), "x", "string"),
    list(factor(NA), "NA", "string"),
    list(as.Date("2024-05-01"), "2024-05-01", "string"),
    list(structure(1L, unit = "s"), "1", "string"),
    list(list(TRUE), "TRUE", "string"),
    list(1i, "0+1i", "string"),
    list(logical(), "", "string")
  )
  kinds <- c(string = 0L, number = 1L, boolean = 2L, null = 3L)
  values <- lapply(cases, `[[`, 1L)
  names(values) <- paste0("k", seq_along(values))
  expected <- list(
    key = names(values),
    text = vapply(cases, `[[`, "", 2L),
    kind = unname(kinds[vapply(cases, `[[`, "", 3L)])
  )
  # The context's pairs, and fmt()'s, whose text is R's. A value that fills
  # a field is no pair.
  # The library writes a double exactly from `number`.
  pairs <- brisklogr:::new_pairs(names(values), values)
  expect_identical(pairs[1:3], expected)
  expect_identical(pairs$number,
                   c(NA, -2.5, 1 / 3, rep(NA, length(values) - 3L)))
  for (round in 1:2) {
    text <- brisklogr:::format_message("{n} done", c(list(n = 3L), values),
                                       NULL)
    expect_identical(text, "3 done")
    expect_identical(brisklogr:::the$pairs[1:3], expected)
  }
  key <- "caf\xe9"
  Encoding(key) <- "latin1"
  pairs <- brisklogr:::new_pairs(key, list(1L))
  expect_identical(Encoding(pairs$key), "UTF-8")
})

test_that("unnamed values must each fill a field", {
  local_logger_defaults()
  cases <- list(
    list(quote(log_info("a", "b")),
         paste0("^1 unnamed value given for 0 positional fields: no field ",
                "uses value 1\\. Name a value \\(`key = value`\\)")),
    list(quote(fmt("{} {}", 1, 2, 3, 4)),
         "^4 unnamed values given for 2 positional fields: .* value 3, 4\\."),
    list(quote(fmt("{1}", "a", "b")), "no field uses value 1\\."),
    list(quote(fmt("{} and {}", "one")),
         "^The field 2, \\{\\}, has no value: 1 unnamed value given\\.$"),
    list(quote(log_warn("{0} {2}", "a", "b")),
         "^The field \\{2\\} has no value: 2 unnamed values given\\.$"),
    list(quote(fmt("{} {n}", n = 1)),
         "^The field 1, \\{\\}, has no value: 0 unnamed values given\\.$")
  )
  expect_pattern_errors(cases)
})

test_that("a latin1 message is written as UTF-8, with or without values", {
  local_logger_defaults()
  latin1 <- "caf\xe9 {}"
  Encoding(latin1) <- "latin1"
  utf8 <- charToRaw(enc2utf8("caf\u00e9 "))
  for (bytes in list(capture_bytes(log_info(latin1)),
                     capture_bytes(log_info(latin1, "x")))) {
    message <- sub("^\\[[^]]*\\] \\[INF\\] ", "", rawToChar(bytes))
    expect_identical(charToRaw(message)[seq_along(utf8)], utf8)
  }
})

test_that("alternating patterns keep their own plans", {
  # Patterns whose plans differ, called in turn, also past a full cache.
  patterns <- c("{} rows", "{n} rows", "{:05d} rows", "{0}-{0} rows")
  expected <- c("7 rows", "7 rows", "00007 rows", "7-7 rows")
  for (round in 1:3) {
    for (k in seq_along(patterns)) {
      text <- if (k == 2L) {
        fmt(patterns[[k]], n = 7L)
      } else {
        fmt(patterns[[k]], 7L)
      }
      expect_identical(text, expected[[k]])
    }
  }
  for (k in 1:600) fmt(paste0("{} ", k), k)
  expect_identical(fmt("{n} rows", n = 7L), "7 rows")
  expect_identical(fmt("{:05d} rows", 7L), "00007 rows")

  # The same pattern with other names, and patterns that spell the key of
  # another call's plan, or that differ only by what a key adds.
  for (round in 1:2) {
    expect_identical(fmt("{n} rows", n = 7L, ms = 2), "7 rows ms=2")
    expect_identical(fmt("{n} rows", ms = 2, n = 7L), "7 rows ms=2")
    expect_identical(fmt("a {}", 1L, n = 2L), "a 1 n=2")
    expect_identical(fmt("3\r4\r0\r1\ra {}\r\rn", 5L), "3\r4\r0\r1\ra 5\r\rn")
    expect_identical(fmt("\r"), "\r")
    expect_identical(fmt(""), "")
    # More sets of names than a pattern keeps plans for.
    for (k in 1:10) {
      pair <- stats::setNames(list(k), paste0("p", k))
      expect_identical(do.call(fmt, c(list("{n} rows", n = 7L), pair)),
                       paste0("7 rows p", k, "=", k))
    }
  }
})
