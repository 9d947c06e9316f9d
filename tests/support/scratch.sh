# Scratch space and daemons for shell tests (source it); scratch.hpp offers
# the same to C++ tests. However the script ends (exit, failure, INT, TERM,
# HUP), every process in PIDS is stopped and WORK removed.
#
#   scratch_workspace NAME  makes WORK, a fresh "varnwick-NAME-XXXXXX" under
#                           $TMPDIR (else /tmp; scripts/test.sh points TMPDIR
#                           at a folder of its own per run and fails the run
#                           with whatever is left there), and sets the traps.
#                           A script with an EXIT trap of its own calls
#                           scratch_cleanup from it.
#   start_daemon LOG CMD..  starts CMD in the background in a session of its
#                           own with its output in LOG, sets DAEMON_PID and
#                           adds it to PIDS. The kernel sends it KILL if this
#                           script dies first. Keep CMD in the foreground.
#   stop_daemon PID         TERM to its process group, KILL after 5 s; reaped.
#   PIDS+=($!)              any other background process to end at the end.
#   fail TEXT               prints "FAIL: TEXT" and exits 1.
#   processes_under DIR     PIDs of processes started with TMPDIR inside DIR
#                           (for runners that check what a run left running).

scratch_workspace() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/varnwick-$1-XXXXXX") || exit 1
    PIDS=()
    trap scratch_cleanup EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

scratch_cleanup() {
    local i
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do stop_daemon "${PIDS[i]}"; done
    PIDS=()
    if [ -n "${WORK:-}" ] && [ -d "$WORK" ]; then
        chmod -R u+rwX "$WORK" 2>/dev/null
        rm -rf "$WORK"
    fi
}

start_daemon() {
    local log=$1
    shift
    setpriv --pdeathsig KILL setsid "$@" >>"$log" 2>&1 </dev/null &
    DAEMON_PID=$!
    PIDS+=("$DAEMON_PID")
}

stop_daemon() {
    local pid=$1 _
    # A process of ours that leads no group is signalled alone.
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        # A child that has ended stays until reaped; ask without blocking.
        case $(ps -o stat= -p "$pid" 2>/dev/null) in Z*) break ;; esac
        sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

fail() {
    echo "FAIL: $*"
    exit 1
}

processes_under() {
    local dir
    dir=$(printf '%s' "$1" | sed 's/[][\.*^$]/\\&/g')
    grep -lzE "^TMPDIR=$dir(/|\$)" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
    return 0
}
