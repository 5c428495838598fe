#!/usr/bin/env bash
# Renders the first-run consent dialog and the help dialog under a private Xvfb, in both themes:
# scripts/screenshot_dialogs.sh OUT_DIR. The crash-report endpoint points at a closed loopback
# port, so switching reports on starts the client without any traffic leaving the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: scripts/screenshot_dialogs.sh OUT_DIR}
mkdir -p "$out"

shot() {  # shot NAME THEME(light|dark) DIALOG(consent|help)
  local name=$1 theme=$2 dialog=$3 work fd display xvfb app window
  work=$(mktemp -d)
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  read -r -t 10 display <&"$fd"
  export DISPLAY=":$display" XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config HOME=$work
  export QUINTARIS_CRASH_DSN=https://0123456789abcdef0123456789abcdef@127.0.0.1:9/1
  unset TERVIK_DISABLE_CRASH_REPORTS
  if [ "$theme" = dark ] && [ "$dialog" = consent ]; then
    # A first start creates the store; the dark theme is then stored before the shown start.
    QT_QPA_PLATFORM=xcb build/quintaris >/dev/null 2>&1 &
    app=$!
    sleep 3
    kill "$app"; wait "$app" 2>/dev/null || true
    sqlite3 "$work/data/quintaris/rdp_state.db" "INSERT OR REPLACE INTO settings (key, value) VALUES ('theme', 'dark')"
  fi
  QT_QPA_PLATFORM=xcb build/quintaris >"$work/log" 2>&1 &
  app=$!
  window=$(xdotool search --sync --name '^Quintaris$' | head -n 1)
  xdotool windowmove "$window" 0 0 windowsize "$window" 1000 700
  sleep 2
  if [ "$dialog" = help ]; then
    xdotool mousemove 615 459 click 1; sleep 0.5                       # "Allow crash reports"
    [ "$theme" = dark ] && { xdotool mousemove 975 23 click 1; sleep 0.5; }  # appearance toggle
    xdotool mousemove 936 23 click 1; sleep 0.5                        # help button
  fi
  xdotool mousemove 999 699; sleep 0.5
  import -window root -crop 1000x700+0+0 +repage "$out/$name.png"
  kill "$app" "$xvfb" 2>/dev/null || true
  wait "$app" "$xvfb" 2>/dev/null || true
  rm -rf "$work"
  echo "saved $out/$name.png"
}

shot consent_dialog_light light consent
shot consent_dialog_dark dark consent
shot help_dialog_light light help
shot help_dialog_dark dark help
