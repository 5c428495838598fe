#!/usr/bin/env bash
# Renders a connected VNC tab with its toolbar pinned, in both themes. TigerVNC's Xvnc serves a
# private desktop (a solid background, a clock and a calculator) on a free loopback port with no
# security; build/tests/ui/vnc_tab_shot then shows the whole window on another Xvfb with the
# program's controllers, adds one VNC entry pointing at it, connects it as the inspector's Connect
# does and saves the window. Fails on any QML warning or when the tab does not connect.
# Usage: scripts/screenshot_vnc_session.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
size=1200x760

work=$(mktemp -d)
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=$((20000 + RANDOM % 30000))
while listening "$port"; do port=$((20000 + RANDOM % 30000)); done
exec {fd}<> <(:)
Xvnc -geometry 944x712 -depth 24 -localhost -nolisten tcp -SecurityTypes None -rfbport "$port" \
  -displayfd "$fd" >"$work/xvnc.log" 2>&1 &
pids+=($!)
read -r -t 10 served <&"$fd" || { echo "Xvnc did not start:" >&2; cat "$work/xvnc.log" >&2; exit 1; }
for _ in $(seq 100); do listening "$port" && break; sleep 0.1; done
on_served() { DISPLAY=":$served" "$@"; }
on_served xsetroot -solid '#2f5d8a'
on_served xclock -bw 0 -update 1 -geometry 192x192+64+64 >/dev/null 2>&1 &
pids+=($!)
on_served xcalc -bw 0 -geometry 256x320+320+64 >/dev/null 2>&1 &
pids+=($!)

shoot() {  # shoot THEME
  local theme=$1 home display xvfb
  home=$(mktemp -d -p "$work")
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  pids+=($xvfb)
  read -r -t 10 display <&"$fd"
  # No session bus: the secret service is not asked.
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
    DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-bus TERVIK_DISABLE_CRASH_REPORTS=1 \
    ${PROBE_WRAPPER:-} build/tests/ui/vnc_tab_shot "$port" "$theme" "$size" "$out/vnc-session-$theme.png"
  kill "$xvfb"
  echo "saved $out/vnc-session-$theme.png"
}
shoot light
shoot dark
