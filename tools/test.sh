#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite (offscreen,
# no display needed).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
cd "$here/build"
ctest --output-on-failure -j "$jobs" --timeout 600
