test_that("an error condition carries the call of the routine's R caller", {
  local_logger_defaults()
  log_one <- function(x) .Call("_brisklogr_info_", x, PACKAGE = "brisklogr")
  set_one <- function(x) {
    .Call("_brisklogr_set_level_", x, PACKAGE = "brisklogr")
  }
  fill <- function(x) {
    .Call("_brisklogr_formatter_", x, character(), PACKAGE = "brisklogr")
  }
  cases <- list(
    list(call = quote(log_one(c("a", "b"))), class = "^Rcpp::not_compatible$"),
    list(call = quote(set_one("loud")), class = "^Rcpp::exception$"),
    list(call = quote(fill("{}")), class = format_error_class)
  )
  for (case in cases) {
    err <- caught(eval(case$call))
    expect_match(class(err)[1], case$class)
    expect_identical(conditionCall(err), case$call)
  }
})
