#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite (offscreen,
# no display needed).
#
#   tools/test.sh              into build/
#   tools/test.sh --sanitize   into build-sanitize/, every program and library
#                              built with AddressSanitizer and
#                              UndefinedBehaviorSanitizer: a report of either
#                              (a leak included) fails the test that made it
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
case "${1-}" in
  "")
    "$here/tools/build.sh"
    build="$here/build"
    ;;
  --sanitize)
    "$here/tools/deps.sh"
    build="$here/build-sanitize"
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON >/dev/null
    cmake --build "$build" -j "$jobs"
    ;;
  *)
    echo "usage: tools/test.sh [--sanitize]" >&2
    exit 2
    ;;
esac
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
