# Sourced by the test scripts. within TENTHS COMMAND...: runs COMMAND every tenth of a second until it
# succeeds; false when it has not within TENTHS tenths.
within() {
  t=$1
  shift
  until "$@"; do
    t=$((t - 1))
    [ $t -ge 0 ] || return 1
    sleep 0.1
  done
}
