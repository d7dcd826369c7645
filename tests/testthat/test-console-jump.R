# Output through a sink connection that converts to latin1 fails on CJK text:
# R raises a warning inside the console call that writes the record. Under a
# handler that jumps, or options(warn = 2), that warning leaves the native
# code as an R jump.

cjk <- "\u65e5\u672c\u8a9e"

# The bytes that `code` writes to standard output through a connection that
# converts to latin1.
latin1_bytes <- function(code) capture_bytes(code, encoding = "latin1")

test_that("a condition raised by the console write reaches R unchanged", {
  skip_if_not(l10n_info()$`UTF-8`, "needs a UTF-8 session")
  local_logger_defaults()
  catch <- write_condition_catchers
  for (mode in names(catch)) {
    bytes <- latin1_bytes({
      # What R raises for the same text written by R itself.
      expected <- catch[[mode]](cat(cjk, "\r\n"))
      got <- catch[[mode]](routine("info_", cjk))
      routine("info_", "next")
    })
    expect_identical(class(got), class(expected), info = mode)
    expect_identical(conditionMessage(got), conditionMessage(expected),
                     info = mode)
    # The next record follows whole.
    expect_match(tail(split_records(bytes), 1L),
                 "\\[[0-9:. -]+\\] \\[INF\\] next$", info = mode)
  }
  expect_identical(get_log_level(), "info")
  expect_match(one_record(), record_regex())
})

# Under ASan or valgrind freed blocks are held back, so resident memory does
# not show what the program keeps.
under_memory_checker <- function() {
  any(grepl("libasan|vgpreload", readLines("/proc/self/maps")))
}

test_that("interrupted records leave nothing behind", {
  skip_if_not(l10n_info()$`UTF-8`, "needs a UTF-8 session")
  skip_if_not(file.exists("/proc/self/status"), "needs /proc")
  skip_if(under_memory_checker(), "resident memory under a memory checker")
  local_logger_defaults()
  big <- strrep(cjk, 100000 / 9)
  # R itself loses its copy of long console text when the conversion warning
  # jumps, so the growth is measured against R writing the same text.
  growth <- function(write) {
    for (i in 1:20) tryCatch(write(big), warning = identity)
    invisible(gc())
    before <- rss_kb()
    for (i in 1:2000) tryCatch(write(big), warning = identity)
    invisible(gc())
    (rss_kb() - before) / 1024
  }
  latin1_bytes({
    # A first round takes up what free heap earlier tests left, which would
    # otherwise hide part of R's own loss from the reference.
    growth(function(x) cat(x, "\r\n"))
    by_r <- growth(function(x) cat(x, "\r\n"))
    by_logger <- growth(function(x) routine("info_", x))
  })
  # 2,000 lost 100 kB messages would add 200 MB.
  expect_lt(by_logger - by_r, 16)
})
