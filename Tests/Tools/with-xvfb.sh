#!/bin/sh
# Usage: with-xvfb.sh [-s "SERVER ARGS"] COMMAND [ARG...]
# Runs COMMAND on an Xvfb server of its own, with DISPLAY and XAUTHORITY set for it, and ends the server
# afterwards, whether COMMAND ends, fails or the script is stopped by a signal. COMMAND's status is the
# script's. SERVER ARGS go to Xvfb as they are (default, as xvfb-run's: -screen 0 1280x1024x24).
# The server picks a free display number itself and reports it (-displayfd): xvfb-run -a guesses one from
# the lock files in /tmp, and servers started side by side that guess alike leave a test without a display.
# VM_XVFB_TIMEOUT: how many seconds to wait for the server to come up (default 30; a loaded machine starting
# many servers at once is slow).
# shellcheck disable=SC2317  # the functions trap calls are reached
set -u
set -f  # SERVER ARGS are split into words, never expanded as file names
me=with-xvfb.sh
server_args="-screen 0 1280x1024x24"
while [ $# -gt 0 ]; do
  case $1 in
    -s)
      [ $# -ge 2 ] || { echo "$me: -s needs the server's arguments" >&2; exit 2; }
      server_args=$2
      shift 2 ;;
    --) shift; break ;;
    -*) echo "$me: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $me [-s \"SERVER ARGS\"] COMMAND [ARG...]" >&2; exit 2; }
timeout=${VM_XVFB_TIMEOUT:-30}
case $timeout in
  '' | *[!0-9]*) echo "$me: VM_XVFB_TIMEOUT is not a whole number of seconds: $timeout" >&2; exit 2 ;;
esac
command -v Xvfb >/dev/null || { echo "$me: Xvfb not found (package xvfb)" >&2; exit 2; }
command -v xauth >/dev/null || { echo "$me: xauth not found (package xauth)" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb-XXXXXX") || { echo "$me: no temporary folder" >&2; exit 2; }
server=""
child=""

# Ends process $1 with SIGTERM, with SIGKILL if it is still there 5 s later, and reaps it.
end_process() {
  kill -TERM "$1" 2>/dev/null || { wait "$1" 2>/dev/null; return 0; }
  n=0
  # The shell reaps its children while it sleeps, so a process that has ended no longer answers kill -0.
  while kill -0 "$1" 2>/dev/null && [ "$n" -lt 100 ]; do sleep 0.05; n=$((n + 1)); done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  trap '' HUP INT TERM
  [ -z "$child" ] || end_process "$child"
  [ -z "$server" ] || end_process "$server"
  rm -rf "$dir"
}
fail() {
  echo "$me: $*" >&2
  if [ -s "$dir/log" ]; then
    echo "$me: the server said:" >&2
    tail -n 40 "$dir/log" | sed 's/^/  /' >&2
  fi
  exit 1
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# As xvfb-run does, only clients given the cookie may connect: not every local user's programs. The server
# takes every cookie in its file, whatever display the entry names.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
[ ${#cookie} -eq 32 ] || fail "could not make an authorisation cookie"
# The display file exists before the server opens it, for the wait below to read from the start.
{ : >"$dir/server-auth" && : >"$dir/Xauthority" && : >"$dir/display"; } || fail "cannot write to $dir"
xauth -q -f "$dir/server-auth" add :0 . "$cookie" || fail "xauth could not write the server's cookie"

# SERVER ARGS unquoted on purpose: one string holds several arguments, as with xvfb-run -s. -noreset: a
# server resets when its last client leaves, and a test that opens its next connection meanwhile (one
# case after another, on a loaded machine) is refused.
# shellcheck disable=SC2086
Xvfb -displayfd 3 $server_args -noreset -nolisten tcp -auth "$dir/server-auth" 3>"$dir/display" </dev/null >"$dir/log" 2>&1 &
server=$!
# The number arrives as one line once the server accepts connections.
deadline=$(($(date +%s) + timeout))
while [ "$(wc -l <"$dir/display")" -lt 1 ]; do
  kill -0 "$server" 2>/dev/null || fail "Xvfb ended before it reported a display (server args: $server_args)"
  [ "$(date +%s)" -le "$deadline" ] || fail "Xvfb reported no display within $timeout s (server args: $server_args)"
  sleep 0.05
done
display=$(cat "$dir/display")
case $display in
  '' | *[!0-9]*) fail "Xvfb reported no display number but: $display" ;;
esac
xauth -q -f "$dir/Xauthority" add ":$display" . "$cookie" || fail "xauth could not write the cookie for :$display"
export DISPLAY=":$display" XAUTHORITY="$dir/Xauthority"

# COMMAND runs in the background so that a signal to this script is acted on at once, not once COMMAND
# ends; the shell would give it /dev/null for its input, so it gets this script's own (fd 9).
if { true <&0; } 2>/dev/null; then exec 9<&0; else exec 9</dev/null; fi
"$@" <&9 9<&- &
child=$!
exec 9<&-
wait "$child"
status=$?
child=""
if ! kill -0 "$server" 2>/dev/null; then
  # Said, not failed: the command's own status stays the script's.
  echo "$me: Xvfb on :$display ended before the command did; the server said:" >&2
  tail -n 40 "$dir/log" | sed 's/^/  /' >&2
fi
exit $status
