#!/usr/bin/env bash
# Installs the Debian packages the build needs when any is missing.
# Usage: scripts/install-deps.sh [test]   ("test" adds what the test build needs)
# The default set is what a default configuration builds: the converter and the SDK, and
# the benchmarks (on unless VARARERAZ_BENCH=OFF) with the peers they measure against,
# without which configuring stops.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config zlib1g-dev libjpeg62-turbo-dev libpng-dev libnvtt-dev libmpg123-dev libfontconfig-dev libfreetype-dev)
packages+=(libmujs-dev duktape-dev libxml2-dev libglu1-mesa-dev libnvtt-bin fonts-dejavu-core)
if [ "${1:-}" = "test" ]; then
  packages+=(clang libclang-rt-14-dev libgtest-dev libagg-dev libfreetype-dev libnvtt-bin libglu1-mesa-dev
    duktape-dev libmujs-dev libxml2-dev fonts-dejavu-core)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
