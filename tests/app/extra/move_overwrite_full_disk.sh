#!/usr/bin/env bash
# Usage: move_overwrite_full_disk.sh <varnwick binary>
# F6 with "Overwrite existing files" onto a file system that fills up half-way:
# the move fails and the old file at the target is byte for byte what it was
# (sha256sum), the source stays whole, nothing is left behind. The same keys
# then move a file that fits, which shows that the overwrite was really asked
# for. The 1 MiB tmpfs lives in a private mount namespace of this script.
set -u
BIN="$1"
if [ -z "${VARNWICK_PRIVATE_MOUNTS:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "SKIP: mounting a tmpfs needs root"; exit 77; }
    unshare -m --propagation private true 2>/dev/null || { echo "SKIP: no private mount namespace"; exit 77; }
    VARNWICK_PRIVATE_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
. "$(dirname "$0")/window_test_lib.sh"
window_test_workspace overwrite

L="$WORK/left" R="$WORK/right"
mkdir -p "$L" "$R"
mount -t tmpfs -o size=1m none "$R" || fail "cannot mount a tmpfs"
trap 'umount -l "$R" 2>/dev/null; scratch_cleanup' EXIT
head -c 3M /dev/urandom >"$L/f"
printf 'the old file\n' >"$R/f"
OLD=$(sha256sum <"$R/f") NEW=$(sha256sum <"$L/f")
start_two_pane_window "$BIN" "$L" "$R"

# F6, tick "Overwrite existing files" (its label, in the dialog at the middle
# of the 1400 x 860 window), then the Move button: once the field has lost
# the focus, Enter no longer confirms.
move_with_overwrite() {
    keys ctrl+a F6
    click_at "$CHECK_X" "$CHECK_Y"
    click_at "$MOVE_X" "$MOVE_Y"
}
CHECK_X=534 CHECK_Y=451 MOVE_X=921 MOVE_Y=506

move_with_overwrite
# The move runs until the disk is full; the window shows its end.
window_quiet
[ "$(sha256sum <"$R/f")" = "$OLD" ] || fail "the old file changed"
[ "$(sha256sum <"$L/f")" = "$NEW" ] || fail "the source changed"
[ "$(ls -A "$R")" = "f" ] || fail "left behind: $(ls -A "$R")"

# A file that fits goes through with the same keys.
printf 'the new file\n' >"$L/f"
move_with_overwrite
until_true test ! -e "$L/f" || fail "the move that fits did not happen (was Overwrite ticked?)"
[ "$(cat "$R/f")" = "the new file" ] || fail "the target holds: $(head -c 40 "$R/f")"
echo "move overwrite onto a full disk: ok"
