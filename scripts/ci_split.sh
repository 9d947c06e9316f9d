#!/usr/bin/env bash
# Usage: scripts/ci_split.sh [BUILD_DIR] [CPU_LOG]
# Prints where the time of the last run in BUILD_DIR (default build) went:
#  - the phases of scripts/test.sh (set-up, configure, build, ctest) with wall
#    and CPU seconds, from BUILD_DIR/Testing/phases.txt;
#  - the build jobs by kind (program sources, tests, benchmarks, precompiled
#    headers, linking) from BUILD_DIR/.ninja_log: job seconds are wall time
#    per job, which a loaded machine stretches; with CPU_LOG (written by
#    scripts/cpu_time_launcher.sh) CPU seconds per kind as well;
#  - every test program, window test and ordinary-user re-run with its number
#    of ctest tests and seconds, from BUILD_DIR/Testing/Temporary/CTestCostData.txt.
set -euo pipefail
export LC_ALL=C
build=${1:-build}
cpu_log=${2:-}
[ -d "$build" ] || { echo "no build folder $build" >&2; exit 1; }

echo "== phases (seconds)"
if [ -s "$build/Testing/phases.txt" ]; then
    # Phases may overlap (the window tests run beside the build): the whole
    # run is from the first phase's begin to the last one's end.
    awk '{ name = $1; for (i = 2; i <= NF - 4; i++) name = name " " $i
           wall = $(NF - 3); cpu = $(NF - 2); b = $(NF - 1); e = $NF
           printf "  %-28s wall %8.1f   cpu %8.1f\n", name, wall, cpu; c += cpu
           if (NR == 1 || b < first) first = b
           if (e > last) last = e }
         END { printf "  %-28s wall %8.1f   cpu %8.1f\n", "all", last - first, c }' "$build/Testing/phases.txt"
else
    echo "  (no $build/Testing/phases.txt: run scripts/build.sh or scripts/test.sh)"
fi

# The kind of a build output, from its path.
kind_awk='
function kind(out) {
    if (out ~ /cmake_pch\.hxx\.(gch|pch)$/) return "precompiled headers"
    if (out ~ /\.o$/) {
        if (out ~ /^(.*\/)?src\//) return "compile sources"
        if (out ~ /^(.*\/)?tests\//) return "compile tests"
        if (out ~ /^(.*\/)?bench\//) return "compile benches"
        return "compile other"
    }
    if (out ~ /\.(a|so)$/ || out ~ /(^|\/)(tests|bench|src)\/[^\/.]+$/ || out ~ /\/extra\/[^\/.]+$/) return "link"
    return "other"
}'

echo "== build jobs"
if [ -f "$build/.ninja_log" ]; then
    # The last entry of each output counts (the log keeps earlier builds).
    awk -F'\t' "$kind_awk"'
        /^#/ { next }
        { t[$4] = ($2 - $1) / 1000 }
        END {
            for (o in t) { k = kind(o); s[k] += t[o]; n[k]++; all += t[o] }
            for (k in s) printf "  %-28s jobs %4d   job s %8.1f   %5.1f %%\n", k, n[k], s[k], 100 * s[k] / all
            printf "~  %-28s jobs %4d   job s %8.1f\n", "all", length(t), all
        }' "$build/.ninja_log" | sort | sed 's/^~//'
fi
if [ -n "$cpu_log" ] && [ -s "$cpu_log" ]; then
    echo "== build CPU seconds (user+sys, $cpu_log)"
    # Lines: USER SYS WALL OUTPUT (outputs relative to the build folder).
    awk "$kind_awk"'
        { c[$4] = $1 + $2 }
        END {
            for (o in c) { k = kind(o); s[k] += c[o]; n[k]++; all += c[o] }
            for (k in s) printf "  %-28s jobs %4d   cpu s %8.1f   %5.1f %%\n", k, n[k], s[k], 100 * s[k] / all
            printf "~  %-28s jobs %4d   cpu s %8.1f\n", "all", length(c), all
        }' "$cpu_log" | sort | sed 's/^~//'
fi

cost="$build/Testing/Temporary/CTestCostData.txt"
echo "== tests (seconds of each ctest test, summed per program or script)"
if [ -f "$cost" ]; then
    # Lines "NAME RUNS SECONDS" up to "---" (ctest keeps the last run's time
    # of each test, averaged when the tests ran more than once). A gtest suite
    # is "PROGRAM:Suite"; the other tests stand alone.
    awk '
        /^---/ { exit }
        NF >= 3 {
            p = $1
            if (index(p, ":")) p = substr(p, 1, index(p, ":") - 1)
            t[p] += $3; n[p]++; all += $3; cnt++
        }
        END {
            for (p in t) printf "  %-32s tests %4d   s %8.1f\n", p, n[p], t[p]
            printf "~  %-32s tests %4d   s %8.1f (sum over tests; ctest runs them in parallel)\n", "all", cnt, all
        }' "$cost" | sort | sed 's/^~//'
else
    echo "  (no $cost: run scripts/test.sh)"
fi
