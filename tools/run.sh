#!/bin/sh
# Installs what is missing, builds, and starts Corvane. With no optical drive
# it writes to its virtual drive (a disc image in its data folder).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting Corvane on a virtual X display (xvfb-run)."
  exec xvfb-run -a "$here/build/program/corvane" "$@"
fi
exec "$here/build/program/corvane" "$@"
