#!/bin/sh
# Usage: missing-libraries.sh PROGRAM   (on an X display, in a scratch session)
# Starts PROGRAM, OpenGL forced, with some of the EGL and GL libraries hidden from it (an empty file bound
# over each in a mount namespace of its own), and checks that it comes up composited as the case says, in
# one line, stays up and ends cleanly on SIGTERM. libepoxy ends a process that lacks one of them, so the
# program must look for them first; libGL.so.1 stands in for a missing libOpenGL.so.0.
set -u
prog=$1
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../Tools/within.sh"
# Root (as in CI) unshares the mounts directly; anyone else through a user namespace of their own.
if [ "$(id -u)" -eq 0 ]; then ns="unshare -m"; else ns="unshare -rm"; fi
$ns true || fail "no mount namespace for this user ($ns)"
dir=$(mktemp -d "${TMPDIR:-/tmp}/missing-libraries-XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$dir"' EXIT
: >"$dir/empty"

# Every file the dynamic linker would load for SONAME.
files() { ldconfig -p | sed -n "s|^[[:space:]]*$1 (.*) => ||p" | while read -r f; do readlink -f "$f"; done | sort -u; }

run() {  # NAME "SONAMES HIDDEN" EXPECTED-LINE (a grep -E pattern)
  name=$1 hidden=$2 expected=$3
  binds=""
  for so in $hidden; do
    found=$(files "$so")
    [ -n "$found" ] || fail "$name: $so is not installed, so hiding it shows nothing"
    for f in $found; do binds="$binds mount --bind '$dir/empty' '$f' &&"; done
  done
  log="$dir/$name.log"
  : >"$log"
  # shellcheck disable=SC2016  # expanded by the inner shell
  VM_COMPOSITOR=gl $ns sh -c "$binds exec \"\$0\"" "$prog" >"$log" 2>&1 &
  pid=$!
  if ! within 1200 grep -q 'desktop composited with' "$log"; then
    kill -TERM $pid 2>/dev/null
    wait $pid
    echo "$name: exit status $?; its output:"
    cat "$log"
    fail "$name: no compositor chosen with $hidden hidden"
  fi
  sleep 2
  kill -0 $pid 2>/dev/null || { cat "$log"; fail "$name: ended within 2 s of choosing its compositor"; }
  kill -TERM $pid
  wait $pid
  status=$?
  lines=$(grep -c 'desktop composited with' "$log")
  grep 'desktop composited with' "$log"
  [ "$lines" = 1 ] || fail "$name: $lines lines on the compositor"
  grep -Eq "desktop composited with $expected" "$log" || { cat "$log"; fail "$name: not composited with $expected"; }
  [ $status = 0 ] || { cat "$log"; fail "$name: exit status $status on SIGTERM"; }
  echo "$name ok"
}

run no-egl libEGL.so.1 'Cairo: libEGL.so.1 cannot be loaded$'
run no-gl "libOpenGL.so.0 libGL.so.1" 'Cairo: neither libOpenGL.so.0 nor libGL.so.1 can be loaded$'
run none "libEGL.so.1 libOpenGL.so.0 libGL.so.1" 'Cairo: libEGL.so.1 cannot be loaded$'
run glx-gl-only libOpenGL.so.0 'OpenGL on .* \(VM_COMPOSITOR=gl\)$'
echo "missing libraries ok"
