#!/bin/sh
# Usage: ice-left.sh SESSION-ARGS...: runs session.sh openbox with them and a command that leaves an ICE
# socket behind, as a session manager ended with its session does; once the session is over, nothing of
# it may be left in /tmp/.ICE-unix, where a later session manager given the same process id could not
# listen.
set -u
here=$(cd "$(dirname "$0")" && pwd)
name=vm-ice-left-$$
sh "$here/session.sh" openbox "$@" python3 -c "import socket; socket.socket(socket.AF_UNIX).bind('/tmp/.ICE-unix/$name')" ||
  { echo "the session failed"; exit 1; }
[ ! -e "/tmp/.ICE-unix/$name" ] || { echo "left behind: /tmp/.ICE-unix/$name"; rm -f "/tmp/.ICE-unix/$name"; exit 1; }
echo "no ICE socket left"
