#!/usr/bin/env bash
# Under a real X server the window appears titled "Tessary", and Alt+X ends the
# program with exit code 0. Skipped (77) where Xvfb or xdotool is missing.
set -u
program=$1
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
# Qt's file dialogs save their history on exit: into a scratch folder.
export XDG_CONFIG_HOME=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$XDG_CONFIG_HOME"' EXIT
export DISPLAY=$display
# A first start on a new machine can take a while (keymaps, fonts).
ready=
for _ in $(seq 300); do
  if xdotool getmouselocation >/dev/null 2>&1; then ready=1; break; fi
  kill -0 $xvfb 2>/dev/null || break
  sleep 0.1
done
[ -n "$ready" ] || { echo "the X server on $display did not start"; exit 1; }
unset QT_QPA_PLATFORM
"$program" 2>/dev/null &
app=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --name '^Tessary$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window titled Tessary"; kill $app; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.3
xdotool key --window "$window" alt+x 2>/dev/null
for _ in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
if kill -0 $app 2>/dev/null; then echo "Alt+X did not end the program"; kill $app; exit 1; fi
wait $app
status=$?
[ $status -eq 0 ] || { echo "exit code $status"; exit 1; }
echo "window appeared and Alt+X ended it with exit code 0"
