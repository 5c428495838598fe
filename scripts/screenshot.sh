#!/usr/bin/env bash
# Renders the main window under a private Xvfb, sized to WIDTHxHEIGHT, and saves a screenshot.
# Usage: scripts/screenshot.sh OUT.png [WIDTHxHEIGHT] [extra program arguments...]
# With SCREENSHOT_THEME=dark the appearance toggle is clicked first, as a person would.
# SEED_SQL=file runs that SQL on the fresh connection store first; ACTIONS="..." runs shell
# commands (xdotool clicks and typing) in the window right before the shot. PROGRAM_LOG=file
# keeps the program's output.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: scripts/screenshot.sh OUT.png [WIDTHxHEIGHT]}
size=${2:-1000x700}
shift $(( $# >= 2 ? 2 : 1 ))
width=${size%x*}
height=${size#*x}

home=$(mktemp -d)
trap 'kill $program $xvfb 2>/dev/null || true; rm -rf "$home"' EXIT
exec {fd}<> <(:)
# The screen holds the window (with QT_SCALE_FACTOR=2, a 2800x1800 shot of a 1400x900 window).
Xvfb -displayfd "$fd" -screen 0 "$(( width > 1280 ? width : 1280 ))x$(( height > 800 ? height : 800 ))x24" \
  -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
read -r -t 10 display <&"$fd"
export DISPLAY=":$display"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" TERVIK_DISABLE_CRASH_REPORTS=1
if [ -n "${SEED_SQL:-}" ]; then
  QT_QPA_PLATFORM=xcb build/quintaris >"$home/log" 2>&1 &
  program=$!
  xdotool search --sync --name '^Quintaris$' >/dev/null
  kill $program
  wait $program 2>/dev/null || true
  sqlite3 "$XDG_DATA_HOME/quintaris/rdp_state.db" <"$SEED_SQL"
fi
QT_QPA_PLATFORM=xcb build/quintaris "$@" >"$home/log" 2>&1 &
program=$!
window=$(xdotool search --sync --name '^Quintaris$' | head -n 1)
sleep 1
xdotool windowmove "$window" 0 0 windowsize "$window" "$width" "$height"
sleep 1
if [ "${SCREENSHOT_THEME:-light}" = dark ]; then
  # The appearance toggle is the last button of the tab bar, 10 px from the right edge.
  scale=${QT_SCALE_FACTOR:-1}
  xdotool mousemove "$(awk "BEGIN { print int($width - 25 * $scale) }")" "$(awk "BEGIN { print int(24 * $scale) }")" click 1
  sleep 0.5
fi
xdotool mousemove $(( (width > 1280 ? width : 1280) - 1 )) $(( (height > 800 ? height : 800) - 1 ))
if [ -n "${ACTIONS:-}" ]; then
  sh -c "$ACTIONS"
  sleep 0.5
fi
sleep 0.5
import -window root -crop "${size}+0+0" +repage "$out"
if [ -n "${PROGRAM_LOG:-}" ]; then cp "$home/log" "$PROGRAM_LOG"; fi
echo "saved $out"
