#!/bin/sh
# Renders the main window under Xvfb to a PNG: screenshot.sh OUT.png [WIDTHxHEIGHT] [dark|light]
# SEED_SQL=file runs that SQL on the fresh connection store before the shot; ACTIONS="..." runs
# shell commands (xdotool clicks and typing) in the window right before it.
set -eu
out=$1
size=${2:-1000x700}
theme=${3:-light}
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${QUINTARIS_BINARY:-$here/build/quintaris}
display=:$((90 + $$ % 100))
work=$(mktemp -d)
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TERVIK_DISABLE_CRASH_REPORTS=1

if [ -n "${SEED_SQL:-}" ]; then
    "$binary" >/dev/null 2>&1 &
    app=$!
    xdotool search --sync --name '^Quintaris$' >/dev/null
    kill $app
    wait $app 2>/dev/null || true
    sqlite3 "$XDG_DATA_HOME/quintaris/rdp_state.db" <"$SEED_SQL"
fi

"$binary" >/dev/null 2>&1 &
app=$!
sleep 3
window=$(xdotool search --sync --name '^Quintaris$' | head -n 1)
xdotool windowmove "$window" 0 0 windowsize "$window" "${size%x*}" "${size#*x}"
sleep 1
# The appearance toggle sits at the right end of the tab bar; a click switches to the dark theme.
if [ "$theme" = dark ]; then
    xdotool mousemove $((${size%x*} - 25)) 24 click 1
    sleep 1
fi
xdotool mousemove 0 799
if [ -n "${ACTIONS:-}" ]; then
    sh -c "$ACTIONS"
    sleep 0.5
fi
sleep 0.5
import -window root -crop "${size}+0+0" +repage "$out"
