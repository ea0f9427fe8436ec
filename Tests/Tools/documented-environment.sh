#!/bin/sh
# Usage: documented-environment.sh SOURCES MANUAL VISTAMERE
# Every environment variable the program reads is in the manual's ENVIRONMENT section and in --help.
# Left out: VM_GL_FAIL breaks OpenGL on purpose for the tests; PATH is only searched for our own program.
src=$1 manual=$2 vistamere=$3
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
grep -rhoE 'getenv\("[A-Z_]+"\)' "$src" | sed 's/.*("\(.*\)")/\1/' | sort -u |
  grep -vx -e VM_GL_FAIL -e PATH >"$out/read"
[ -s "$out/read" ] || { echo "FAILED: no getenv in $src"; exit 1; }
# Plain text whichever way grotty marks bold: overstrikes (groff 1.22) or SGR escapes (groff 1.23).
LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l -Tutf8 "$manual" 2>/dev/null | sed 's/.\x08//g; s/\x1b\[[0-9;]*m//g' |
  sed -n '/^ENVIRONMENT/,/^[A-Z]/p' >"$out/manual"
"$vistamere" --help | sed -n '/^Environment:/,/^$/p' >"$out/help"
failed=0
while read -r name; do
  grep -q "\\b$name\\b" "$out/manual" || { echo "FAILED: the manual's ENVIRONMENT lacks $name"; failed=1; }
  grep -q "\\b$name\\b" "$out/help" || { echo "FAILED: --help's Environment lacks $name"; failed=1; }
done <"$out/read"
[ $failed -eq 0 ] && echo "environment documented: $(tr '\n' ' ' <"$out/read")"
