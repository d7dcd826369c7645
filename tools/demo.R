library(brisklogr, lib.loc = "lib")

log_info("hello from brisklogr")
