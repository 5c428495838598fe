#!/usr/bin/env bash
# Renders the VNC inspector in both themes at 1000x700 and 800x500 through scripts/screenshot.sh,
# reached as a person would: the VNC entry "Lab display" of the seeded tree, stored with the
# Standard security mode and a user name, is clicked in the sidebar.
# Usage: scripts/screenshot_vnc_inspector.sh [OUT_DIR] (default docs/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
mkdir -p "$out"
seed=$(mktemp)
trap 'rm -f "$seed"' EXIT
cat docs/screenshots/tree_seed.sql - >"$seed" <<'SQL'
UPDATE servers SET port = '5901', username = 'operator' WHERE id = 6;
INSERT INTO server_vnc (server_id, security_mode, view_only, shared_session, color_depth)
VALUES (6, 'Standard', 0, 1, 'HighColor');
SQL
for theme in light dark; do
  for size in 1000x700 800x500; do
    SCREENSHOT_THEME=$theme SEED_SQL=$seed ACTIONS='xdotool mousemove 96 302 click 1' \
      scripts/screenshot.sh "$out/vnc_inspector_${theme}_${size}.png" "$size"
  done
done
