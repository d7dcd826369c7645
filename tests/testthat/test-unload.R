test_that("unloading releases the library and a reload starts from load-time settings", {
  # A zone far from UTC, so that a header left in UTC would show.
  out <- run_fresh_r(c(
    'Sys.setenv(TZ = "Asia/Tokyo")',
    'Sys.unsetenv("BRISKLOGR_LEVEL")',
    'options(brisklogr.level = NULL)',
    'call <- function(op, ...) invisible(.Call(paste0("_brisklogr_", op), ..., PACKAGE = "brisklogr"))',
    'state <- function() {',
    '  before <- Sys.time()',
    '  line <- capture.output(call("info_", "x"))',
    '  after <- Sys.time()',
    '  shown <- as.POSIXct(substr(line, 2, 24), format = "%Y-%m-%d %H:%M:%OS")',
    '  in_local_time <- !is.na(shown) && shown >= trunc(before) - 1 && shown <= after + 1',
    '  c(level = call("get_level_"), name = call("get_name_"), line = sub("^\\\\[[^]]*\\\\]", "[T]", line),',
    '    local = in_local_time)',
    '}',
    'library(brisklogr)',
    'at_load <- state()',
    'call("set_level_", "trace")',
    'call("set_name_", "app")',
    'call("set_format_", TRUE, FALSE, TRUE, "ns")',
    'changed <- state()',
    'unloadNamespace("brisklogr")',
    'cat("dll loaded after unload:", "brisklogr" %in% names(getLoadedDLLs()), "\\n")',
    'library(brisklogr)',
    'reloaded <- state()',
    'for (s in list(at_load, changed, reloaded)) cat(paste(names(s), s, sep = "=", collapse = "|"), "\\n")'
  ))
  expect_identical(out[1], "dll loaded after unload: FALSE ")
  load_time <- "level=info|name=|line=[T] [INF] x\r|local=TRUE "
  expect_identical(out[2], load_time)
  # The changes took effect, so the reload has something to undo.
  expect_match(out[3], "^level=trace\\|name=app\\|line=\\[T\\] \\[[0-9]{6}\\] \\[app\\] \\[INF\\] x\r\\|local=FALSE $")
  expect_identical(out[4], load_time)
})
