#!/usr/bin/env bash
# Builds the tool and runs its main job on a default machine (created when missing),
# then shows the machine's registry. NX_MACHINE chooses the machine directory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh default
bin=build/default
export NX_MACHINE="${NX_MACHINE:-$PWD/build/demo-machine}"
"$bin/tools/nxmachine" init
if [ -x "$bin/app/nxocrollback" ]; then
  set +e
  "$bin/app/nxocrollback"
  echo "nxocrollback exited with $?"
  set -e
fi
"$bin/tools/nxmachine" reg query HKLM /s
