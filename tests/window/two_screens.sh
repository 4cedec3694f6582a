#!/usr/bin/env bash
# Runs a command on a desktop of two monitors side by side, the left one at 100 % and the right
# one at 200 %, as a laptop beside a high-resolution display: a private Xvfb whose one screen
# is split into two RandR 1.5 monitors (`xrandr --setmonitor`), each of which Qt's xcb
# platform makes a QScreen of its own, and QT_SCREEN_SCALE_FACTORS giving each its factor.
#
# Usage: two_screens.sh COMMAND [ARG]...
# COMMAND runs with DISPLAY, QT_QPA_PLATFORM=xcb and QT_SCREEN_SCALE_FACTORS set, and
# VALOMER_LEFT_SCREEN / VALOMER_RIGHT_SCREEN naming the monitors; its exit status is the
# script's. Status 77: a tool is missing (the reason is on stderr).
set -euo pipefail

skip() { echo "two_screens.sh: $*" >&2; exit 77; }
for tool in Xvfb xrandr xdotool; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG]..." >&2; exit 2; }

# Each monitor 1200 x 900 device pixels; the right one holds the window at 200 % too.
width=1200
height=900
folder="$(mktemp -d "${TMPDIR:-/tmp}/valomer-two-screens-XXXXXX")"
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$folder"
}
trap cleanup EXIT

# A free display number, told by Xvfb itself once it listens.
mkfifo "$folder/display"
Xvfb -displayfd 3 -screen 0 "$((2 * width))x${height}x24" -nolisten tcp -noreset \
  3>"$folder/display" 2>"$folder/xvfb.log" &
xvfb=$!
number=
if ! read -r -t 30 number <"$folder/display" || [ -z "$number" ]; then
  echo "two_screens.sh: Xvfb did not tell its display number within 30 s; its log:" >&2
  cat "$folder/xvfb.log" >&2
  exit 78
fi
export DISPLAY=":$number"

# The left monitor takes over Xvfb's one output; the right one is a monitor without an output
# of its own, as RandR allows. 96 dpi across the left one's width: 1200 px in 318 mm.
xrandr --setmonitor left "$width/318x$height/238+0+0" screen >/dev/null
xrandr --setmonitor right "$width/159x$height/119+$width+0" none >/dev/null
if [ "$(xrandr --listmonitors | head -n 1)" != "Monitors: 2" ]; then
  echo "two_screens.sh: the two monitors were not made:" >&2
  xrandr --listmonitors >&2
  exit 78
fi

export QT_QPA_PLATFORM=xcb
export QT_SCREEN_SCALE_FACTORS="left=1;right=2"
export VALOMER_LEFT_SCREEN=left VALOMER_RIGHT_SCREEN=right
status=0
"$@" || status=$?
exit "$status"
