#!/usr/bin/env bash
# Renders the SSH inspector under a private Xvfb in both themes at 1000x700 and 800x500, reached
# as a person would: the SSH entry "web-01" of the seeded tree, stored with a key file and a jump
# host, is clicked in the sidebar. Usage:
# scripts/screenshot_ssh_inspector.sh [OUT_DIR] (default docs/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
mkdir -p "$out"

shoot() {  # shoot THEME(light|dark) WIDTH HEIGHT
  local theme=$1 width=$2 height=$3 home fd display xvfb program window
  home=$(mktemp -d)
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 10 display <&"$fd"
  export DISPLAY=":$display" HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
  export TERVIK_DISABLE_CRASH_REPORTS=1
  # A first start creates the store; the tree, web-01's SSH settings and the theme go in before
  # the shown start.
  QT_QPA_PLATFORM=xcb build/quintaris >/dev/null 2>&1 &
  program=$!
  xdotool search --sync --name '^Quintaris$' >/dev/null
  kill "$program"; wait "$program" 2>/dev/null || true
  sqlite3 "$home/data/quintaris/rdp_state.db" <docs/screenshots/tree_seed.sql
  sqlite3 "$home/data/quintaris/rdp_state.db" <<SQL
UPDATE servers SET port = '22' WHERE protocol = 'SSH';
INSERT INTO server_ssh (server_id, identity_file, jump_host, keepalive_secs, forward_agent)
VALUES (3, '/home/deploy/.ssh/id_ed25519', 'ops@bastion.example.com:2222', 30, 0);
INSERT OR REPLACE INTO settings (key, value) VALUES ('theme', '$theme');
SQL
  QT_QPA_PLATFORM=xcb build/quintaris >"$home/log" 2>&1 &
  program=$!
  window=$(xdotool search --sync --name '^Quintaris$' | head -n 1)
  sleep 1
  xdotool windowmove "$window" 0 0 windowsize "$window" "$width" "$height"
  sleep 1
  xdotool mousemove 120 "$WEB01_Y" click 1   # the row of web-01
  sleep 0.7
  xdotool mousemove "$((width - 1))" "$((height - 1))"
  sleep 0.5
  import -window root -crop "${width}x${height}+0+0" +repage "$out/ssh_inspector_${theme}_${width}x${height}.png"
  kill "$program" "$xvfb" 2>/dev/null || true
  wait "$program" "$xvfb" 2>/dev/null || true
  rm -rf "$home"
  echo "saved $out/ssh_inspector_${theme}_${width}x${height}.png"
}

for theme in light dark; do
  shoot "$theme" 1000 700
  shoot "$theme" 800 500
done
