# Shell functions shared by the suite runners (tools/run-*). A suite writes
# one line "<passed> <failed> <label>" to its counts file; source this file,
# then call start_suite COUNTS_FILE LABEL.

start_suite() {
  counts="$1"
  label="$2"
  mkdir -p "`dirname "${counts}"`"
  rm -f "${counts}"
}

# Records a suite that could not run as one failure, and stops.
fail_suite() {
  echo "$1" >&2
  echo "0 1 ${label}: $1" > "${counts}"
  exit 1
}
