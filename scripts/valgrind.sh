#!/usr/bin/env bash
# The whole unit suite under Valgrind's memcheck: reads of uninitialised memory, invalid
# reads and writes, and leaks in the plain host build (the sanitizer build catches most of
# these too, but not uninitialised reads). Not part of scripts/test.sh: it takes minutes.
# Extra arguments go to the test program (a --gtest_filter, say).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh valgrind
cmake --preset host >/dev/null
cmake --build --preset host -j2 --target unit_tests

log=build/host/valgrind.log
# --error-exitcode makes any memcheck error fail the run; the leak kinds that count are
# the definite and indirect ones (gtest keeps reachable blocks until exit).
status=0
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
         --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
         --track-origins=yes --suppressions=scripts/valgrind.supp --log-file="$log" \
         build/host/tests/unit_tests --gtest_brief=1 "$@" || status=$?
grep -E "ERROR SUMMARY|definitely lost|indirectly lost" "$log" || true
exit "$status"
