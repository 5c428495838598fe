#!/usr/bin/env bash
# Configures and builds Quintaris with its tests into build/ (Ninja, RelWithDebInfo). Extra
# arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON "$@" >/dev/null
cmake --build build --parallel "$(nproc)"
