#!/bin/sh
# The command line's answers: each case gives the exit status and a pattern the whole of stderr must match,
# on one line. Failures name the path and the system's own reason; mistakes say what is wrong and give the
# usage; nothing aborts.
vistamere=$1
version=$2
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
mkfifo "$out/fifo"
failed=0
check() {
  want=$1 pattern=$2
  shift 2
  "$vistamere" "$@" >"$out/stdout" 2>"$out/stderr" </dev/null
  got=$?
  lines=$(wc -l <"$out/stderr")
  if [ "$got" -ne "$want" ] || [ "$lines" -ne 1 ] || ! grep -Eq "$pattern" "$out/stderr"; then
    echo "FAILED: vistamere $*: status $got (want $want), $lines lines of stderr:"
    cat "$out/stderr"
    failed=1
  fi
}
check 1 '^vistamere: --icon: writing /dev/full: No space left on device$' --icon /dev/full
check 1 "^vistamere: --icon: writing $out/none/x.png: No such file or directory\$" --icon "$out/none/x.png"
check 1 '^vistamere: --icon: writing /proc/x: ' --icon /proc/x
check 1 "^vistamere: --icon: writing $out: Is a directory\$" --icon "$out"
check 1 "^vistamere: --icon: writing $out/fifo: No such device or address\$" --icon "$out/fifo"
check 1 '^vistamere: --selftest: /dev/null: Not a directory$' --selftest /dev/null
check 1 "^vistamere: --selftest: $out/none: No such file or directory\$" --selftest "$out/none"
# A mistake says what is wrong, then the usage line and where to read more, as GNU programs do.
mistake() {
  first=$1
  shift
  "$vistamere" "$@" >"$out/stdout" 2>"$out/stderr" </dev/null
  got=$?
  if [ "$got" -ne 2 ] || [ "$(wc -l <"$out/stderr")" -ne 3 ] || [ "$(sed -n 1p "$out/stderr")" != "vistamere: $first" ] ||
     ! sed -n 2p "$out/stderr" | grep -Eq '^usage: vistamere .*--version' ||
     [ "$(sed -n 3p "$out/stderr")" != "Try 'vistamere --help' for more information." ] || [ -s "$out/stdout" ]; then
    echo "FAILED: vistamere $*: status $got (want 2), stderr:"
    cat "$out/stderr"
    failed=1
  fi
}
mistake "unknown option '--bogus'" --icon "$out/a.png" --bogus
mistake "unexpected argument 'foo'" foo --icon
mistake "option '--icon' requires an argument" --icon
mistake "unknown option '--bogus'" --bogus
mistake "unexpected argument 'extra'" --selftest "$out" extra
mistake "unexpected argument '--icon'" --help --icon "$out/b.png"
check 2 '^vistamere: --icon needs the path' --icon ''
mistake "unexpected argument 'extra'" --version extra
mistake "unknown option '-V'" -V
[ -c /dev/full ] || { echo "FAILED: /dev/full is gone"; failed=1; }
[ ! -e "$out/a.png" ] && [ ! -e "$out/b.png" ] || { echo "FAILED: a mistaken command line wrote a file"; failed=1; }
# --help and --version answer on standard output alone, and succeed.
answers() {
  "$vistamere" "$1" >"$out/stdout" 2>"$out/stderr" </dev/null && [ ! -s "$out/stderr" ] ||
    { echo "FAILED: vistamere $1: status $?, stderr: $(cat "$out/stderr")"; failed=1; }
}
answers --help
for want in '^usage: ' '^ +or: vistamere --selftest \[DIR\]$' '^ +--settings ' '^ +--icon PATH ' \
            '^ +--version ' '^Environment:$' '^Files' '^Exit status: ' 'See vistamere\(1\)'; do
  grep -Eq "$want" "$out/stdout" || { echo "FAILED: --help lacks /$want/"; failed=1; }
done
awk 'length > 80 { exit 1 }' "$out/stdout" || { echo "FAILED: --help has lines over 80 columns"; failed=1; }
answers --version
[ "$(head -n 1 "$out/stdout")" = "vistamere $version" ] ||
  { echo "FAILED: --version says '$(head -n 1 "$out/stdout")', not 'vistamere $version'"; failed=1; }
[ $failed -eq 0 ] && echo "command line ok"
