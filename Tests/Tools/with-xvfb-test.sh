#!/bin/sh
# Usage: with-xvfb-test.sh WITH-XVFB
# Checks the X server wrapper: six wrapped commands started at once each reach a server of their own (all
# six are up together, so each display number is distinct) with the screen asked for and only with the
# cookie; a command's status and input pass through; a server that fails or never comes up is an error that
# runs nothing; a signal ends the command; and no server outlives its wrapper.
set -u
wrapper=$1

# A wrapper's server is the Xvfb started with an auth file in the folder that holds its command's
# XAUTHORITY: prints the process ids of those whose folder is $1.
servers_of() {
  for p in /proc/[0-9]*; do
    [ "$(cat "$p/comm" 2>/dev/null)" = Xvfb ] || continue
    tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -qF -- "-auth $1/" && echo "${p#/proc/}"
  done
}

# Inside a wrapped command: "inner OUT I" records the display and the server's process in OUT/I.
if [ "$wrapper" = inner ]; then
  out=$2 i=$3
  no() { echo "command $i: $*" >"$out/$i.failed"; exit 1; }
  case ${DISPLAY:-} in :[0-9]*) ;; *) no "DISPLAY is '${DISPLAY:-}'" ;; esac
  [ -s "${XAUTHORITY:-/nonexistent}" ] || no "XAUTHORITY names no cookie file: '${XAUTHORITY:-}'"
  xdpyinfo >"$out/$i.info" 2>&1 || no "xdpyinfo could not open $DISPLAY: $(cat "$out/$i.info")"
  grep -q 'dimensions: *320x240 pixels' "$out/$i.info" || no "not the screen asked for: $(grep dimensions "$out/$i.info")"
  ! XAUTHORITY=/nonexistent xdpyinfo >/dev/null 2>&1 || no "a client without the cookie was let in"
  auth_dir=$(dirname "$XAUTHORITY")
  servers=$(servers_of "$auth_dir")
  # shellcheck disable=SC2086  # one word a process
  set -- $servers
  [ $# -eq 1 ] || no "not one Xvfb with its auth file in $auth_dir but $#: $servers"
  echo "$DISPLAY $1 $auth_dir" >"$out/$i.tmp" && mv "$out/$i.tmp" "$out/$i"
  # Every command waits until all six have their servers: the six are up at the same time.
  n=0
  until [ "$(find "$out" -name '[0-9]' | wc -l)" -ge 6 ] || [ -n "$(find "$out" -name '*.failed')" ]; do
    n=$((n + 1))
    [ $n -le 600 ] || no "the six servers were never up together"
    sleep 0.1
  done
  exit 0
fi

out=$(mktemp -d) || exit 1
keep=""  # processes a broken wrapper might leave behind: ended here so that ctest is not kept waiting
trap 'for p in $keep; do kill -KILL "$p" 2>/dev/null; done; rm -rf "$out"' EXIT
failed=0
bad() { echo "FAILED: $*"; failed=1; }
alive() { [ -d "/proc/$1" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]; }

# Six at once.
mkdir "$out/six"
pids=""
for i in 1 2 3 4 5 6; do
  sh "$wrapper" -s "-screen 0 320x240x24 -noreset" sh "$0" inner "$out/six" "$i" </dev/null >"$out/six-$i.log" 2>&1 &
  pids="$pids $!"
done
i=0
for p in $pids; do
  i=$((i + 1))
  wait "$p" || bad "wrapped command $i ended with status $?: $(cat "$out/six/$i.failed" "$out/six-$i.log" 2>/dev/null)"
done
displays=$(cat "$out/six"/[0-9] 2>/dev/null | cut -d' ' -f1 | sort -u | wc -l)
[ "$displays" -eq 6 ] || bad "6 commands at once had $displays distinct displays: $(cat "$out/six"/[0-9] 2>/dev/null | tr '\n' ';')"
for f in "$out/six"/[0-9]; do
  [ -f "$f" ] || continue
  read -r display server auth_dir <"$f"
  keep="$keep $server"
  ! alive "$server" || bad "the Xvfb of $display (process $server) still runs after its wrapper ended"
  [ ! -e "$auth_dir" ] || bad "the wrapper's folder $auth_dir is still there"
done

# A command's status and input pass through; the servers of both end with them.
sh "$wrapper" sh -c "dirname \"\$XAUTHORITY\" >'$out/failing'; exit 7" </dev/null >/dev/null 2>&1
status=$?
[ $status -eq 7 ] || bad "a command's status 7 came out as $status"
got=$(echo "typed in" | sh "$wrapper" sh -c "dirname \"\$XAUTHORITY\" >'$out/reading'; cat" 2>/dev/null)
[ "$got" = "typed in" ] || bad "the command's input was not the wrapper's: got '$got'"
for run in failing reading; do
  auth_dir=$(cat "$out/$run" 2>/dev/null)
  if [ -z "$auth_dir" ] || [ "$auth_dir" = . ]; then
    bad "the $run command did not run with an XAUTHORITY"
  else
    left=$(servers_of "$auth_dir")
    keep="$keep $left"
    [ -z "$left" ] || bad "the Xvfb of the $run command still runs: $left"
  fi
done

# A server that cannot start runs nothing and says why.
sh "$wrapper" -s "-screen 0 nonsense" sh -c "touch '$out/ran'" </dev/null >/dev/null 2>"$out/bad-args.err"
status=$?
[ $status -ne 0 ] || bad "a server that cannot start gave status 0"
[ ! -e "$out/ran" ] || bad "the command ran without a server"
grep -q 'with-xvfb.sh: Xvfb ended before it reported a display' "$out/bad-args.err" ||
  bad "no clear error for a server that cannot start: $(cat "$out/bad-args.err")"

# A server that never reports a display: an error once the wait is over, and that server ended.
mkdir "$out/fake"
cat >"$out/fake/Xvfb" <<EOF
#!/bin/sh
echo \$\$ >"$out/fake.pid"
exec sleep 300
EOF
chmod +x "$out/fake/Xvfb"
start=$(date +%s)
PATH="$out/fake:$PATH" VM_XVFB_TIMEOUT=1 sh "$wrapper" sh -c "touch '$out/ran'" </dev/null >/dev/null 2>"$out/hang.err"
status=$?
took=$(($(date +%s) - start))
fake=$(cat "$out/fake.pid" 2>/dev/null)
keep="$keep $fake"
[ $status -ne 0 ] || bad "a server that never came up gave status 0"
[ "$took" -le 10 ] || bad "a 1 s wait for the server took $took s"
[ ! -e "$out/ran" ] || bad "the command ran without a server"
grep -q 'with-xvfb.sh: Xvfb reported no display within 1 s' "$out/hang.err" ||
  bad "no clear error for a server that never came up: $(cat "$out/hang.err")"
[ -n "$fake" ] || bad "the stand-in server never ran"
[ -z "$fake" ] || ! alive "$fake" || bad "the server that never came up still runs"

# A signal to the wrapper ends the command and the server.
mkdir "$out/signal"
sh "$wrapper" -s "-screen 0 320x240x24" sh -c "echo \$\$ >'$out/signal/command'; exec sleep 300" </dev/null >/dev/null 2>&1 &
wrapped=$!
n=0
while [ ! -s "$out/signal/command" ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n + 1)); done
command=$(cat "$out/signal/command" 2>/dev/null)
keep="$keep $command"
server=""
for p in /proc/[0-9]*; do
  [ "$(cat "$p/comm" 2>/dev/null)" = Xvfb ] && [ "$(cut -d' ' -f4 "$p/stat")" = "$wrapped" ] && server=${p#/proc/}
done
keep="$keep $server"
if [ -z "$command" ] || [ -z "$server" ]; then
  bad "the wrapped command (${command:-none}) or its server (${server:-none}) did not start"
else
  kill -TERM "$wrapped"
  wait "$wrapped"
  status=$?
  [ $status -eq 143 ] || bad "the wrapper ended on SIGTERM with status $status"
  ! alive "$command" || bad "the wrapped command outlived its wrapper's SIGTERM"
  ! alive "$server" || bad "the Xvfb outlived its wrapper's SIGTERM"
fi

[ $failed -eq 0 ] && echo "with-xvfb ok"
