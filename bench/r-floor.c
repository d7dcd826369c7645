/* Reference routines for the R benchmark (bench/r-bench.R): they split the
 * cost of a logging call into the .Call itself, the random-number scope that
 * Rcpp's generated wrappers enter and leave, and the console call; they
 * time the one write() that a record to a file makes; and they stand in for
 * a syslog daemon. */

#define _GNU_SOURCE /* recvmmsg */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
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

/* A syslog daemon's stand-in: a Unix datagram socket bound at a path and
 * read by a thread of its own, which takes every message waiting at each
 * wake-up with one recvmmsg() (as a busy daemon does), writes the first
 * message it gets to a file (for the set-up check) and drops the others. */
#define BATCH 16
#define MESSAGE_SIZE 9000
struct receiver {
  int fd;
  int stop;
  pthread_t thread;
  char sample[4096];
  char messages[BATCH][MESSAGE_SIZE];
};

static void *receive_all(void *arg) {
  struct receiver *r = arg;
  struct mmsghdr headers[BATCH];
  struct iovec parts[BATCH];
  int first = 1;
  while (!__atomic_load_n(&r->stop, __ATOMIC_RELAXED)) {
    memset(headers, 0, sizeof headers);
    for (int i = 0; i < BATCH; ++i) {
      parts[i].iov_base = r->messages[i];
      parts[i].iov_len = MESSAGE_SIZE;
      headers[i].msg_hdr.msg_iov = &parts[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    /* Waits for one message at most 50 ms (SO_RCVTIMEO), then takes what
     * else is waiting. */
    int n = recvmmsg(r->fd, headers, BATCH, MSG_WAITFORONE, NULL);
    if (n > 0 && first) {
      first = 0;
      int out = open(r->sample, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (out >= 0) {
        ssize_t size = headers[0].msg_len;
        if (write(out, r->messages[0], (size_t)size) != size) {
        }
        close(out);
      }
    }
  }
  return NULL;
}

/* Binds the socket at `path` and starts its reader, which writes the first
 * message to the file `sample`; returns the handle for bench_receiver_stop(). */
SEXP bench_receiver_start(SEXP path, SEXP sample) {
  const char *name = CHAR(STRING_ELT(path, 0));
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (strlen(name) >= sizeof a.sun_path) error("socket path too long");
  strcpy(a.sun_path, name);
  struct receiver *r = calloc(1, sizeof *r);
  if (r == NULL) error("out of memory");
  strncpy(r->sample, CHAR(STRING_ELT(sample, 0)), sizeof r->sample - 1);
  r->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct timeval wait = {0, 50000};
  if (r->fd < 0 ||
      setsockopt(r->fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0 ||
      bind(r->fd, (struct sockaddr *)&a, sizeof a) != 0 ||
      pthread_create(&r->thread, NULL, receive_all, r) != 0) {
    int e = errno;
    if (r->fd >= 0) close(r->fd);
    free(r);
    error("cannot start the receiver: %s", strerror(e));
  }
  return R_MakeExternalPtr(r, R_NilValue, R_NilValue);
}

SEXP bench_receiver_stop(SEXP handle) {
  struct receiver *r = R_ExternalPtrAddr(handle);
  if (r == NULL) return R_NilValue;
  __atomic_store_n(&r->stop, 1, __ATOMIC_RELAXED);
  pthread_join(r->thread, NULL);
  close(r->fd);
  free(r);
  R_ClearExternalPtr(handle);
  return R_NilValue;
}
