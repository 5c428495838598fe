#!/usr/bin/env bash
# Installs what is missing, builds and starts Quintaris.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DQUINTARIS_WERROR=OFF
exec build/quintaris "$@"
