#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
# CI builds once on a fresh machine and throws the build away (see CMakeLists.txt).
cmake -S . -B build -G Ninja -DVARNWICK_WERROR="$werror" \
    -DVARNWICK_ONE_OFF_BUILD="${VARNWICK_ONE_OFF_BUILD:-OFF}" >/dev/null
cmake --build build -j "$(nproc)"
