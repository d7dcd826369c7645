# Scoped settings. Every with_/local_ pair of the package is built on these
# two. `set` is a setter that applies its one argument and returns what it
# replaced, so that calling it with that value restores the setting; `value`
# has been checked by the caller.

# Applies `value` with `set()` while `code` runs, and restores the setting
# afterwards, also when `code` fails. Returns the value of `code`.
with_setting <- function(set, value, code) {
  old <- set(value)
  on.exit(set(old), add = TRUE)
  force(code)
}

# Applies `value` with `set()` until the running function whose frame is
# `frame` exits. The frame is checked first: when it is not one, nothing
# changes, and the error names the argument `arg` and carries `call`, the
# user's call. Returns the replaced value invisibly.
local_setting <- function(set, value, frame, call, arg = ".local_envir") {
  if (!is_running_frame(frame)) {
    abort_input(
      paste0(
        "`", arg, "` must be the environment of a running function, ",
        "not ", describe(frame), "."
      ),
      call
    )
  }
  old <- set(value)
  restore <- as.call(list(set, old))
  do.call(base::on.exit, list(restore, add = TRUE, after = FALSE),
          envir = frame)
  invisible(old)
}

is_running_frame <- function(frame) {
  is.environment(frame) &&
    any(vapply(sys.frames(), identical, NA, frame))
}
