#!/usr/bin/env bash
# Usage: scripts/test_list.sh [BUILD_DIR]
# Prints, sorted, every test a ctest run in BUILD_DIR (default build) covers,
# whatever the grouping of cases into ctest tests: one line per gtest case
# ("PROGRAM Suite.Case", expanded from each ctest test's --gtest_filter with
# the program's own --gtest_list_tests) and one per other ctest test
# ("script NAME" for the shell tests, "program NAME" for the rest). The
# ordinary-user re-runs are listed apart ("as-ordinary-user PROGRAM Suite.Case").
# Comparing the output of two builds shows that no test was lost or added.
set -euo pipefail
export LC_ALL=C
build=${1:-build}
ctest --test-dir "$build" -N -V 2>/dev/null |
    sed -n 's/^[0-9]*: Test command: //p' |
    while IFS= read -r cmd; do
        eval "set -- $cmd"
        # A program that was not built leaves its test without a command.
        [ $# -gt 0 ] || { echo "not built"; continue; }
        prog=$1
        shift
        user=""
        if [ "$(basename "$prog")" = bash ] && [ "$(basename "$1")" = as_ordinary_user.sh ]; then
            user="as-ordinary-user "
            prog=$2
            shift 2
        elif [ "$(basename "$prog")" = bash ]; then
            echo "script $(basename "$1")"
            continue
        fi
        filter=""
        for a in "$@"; do
            case $a in --gtest_filter=*) filter=${a#--gtest_filter=} ;; esac
        done
        if [ -z "$filter" ] && [ -z "$user" ]; then
            echo "program $(basename "$prog") $*"
            continue
        fi
        # One exact case needs no program run (the old layout had a ctest
        # test per case); a pattern is expanded by the program.
        case $filter in
            *[*?:-]* | "") ;;
            *)
                echo "$user$(basename "$prog") $filter"
                continue
                ;;
        esac
        [ -x "$prog" ] || { echo "not built $user$(basename "$prog")"; continue; }
        "$prog" --gtest_list_tests ${filter:+"--gtest_filter=$filter"} |
            awk -v p="$user$(basename "$prog")" '
                /^[^ ]/ { s = $1 }
                /^  / { print p, s $1 }'
    done | sort
