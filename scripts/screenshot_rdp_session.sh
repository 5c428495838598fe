#!/usr/bin/env bash
# Renders a connected RDP tab with its toolbar shown. A FreeRDP shadow server serves a private
# Xvfb display (a solid background, a clock and a calculator) on a free loopback port with a
# throw-away SAM file; scripts/screenshot.sh then starts the program on another Xvfb with one RDP
# entry pointing at it, and the pointer and keyboard connect as a person would: select the entry,
# type the password, Connect, accept the certificate, and rest the pointer under the top edge so
# the toolbar shows. Fails when the program printed a QML warning.
# Usage: scripts/screenshot_rdp_session.sh [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots/rdp-session.png}
# The window; the session view is the window less the 256 px sidebar and the 48 px tab bar, and
# the served desktop has that size so that it fills the view.
width=1200
height=760
served_size=$((width - 256))x$((height - 48))

work=$(mktemp -d)
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 "${served_size}x24" -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 10 served <&"$fd"
on_served() { DISPLAY=":$served" "$@"; }
# Started unmapped (no window manager: iconic means unmapped), shown once a client watches; their
# edges lie on the 64 px tiles of the codec, which blurs sharp edges inside a tile.
on_served xclock -iconic -bw 0 -update 1 -geometry 192x192+64+64 >/dev/null 2>&1 &
pids+=($!)
on_served xcalc -iconic -bw 0 -geometry 256x320+320+64 >/dev/null 2>&1 &
pids+=($!)
first_window_of() {
  local id
  for _ in $(seq 50); do
    id=$(on_served xdotool search --class "$1" 2>/dev/null | head -n 1) || true
    if [ -n "$id" ]; then echo "$id"; return; fi
    sleep 0.1
  done
  echo "no $1 window on the served display" >&2
  return 1
}
windows="$(first_window_of xclock) $(first_window_of xcalc)"

echo "user:::$(winpr-hash3 -u user -p password):::" >"$work/SAM"
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
port=$((20000 + RANDOM % 30000))
while listening "$port"; do port=$((20000 + RANDOM % 30000)); done
mkdir -p "$work/config"
HOME=$work XDG_CONFIG_HOME=$work/config DISPLAY=":$served" freerdp-shadow-cli3 "/port:$port" \
  /bind-address:127.0.0.1 "/sam-file:$work/SAM" >"$work/shadow.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do listening "$port" && break; sleep 0.1; done
listening "$port" || { echo "the shadow server did not start:" >&2; cat "$work/shadow.log" >&2; exit 1; }

cat >"$work/seed.sql" <<SQL
INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, position, protocol,
                     security_protocol, ip, port, username, resolution)
VALUES (1, 'Lab desktop', 0, 0, 0, -1, 1, 'RDP', 'NLA', '127.0.0.1', '$port', 'user', '944x712');
SQL

# Window coordinates at 1200x760: the entry is the first tree row, the password field sits in the
# inspector's credentials section, Connect in its footer, the certificate prompt's Connect below
# the middle; y 62 is inside the session view, just over the toolbar, away from its buttons.
actions="xdotool mousemove 90 127 click 1; sleep 1"
actions="$actions; xdotool mousemove 962 414 click 1; xdotool key ctrl+a; xdotool type password"
actions="$actions; xdotool mousemove 1048 729 click 1; sleep 3"
actions="$actions; xdotool mousemove 778 543 click 1; sleep 3"
# The server sends only what changed since its last capture: show the windows once a client
# watches, then paint the background in two different colours so that the whole of it is sent
# twice (a lost update, below, then has a second chance).
actions="$actions; for window in $windows; do DISPLAY=:$served xdotool windowmap \$window; done"
actions="$actions; sleep 1; DISPLAY=:$served xsetroot -solid '#2f5d8b'; sleep 0.5"
actions="$actions; DISPLAY=:$served xsetroot -solid '#2f5d8a'; sleep 4"
actions="$actions; xdotool mousemove 520 240; sleep 0.3; xdotool mousemove 600 62"
# No session bus: the secret service is not asked (nor started with its own prompt on this
# display), so the password stays in the program's own encrypted store. FreeRDP's AVC444 stream
# from the shadow server now and then fails to decode ("Failed to decode video frame" in the log,
# xfreerdp3 /gfx:AVC444 alike; AVC420 does not): the update is dropped, later ones carry only what
# changed, and when the dropped one was the background the shot shows it black. It is taken again.
background_blue() { convert "$out" -format '%[fx:int(255*p{1100,700}.b)]' info:; }
for attempt in 1 2 3; do
  if DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus PROGRAM_LOG=$work/program.log \
    SEED_SQL=$work/seed.sql ACTIONS=$actions scripts/screenshot.sh "$out" "${width}x${height}" &&
    [ "$(background_blue)" -ge 100 ]; then
    break
  fi
  echo "attempt $attempt did not show the served desktop; trying again" >&2
  [ "$attempt" -lt 3 ] || exit 1
done
if grep -E 'qrc:/|QML|qml:' "$work/program.log" >&2; then
  echo "the program printed QML warnings (above)" >&2
  exit 1
fi
