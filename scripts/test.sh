#!/usr/bin/env bash
# Installs, builds and runs every test, then checks that the tests left no
# trace. ctest runs with TMPDIR, HOME and XDG_RUNTIME_DIR pointing into one
# fresh folder of this run, so every temporary folder, server, socket and
# settings file a test makes lands there. Afterwards the run fails with the
# names of whatever is left in it, of processes still running that this run
# started and of mounts still inside it; then the folder is removed.
set -euo pipefail
cd "$(dirname "$0")/.."
# The system's own programs first: a version manager's shims ahead of them
# (pyenv's python3) start shell scripts for every call and may wait on their
# locks, which under load turned into time-outs of tests and build scripts.
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
# The program first: the window tests start as soon as it is built (below).
bash scripts/build.sh window_test_programs

run=$(mktemp -d "${TMPDIR:-/tmp}/varnwick-run-XXXXXX")
# Open to every user: permission tests switch to an ordinary user.
chmod 755 "$run"
mkdir -m 1777 "$run/tmp"
mkdir -m 700 "$run/home" "$run/runtime"

. tests/support/scratch.sh
# Processes started by this run carry its TMPDIR (or one inside) in their
# environment.
stray_processes() { processes_under "$run/tmp"; }
stray_mounts() {
    awk -v root="$run/" 'index($5, root) == 1 { print $5 }' /proc/self/mountinfo | sort -r
}
# What the build writes (it runs beside the window tests): its outputs and logs.
built_files() {
    printf 'build/%s\n' .ninja_log .ninja_deps
    ninja -C build -t targets all 2>/dev/null | sed 's/: [^:]*$//; s|^|build/|'
}
# Ends what the run left running or mounted (all of it its own) and removes its folder.
clean_up() {
    local pid
    for pid in $(stray_processes); do kill -KILL "$pid" 2>/dev/null || true; done
    for m in $(stray_mounts); do umount -l "$m" 2>/dev/null || true; done
    chmod -R u+rwX "$run" 2>/dev/null || true
    rm -rf "$run"
}
trap clean_up EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Tests run in the build folder and read the sources: nothing may appear there
# but what the build makes.
touch "$run/started"
sources_before=$(git status --porcelain --untracked-files=all 2>/dev/null || true)

status=0
# More tests than cores: most of them wait (servers starting, replies,
# window frames), so with one test per core two cores keep barely one busy.
cores=$(nproc)
jobs=$((cores < 4 ? 2 * cores : cores + cores / 2))
. scripts/phase_times.sh
# ctest starts the tests that took longest first when it knows their times:
# on a fresh build it would start them in the order they were declared, and
# a minute-long test started last would run alone at the end. Times of a
# two-core run, refreshed now and then from build/Testing/Temporary.
if [ ! -s build/Testing/Temporary/CTestCostData.txt ]; then
    mkdir -p build/Testing/Temporary
    cp tests/ctest_costs.txt build/Testing/Temporary/CTestCostData.txt
fi
run_ctest() {
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u APPDATA \
        TMPDIR="$run/tmp" HOME="$run/home" XDG_RUNTIME_DIR="$run/runtime" \
        ctest --test-dir build --output-on-failure -j "$jobs" "$@"
}
# The window tests spend most of their time waiting for frames, replies and
# the program's own timers: two of them keep two cores a third busy. So they
# run while the rest compiles, and the compilers take only the time they
# leave (scheduled as idle, which yields to any other process at once). The
# other tests wait for the build and for the window tests: some of them
# check timing that compilers running beside them would upset.
# Each in a subshell of its own, so that each phase counts its own CPU time.
(
    phase_begin
    code=0
    run_ctest -L window "$@" >"$run/window-tests.log" 2>&1 || code=$?
    phase_end "window tests"
    exit "$code"
) &
window_tests=$!
build_status=0
(
    phase_begin
    code=0
    chrt --idle 0 nice -n 19 cmake --build build -j "$cores" || code=$?
    phase_end "build beside window tests"
    exit "$code"
) || build_status=$?
wait "$window_tests" || status=$?
cat "$run/window-tests.log"
if ((build_status != 0)); then
    echo "The build failed: the tests that need it did not run." >&2
    exit "$build_status"
fi
phase_begin
run_ctest -LE window "$@" || status=$?
phase_end ctest

# Servers stopped by PID may take a moment to be reaped.
for _ in $(seq 20); do
    [ -z "$(stray_processes)" ] && break
    sleep 0.1
done
left=""
for pid in $(stray_processes); do
    left+="process $pid still runs: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"$'\n'
done
for m in $(stray_mounts); do left+="still mounted: $m"$'\n'; done
# build/tests/test-cache keeps the test servers the FTP tests download, on purpose.
files=$({
    (cd "$run" && find tmp home runtime -mindepth 1 -maxdepth 4)
    find build -newer "$run/started" -not -type d -not -path 'build/Testing/*' \
        -not -path 'build/tests/test-cache/*' -not -name '*_tests.cmake' -not -name '*_include.cmake' |
        grep -vxF -f <(built_files)
    comm -13 <(sort <<<"$sources_before") <(git status --porcelain --untracked-files=all | sort)
} 2>/dev/null | sort || true)
if [ -n "$files" ]; then
    left+="$(head -n 100 <<<"$files")"$'\n'
    n=$(wc -l <<<"$files")
    ((n <= 100)) || left+="… and $((n - 100)) more"$'\n'
fi
if [ -n "$left" ]; then
    printf 'The tests left these behind (tmp, home and runtime are in %s):\n%s' "$run" "$left" >&2
    ((status != 0)) || status=1
fi
exit "$status"
