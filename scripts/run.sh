#!/usr/bin/env bash
# Installs what is missing, builds the Release tree and starts Oru Server, which starts the stand-in server
# (household profile; it prints how to sign in). Without a display it runs under a virtual one (Xvfb).
# The run keeps its household, preferences and autostart entry in a home of its own under the build tree,
# never in the user's real home.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Let ccache share objects between clones in different folders (CI builds a fresh clone each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)"
app="$PWD/build/release/bin/OruServer"
run_home="$PWD/build/release/run-home"
mkdir -p "$run_home"
export HOME="$run_home"
export XDG_CONFIG_HOME="$run_home/.config" XDG_DATA_HOME="$run_home/.local/share"
export XDG_CACHE_HOME="$run_home/.cache" XDG_STATE_HOME="$run_home/.local/state"
export ORU_STANDIN_PROFILE="${ORU_STANDIN_PROFILE:-household}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1440x900x24" "$app" "$@"
fi
exec "$app" "$@"
