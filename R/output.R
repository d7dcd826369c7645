# Records for a destination other than standard output: R's output is
# diverted around the routine call.
write_diverted <- function(routine, msg) {
  .Call(routine, msg)
}
