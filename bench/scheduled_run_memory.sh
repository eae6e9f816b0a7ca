#!/bin/sh
# Peak memory of a whole scheduled run (`corvane /full`) over many small
# files, measured with /usr/bin/time -v on the real program.
#
#   bench/scheduled_run_memory.sh PROGRAM [REFERENCE] [FILES] [WORKDIR]
#
# PROGRAM and REFERENCE are corvane executables (REFERENCE: the same run with
# another build, for a ratio in the same go). FILES small documents (default
# 200,000, 50-1,500 bytes, 100 to a folder) are made once under
# WORKDIR/home (default /tmp/corvane-run-memory) and kept for later runs.
# Each run gets a fresh installation: databases with the licence accepted and
# a virtual Blu-ray writer (BD-RE, so the set is one disc) with a blank in
# the tray, and a stand-in for the program the run starts again at its end.
# Prints each run's exit status, time and maximum resident set, the idle
# size (a run with nothing to back up) and the bytes per file above it.
# Needs sqlite3 and GNU time.
set -eu

usage() {
  cat <<'EOF'
usage: scheduled_run_memory.sh PROGRAM [REFERENCE] [FILES] [WORKDIR]

Measures the peak memory of a whole scheduled run (`corvane /full`) of the
program PROGRAM over FILES small documents (made once under WORKDIR/home and
kept), with /usr/bin/time -v, each run in a fresh installation (a virtual
BD-RE writer with a blank in its tray, so the set is one disc). A run with
nothing to back up gives the program's idle size.

Prints each run's exit status, time and maximum resident set on standard
error, then the program's maximum resident set and the bytes per file above
the idle size; with REFERENCE (another build of corvane) the same for it and
the ratio program / reference. Needs sqlite3 and GNU time.

  PROGRAM     the corvane executable to measure
  REFERENCE   another corvane executable, measured the same way (optional)
  FILES       small documents of 50-1,500 bytes (default 200000)
  WORKDIR     where the documents and installations go (default /tmp/corvane-run-memory)
  -h, --help  this text
EOF
}
refuse() {
  echo "scheduled_run_memory.sh: $1" >&2
  echo >&2
  usage >&2
  exit 2
}
for a in "$@"; do
  case $a in
  -h | --help) usage; exit 0 ;;
  esac
done
for a in "$@"; do
  case $a in
  -?*) refuse "unknown option $a" ;;
  esac
done
[ "$#" -ge 1 ] || refuse "PROGRAM is missing"
[ "$#" -le 4 ] || refuse "one argument too many: $5"
case ${3:-0} in
'' | *[!0-9]*) refuse "FILES is a whole number (0 or more), not $3" ;;
esac
{ [ -f "$1" ] && [ -x "$1" ]; } || refuse "PROGRAM is no executable file: $1"
[ -z "${2:-}" ] || { [ -f "$2" ] && [ -x "$2" ]; } || refuse "REFERENCE is no executable file: $2"

PROGRAM=$(readlink -f "$1")
REFERENCE=${2:+$(readlink -f "$2")}
FILES=${3:-200000}
WORK=${4:-/tmp/corvane-run-memory}
SHIPPED=$(dirname "$PROGRAM")/bin

mkdir -p "$WORK"
if [ "$(cat "$WORK/home.count" 2>/dev/null)" != "$FILES" ]; then
  rm -rf "$WORK/home"
  i=0
  while [ "$i" -lt "$FILES" ]; do
    d="$WORK/home/Documents/proj$((i / 2000))/folder$((i / 100))"
    [ $((i % 100)) -eq 0 ] && mkdir -p "$d"
    # 50 to 1,500 bytes
    n=$((50 + (i * 7919) % 1451))
    printf "%${n}s" x > "$d/note$i.txt"
    i=$((i + 1))
  done
  echo "$FILES" > "$WORK/home.count"
fi
mkdir -p "$WORK/empty"

# run LABEL PROGRAM HOME: one scheduled run in a fresh installation.
run() {
  inst="$WORK/install-$1"
  rm -rf "$inst"
  mkdir -p "$inst/program/bin" "$inst/run" "$inst/drive"
  chmod 700 "$inst/run"
  for f in Autorun.inf CQ.ICO Cvrj.exe Cvviewer.exe help.pdf; do cp "$SHIPPED/$f" "$inst/program/bin/"; done
  printf '#!/bin/sh\necho "$@" >> "%s/restarts"\n' "$inst" > "$inst/program/corvane"
  chmod +x "$inst/program/corvane"
  printf '[Burner]\nScanRealDrives=false\n\n[VirtualDrives]\nsize=1\n1\\name=Memory BD\n1\\folder=%s/drive\n1\\kind=BD-RE\n' \
    "$inst" > "$inst/program/bin/corvane.ini"
  export CORVANE_PROGRAM_FOLDER="$inst/program" XDG_RUNTIME_DIR="$inst/run" XDG_DATA_HOME="$inst/xdg" \
    QT_QPA_PLATFORM=offscreen HOME="$3" CORVANE_DRIVES="C:=$3:fixed"
  # A first start makes the databases (and is refused: no writer yet).
  "$2" /full > /dev/null 2>&1 || true
  sqlite3 "$inst/program/bin/data.mde" \
    "UPDATE userdata SET WRITEDEV=0, WRITEADDR='virtual:Memory BD', EULA=1;"
  truncate -s $((12219392 * 2048)) "$inst/drive/tray.iso"
  printf 'kind=BD-RE\nclosed=0\n' > "$inst/drive/tray.iso.medium"
  start=$(date +%s)
  status=0
  # Nothing to back up leaves the program idle at its menu: end it then.
  /usr/bin/time -v -o "$inst/time" timeout -s INT "${TIMEOUT:-3600}" "$2" /full > /dev/null 2>&1 || status=$?
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$inst/time")
  echo "$1: exit $status, $(($(date +%s) - start)) s, max RSS $rss kB" >&2
  echo "$rss"
}

IDLE=$(TIMEOUT=30 run idle "$PROGRAM" "$WORK/empty")
RSS=$(run program "$PROGRAM" "$WORK/home")
echo "program:   $RSS kB, $(((RSS - IDLE) * 1024 / FILES)) bytes per file above idle ($IDLE kB)"
if [ -n "$REFERENCE" ]; then
  REF=$(run reference "$REFERENCE" "$WORK/home")
  echo "reference: $REF kB, $(((REF - IDLE) * 1024 / FILES)) bytes per file above idle"
  echo "ratio program / reference: $(awk "BEGIN { printf \"%.3f\", $RSS / $REF }")"
fi
