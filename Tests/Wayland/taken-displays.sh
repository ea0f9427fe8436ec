#!/bin/sh
# Usage (as root): taken-displays.sh COMMAND [ARG...]
# Runs COMMAND while the X displays :0 to :50 are all taken, as on a machine that runs that many X servers:
# each free one gets a lock file naming a live process of this script's. Removes those files afterwards.
# COMMAND's status is the script's.
set -u
sleep 100000 &
holder=$!
made=""
cleanup() {
  for f in $made; do rm -f "$f"; done
  kill "$holder" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM
n=0
while [ $n -le 50 ]; do
  # As an X server writes it: the process id in ten columns and a newline; never over another's.
  if (set -C && printf '%10d\n' "$holder" >"/tmp/.X$n-lock") 2>/dev/null; then made="$made /tmp/.X$n-lock"; fi
  n=$((n + 1))
done
echo "displays taken:$(echo "$made" | sed 's|/tmp/.X\([0-9]*\)-lock|:\1|g')"
"$@"
