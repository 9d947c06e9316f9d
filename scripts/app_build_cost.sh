#!/usr/bin/env bash
# Paired CPU seconds of compiling the interface layer (target varnwick_app)
# in two source trees, e.g. a worktree of an older commit and this one:
#   scripts/app_build_cost.sh /path/to/before /path/to/after [ROUNDS] [MODES]
# MODES is "unity alone" by default: "unity" compiles as CI does (sixteen
# files to a unit, -O1), "alone" compiles each file on its own with the same
# flags. Each tree gets one build folder per mode (build-cost-MODE); the
# layers below are built first through the shared compiler cache, the
# measured compiles never use it. Rounds alternate which tree goes first, so a
# change of the machine's load falls on both. Prints per round the CPU
# seconds (user+system of ninja and the compilers) and the load average.
set -euo pipefail
before=$(realpath "$1") after=$(realpath "$2")
rounds=${3:-3}
modes=${4:-unity alone}
export CCACHE_BASEDIR=/work CCACHE_DIR=${CCACHE_DIR:-/work/.ccache}
run() { flock /work/wt/bench.lock taskset -c 0,1 "$@"; }

configure() {  # TREE MODE
    local b=$1/build-cost-$2
    if [ -f "$b/build.ninja" ]; then
        nice cmake --build "$b" -j2 --target varnwick_app >/dev/null
        return
    fi
    local flags=(-DVARNWICK_WERROR=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    if [ "$2" = unity ]; then
        flags+=(-DVARNWICK_ONE_OFF_BUILD=ON)
    else
        # The one-off build's flags without its batches.
        flags+=(-DVARNWICK_ONE_OFF_BUILD=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
                "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG")
    fi
    cmake -S "$1" -B "$b" -G Ninja "${flags[@]}" >/dev/null
    nice cmake --build "$b" -j2 --target varnwick_app >/dev/null
}

measure() {  # TREE MODE -> "CPU WALL"
    local b=$1/build-cost-$2
    find "$b/src/CMakeFiles/varnwick_app.dir" -name '*.o' -delete
    local t
    t=$(CCACHE_DISABLE=1 run /usr/bin/time -f '%U %S %e' ninja -C "$b" -j2 varnwick_app 2>&1 >/dev/null | tail -1)
    awk '{ printf "%.1f %.1f", $1 + $2, $3 }' <<<"$t"
}

for m in $modes; do
    configure "$before" "$m"
    configure "$after" "$m"
done

for m in $modes; do
    echo "== $m: CPU s before / after (wall s), load average"
    sb=0 sa=0
    for ((i = 1; i <= rounds; i++)); do
        if ((i % 2)); then
            b=$(measure "$before" "$m"); a=$(measure "$after" "$m")
        else
            a=$(measure "$after" "$m"); b=$(measure "$before" "$m")
        fi
        read -r bc bw <<<"$b"; read -r ac aw <<<"$a"
        sb=$(echo "$sb + $bc" | bc); sa=$(echo "$sa + $ac" | bc)
        printf 'round %d: %s (%s) / %s (%s)  %+.1f %%  load %s\n' "$i" "$bc" "$bw" "$ac" "$aw" \
            "$(echo "($ac - $bc) * 100 / $bc" | bc -l)" "$(cut -d' ' -f1-3 /proc/loadavg)"
    done
    printf 'sum: %s / %s  %+.1f %%\n' "$sb" "$sa" "$(echo "($sa - $sb) * 100 / $sb" | bc -l)"
done
