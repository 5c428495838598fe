#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, then builds the fuzz targets with clang and
# runs each for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
bash scripts/build.sh -DQUINTARIS_WERROR=ON
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
cd ..
bash scripts/fuzz.sh 20
