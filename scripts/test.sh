#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, then builds the fuzz targets with clang and
# runs each for a short while. The fuzz targets run whether or not a test failed; the script ends
# non-zero when either did.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
bash scripts/build.sh -DQUINTARIS_WERROR=ON
status=0
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300 || status=1
bash scripts/fuzz.sh 20 || status=1
exit $status
