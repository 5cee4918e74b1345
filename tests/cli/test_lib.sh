# Sourced by the command-line test scripts: their work folder and the count of failures
# each script ends on.
#
#   begin_work NAME   makes a work folder, enters it, and removes it at exit (made
#                     writable first, for cases that take the write permission away;
#                     with $LOGS too when the script set one)
#   fail TEXT...      reports a failed check and counts it
#   finish TEXT       the script's end: TEXT when nothing failed, and its exit status
failures=0

begin_work() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/qarc-$1.XXXXXX")
  trap 'chmod -R u+w "$WORK" 2> /dev/null; rm -rf "$WORK" ${LOGS:+"$LOGS"}' EXIT
  cd "$WORK" || exit 1
}

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

finish() {
  [ "$failures" -eq 0 ] && echo "$1"
  [ "$failures" -eq 0 ]
}
