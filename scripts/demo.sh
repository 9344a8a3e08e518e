#!/usr/bin/env bash
# The tool's whole job on a machine of its own: the reference configuration service started
# on a free loopback port, a simulated suite laid with OOBEv3 off, a first run that switches
# it on through the suite's installer, and a second run that finds nothing to do.
# NX_MACHINE chooses the machine (default build/demo-machine, made afresh on every run).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work="$root/build/demo"
mkdir -p "$work"

# Runs a step with its output set aside; the output is shown only when the step fails.
quietly() {
  local what=$1
  shift
  if ! "$@" >"$work/step.log" 2>&1; then
    echo "demo: $what failed:" >&2
    cat "$work/step.log" >&2
    exit 1
  fi
}

echo "Building nxocrollback, nxmachine, the suite's stand-ins and the reference service..."
quietly "installing the packages the build needs" scripts/install-deps.sh
quietly "configuring the build" cmake --preset default
quietly "building" cmake --build --preset default -j "$(nproc)" --target nxocrollback nxmachine nxconfigsvc
bin="$root/build/default"
nxmachine() { "$bin/tools/nxmachine" "$@"; }

if [ -z "${NX_MACHINE:-}" ]; then
  export NX_MACHINE="$root/build/demo-machine"
  rm -rf "$NX_MACHINE"
fi
quietly "creating the machine" nxmachine init
quietly "laying the suite" nxmachine suite install --lang en-us --affid 1234 --build 5678 --oobe off
quietly "turning the file log on" nxmachine logging file Severity=1

# The service's answer: site 1 is en-us; 32 has bit 0x20, the web master flag, set.
documents="$work/documents"
mkdir -p "$documents"
cat >"$documents/default.xml" <<'EOF'
<ConfigurationSettings>
  <Site id="1" value="32">
    <Build id="5678" value="32"/>
  </Site>
</ConfigurationSettings>
EOF

"$bin/tools/nxconfigsvc" --listen 127.0.0.1:0 --documents "$documents" --state "$work/service-state" \
  >"$work/service.log" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true' EXIT
origin=""
for _ in $(seq 100); do
  origin=$(sed -n 's|^nxconfigsvc: listening on \(https://[^/]*\).*|\1|p' "$work/service.log")
  [ -n "$origin" ] && break
  kill -0 "$service" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$origin" ]; then
  echo "demo: the reference service did not start:" >&2
  cat "$work/service.log" >&2
  exit 1
fi
ca=$(sed -n 's|^nxconfigsvc: CA certificate: ||p' "$work/service.log")
quietly "trusting the service's test CA" nxmachine trust add "$ca"
quietly "pointing the machine at the service" nxmachine service set "$origin"

# The records of the log that tell what a run decided and did, from record $1 on.
story() {
  nxmachine logs | tail -n "+$1" | grep -E "Current Oobev3 state|Web master flag value|Web master and local flag are same|Enabling OOBEv3|Disabling OOBEv3|Creating Process|NxInst Process executed|Rollback status|Roll back error|Roll back EXCEPTION" |
    sed 's/^/    /'
}
installer_runs() { nxmachine suite | sed -n '/^Installer runs:/,$p' | tail -n +2; }

echo
echo "The machine ($NX_MACHINE):"
echo "  a Windows 10 with the suite in en-us, build 5678, OOBEv3 off, products ZHQ, NXAV, NXFW"
echo "The service ($origin):"
echo "  answers ConfigCheckEx with $documents/default.xml: en-us build 5678 = 32, bit 0x20 set, so on"

echo
echo "First run: nxocrollback exited with $(
  "$bin/app/nxocrollback" && echo 0 || echo $?
)"
story 1
echo "  The installer ran:"
installer_runs | sed 's/^/  /'
echo "  OOBEv3 is now $(nxmachine suite | sed -n 's/^OOBEv3: *//p')"

first_run_records=$(nxmachine logs | wc -l)
echo
echo "Second run: nxocrollback exited with $(
  "$bin/app/nxocrollback" && echo 0 || echo $?
)"
story $((first_run_records + 1))
echo "  Installer runs so far: $(installer_runs | grep -c 'Nxinst.exe')"

echo
echo "Details: NX_MACHINE=$NX_MACHINE $bin/tools/nxmachine logs     (both runs' log)"
echo "         NX_MACHINE=$NX_MACHINE $bin/tools/nxmachine suite    (suite, products, installer runs)"
