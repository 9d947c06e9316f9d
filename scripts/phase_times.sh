# Phase times of a run (source it): phase_begin, then phase_end NAME appends
# "NAME WALL_SECONDS CPU_SECONDS BEGIN END" (BEGIN and END in seconds since
# 1970) to PHASE_LOG (default build/Testing/phases.txt,
# a folder the check for leftovers ignores). CPU seconds are the user and
# system time of the child processes this shell waited for since phase_begin
# (compilers under ninja, tests under ctest), from /proc: no extra tools. A
# subshell counts its own children ($BASHPID), so phases may overlap.
# scripts/ci_split.sh prints them with the split of the build and the tests.
PHASE_LOG=${PHASE_LOG:-build/Testing/phases.txt}
_phase_ticks=$(getconf CLK_TCK 2>/dev/null || echo 100)
_phase_cpu() { awk '{ sub(/^.*\) /, ""); print $14 + $15 }' "/proc/$1/stat"; }
phase_begin() {
    _phase_wall=$(date +%s.%N)
    local me=$BASHPID
    _phase_cpu0=$(_phase_cpu "$me")
}
phase_end() {
    local log=$PHASE_LOG now cpu me=$BASHPID
    now=$(date +%s.%N)
    cpu=$(_phase_cpu "$me")
    mkdir -p "$(dirname "$log")"
    awk -v n="$1" -v w0="$_phase_wall" -v w1="$now" -v c0="$_phase_cpu0" -v c1="$cpu" -v t="$_phase_ticks" \
        'BEGIN { printf "%s %.1f %.1f %.1f %.1f\n", n, w1 - w0, (c1 - c0) / t, w0, w1 }' >>"$log"
}
