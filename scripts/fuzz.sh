#!/usr/bin/env bash
# Builds every libFuzzer target with clang (preset fuzz) and runs each one briefly over its
# seed corpus fuzz/corpus/<name>/ (the target's name without "fuzz_"):
#   scripts/fuzz.sh [runs]       runs per target (default: NX_FUZZ_RUNS, else 20000)
# NX_FUZZ_SECONDS caps the time per target (default 120). New inputs go to a temporary
# directory, never into the seed corpus; a crash leaves its input in build/fuzz/findings/.
# Prints one line per target with its run count; exits non-zero when any target finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-${NX_FUZZ_RUNS:-20000}}"
seconds="${NX_FUZZ_SECONDS:-120}"

scripts/build.sh fuzz

mapfile -t targets < <(find build/fuzz -path '*/CMakeFiles' -prune -o -type f -name 'fuzz_*' \
                         -perm -u+x -print | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets were built" >&2
  exit 1
fi

findings=build/fuzz/findings
mkdir -p "$findings"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
for target in "${targets[@]}"; do
  program="$(basename "$target")"
  name="${program#fuzz_}"
  corpus="fuzz/corpus/$name"
  mkdir -p "$work/$name"
  dirs=("$work/$name")
  seeds="no seed corpus"
  if [ -d "$corpus" ]; then
    dirs+=("$corpus")
    seeds="$(find "$corpus" -type f | wc -l) seeds"
  fi
  log="$work/$name.log"
  if "$target" -runs="$runs" -max_total_time="$seconds" -seed=1 -print_final_stats=1 \
       -artifact_prefix="$findings/$name-" "${dirs[@]}" >"$log" 2>&1; then
    done_runs="$(grep -oE '^Done [0-9]+ runs' "$log" | awk '{print $2}' | tail -n 1)"
    echo "$program: ${done_runs:-?} runs over $seeds, no finding"
  else
    status=1
    echo "$program: FINDING over $seeds (input in $findings/$name-*)"
    tail -n 40 "$log"
  fi
done
exit "$status"
