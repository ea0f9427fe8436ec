#!/bin/sh
# Usage: result-probe.sh COMPILER SOURCE DROP compiles|refused [-IDIR...]
# Compiles SOURCE with -DVM_DROP=DROP and unused results as errors. "compiles": it must. "refused": it must
# fail, and only because a result marked [[nodiscard]] was ignored.
compiler=$1 source=$2 drop=$3 expect=$4
shift 4
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
"$compiler" -std=c++20 -fsyntax-only -Werror=unused-result -DVM_DROP="$drop" "$@" "$source" > "$out" 2>&1
status=$?
case $expect in
  compiles)
    if [ $status -eq 0 ]; then echo "result probe ok: compiles"; exit 0; fi
    cat "$out"; echo "the probe with every result used should compile"; exit 1 ;;
  refused)
    errors=$(grep -c 'error: ' "$out")
    if [ $status -ne 0 ] && [ "$errors" -eq 1 ] && grep -Eq "nodiscard.*-Werror[=,](-W)?unused-result" "$out"; then
      echo "result probe ok: refused"; exit 0
    fi
    cat "$out"; echo "the dropped result should be the one error"; exit 1 ;;
esac
echo "usage: result-probe.sh COMPILER SOURCE DROP compiles|refused [-IDIR...]"; exit 2
