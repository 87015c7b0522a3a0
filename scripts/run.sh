#!/usr/bin/env bash
# Installs what building and running need, builds, and starts the desktop program showing the
# sample text formatted.
#   run.sh [--build-only]
# SZF_BUILD_DIR names the build folder (default: build), SZF_JOBS the parallel jobs;
# SZF_NO_SETUP=1 skips the installation.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SZF_BUILD_DIR:-build}
[ "${SZF_NO_SETUP:-}" = 1 ] || bash scripts/setup.sh

# The tests need GoogleTest, which only scripts/test.sh installs: a fresh build folder leaves
# them out while it is missing; a folder configured with them keeps them.
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ ! -f "$build/CMakeCache.txt" ] && ! dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed"; then
  options+=(-DSZF_TESTS=OFF)
fi
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j"${SZF_JOBS:-$(nproc)}" --target szovegformazo szovegformazo-cli
[ "${1:-}" = --build-only ] && exit 0
# Without a display Qt would end in an abort about xcb; say it in words instead.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Built in $build/, but there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "On a desktop: $build/szovegformazo data/minta.txt" >&2
  echo "Here, the command-line formatter: $build/szovegformazo-cli data/minta.txt" >&2
  exit 1
fi
exec "$build/szovegformazo" data/minta.txt
