#!/bin/sh
# Configures and builds Corvane into build/ (the programs land in
# build/program, which is their program folder). Without arguments it builds
# everything: the three programs, the test suite and the benchmarks; with
# target names only those and what they need.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "$#" -gt 0 ]; then
  cmake --build "$here/build" -j "$jobs" --target "$@"
else
  cmake --build "$here/build" -j "$jobs"
fi
