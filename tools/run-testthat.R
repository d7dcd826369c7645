# Runs tests/testthat against the brisklogr installed in the library path
# (R_LIBS) and writes "<passed> <failed> <label>" to the counts file given as
# the first argument. Counts are of test_that() blocks: a block fails when any
# of its expectations failed or it raised an error; skipped blocks count as
# neither. Exits with status 1 when a block failed.
#
# Usage: Rscript tools/run-testthat.R COUNTS_FILE [TEST_DIR]

args <- commandArgs(trailingOnly = TRUE)
counts_file <- if (length(args) >= 1) args[[1]] else "build/counts/r.counts"
test_dir <- if (length(args) >= 2) args[[2]] else "tests/testthat"
label <- "R test blocks (testthat)"

dir.create(dirname(counts_file), recursive = TRUE, showWarnings = FALSE)
unlink(counts_file)

write_counts <- function(passed, failed, note = NULL) {
  line <- paste(passed, failed,
                if (is.null(note)) label else paste0(label, ": ", note))
  writeLines(line, counts_file)
}

finish <- function(passed, failed, note = NULL) {
  write_counts(passed, failed, note)
  quit(save = "no", status = if (failed > 0) 1L else 0L)
}

test_files <- if (dir.exists(test_dir)) {
  list.files(test_dir, pattern = "^test.*\\.[rR]$")
} else {
  character()
}
if (length(test_files) == 0) {
  message("no test files in ", test_dir)
  finish(0, 0)
}

load_error <- tryCatch({
  loadNamespace("brisklogr")
  NULL
}, error = conditionMessage)
if (!is.null(load_error)) {
  message("cannot load brisklogr from ", paste(.libPaths(), collapse = ", "),
          " (did `make install` fail?):\n", load_error)
  finish(0, 1, "package could not be loaded")
}

reporter <- testthat::ProgressReporter$new(show_praise = FALSE,
                                           max_failures = Inf,
                                           update_interval = Inf)

results <- tryCatch(
  testthat::test_dir(test_dir,
                     reporter = reporter,
                     package = "brisklogr",
                     load_package = "installed",
                     stop_on_failure = FALSE,
                     stop_on_warning = FALSE),
  error = function(e) {
    message("the test run was aborted: ", conditionMessage(e))
    NULL
  }
)
if (is.null(results)) {
  finish(0, 1, "run aborted")
}

blocks <- as.data.frame(results)
failed <- blocks$failed > 0 | blocks$error
skipped <- !failed & blocks$skipped
finish(sum(!failed & !skipped), sum(failed))
