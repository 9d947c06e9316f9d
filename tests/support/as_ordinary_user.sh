#!/usr/bin/env bash
# Usage: as_ordinary_user.sh TEST_PROGRAM [ARGS...]
# Runs a whole test program once more as the unprivileged user 65534 when the
# suite runs as root (CI does), so that the permission paths root never takes
# (a folder without write permission, a read-only file, a settings folder or
# Trash the user cannot write) are tested for real. Not root: skipped (77),
# the ordinary run already is unprivileged.
#
# The user gets a throw-away HOME, XDG_RUNTIME_DIR and TMPDIR of its own and
# the PATH entries it can search; anything the program leaves in them fails
# the run with its name.
set -u
[ "$(id -u)" = 0 ] || {
    echo "skipped: not root, the ordinary run already is unprivileged"
    exit 77
}
ID=65534
as_user() { setpriv --reuid="$ID" --regid="$ID" --clear-groups "$@"; }

. "$(dirname "$0")/scratch.sh"
scratch_workspace ordinary-user
chmod 755 "$WORK"
mkdir -m 700 "$WORK/home" "$WORK/run" "$WORK/tmp"
chown "$ID:$ID" "$WORK/home" "$WORK/run" "$WORK/tmp"

# The checkout and the folder above WORK must be open to every user.
if ! as_user test -x "$1" || ! as_user test -w "$WORK/tmp"; then
    why="user $ID cannot run $1 or write in $WORK: the checkout and TMPDIR must be readable by every user"
    [ "${CI:-}" = true ] && fail "$why"
    echo "skipped: $why"
    exit 77
fi

path=""
IFS=: read -ra dirs <<<"$PATH"
for d in "${dirs[@]}"; do
    [ -n "$d" ] && as_user test -x "$d" && path="${path:+$path:}$d"
done

cd "$WORK/home" || exit 1
as_user env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u APPDATA \
    HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" TMPDIR="$WORK/tmp" PATH="$path" \
    "$@" --gtest_brief=1
status=$?
cd / || exit 1

left=""
for pid in $(processes_under "$WORK/tmp"); do
    left+="process $pid still runs: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"$'\n'
    kill -KILL "$pid" 2>/dev/null
done
left+=$(cd "$WORK" && find home run tmp -mindepth 1 -maxdepth 3 | head -n 50)
[ -z "$left" ] || fail "left behind by $(basename "$1") as user $ID:
$left"
exit "$status"
