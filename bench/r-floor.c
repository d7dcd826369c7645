/* Reference routines for the R benchmark (bench/r-bench.R): they split the
 * cost of a logging call into the .Call itself, the random-number scope that
 * Rcpp's generated wrappers enter and leave, and the console call. */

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
