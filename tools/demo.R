# A tour of brisklogr, run by `make demo` against the package in lib/.
# Explanations are printed with cat(); every line starting with "[" is a log
# record written by the package.

library(brisklogr, lib.loc = "lib")

# An explanation, after a blank line; more lines go in further arguments.
say <- function(...) cat("\n", paste(..., sep = "\n"), "\n", sep = "")

say("== Logging at the six levels")
say(paste0("The threshold starts at \"", get_log_level(),
           "\": trace and debug are not written."))
log_trace("trace: the finest detail")
log_debug("debug: internal state")
log_info("info: something happened")
log_warn("warn: something looks wrong")
log_error("error: something failed")
log_critical("critical: cannot go on")

say("set_log_level(\"trace\") lets everything through ...")
old <- set_log_level("trace")
log_trace("trace is written now")
log_debug("so is debug")
say("... set_log_level(\"error\") keeps only error and critical ...")
set_log_level("error")
log_warn("this warning is dropped")
log_error("this error is written")
say("... and set_log_level(\"off\") silences everything (nothing follows).")
set_log_level("off")
log_critical("not even critical")
set_log_level(old)
say(paste0("set_log_level() returned the previous threshold, now restored: \"",
           get_log_level(), "\"."))

say("A record below the threshold does not even evaluate its message:")
log_debug(stop("never evaluated"))
cat("log_debug(stop(\"never evaluated\")) did nothing at all.\n")
say("with_log_level() changes the threshold for one piece of code:")
with_log_level("debug",
               log_debug("written inside with_log_level(\"debug\", ...)"))
log_debug("dropped again outside")

say("== Filling patterns")
log_info("{} rows read from {}", 150L, "iris.csv")
log_info("{1} before {0}", "second", "first")
log_info("[{:<8}] [{:>8}] [{:^8}] [{:.3}]",
         "left", "right", "centre", "truncated")
log_info("numbers, NA, factors and vectors: {} / {} / {} / {}",
         pi, NA, factor("setosa"), c(1, 2, 3))
log_info("a message without further arguments is written as it is: {}")
cat("fmt() gives the text without logging it: ", fmt("{} + {} = {}", 1, 2, 3),
    "\n", sep = "")

say("Numbers take fmt's presentation types; names are kept:")
log_info("mean mpg {:.2f}, id {:05d}, mask {:#x}", mean(mtcars$mpg), 42L, 255L)
log_info("doubles as print() shows them: {}", mean(mtcars$mpg))
log_info("cylinders: {}", table(mtcars$cyl))
log_info("{n.rows} rows", n.rows = nrow(mtcars))

say("Named values that no field uses follow the message as key=value pairs,",
    "and with_log_context() adds pairs to every record in its scope:")
log_info("request done", status = 200L, ms = 3.25, user = "Ann Lee")
with_log_context(list(job = "etl", run = 7L), {
  log_info("loaded {} rows", 32L, table = "mtcars")
  log_warn("slow step")
})

say("A pattern error is an ordinary R error that can be caught:")
result <- tryCatch(
  log_info("{} and {}", "only one value"),
  error = function(e) paste0("caught ", class(e)[1], ": ", conditionMessage(e))
)
cat(result, "\n", sep = "")
result <- tryCatch(
  fmt("{:d}", "not a number"),
  error = function(e) paste0("caught ", class(e)[1], ": ", conditionMessage(e))
)
cat(result, "\n", sep = "")
say("Wrong input is refused before anything is logged:")
result <- tryCatch(log_info(42), error = conditionMessage)
cat("log_info(42): ", result, "\n", sep = "")

say("== The logger name")
set_log_name("etl")
log_info("the name appears between the time and the level")
set_log_name("")
log_info("an empty name removes the field")

say("== Header options")
say("Default: local date and time with milliseconds.")
log_info("default header")
say("set_log_precision(): \"none\", \"us\" and \"ns\".")
for (p in c("none", "us", "ns")) {
  set_log_precision(p)
  log_info("precision {}", p)
}
say("show_date(FALSE): time only, still in nanoseconds: settings add up.")
show_date(FALSE)
log_info("no date")
say("show_thread_id(): the id of the calling thread, six digits.")
show_thread_id()
log_info("with the thread id")
say("show_utc(): UTC instead of local time. For this demo the local zone is",
    "Asia/Tokyo, nine hours ahead of UTC.")
old_tz <- Sys.getenv("TZ", unset = NA)
Sys.setenv(TZ = "Asia/Tokyo")
reset_log_format()
show_utc()
log_info("UTC time")
show_utc(FALSE)
log_info("local time in Tokyo")
if (is.na(old_tz)) Sys.unsetenv("TZ") else Sys.setenv(TZ = old_tz)
say("set_log_format() sets several options at once; get_log_format() reads",
    "them:")
set_log_format(
  utc = TRUE, show_date = FALSE, show_thread_id = TRUE, precision = "us"
)
log_info("UTC, no date, thread id, microseconds")
str(get_log_format())
set_log_name("etl")
log_warn("the name keeps the current options")
set_log_name("")
reset_log_format()
log_info("reset_log_format() restores the default header")

say("== Level names")
say("Any case, and the aliases \"warning\" and \"fatal\"; names come back",
    "in lower case:")
old <- set_log_level("WARNING")
cat("set_log_level(\"WARNING\") -> get_log_level() is \"", get_log_level(),
    "\"\n", sep = "")
log_warn("written at warn")
set_log_level(old)

say("== Where records go")
say("set_log_output(\"stderr\"): records go to standard error (shown here",
    "as usual, since the terminal shows both streams):")
old <- set_log_output("stderr")
log_info("this record went to standard error")
set_log_output(old)
flush(stderr())
path <- tempfile(fileext = ".log")
say(paste0("set_log_output(path): records are appended to a file, here ",
           basename(path), ":"))
old <- set_log_output(path)
log_info("first record in the file")
log_warn("second record in the file")
set_log_output(old)
cat(paste0("  ", readLines(path), "\n"), sep = "")
say("set_log_output(c(\"stdout\", path)): each record goes to the console",
    "and to the file, the same bytes in both:")
old <- set_log_output(c("stdout", path))
log_info("to the console and the file")
set_log_output(old)
cat(paste0("  ", readLines(path), "\n"), sep = "")
unlink(path)
say("with_log_output() and local_log_output() change the destination for a",
    "while (and the level, name and header have such pairs too):")
with_log_output("stderr", log_info("to standard error for one call"))
flush(stderr())
with_log_name("etl", log_info("named for one call"))
say("Output around the record stays where it was: capture.output() sees",
    "only the cat():")
set_log_output("stderr")
captured <- capture.output({
  cat("cat() output\n")
  log_info("the record still goes to standard error")
})
set_log_output("stdout")
flush(stderr())
cat("captured: ", deparse(captured), "\n", sep = "")
result <- tryCatch(
  set_log_output(file.path(tempdir(), "no", "such", "dir.log")),
  error = conditionMessage
)
cat("An unusable file: ", result, "\n", sep = "")
say("output_file() and output_console() add options: a threshold of the",
    "destination's own, rotation by size, JSON lines. Everything from debug",
    "goes to the file; the console gets warnings and worse, as JSON:")
old_level <- set_log_level("debug")
old <- set_log_output(list(
  output_file(path, max_size = 1e6, max_files = 3),
  output_console("stdout", level = "warn", layout = "json")
))
print(get_log_output())
with_log_context(list(job = "etl"), {
  log_debug("only in the file")
  log_warn("{} rows dropped", 3L, table = "mtcars", ok = FALSE)
})
set_log_output(old)
set_log_level(old_level)
cat(paste0("  ", readLines(path), "\n"), sep = "")
unlink(path)

say("== Packages' own thresholds and names")
say("A package that logs keeps the session's settings unless its users give",
    "it its own. Here a function stands in for a package's code:")
fit <- local(function() {
  log_debug("fitting")
  log_info("fitted")
}, envir = list2env(list(.packageName = "mypkg")))
set_log_level("debug", package = "mypkg")
set_log_name("mypkg", package = "mypkg")
fit()
log_debug("the session's debug records are still dropped")
print(get_log_packages())
set_log_level(NULL, package = "mypkg")
set_log_name(NULL, package = "mypkg")

say("== R's warnings, errors and messages into the log")
say("log_conditions() logs every condition as it is signalled; the condition",
    "goes on as before. This script runs it from the top level:")
stop_logging <- log_conditions()
to_number <- function(x) as.numeric(x)
n <- suppressWarnings(to_number("abc"))
invisible(to_number("abc"))
message("a message from message()")
stop_logging()
say("The first warning was muffled by suppressWarnings() before it reached",
    "the log; the second was logged and then reported by R as usual, and the",
    "message was logged and then printed as usual.")

say(paste0("Compiled as C++ standard ", cpp_standard(), "."))
