#!/usr/bin/env bash
# Renders the SSH or the VNC inspector in both themes at 1000x700 and 800x500 through
# scripts/screenshot.sh, reached as a person would: an entry of the seeded tree, stored with the
# settings below, is clicked in the sidebar ("web-01" with a key file and a jump host, or
# "Lab display" in the Standard security mode). Usage: scripts/screenshot_inspector.sh ssh|vnc
# [OUT_DIR] (default docs/screenshots); the shots are <ssh|vnc>_inspector_<theme>_<size>.png.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:?usage: scripts/screenshot_inspector.sh ssh|vnc [OUT_DIR]}
out=${2:-docs/screenshots}
case $kind in
  ssh)
    row_y=194
    settings="UPDATE servers SET port = '22' WHERE protocol = 'SSH';
INSERT INTO server_ssh (server_id, identity_file, jump_host, keepalive_secs, forward_agent)
VALUES (3, '/home/deploy/.ssh/id_ed25519', 'ops@bastion.example.com:2222', 30, 0);" ;;
  vnc)
    row_y=302
    settings="UPDATE servers SET port = '5901', username = 'operator' WHERE id = 6;
INSERT INTO server_vnc (server_id, security_mode, view_only, shared_session, color_depth)
VALUES (6, 'Standard', 0, 1, 'HighColor');" ;;
  *) echo "usage: scripts/screenshot_inspector.sh ssh|vnc [OUT_DIR]" >&2; exit 2 ;;
esac
mkdir -p "$out"
seed=$(mktemp)
trap 'rm -f "$seed"' EXIT
{ cat docs/screenshots/tree_seed.sql; echo "$settings"; } >"$seed"
for theme in light dark; do
  for size in 1000x700 800x500; do
    SCREENSHOT_THEME=$theme SEED_SQL=$seed ACTIONS="xdotool mousemove 96 $row_y click 1" \
      scripts/screenshot.sh "$out/${kind}_inspector_${theme}_${size}.png" "$size"
  done
done
