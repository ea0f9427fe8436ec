#!/bin/sh
# Usage: linux-words.sh VISTAMERE
# The program's texts use the words of a Linux desktop: no menu bar and no file manager to allow access to
# where nothing is refused.
set -u
bin=$1
status=0
while IFS='|' read -r want text; do
  if LC_ALL=C grep -aqF "$text" "$bin"; then found=yes; else found=no; fi
  [ "$found" = "$want" ] || { echo "FAIL: \"$text\" present: $found, wanted: $want"; status=1; }
done <<'TABLE'
no|in the menu bar
no|Allow Finder Access
yes|Opens quietly in the panel when you log in.
yes|Icon Layout Problem
TABLE
[ $status -eq 0 ] && echo "linux words ok"
exit $status
