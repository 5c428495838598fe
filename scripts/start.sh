#!/usr/bin/env bash
# Builds Quintaris and starts it, as the user who runs this. Missing packages are installed first
# (as root directly, else through sudo); without either, it says what is missing and how to install it.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t missing < <(bash scripts/install-deps.sh --missing run)
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    bash scripts/install-deps.sh run
  elif command -v sudo >/dev/null; then
    echo "Installing what Quintaris needs through sudo: ${missing[*]}" >&2
    sudo bash scripts/install-deps.sh run
  else
    echo "Quintaris needs these Debian packages: ${missing[*]}" >&2
    echo "Install them as root with: bash scripts/install-deps.sh run" >&2
    exit 1
  fi
fi

# The first start configures build/ without the tests; a build/ the test command configured keeps them.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build build --target quintaris --parallel "$(nproc)"
exec build/quintaris "$@"
