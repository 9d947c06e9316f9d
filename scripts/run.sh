#!/usr/bin/env bash
# Installs, builds and starts Varnwick; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec build/src/varnwick "$@"
