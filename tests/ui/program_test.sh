#!/usr/bin/env bash
# The programs before any window: --help and --version answered without a
# display, the version the project's, and both front ends ignoring the signals of
# failed writes (a FIFO whose reader went away, a file-size limit), so that those
# are write errors and not the end of the process.
set -u
window=$1 cli=$2 version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$scratch"' EXIT

# No display of any kind.
for option in --help --version; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$window" $option 2>"$scratch/err")
  status=$?
  [ $status -eq 0 ] || fail "tessary $option without a display: exit $status: $(cat "$scratch/err")"
  case $option in
    --help) grep -q -- '--version' <<<"$out" || fail "tessary --help: $out" ;;
    --version) [ "$out" = "tessary $version" ] || fail "tessary --version: '$out', not 'tessary $version'" ;;
  esac
done
out=$("$cli" --version)
[ "$out" = "tessary-cli $version" ] || fail "tessary-cli --version: '$out', not 'tessary-cli $version'"

# SigIgn of /proc: bit n-1 for signal n.
ignores() {
  local mask
  mask=$(awk '/^SigIgn:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (( (16#$mask >> ($2 - 1)) & 1 ))
}
check_signals() {
  local name=$1 pid=$2
  for _ in $(seq 100); do
    # Until exec has happened, the shell's own mask is shown.
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f "$3")" ] && break
    sleep 0.05
  done
  sleep 0.3
  kill -0 "$pid" 2>/dev/null || { fail "$name ended before its signals could be read"; return; }
  ignores "$pid" 13 || fail "$name does not ignore SIGPIPE"
  ignores "$pid" 25 || fail "$name does not ignore SIGXFSZ"
}
XDG_CONFIG_HOME=$scratch QT_QPA_PLATFORM=offscreen "$window" >/dev/null 2>&1 &
pids+=($!)
check_signals tessary $! "$window"
# Waits for its input on a FIFO that nobody writes.
printf "m\r\n1 1\r\n1\r\n" > "$scratch/m.txt"
mkfifo "$scratch/in"
exec 3<>"$scratch/in"
"$cli" - "$scratch/out.ppm" "$scratch/m.txt" <"$scratch/in" >/dev/null 2>&1 &
pids+=($!)
check_signals tessary-cli $! "$cli"
exec 3>&-

[ $failures -eq 0 ] && echo "help, version and signals as expected"
exit $((failures > 0))
