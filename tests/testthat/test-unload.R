test_that("a reload after unloading starts from the load-time settings", {
  # The child prints, for the first load, after every setting changed and
  # after unloading and loading again: the level, the name, the header with
  # its time field masked, and whether that time is local. TZ is far from
  # UTC so that a header left in UTC would show; nothing asks for a
  # threshold other than the default at load.
  out <- run_fresh_r(c(
    'Sys.setenv(TZ = "Asia/Tokyo")',
    'Sys.unsetenv("BRISKLOGR_LEVEL")',
    'options(brisklogr.level = NULL)',
    'call <- function(op, ...) {',
    '  invisible(.Call(paste0("_brisklogr_", op), ..., PACKAGE = "brisklogr"))',
    '}',
    'state <- function() {',
    '  before <- Sys.time()',
    '  line <- capture.output(call("info_", "x"))',
    '  after <- Sys.time()',
    '  shown <- as.POSIXct(substr(line, 2, 24), format = "%Y-%m-%d %H:%M:%OS")',
    '  local <- !is.na(shown) && shown >= trunc(before) - 1 && shown <= after',
    '  c(level = call("get_level_"), name = call("get_name_"),',
    '    line = sub("^\\\\[[^]]*\\\\]", "[T]", line), local = local)',
    '}',
    'show <- function(s) {',
    '  cat(paste(names(s), s, sep = "=", collapse = "|"), "\\n")',
    '}',
    'library(brisklogr)',
    'show(state())',
    'call("set_level_", "trace")',
    'call("set_name_", "app")',
    'call("set_format_", TRUE, FALSE, TRUE, "ns")',
    'show(state())',
    'unloadNamespace("brisklogr")',
    'cat("loaded:", "brisklogr" %in% names(getLoadedDLLs()), "\\n")',
    'library(brisklogr)',
    'show(state())'
  ))
  load_time <- "level=info|name=|line=[T] [INF] x\r|local=TRUE "
  expect_identical(out[1], load_time)
  # The changes took effect, so the reload has something to undo.
  expect_match(out[2], paste0(
    "^level=trace\\|name=app\\|",
    "line=\\[T\\] \\[[0-9]{6}\\] \\[app\\] \\[INF\\] x\r\\|local=FALSE $"
  ))
  expect_identical(out[3], "loaded: FALSE ")
  expect_identical(out[4], load_time)
})
