#!/usr/bin/env bash
# Renders the Backup dialog's pages under a private Xvfb in both themes, walked through as a person
# would with the pointer and the keyboard: the main page, the encrypted-export page with a typed
# passphrase, the message page after an export, the question before that export is replaced, the
# import confirmation of that export and the decrypt page of the encrypted one.
# Usage: scripts/screenshot_backup_dialog.sh [OUT_DIR] (default docs/screenshots).
# The window is 1000x700; the coordinates below are its controls'.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}
mkdir -p "$out"

shoot() {  # shoot THEME(light|dark)
  local theme=$1 home fd display xvfb program window
  home=$(mktemp -d)
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 10 display <&"$fd"
  export DISPLAY=":$display" HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
  export TERVIK_DISABLE_CRASH_REPORTS=1
  # A first start creates the store; the tree and the theme go in before the shown start.
  QT_QPA_PLATFORM=xcb build/quintaris >/dev/null 2>&1 &
  program=$!
  xdotool search --sync --name '^Quintaris$' >/dev/null
  kill "$program"; wait "$program" 2>/dev/null || true
  sqlite3 "$home/data/quintaris/rdp_state.db" <docs/screenshots/tree_seed.sql
  sqlite3 "$home/data/quintaris/rdp_state.db" \
    "INSERT OR REPLACE INTO settings (key, value) VALUES ('theme', '$theme')"
  QT_QPA_PLATFORM=xcb build/quintaris >"$home/log" 2>&1 &
  program=$!
  window=$(xdotool search --sync --name '^Quintaris$' | head -n 1)
  sleep 1
  xdotool windowmove "$window" 0 0 windowsize "$window" 1000 700
  sleep 1

  shot() { xdotool mousemove 999 699; sleep 0.5; import -window root -crop 1000x700+0+0 +repage "$out/backup_$1_$theme.png"; }
  open_backup() { xdotool mousemove 228 671 click 1; sleep 0.7; }
  save_in_home() { sleep 1.5; xdotool mousemove 661 525 click 1; sleep 1.5; }

  open_backup; shot main
  xdotool mousemove 332 424 click 1; save_in_home; shot message    # Export…, saved in the home folder
  xdotool key Escape; sleep 0.5
  # The same name once more: Return in the save dialog, and the question before replacing.
  open_backup; xdotool mousemove 332 424 click 1; sleep 1.5; xdotool key Return; sleep 0.7; shot replace
  xdotool key Escape; sleep 1.5; xdotool key Escape; sleep 0.5
  open_backup
  xdotool mousemove 471 424 click 1; sleep 0.7                      # Export Encrypted…
  xdotool mousemove 500 380 click 1; sleep 0.3; xdotool type --delay 40 "correct horse"; shot encrypt
  xdotool mousemove 634 431 click 1; save_in_home                   # Export Encrypted, saved
  xdotool key Escape; sleep 0.5
  # The open dialog lists the home folder: data, then the two exports.
  open_backup; xdotool mousemove 666 424 click 1; sleep 1.5
  xdotool mousemove 400 259 click 1; sleep 0.3; xdotool mousemove 661 525 click 1; sleep 1.5; shot confirm
  xdotool key Escape; sleep 0.5
  open_backup; xdotool mousemove 666 424 click 1; sleep 1.5
  xdotool mousemove 400 298 click 1; sleep 0.3; xdotool mousemove 661 525 click 1; sleep 1.5; shot decrypt

  kill "$program" "$xvfb" 2>/dev/null || true
  wait "$program" "$xvfb" 2>/dev/null || true
  rm -rf "$home"
  echo "saved $out/backup_*_$theme.png"
}

shoot light
shoot dark
