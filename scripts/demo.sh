#!/usr/bin/env bash
# The main job, shown end to end on a fresh Debian machine (as root): installs what is
# missing, builds qarc and setup.exe, packs a demo payload with qarc, runs setup.exe under
# Wine on a virtual display, and reports what happened. Only the programs the demo runs are
# built (the host qarc, setup.exe and the stand-in installer), not the tests or benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
bash scripts/install-deps.sh demo
echo "demo: packages ready after $((SECONDS - started)) s"
cmake --preset host >/dev/null
cmake --build --preset host -j2 --target qarc
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j2 --target setup
# The stand-in installer as an x86_64 program: Wine starts it without emulation.
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j2 --target fake_installer
echo "demo: programs built after $((SECONDS - started)) s"
bash scripts/demo-run.sh
echo "demo: done after $((SECONDS - started)) s"
