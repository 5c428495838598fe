#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quintaris needs.
# Safe to run again: it only adds what is missing.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh must run as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive

backports=/etc/apt/sources.list.d/bookworm-backports.list
if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo 'deb http://deb.debian.org/debian bookworm-backports main' >"$backports"
fi

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  # UI
  qt6-base-dev qt6-declarative-dev qt6-base-dev-tools qt6-tools-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-shapes qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  qml6-module-qtquick-templates qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick-tooling
  qml6-module-qt5compat-graphicaleffects qml6-module-qttest qt6-qpa-plugins
  libgl-dev fonts-dejavu-core
  # a fallback font for ideographs, with another advance, ascent and line height than the terminal's
  # own face: the terminal's rendering tests draw rows in it
  fonts-wqy-microhei
  # libraries
  libsqlitecpp-dev libsqlite3-dev libsecret-1-dev libssl-dev libcurl4-openssl-dev
  nlohmann-json3-dev libtomlplusplus-dev zlib1g-dev libturbojpeg0-dev libspdlog-dev libfmt-dev
  libicu-dev libwebkit2gtk-4.1-dev libgtk-3-dev
  # the X display's extensions tell whether OpenGL can reach a GPU there
  libxcb1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev libvncserver-dev
  # reference emulator for the terminal's differential test; the backup interop check
  libvterm-dev python3 python3-cryptography
  # real peers used by the tests
  openssh-server openssh-client tigervnc-standalone-server tigervnc-tools
  xvfb x11-apps x11-utils x11-xserver-utils imagemagick xdotool
  # the VNC tab's clipboard tests read and write the served display's selection; vncviewer is the
  # reference client of the VNC frame-rate benchmark
  xclip tigervnc-viewer
  gnome-keyring dbus dbus-x11 libsecret-tools
  # gnome-keyring's own unlock prompt (gcr-prompter), answered on the test's X display
  gcr
  desktop-file-utils gtk-update-icon-cache xdg-utils
  # throw-away CAs of the loopback HTTPS services (token endpoint, crash-report sink), acting on
  # the test's X display, seeding a setting in the dialog screenshot script
  openssl libx11-dev sqlite3
  # the RDP frame-rate benchmark watches the reference client's window for repaints
  libxdamage-dev
  # full-screen programs drawn by the terminal's end-to-end test; xterm is the terminal benchmark's
  # reference client
  vim-nox htop mc xterm
  # the start-up benchmark's reference client, with the plug-ins a user's install brings along
  remmina remmina-plugin-rdp remmina-plugin-vnc remmina-plugin-secret
  # the RDP and VNC dead-peer tests take down links of network namespaces of their own (ip)
  iproute2
  # the RDP sound tests: a PulseAudio server of their own with a null sink (pulseaudio), its
  # recorder and control (parec, pactl in pulseaudio-utils)
  pulseaudio pulseaudio-utils
  # the libFuzzer targets in fuzz/: clang and its sanitizer and fuzzer runtimes
  clang libclang-rt-14-dev
  # the RDP server with a clipboard channel (xrdp, below) runs its sessions on Xorg; xclip copies
  # and pastes on the desktop and in the remote session
  xorgxrdp fuse3 xclip
)
# freerdp3-x11: xfreerdp3, the reference client of the RDP frame-rate benchmark; xrdp: the RDP
# server whose channels (clipboard) the end-to-end tests use (Debian 12's own is too old)
backports_packages=(freerdp3-dev libwinpr3-dev freerdp3-shadow-x11 winpr3-utils freerdp3-x11 xrdp)

missing=()
for p in "${packages[@]}" "${backports_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  apt-get update
  apt-get install -y --no-install-recommends "${packages[@]}"
  apt-get install -y --no-install-recommends -t bookworm-backports "${backports_packages[@]}"
fi
