#!/usr/bin/env bash
# Installs every Debian package Varnwick needs to build, run and test.
# Idempotent: when everything is present it asks dpkg only and returns at once.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # domain and core
  libicu-dev libre2-dev libfmt-dev nlohmann-json3-dev libssl-dev zlib1g-dev libtbb-dev
  # interface
  libimgui-dev libsdl2-dev libstb-dev libfreetype-dev fonts-dejavu-core
  # outside tools the tests compare against
  cc1541 cbmconvert rsync xvfb xdotool xclip libglib2.0-bin trash-cli xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
