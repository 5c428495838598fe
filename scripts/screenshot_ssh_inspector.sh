#!/usr/bin/env bash
# Renders the SSH inspector in both themes at 1000x700 and 800x500 through scripts/screenshot.sh,
# reached as a person would: the SSH entry "web-01" of the seeded tree, stored with a key file and
# a jump host, is clicked in the sidebar. Usage: scripts/screenshot_ssh_inspector.sh [OUT_DIR]
# (default docs/screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
mkdir -p "$out"
seed=$(mktemp)
trap 'rm -f "$seed"' EXIT
cat docs/screenshots/tree_seed.sql - >"$seed" <<'SQL'
UPDATE servers SET port = '22' WHERE protocol = 'SSH';
INSERT INTO server_ssh (server_id, identity_file, jump_host, keepalive_secs, forward_agent)
VALUES (3, '/home/deploy/.ssh/id_ed25519', 'ops@bastion.example.com:2222', 30, 0);
SQL
for theme in light dark; do
  for size in 1000x700 800x500; do
    SCREENSHOT_THEME=$theme SEED_SQL=$seed ACTIONS='xdotool mousemove 96 194 click 1' \
      scripts/screenshot.sh "$out/ssh_inspector_${theme}_${size}.png" "$size"
  done
done
