#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: scripts/test.sh [preset]
# The preset is default (the default), asan, or CI's own ci and ci-asan (warnings as errors).
# Each test creates its own temporary machine; the developer's machine is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/build.sh "$preset"
ctest --preset "$preset" -j "$(nproc)"
