#!/bin/sh
# Usage: readme.sh SOURCE-DIR VISTAMERE
# The README in the order a newcomer needs it, and true: install, start, the menu and settings, then
# removal, all on its first screens; the choices it names are the program's own; its removal steps work
# with dpkg, which forgets at once a package with neither conffiles nor a postrm (then `apt purge` finds
# nothing); the scripts it runs exist; internals such as cost figures are left to HACKING.md.
set -u
src=$1 bin=$2
readme=$src/README.md
status=0
fail() { echo "FAIL: $*"; status=1; }
line() { grep -n "^## $1\$" "$readme" | head -n 1 | cut -d: -f1; }

last=0
for heading in 'Install' 'Start it' 'The menu and the settings window' 'Remove'; do
  at=$(line "$heading")
  [ -n "$at" ] || { fail "no section \"$heading\""; continue; }
  [ "$at" -gt "$last" ] || fail "\"$heading\" comes before what a newcomer needs first"
  last=$at
done
[ "$last" -le 70 ] || fail "removal starts at line $last, past the first screens"

# The settings table's choices, as the program spells them.
for choice in 'Change Scene Daily' 'Match System' 'Match Scene' 'Start at login' 'Check for updates'; do
  grep -qF "$choice" "$readme" || fail "the README does not name \"$choice\""
  LC_ALL=C grep -aqF "$choice" "$bin" || fail "the program has no \"$choice\""
done
grep -qi 'ctrl shortcuts' "$readme" && fail "the README promises Ctrl shortcuts in the panel's menu"

if grep -Eq '^(sudo )?apt(-get)? purge' "$readme" && ! ls "$src"/debian/postrm "$src"/debian/*.postrm \
     "$src"/debian/conffiles "$src"/debian/*.conffiles >/dev/null 2>&1; then
  fail "the README purges a package that dpkg forgets on removal (no conffiles, no postrm)"
fi
for script in $(grep -Eo '^(sudo )?scripts/[a-z-]+' "$readme" | sed 's/^sudo //' | sort -u); do
  [ -x "$src/$script" ] || fail "the README runs $script, which is not there"
done
grep -En '[0-9.]+ ?% of (a|one) core' "$readme" && fail "cost figures belong in HACKING.md"
[ $status -eq 0 ] && echo "readme ok"
exit $status
