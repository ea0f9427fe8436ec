#!/bin/sh
# Usage: software-driver.sh PROGRAM   (on an X display with only a software OpenGL, in a scratch session)
# Starts PROGRAM with the compositor left to its choice and checks that it composites with Cairo, says
# why in one line, and has no OpenGL driver mapped: a child process found out, so the driver (LLVM and
# all) never loaded into the program. Then the same with OpenGL forced: the driver loads, as it must.
set -u
prog=$1
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../Tools/within.sh"
log=$(mktemp "${TMPDIR:-/tmp}/software-driver-XXXXXX")
trap 'rm -f "$log"' EXIT
drivers='libLLVM|/dri/|libgallium|libglapi'

run() {  # NAME COMPOSITOR EXPECTED-LINE (grep -E) DRIVER-MAPPED(yes|no) [VAR=VALUE...]
  name=$1 compositor=$2 expected=$3 mapped=$4
  shift 4
  : >"$log"
  env VM_COMPOSITOR="$compositor" "$@" "$prog" >"$log" 2>&1 &
  pid=$!
  within 1200 grep -q 'desktop composited with' "$log" || { kill -TERM $pid; wait $pid; cat "$log"; fail "$name: no compositor chosen"; }
  sleep 1
  kill -0 $pid 2>/dev/null || { cat "$log"; fail "$name: ended after choosing its compositor"; }
  found=$(grep -E "$drivers" "/proc/$pid/maps" | awk '{ print $6 }' | sort -u | tr '\n' ' ')
  kill -TERM $pid
  wait $pid
  grep 'desktop composited with' "$log"
  grep -Eq "desktop composited with $expected" "$log" || { cat "$log"; fail "$name: not composited with $expected"; }
  [ "$(grep -c 'desktop composited with' "$log")" = 1 ] || fail "$name: more than one line on the compositor"
  if [ "$mapped" = no ] && [ -n "$found" ]; then fail "$name: the OpenGL driver is mapped: $found"; fi
  if [ "$mapped" = yes ] && [ -z "$found" ]; then fail "$name: no OpenGL driver mapped, so the check would see none"; fi
  echo "$name ok"
}

run software "" 'Cairo: the OpenGL renderer llvmpipe .* is a software rasteriser$' no
run no-context "" 'Cairo: no OpenGL 3.3 core context$' no VM_GL_FAIL=context
run forced gl 'OpenGL on llvmpipe .*\(VM_COMPOSITOR=gl\)$' yes
echo "software driver ok"
