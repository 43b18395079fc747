#!/usr/bin/env bash
# Under a real X server and a window manager that ignores Motif hints (openbox),
# the window appears titled "Tessary"; the About box and the error box are modal
# dialogs transient for it, so that minimising one takes the window along instead
# of leaving it disabled on screen (the About box offers no minimise at all);
# Alt+X ends the program with exit code 0.
# During a run that stalls, closing the window asks whether to quit, and Yes
# ends it; SIGTERM, SIGHUP and SIGINT end it too. However it ends, the folder of
# its toolkit settings goes. XTEST_SHOTS=FOLDER keeps screenshots there.
# Skipped (77) where Xvfb, xdotool, xprop or openbox is missing.
set -u
program=$1
for tool in Xvfb xdotool xprop openbox; do command -v $tool >/dev/null || exit 77; done
scratch=$(mktemp -d)
xvfb= wm=
trap '[ -n "$wm" ] && kill $wm 2>/dev/null; [ -n "$xvfb" ] && kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
# The program must not touch the user's configuration; give it an empty one anyway.
export XDG_CONFIG_HOME=$scratch/config
mkdir "$XDG_CONFIG_HOME"
# Where the program keeps Qt's settings for itself alone, to see them removed.
export TMPDIR=$scratch/tmp
mkdir "$TMPDIR"
unset QT_QPA_PLATFORM

# Each wait is for what the X server or the window manager reports, and ends as
# soon as that is seen. A loaded machine makes every step many times slower (a
# run that takes 30 s on a quiet one took minutes at a load of 30): the bound on a
# wait only tells a fault from slowness, so it is long. In tenths of a second.
patience=900

# Runs the command until it succeeds; fails when the patience is spent.
until_true() {
  local tries=$patience
  until "$@"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

# The first visible window of that title other than the main window, if any.
visible() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${2:-}" | head -n 1
}
up() { [ -n "$(visible "$@")" ]; }
# Whether one of the program's menus is open.
menu_up() {
  local id
  for id in $(xdotool search --onlyvisible --class '^tessary$' 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && return 0
  done
  return 1
}
ended() { ! kill -0 "$1" 2>/dev/null; }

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
  until_true eval '[ -s "$scratch/display" ] || ended $xvfb'
  [ -s "$scratch/display" ] || { echo "the X server did not start"; return 2; }
  export DISPLAY=:$(head -n 1 "$scratch/display")
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  until_true eval 'xprop -root _OB_THEME 2>/dev/null | grep -q ='
  "$program" 2>"$scratch/program.err" &
  local app=$! window=
  # Under load the window may take long to appear and to take keys: wait for it,
  # and repeat Alt+X until the program has ended. Qt also makes an unmapped window
  # of that title, which takes no keys: only the visible one counts.
  until_true window_or_end
  window=$(visible Tessary)
  if [ -z "$window" ]; then
    kill $app 2>/dev/null
    # Seen under parallel load: a server that had reported itself ready refused
    # the program's connection.
    grep -q 'could not connect to display' "$scratch/program.err" && { echo "no connection to $DISPLAY"; return 2; }
    echo "no window titled Tessary"; cat "$scratch/program.err"; [ -n "${XTEST_DEBUG:-}" ] && xwininfo -root -tree | grep -i tessary; return 1
  fi
  # Start with no path asks for each; three cancels, then the error box.
  xdotool windowfocus --sync "$window" 2>/dev/null
  press Return Open && press Escape "Save As" && press Escape Open && press Escape Tessary
  check_box Tessary "$window" || { kill $app; return 1; }
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key alt+h
  until_true menu_up
  press Return About
  [ -n "${XTEST_SHOTS:-}" ] && sleep 0.5 && import -silent -window root "$XTEST_SHOTS/about.png"
  check_box About "$window" fixed || { kill $app; return 1; }
  keys=0
  until_true alt_x_ends || { echo "Alt+X did not end the program"; kill $app; return 1; }
  wait $app
  local status=$?
  [ $status -eq 0 ] || { echo "exit code $status"; return 1; }
  settings_removed "Alt+X" || return 1
  # A run whose picture comes from a FIFO whose writer stopped half way stalls;
  # closing the window asks whether to quit (Cancel: the run goes on), Yes ends
  # the program at once with exit code 0 and its settings folder removed.
  printf 'm\r\n1 1\r\n1\r\n' >"$scratch/m.txt"
  rm -f "$scratch/in.fifo"
  mkfifo "$scratch/in.fifo"
  exec 4<>"$scratch/in.fifo"
  printf 'P3\r\n# c\r\n2 1\r\n255\r\n9 9 9 ' >&4
  # Alt+X above may have left Alt down for the next window.
  xdotool keyup alt x 2>/dev/null
  sleep 1
  start_again || return 1
  xdotool windowfocus --sync "$window" 2>/dev/null
  press Return Open
  for name in in.fifo out.ppm m.txt; do
    xdotool type --delay 5 "$scratch/$name"
    [ -n "${XTEST_DEBUG:-}" ] && echo "typed $name into $(xdotool getactivewindow getwindowname)"
    case $name in in.fifo) press Return "Save As" ;; out.ppm) press Return Open ;; *) press Return Tessary ;; esac
  done
  sleep 1
  kill -0 $app 2>/dev/null || { echo "the run did not wait for the FIFO"; cat "$scratch/program.err"; return 1; }
  if [ -n "${XTEST_SHOTS:-}" ]; then
    xdotool windowactivate --sync "$window" 2>/dev/null
    xdotool key alt+f && sleep 1 && import -silent -window root "$XTEST_SHOTS/file-menu-during-run.png"
    xdotool key Escape && sleep 0.5
  fi
  ask_to_close || { kill $app; return 1; }
  [ -n "${XTEST_SHOTS:-}" ] && import -silent -window root "$XTEST_SHOTS/quit-question.png"
  press Escape Tessary
  sleep 0.5
  kill -0 $app 2>/dev/null || { echo "Cancel ended the program"; return 1; }
  ask_to_close || { kill $app; return 1; }
  xdotool key Return
  until_true ended $app || { echo "Yes did not end a stalled run"; kill $app; return 1; }
  wait $app
  status=$?
  exec 4>&-
  [ $status -eq 0 ] || { echo "exit code $status after Yes during a stalled run"; return 1; }
  settings_removed "Yes during a stalled run" || return 1
  # A signal (a logout's) ends it as a close does, the toolkit settings written
  # by a file dialog removed with their folder.
  for signal in TERM HUP INT; do
    start_again || return 1
    xdotool windowfocus --sync "$window" 2>/dev/null
    press Return Open && press Escape "Save As" && press Escape Open && press Escape Tessary
    until_true up Tessary "$window" && xdotool key Return
    until_true eval '! up Tessary "$window"'
    ls "$TMPDIR"/Tessary-*/QtProject.conf >/dev/null 2>&1 || { echo "no toolkit settings to remove"; kill $app; return 1; }
    kill -$signal $app
    until_true ended $app || { echo "SIG$signal did not end the program"; kill $app; return 1; }
    wait $app
    status=$?
    [ $status -eq 0 ] || { echo "exit code $status after SIG$signal"; return 1; }
    settings_removed "SIG$signal" || return 1
  done
  echo "window appeared, its boxes are owned dialogs, Alt+X ended it, closing it asked during a stalled run, signals removed its settings"
}

# The program's window is up, or the program has ended.
window_or_end() { up Tessary || ended $app; }

# Alt+X, sent again every two seconds (a key may be lost under load), until the
# program has ended.
alt_x_ends() {
  ended $app && return 0
  if [ $((keys++ % 20)) -eq 0 ]; then
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --window "$window" alt+x 2>/dev/null
  fi
  return 1
}

# Starts the program again and finds its window.
start_again() {
  # A background job of a script starts with SIGINT ignored, which the program
  # then leaves so; a terminal's Ctrl+C reaches it as the default.
  env --default-signal=INT "$program" 2>"$scratch/program.err" &
  app=$! window=
  until_true window_or_end
  window=$(visible Tessary)
  [ -n "$window" ] || { echo "no window the next time"; cat "$scratch/program.err"; kill $app; wait $app; echo "exit $?"; return 1; }
}

# Alt+F4, the window manager's close, sent again as Alt+X above until the quit
# question is up.
close_asks() {
  up Confirm && return 0
  if [ $((keys++ % 20)) -eq 0 ]; then
    xdotool windowactivate --sync "$window" 2>/dev/null
    xdotool key --clearmodifiers alt+F4
  fi
  return 1
}

ask_to_close() {
  local box=
  keys=0
  until_true close_asks || { echo "closing the window during a stalled run asked nothing"; return 1; }
  box=$(visible Confirm)
  xdotool windowactivate --sync "$box" 2>/dev/null
  until_true active Confirm
}

settings_removed() {
  local left
  left=$(cd "$TMPDIR" && ls -d Tessary-* 2>/dev/null)
  [ -z "$left" ] || { echo "$1 left $left in the temporary folder"; rm -rf "${TMPDIR:?}"/Tessary-*; return 1; }
}

# Presses a key and waits until the active window has that title.
press() {
  xdotool key "$1"
  until_true active "$2"
  return 0  # the check that follows tells what is missing
}
active() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ]; }

# Whether the window manager has that window in that state (Normal or Iconic).
in_state() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q "window state: $2"; }
# Where a window stands on the screen.
place() { xdotool getwindowgeometry "$1" 2>/dev/null | sed -n 's/^ *Position: \([0-9]*,[0-9]*\).*/\1/p'; }

# Checks what the window manager is told of the open modal box of that title,
# minimises it, restores it and closes it; a box checked as "fixed" offers no
# minimise, and a request to minimise it leaves both on screen.
check_box() {
  local title=$1 owner=$2 fixed=${3:-} box=
  until_true up "$title" "$owner" || { echo "no box titled $title"; return 1; }
  box=$(visible "$title" "$owner")
  # What the window manager tells of a box (its allowed actions) and does with it
  # counts once it manages the box.
  until_true in_state "$box" Normal || { echo "$title was never managed"; return 1; }
  local properties
  properties=$(xprop -id "$box" WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE _NET_WM_STATE)
  grep -q "WM_TRANSIENT_FOR(WINDOW): window id # $(printf '0x%x' "$owner")\$" <<<"$properties" ||
    { echo "$title is not transient for the window: $properties"; return 1; }
  grep -q '_NET_WM_WINDOW_TYPE(ATOM) = .*_NET_WM_WINDOW_TYPE_DIALOG' <<<"$properties" ||
    { echo "$title is no dialog: $properties"; return 1; }
  grep -q '_NET_WM_STATE_MODAL' <<<"$properties" || { echo "$title is not modal: $properties"; return 1; }
  local actions
  actions=$(xprop -id "$box" _NET_WM_ALLOWED_ACTIONS)
  grep -q MAXIMIZE <<<"$actions" && { echo "$title can be maximised"; return 1; }
  if [ -n "$fixed" ]; then
    grep -q MINIMIZE <<<"$actions" && { echo "$title can be minimised: $actions"; return 1; }
    xdotool windowminimize "$box"
    # The window manager takes requests in order: once it has moved the box as
    # asked next, it has answered the request to minimise it.
    local was
    was=$(place "$box")
    xdotool windowmove "$box" $((${was%,*} + 8)) "${was#*,}"
    until_true eval '[ "$(place "$box")" != "$was" ]' || { echo "the window manager did not move $title"; return 1; }
    in_state "$owner" Iconic && { echo "minimising $title hid the window"; return 1; }
    in_state "$box" Iconic && { echo "$title was minimised"; return 1; }
  else
    # Minimised, the box takes the window along. The program may ask for its new
    # box to be shown after that request (a loaded program is late to see its box
    # mapped), which brings both back at once: what counts is that the window
    # manager took the window along, as its report of the window's state tells.
    local spied=$scratch/owner-state
    : >"$spied"
    xprop -spy -id "$owner" WM_STATE >"$spied" 2>/dev/null &
    local spy=$!
    until_true test -s "$spied"
    xdotool windowminimize "$box"
    until_true grep -q 'window state: Iconic' "$spied"
    local hidden=$?
    kill $spy 2>/dev/null
    wait $spy 2>/dev/null
    [ $hidden -eq 0 ] || { echo "minimising $title left the window on screen"; return 1; }
  fi
  # Restored (as from a task bar), the window comes back with the box on top.
  xdotool windowactivate --sync "$owner" 2>/dev/null
  until_true eval 'visible "$title" "$owner" | grep -qx "$box"'
  xdotool windowactivate --sync "$box" 2>/dev/null
  xdotool key Return
  until_true eval '! visible "$title" "$owner" | grep -qx "$box"' && return 0
  echo "$title did not close"
  return 1
}

for _ in 1 2 3; do
  attempt
  result=$?
  [ -n "$wm" ] && kill $wm 2>/dev/null
  wm=
  kill $xvfb 2>/dev/null
  wait $xvfb 2>/dev/null
  xvfb=
  [ $result -ne 2 ] && exit $result
done
exit 1
