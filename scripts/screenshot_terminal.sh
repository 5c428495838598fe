#!/usr/bin/env bash
# Renders SSH tabs under Xvfb into docs/screenshots/: vim, htop and mc against a throw-away sshd on
# loopback, in both themes, a shell session after copy and paste, and one showing characters drawn
# by fallback fonts. The terminal's end-to-end UI tests draw them; this runs those tests on a real
# X display and saves what the window shows.
# Usage: scripts/screenshot_terminal.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$PWD/docs/screenshots

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
read -r -t 10 display <&"$fd"

DISPLAY=":$display" QT_QPA_PLATFORM=xcb QUINTARIS_SCREENSHOT_DIR=$out \
  "$build/tests/ui/ui_tests" --gtest_filter='TerminalEndToEnd.*'
