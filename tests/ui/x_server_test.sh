#!/usr/bin/env bash
# Under a real X server the window appears titled "Tessary", and Alt+X ends the
# program with exit code 0. Skipped (77) where Xvfb or xdotool is missing.
set -u
program=$1
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
scratch=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
# The program must not touch the user's configuration; give it an empty one anyway.
export XDG_CONFIG_HOME=$scratch/config
mkdir "$XDG_CONFIG_HOME"
unset QT_QPA_PLATFORM

# Starts a server and the program; 0 when Alt+X ended it with exit code 0, 1 on a
# fault of the program, 2 when the X server could not be had.
attempt() {
  rm -f "$scratch/display" "$scratch/program.err"
  # Xvfb picks a free display and writes its number once it accepts clients: a
  # guessed number may belong to another test's server running at the same time,
  # whose windows and keys this test would then see.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
  xvfb=$!
  # A first start on a new machine can take a while (keymaps, fonts).
  for _ in $(seq 300); do
    [ -s "$scratch/display" ] && break
    kill -0 $xvfb 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$scratch/display" ] || { echo "the X server did not start"; return 2; }
  export DISPLAY=:$(head -n 1 "$scratch/display")
  "$program" 2>"$scratch/program.err" &
  local app=$! window= ended=
  # Under load the window may take long to appear and to take keys: wait for it,
  # and repeat Alt+X until the program has ended. Qt also makes an unmapped window
  # of that title, which takes no keys: only the visible one counts.
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^Tessary$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 $app 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    kill $app 2>/dev/null
    # Seen under parallel load: a server that had reported itself ready refused
    # the program's connection.
    grep -q 'could not connect to display' "$scratch/program.err" && { echo "no connection to $DISPLAY"; return 2; }
    echo "no window titled Tessary"; cat "$scratch/program.err"; return 1
  fi
  for _ in $(seq 20); do
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --window "$window" alt+x 2>/dev/null
    for _ in $(seq 10); do kill -0 $app 2>/dev/null || { ended=1; break; }; sleep 0.1; done
    [ -n "$ended" ] && break
  done
  [ -n "$ended" ] || { echo "Alt+X did not end the program"; kill $app; return 1; }
  wait $app
  local status=$?
  [ $status -eq 0 ] || { echo "exit code $status"; return 1; }
  echo "window appeared and Alt+X ended it with exit code 0"
}

for _ in 1 2 3; do
  attempt
  result=$?
  kill $xvfb 2>/dev/null
  wait $xvfb 2>/dev/null
  xvfb=
  [ $result -ne 2 ] && exit $result
done
exit 1
