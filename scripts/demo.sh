#!/usr/bin/env bash
# Builds the tool and runs its main job on a default machine: creates the machine when it
# is missing, gives it a sample suite state, turns on the file log, runs nxocrollback and
# shows the log and the suite's registry. NX_MACHINE chooses the machine directory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh default
bin=build/default
nxmachine="$bin/tools/nxmachine"
export NX_MACHINE="${NX_MACHINE:-$PWD/build/demo-machine}"

"$nxmachine" init
substitute='HKLM\SOFTWARE\Norvex\ZHQ\AppInfo\Substitute'
if ! "$nxmachine" reg query "$substitute" /v affid >/dev/null 2>&1; then
  "$nxmachine" reg add "$substitute" /v affid /t REG_SZ /d 1234-5678 /f >/dev/null
  "$nxmachine" reg add "$substitute" /v Lang /t REG_SZ /d en-us /f >/dev/null
  "$nxmachine" reg add "$substitute" /v version2 /t REG_SZ /d 22.1.0.123 /f >/dev/null
  "$nxmachine" reg add "$substitute\queryparams" /v OCEnable /t REG_SZ /d 1 /f >/dev/null
  "$nxmachine" logging file Severity=1 >/dev/null
fi

set +e
"$bin/app/nxocrollback"
status=$?
set -e
echo "nxocrollback exited with $status"
echo
echo "--- log (nxmachine logs) ---"
"$nxmachine" logs
echo
echo "--- registry (nxmachine reg query HKLM\\SOFTWARE\\Norvex /s) ---"
"$nxmachine" reg query 'HKLM\SOFTWARE\Norvex' /s
