#!/usr/bin/env bash
# Renders the main window under a private Xvfb and saves a screenshot.
# Usage: scripts/screenshot.sh OUT.png [WIDTHxHEIGHT] [extra program arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: scripts/screenshot.sh OUT.png [WIDTHxHEIGHT]}
size=${2:-1000x700}
shift $(( $# >= 2 ? 2 : 1 ))

home=$(mktemp -d)
trap 'kill $program $xvfb 2>/dev/null || true; rm -rf "$home"' EXIT
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
read -r -t 10 display <&"$fd"
export DISPLAY=":$display"
XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" TERVIK_DISABLE_CRASH_REPORTS=1 \
  QT_QPA_PLATFORM=xcb build/quintaris "$@" >"$home/log" 2>&1 &
program=$!
for _ in $(seq 100); do
  xwininfo -root -tree 2>/dev/null | grep -q 'com.tervik.Quintaris' && break
  sleep 0.1
done
sleep 1
import -window root "$out"
echo "saved $out"
