#!/usr/bin/env bash
# Installs on Debian 12, only what is missing, what building and running the program need;
# with --test also what the tests, benchmarks and the screenshot script need.
#   setup.sh [--test]
set -euo pipefail

# Building and running.
run_packages=(
  g++ make cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libx11-dev qt6-qpa-plugins
  libharfbuzz-dev zlib1g-dev libminizip-dev
  libqt6svg6 qt6-translations-l10n
  fonts-dejavu-core
)

# Testing, benchmarking, the packaging checks and the screenshot.
test_packages=(
  python3
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool xclip x11-utils imagemagick openbox qt6ct
  desktop-file-utils appstream dpkg-dev file lintian
  time poppler-utils tidy
  dbus at-spi2-core python3-pyatspi
  acl strace
)

packages=("${run_packages[@]}")
case ${1:-} in
  --test) packages+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "usage: setup.sh [--test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
