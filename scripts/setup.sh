#!/usr/bin/env bash
# Installs every Debian package the build, tests and the app need. Safe to run again.
# --bench adds what the start-up benchmark's side-by-side run needs: the peer program it is timed against
# and the X damage headers its frame watcher is built with, and XTest for the idle run's typing (rerun cmake
# afterwards).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libqt6opengl6-dev
  qcoro-qt6-dev
  nlohmann-json3-dev libcpp-httplib-dev libssl-dev libqrencode-dev libfontconfig-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-16 libclang-rt-16-dev clang-14 libclang-rt-14-dev clang-format-14
  xvfb xauth dbus-x11 fonts-dejavu-core at-spi2-core
  qt6-qpa-plugins libxkbcommon-x11-0 libxcb1-dev libxcb-xfixes0-dev
  lsof procps lld
  libseccomp-dev
  dunst
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(keepassxc libxcb-damage0-dev libxcb-xtest0-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
