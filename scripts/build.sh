#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/: every
# target, or only the TARGETs given (scripts/test.sh builds the program first).
# Usage: scripts/build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
# The system's own programs first: a version manager's shims ahead of them
# (pyenv's python3) start shell scripts for every call and may wait on their
# locks, which under load turned into time-outs of tests and build scripts.
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
# The time of each phase goes to build/Testing/phases.txt (scripts/ci_split.sh).
. scripts/phase_times.sh
mkdir -p build/Testing
: >"$PHASE_LOG"
phase_begin
bash scripts/setup.sh
phase_end setup
phase_begin
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
# CI builds once on a fresh machine and throws the build away (see CMakeLists.txt).
cmake -S . -B build -G Ninja -DVARNWICK_WERROR="$werror" \
    -DVARNWICK_ONE_OFF_BUILD="${VARNWICK_ONE_OFF_BUILD:-OFF}" >/dev/null
phase_end configure
phase_begin
cmake --build build -j "$(nproc)" ${1:+--target "$@"}
phase_end "build${1:+ $*}"
