#!/bin/sh
# The layers' promises that no compiler checks: the kit under qarc never includes a header
# of the command line, never prints to a standard stream and never uses the terminal, so
# that any front end can call it; and no layer includes one above it. Usage:
# layers_test.sh SOURCE_ROOT. Prints every offending line and exits 1 when there is one.
set -u
ROOT=$1
cd "$ROOT" || exit 2
status=0

# offending DESCRIPTION PATTERN PLACES...: the lines of C++ sources under PLACES that
# match the extended regular expression PATTERN are faults, unless they also match
# $ALLOWED (a pattern no line holds by default).
ALLOWED='^$'
offending() {
  what=$1 pattern=$2
  shift 2
  found=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "$@" 2>/dev/null |
          grep -vE "$ALLOWED")
  if [ -n "$found" ]; then
    printf 'FAIL: %s:\n%s\n' "$what" "$found" >&2
    status=1
  fi
}

# Printing: the standard streams by name, the stdio calls that write to them, and the
# terminal services of qarc. snprintf into a buffer is not printing.
offending "the kit prints" \
  'std::(cout|cerr|clog)|(^|[^a-z_])v?printf *\(|\bputs *\(|(fputs|fputc|fprintf|fwrite|putc) *\(.*\b(stdout|stderr)\b|\bperror *\(' \
  tools/kit
offending "the kit uses the terminal" 'console::|isatty|std::cin|\bgetchar *\(|\bstdin\b' tools/kit
offending "the kit returns exit codes" '\bkExit[A-Z]|\bExitCode\b' tools/kit
offending "the kit includes the command line" '#include "tools/qarc/' tools/kit
# Downward only: the core never includes the tools or the program, the tools never the
# program's own sources (app/setup_contract.h is shared on purpose).
offending "the core includes a layer above it" '#include "(tools|app)/' platform codec archive
ALLOWED='#include "app/setup_contract\.h"'
offending "the tools include the program" '#include "app/' tools
ALLOWED='^$'

if [ "$status" -eq 0 ]; then
  echo "layers: the kit prints nothing and every include points down"
fi
exit "$status"
