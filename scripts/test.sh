#!/usr/bin/env bash
# Installs what is missing, checks the formatting of every tracked source, builds the Debug tree
# (AddressSanitizer + UBSan) and runs every test, then the fuzz targets (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# As many jobs as CPUs this process may use, its cgroups' quotas counted.
. scripts/cpu_jobs.sh
jobs=$(cpu_jobs)
# Formatting first: it takes seconds and a build takes minutes.
git ls-files -z '*.cpp' '*.h' | xargs -0 -n 50 -P "$jobs" clang-format-14 --dry-run --Werror
# No source uses a layer above its own (docs/architecture.md, "Layers").
bash scripts/check_layers.sh
# A catch-all around a wait must let a cancel through, or it runs on a view that is already gone.
python3 scripts/check_catch_all.py .
# Both checks report the faults planted for them.
python3 scripts/test_checks.py
# Let ccache share objects between clones in different folders (CI builds a fresh clone each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
# Twice as many tests as cores: a third of a test's time is spent waiting on its servers and child processes.
ctest --preset debug -j "$((jobs * 2))"
# Then every fuzz target over its corpus plus half a minute of new inputs, where clang-14 is at hand.
if command -v clang++-14 >/dev/null 2>&1; then
  bash scripts/fuzz.sh
else
  echo "test: clang++-14 not found, fuzz targets skipped"
fi
