#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: scripts/test.sh [default|asan]
# Each test creates its own temporary machine; the developer's machine is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
extra=()
if [ "${CI:-}" = "true" ]; then
  extra+=(-DNX_WERROR=ON)
fi
scripts/build.sh "$preset" "${extra[@]}"
ctest --preset "$preset" -j "$(nproc)"
