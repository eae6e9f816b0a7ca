#!/bin/sh
# Installs what is missing, builds the three programs (with what they need at
# run time: the disc tools under their disc names, their runtime folder, the
# icon, the autorun file and the manual) and starts Corvane. With no optical
# drive it writes to its virtual drive (disc images in its data folder).
# tools/test.sh builds the test suite and the benchmarks as well.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/build.sh" corvane cvviewer cvrj program_files
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting Corvane on a virtual X display (xvfb-run)."
  exec xvfb-run -a "$here/build/program/corvane" "$@"
fi
exec "$here/build/program/corvane" "$@"
