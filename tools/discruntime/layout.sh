#!/bin/sh
# Lays out the disc tools' runtime folder: every shared library the given
# programs and Qt plugins need that a base desktop does not hold (the base is
# base-libraries.txt with everything those libraries need), each under its
# soname and with the run path $ORIGIN, and the plugins under plugins/<type>/
# with the run path $ORIGIN/../.. . ICU's data library is replaced by one
# that holds no data (icudata-stub.cpp says why).
#
#   layout.sh OUT CXX BASE-LIST PROGRAM... -- TYPE=PLUGIN...
#
# The folder is built beside OUT and put in its place when complete.
set -eu

out=$1 cxx=$2 baselist=$3
shift 3
programs=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  programs="$programs $1"
  shift
done
[ $# -gt 0 ] && shift
plugins="$*"
here=$(cd "$(dirname "$0")" && pwd)

command -v patchelf >/dev/null || { echo "layout.sh: patchelf is missing (tools/deps.sh installs it)" >&2; exit 1; }

work="$out.new"
rm -rf "$work"
mkdir -p "$work/plugins"
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT

triplet=$("$cxx" -print-multiarch 2>/dev/null || true)
findlib() {
  for d in "/lib/$triplet" "/usr/lib/$triplet" /lib64 /usr/lib64 /lib /usr/lib; do
    if [ -e "$d/$1" ]; then echo "$d/$1"; return 0; fi
  done
  return 1
}

# "soname path" for every library a file needs (ldd's answer).
needs() {
  ldd "$1" | awk -v f="$1" '
    /not found/ { print "layout.sh: " f " needs " $1 ", which is not found" > "/dev/stderr"; bad = 1; next }
    $2 == "=>" && $3 ~ /^\// { print $1, $3; next }
    $1 ~ /^\// { n = split($1, p, "/"); print p[n], $1 }
    END { exit bad }'
}

# The base: the listed libraries present here and all they need.
: > "$lists/base"
grep -v '^[[:space:]]*#' "$baselist" | grep -v '^[[:space:]]*$' | while read -r soname; do
  echo "$soname" >> "$lists/base"
  if path=$(findlib "$soname"); then
    needs "$path" | awk '{print $1}' >> "$lists/base"
  fi
done
sort -u "$lists/base" -o "$lists/base"

# What the programs and the plugins need beyond it.
: > "$lists/need"
for p in $programs; do
  needs "$p" >> "$lists/need"
done
for tp in $plugins; do
  needs "${tp#*=}" >> "$lists/need"
done
sort -u "$lists/need" | while read -r soname path; do
  case "$soname" in linux-vdso.so.*|linux-gate.so.*) continue ;; esac
  grep -qx "$soname" "$lists/base" && continue
  case "$soname" in
    libicudata.so.*)
      major=${soname#libicudata.so.}
      "$cxx" -shared -fPIC -O2 -o "$work/$soname" -Wl,-soname,"$soname" \
        -DICU_DATA_ENTRY="icudt${major}_dat" "$here/icudata-stub.cpp"
      ;;
    *)
      cp -L "$path" "$work/$soname"
      ;;
  esac
  chmod 0644 "$work/$soname"
  patchelf --set-rpath '$ORIGIN' "$work/$soname"
done

for tp in $plugins; do
  type=${tp%%=*} file=${tp#*=}
  mkdir -p "$work/plugins/$type"
  cp -L "$file" "$work/plugins/$type/"
  chmod 0644 "$work/plugins/$type/$(basename "$file")"
  patchelf --set-rpath '$ORIGIN/../..' "$work/plugins/$type/$(basename "$file")"
done

rm -rf "$out"
mv "$work" "$out"
