#!/bin/sh
# Usage: linux-words.sh VISTAMERE
# The program's texts use the words of a Linux desktop: no menu bar and no file manager to allow access to
# where nothing is refused, no other system's "Launch at Login", and folders marked as Linux file managers
# mark them. The About box names the licence.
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
no|Launch at Login
yes|Start at login
no|colour or emoji
yes|Folders with an icon, emblem or tag of your own are left alone.
yes|All rights reserved. This program may be installed and used as it is; no other right is granted.
TABLE
[ $status -eq 0 ] && echo "linux words ok"
exit $status
