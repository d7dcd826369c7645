library(testthat)
library(brisklogr)

test_check("brisklogr")
