#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset, clang-14) and runs each over its seed corpus in
# fuzz/corpus/<target>/ plus some seconds of new inputs. Every target runs at once: with more targets than
# cores each runs that much longer, so every target still gets its seconds of a core and no core waits for
# the last one.
#
#   bash scripts/fuzz.sh [seconds]        a core's seconds of new inputs per target (default 30, or ORU_FUZZ_SECONDS)
#
# Exits non-zero when a target crashes, leaks, hangs or breaks one of its checks; the input that did it is
# kept in build/fuzz/findings/<target>/ and the run's log next to it. New inputs found on the way go to
# build/fuzz/corpus/<target>/, never into the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-${ORU_FUZZ_SECONDS:-30}}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "fuzz: seconds must be a whole number, not '$seconds'" >&2
  exit 2
fi
if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "fuzz: clang++-14 is missing (bash scripts/setup.sh installs it)" >&2
  exit 2
fi

cores=$(nproc 2>/dev/null || echo 2)
build=build/fuzz

cmake --preset fuzz >/dev/null
# Only the fuzz targets: the rest of the tree is built and tested by the debug preset.
cmake --build --preset fuzz -j "$cores" --target oru_fuzzers

mapfile -t targets < <(grep -v '^[[:space:]]*$' "$build/fuzzers.txt")
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets" >&2
  exit 1
fi

run_target() {
  local target=$1
  local seeds="fuzz/corpus/$target"
  local found="$build/corpus/$target"
  local findings="$build/findings/$target"
  rm -rf "$findings"
  mkdir -p "$found" "$findings"
  local dirs=("$found")
  [ -d "$seeds" ] && dirs+=("$seeds")
  local status=0
  # The first folder takes the new inputs; the seeds are only read.
  "$build/bin/$target" -max_total_time="$wall" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${dirs[@]}" >"$findings/log.txt" 2>&1 || status=$?
  echo "$status" >"$findings/status"
}

wall=$seconds
if [ ${#targets[@]} -gt "$cores" ]; then
  wall=$(((seconds * ${#targets[@]} + cores - 1) / cores))
fi
echo "fuzz: ${#targets[@]} target(s) at once on $cores core(s), ${wall}s each (${seconds}s of a core)"
for target in "${targets[@]}"; do
  run_target "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
  findings="$build/findings/$target"
  status=$(cat "$findings/status" 2>/dev/null || echo 1)
  runs=$(grep -m1 -o 'number_of_executed_units: *[0-9]*' "$findings/log.txt" | grep -o '[0-9]*$' || true)
  if [ "$status" = "0" ]; then
    echo "fuzz: $target passed (${runs:-?} inputs)"
  else
    failed=1
    echo "fuzz: $target FAILED (exit $status); input and log in $findings/" >&2
    tail -n 40 "$findings/log.txt" >&2 || true
  fi
done
exit "$failed"
