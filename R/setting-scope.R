# Scoped settings. Every with_/local_ pair of the package is built on these
# two. `set` is a setter that applies its one argument and returns what it
# replaced, so that calling it with that value restores the setting; `value`
# has been checked by the caller.
#
# An interrupt, or the limit of setTimeLimit(), that lands between applying a
# setting and registering its restore would leave the setting changed (and a
# file opened for the while open); one that lands in the restore would leave
# it half restored. Both steps hold interrupts back. The restore is
# registered twice: R checks for interrupts as it starts an on.exit()
# expression, before the restore can hold them back, and when that check
# ends the first expression, R still runs the second. The restore acts once.
# The code in between runs as the caller's would.

# Applies `value` with `set()` while `code` runs, and restores the setting
# afterwards, also when `code` fails. Returns the value of `code`.
# `prepare(value)`, run first and without holding interrupts, does the
# slow part of the work that changes nothing (files opened to check them):
# R acts on a time limit only outside a hold, so work done while holding
# would keep a time limit from ever arriving in code that changes settings
# in a loop.
with_setting <- function(set, value, code, prepare = identity) {
  value <- prepare(value)
  suspendInterrupts({
    old <- set(value)
    restore <- restorer(set, old)
    on.exit(restore(), add = TRUE)
    on.exit(restore(), add = TRUE)
  })
  force(code)
}

# Applies `value` with `set()` until the running function whose frame is
# `frame` exits. The frame is checked first: when it is not one, nothing
# changes, and the error names the argument `arg` and carries `call`, the
# user's call. `prepare` is as for with_setting(). Returns the replaced
# value invisibly.
local_setting <- function(set, value, frame, call, arg = ".local_envir",
                          prepare = identity) {
  if (!is_running_frame(frame)) {
    abort_input(
      paste0(
        "`", arg, "` must be the environment of a running function, ",
        "not ", describe(frame), "."
      ),
      call
    )
  }
  value <- prepare(value)
  suspendInterrupts({
    old <- set(value)
    restore <- list(as.call(list(restorer(set, old))), add = TRUE,
                    after = FALSE)
    do.call(base::on.exit, restore, envir = frame)
    do.call(base::on.exit, restore, envir = frame)
  })
  invisible(old)
}

# A function that restores the setting with `set(old)` the first time it is
# called, with interrupts held back, and does nothing the next times.
restorer <- function(set, old) {
  force(old)
  done <- FALSE
  function() {
    suspendInterrupts(if (!done) {
      done <<- TRUE
      set(old)
    })
    invisible()
  }
}

is_running_frame <- function(frame) {
  is.environment(frame) &&
    any(vapply(sys.frames(), identical, NA, frame))
}
