#!/usr/bin/env bash
# The main job, shown end to end on a fresh Debian machine (as root): installs what is
# missing, builds qarc and setup.exe, packs a demo payload with qarc, runs setup.exe under
# Wine on a virtual display, and reports what happened.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host -j2
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j2
exec bash scripts/demo-run.sh
