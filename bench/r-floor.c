/* Reference routines for the R benchmark (bench/r-bench.R): they split the
 * cost of a logging call into the .Call itself, the random-number scope that
 * Rcpp's generated wrappers enter and leave, and the console call; and they
 * time the one write() that a record to a file makes. */

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Random.h>

/* A .Call that does nothing. */
SEXP bench_nil(void) { return R_NilValue; }

/* What the RNG scope of a generated wrapper costs: GetRNGstate on entry and
 * PutRNGstate on exit (which allocates a fresh copy of .Random.seed). */
SEXP bench_rng(void) {
  GetRNGstate();
  PutRNGstate();
  return R_NilValue;
}

/* The console call of one record: one Rprintf of a finished line. */
SEXP bench_console(SEXP line) {
  SEXP s = STRING_ELT(line, 0);
  Rprintf("%.*s", LENGTH(s), CHAR(s));
  return R_NilValue;
}

/* Opens the file at `path` as the logger opens a log file, created if
 * missing and for appending, and returns its descriptor for bench_write();
 * bench_close() closes it. Opened once, outside the timing. */
SEXP bench_open(SEXP path) {
  const char *name = CHAR(STRING_ELT(path, 0));
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) error("cannot open %s: %s", name, strerror(errno));
  return ScalarInteger(fd);
}

/* The system call of one record to a file: one write() of a finished line
 * to the descriptor `fd`. */
SEXP bench_write(SEXP fd, SEXP line) {
  SEXP s = STRING_ELT(line, 0);
  ssize_t size = LENGTH(s);
  if (write(INTEGER(fd)[0], CHAR(s), size) != size) {
    error("write failed: %s", strerror(errno));
  }
  return R_NilValue;
}

SEXP bench_close(SEXP fd) {
  if (close(INTEGER(fd)[0]) != 0) error("close failed: %s", strerror(errno));
  return R_NilValue;
}
