#!/usr/bin/env bash
# Installs the Debian 12 packages Quintaris needs, only those that are missing:
#   install-deps.sh run              what building and running the program needs
#   install-deps.sh test             that, and what the tests and benchmarks need
#   install-deps.sh --missing SET    prints the missing packages of SET (run or test), installs nothing
# Installing needs root; --missing runs as any user.
set -euo pipefail

# Building the program
build_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-declarative-dev qt6-base-dev-tools libgl-dev
  libsqlitecpp-dev libsqlite3-dev libsecret-1-dev libssl-dev libcurl4-openssl-dev
  nlohmann-json3-dev libtomlplusplus-dev zlib1g-dev libturbojpeg0-dev libspdlog-dev libfmt-dev
  libicu-dev libwebkit2gtk-4.1-dev libgtk-3-dev
  # the X display's extensions tell whether OpenGL can reach a GPU there
  libxcb1-dev
  # the active keyboard group of the X display tells which of its layouts an RDP session announces
  libxcb-xkb-dev
  # the terminal reads the X keyboard's layout (xkbcommon's reader of it) to tell which key a
  # Ctrl+Shift zoom key is, whatever Shift makes of it
  libxkbcommon-x11-dev
  # the terminal's monospace faces, carried in the program (regular and bold in -core, the
  # oblique ones in -extra)
  fonts-dejavu-core fonts-dejavu-extra
  # the start asks a Wayland compositor whether it offers an input seat before the window opens
  libwayland-dev
)
# Running it: the QML modules the window imports, Qt's X11 and Wayland platforms, the fonts it
# draws with, the ssh of the SSH tabs and the tools that register its desktop entry
runtime_packages=(
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-shapes qml6-module-qtquick-dialogs
  qml6-module-qt-labs-folderlistmodel qml6-module-qtquick-templates qml6-module-qtqml
  qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qt5compat-graphicaleffects
  qt6-qpa-plugins qt6-wayland openssh-client
  desktop-file-utils gtk-update-icon-cache
)
# FreeRDP 3 comes from bookworm-backports
backports_build_packages=(freerdp3-dev libwinpr3-dev)

test_packages=(
  clang-format python3
  qt6-tools-dev qml6-module-qtquick-tooling qml6-module-qttest
  # a fallback font for ideographs, with another advance, ascent and line height than the terminal's
  # own face: the terminal's rendering tests draw rows in it
  fonts-wqy-microhei
  libgtest-dev libgmock-dev googletest libbenchmark-dev libvncserver-dev
  # reference emulator for the terminal's differential test; the backup interop check
  libvterm-dev python3-cryptography
  # real peers used by the tests
  openssh-server tigervnc-standalone-server tigervnc-tools
  # x0vncserver, the VNC server that shares an existing X display: the VNC tab's keys are typed
  # through it too, as they reach a real desktop
  tigervnc-scraping-server
  # the sshd peer's PAM service asks a question of a PAM module of the tests' own
  libpam0g-dev
  xvfb x11-apps x11-utils x11-xserver-utils imagemagick xdotool
  # setxkbmap: the keyboard tests type with the German layout on the program's display
  x11-xkb-utils
  # the VNC tab's clipboard tests read and write the served display's selection; vncviewer is the
  # reference client of the VNC frame-rate benchmark
  xclip tigervnc-viewer
  gnome-keyring dbus dbus-x11 libsecret-tools
  # gnome-keyring's own unlock prompt (gcr-prompter), answered on the test's X display
  gcr
  xdg-utils
  # throw-away CAs of the loopback HTTPS services (token endpoint, crash-report sink), acting on
  # the test's X display, seeding a setting in the dialog screenshot script and holding a store
  # file as another program does
  openssl libx11-dev sqlite3
  # the RDP frame-rate benchmark watches the reference client's window for repaints; the clipboard
  # benchmark clicks the program's window through XTest
  libxdamage-dev libxtst-dev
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
  # the RDP server with a clipboard channel (xrdp, below) runs its sessions on Xorg
  xorgxrdp fuse3
  # the Wayland test runs the program under weston on the test's own X display
  weston
  # a window manager for the tests of what a window switch (Alt+Tab) does to the keys held and
  # of where a second copy's refusal opens
  openbox
  # a wlroots desktop served over VNC for the VNC tab's keys: a headless sway with wayvnc, which
  # looks keysyms up with the modifiers held and takes the QEMU extended key event, and a foot
  # terminal there that shows what was typed
  sway wayvnc foot
)
# freerdp3-x11: xfreerdp3, the reference client of the RDP frame-rate benchmark; xrdp: the RDP
# server whose channels (clipboard) the end-to-end tests use (Debian 12's own is too old)
backports_test_packages=(freerdp3-shadow-x11 winpr3-utils freerdp3-x11 xrdp)

# Servers among the test packages: the tests start their own on loopback, so none is left to start
# with the machine or a desktop login.
test_system_units=(ssh.service ssh.socket xrdp.service xrdp-sesman.service)
test_user_units=(pulseaudio.service pulseaudio.socket)

# Prints the packages of the arguments that are not installed, in their order. dpkg is asked once
# for all of them: it names those it knows with their state and passes over those it never heard of.
missing_of() {
  (($#)) || return 0
  { dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true; } |
    awk -v wanted="$*" '
      $2 == "install" && $3 == "ok" && $4 == "installed" { installed[$1] = 1 }
      END {
        count = split(wanted, names, " ")
        for (i = 1; i <= count; i++) if (!(names[i] in installed)) print names[i]
      }'
}

usage() {
  echo "usage: $0 run|test | --missing run|test" >&2
  exit 2
}

list_only=false
if [ "${1:-}" = "--missing" ]; then
  list_only=true
  shift
fi
case "${1:-}" in
  run | test) set_name=$1 ;;
  *) usage ;;
esac

plain=("${build_packages[@]}" "${runtime_packages[@]}")
backports=("${backports_build_packages[@]}")
if [ "$set_name" = test ]; then
  plain+=("${test_packages[@]}")
  backports+=("${backports_test_packages[@]}")
fi

missing_plain=()
missing_backports=()
declare -A from_backports=()
for package in "${backports[@]}"; do from_backports[$package]=1; done
while read -r package; do
  if [ -n "${from_backports[$package]:-}" ]; then
    missing_backports+=("$package")
  else
    missing_plain+=("$package")
  fi
done < <(missing_of "${plain[@]}" "${backports[@]}")
if $list_only; then
  printf '%s\n' "${missing_plain[@]}" "${missing_backports[@]}" | sed '/^$/d'
  exit 0
fi
((${#missing_plain[@]} + ${#missing_backports[@]})) || exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh installs packages and must run as root (or through sudo)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo 'deb http://deb.debian.org/debian bookworm-backports main' >/etc/apt/sources.list.d/bookworm-backports.list
fi

# No service of a package installed here starts during the install: invoke-rc.d and
# deb-systemd-invoke ask policy-rc.d first. One the machine already has is left alone.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# Quintaris install-deps.sh: no service starts while it installs\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  trap 'rm -f "$policy"' EXIT
fi

newly_installed_servers=()
if [ "$set_name" = test ]; then
  mapfile -t newly_installed_servers < <(missing_of openssh-server xrdp pulseaudio)
fi

apt-get update
((${#missing_plain[@]})) && apt-get install -y --no-install-recommends "${missing_plain[@]}"
((${#missing_backports[@]})) && apt-get install -y --no-install-recommends -t bookworm-backports "${missing_backports[@]}"

# The servers this run installed were enabled by their packages: disable them (and stop any that
# started anyway), so that no server listens once the tests are done. One the machine had before is
# the machine owner's and stays as it was. Without systemctl (a container without systemd) the
# packages still made the links that enable them, which are removed as systemctl would.
disable_unit() {
  local scope=$1 unit=$2
  if command -v systemctl >/dev/null; then
    if [ "$scope" = user ]; then
      systemctl --global disable --quiet "$unit" 2>/dev/null || true
    else
      systemctl disable --quiet "$unit" 2>/dev/null || true
      systemctl stop "$unit" 2>/dev/null || true
    fi
  else
    find "/etc/systemd/$scope" -path '*.wants/*' -name "$unit" -type l -delete 2>/dev/null || true
  fi
}
installed_by_this_run() {
  local package
  package=$(dpkg-query -S "$1" 2>/dev/null | cut -d: -f1) || return 1
  [[ " ${newly_installed_servers[*]} " == *" $package "* ]]
}
if ((${#newly_installed_servers[@]})); then
  for unit in "${test_system_units[@]}"; do
    installed_by_this_run "/lib/systemd/system/$unit" && disable_unit system "$unit"
  done
  for unit in "${test_user_units[@]}"; do
    installed_by_this_run "/usr/lib/systemd/user/$unit" && disable_unit user "$unit"
  done
fi
exit 0
