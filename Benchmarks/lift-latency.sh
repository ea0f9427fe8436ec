#!/bin/sh
# Input → visible change on the desktops whose icons the program lifts: hover, click, arrow key and rubber
# band, with the manager alone and with the program, min/median/max, in a throwaway session of each kind
# (Tests/RealDesktops/session.sh; run as root).
# Usage: Benchmarks/lift-latency.sh [--build DIR] [--runs N] [KIND...]
# The program's and the managers' logs land in DIR/test-out/lift-latency/KIND.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build/release
runs=7
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || set -- xfdesktop xfdesktop-comp caja pcmanfm pcmanfm-qt flashback
uptime
for kind in "$@"; do
  sh "$here/../Tests/RealDesktops/session.sh" "$kind" --bin "$build/Sources/main/vistamere" \
    --tool "$build/Tests/RealDesktops/find-icons" --tool "$build/Tests/RealDesktops/grab-root" \
    --tool "$build/Benchmarks/LiftLatency" --out "$build/test-out/lift-latency/$kind" sh "$here/lift-latency-inner.sh" "$runs" 2>&1 |
    grep -E "^(latency|session:|vistamere:|$kind )"
done
uptime
