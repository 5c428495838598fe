#!/bin/sh
# Renders each connection item dialog under Xvfb into docs/screenshots/, opened with the pointer
# and the keyboard in a 1000x700 window (the sidebar's rows and footer at their usual places).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
shots=$here/docs/screenshots
shot() {
    SEED_SQL=$1 ACTIONS="$2; sleep 0.5; xdotool mousemove 900 600" SCREENSHOT_THEME=$4 \
        bash "$here/scripts/screenshot.sh" "$shots/$3" 1000x700
}
tree=$shots/tree_seed.sql
new_connection="xdotool mousemove 90 671 click 1; sleep 0.5; xdotool mousemove 500 364 click 1; sleep 0.3"
new_connection="$new_connection; xdotool type db-primary; xdotool mousemove 520 412 click 1"
shot "$tree" "$new_connection" dialog_new_connection_light.png light
shot "$tree" "$new_connection" dialog_new_connection_dark.png dark
shot "$tree" "xdotool mousemove 190 671 click 1" dialog_new_folder_light.png light
blank_name="xdotool mousemove 190 671 click 1; sleep 0.5; xdotool mousemove 520 364 click 1; sleep 0.3"
blank_name="$blank_name; xdotool key space space space; xdotool mousemove 638 412 click 1"
shot "$tree" "$blank_name" dialog_new_folder_blank_name_light.png light
shot "$tree" "xdotool mousemove 70 374 click 1; sleep 0.5; xdotool key F2" dialog_rename_dark.png dark
shot "$tree" "xdotool mousemove 64 338 click 1; sleep 0.5; xdotool key Delete" dialog_delete_folder_light.png light
shot "$tree" "xdotool mousemove 64 338 click 1; sleep 0.5; xdotool key Delete" dialog_delete_folder_dark.png dark
shot "$shots/long_folder_seed.sql" "xdotool mousemove 64 122 click 1; sleep 0.5; xdotool key Delete" \
    dialog_delete_folder_long_name_light.png light
