#!/usr/bin/env bash
# Builds one CMake preset (default, release, asan, ci, ci-asan, fuzz):
# scripts/build.sh [preset] [extra cmake -D...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
shift || true
"$(dirname "$0")/install-deps.sh"
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
