#!/usr/bin/env bash
# Usage: sidebar_drive_window.sh <varnwick binary>
# A drive mounted while the window is open appears in the sidebar within
# about a second, and a click on it opens it. The program runs in a private
# user and mount namespace (unprivileged), where a bind mount of a folder on
# /mnt stands for the drive; exits 77 when the kernel refuses the namespace.
set -u
BIN="$1"
. "$(dirname "$0")/../../extra/window_test_lib.sh"

if [ "${INSIDE_NAMESPACE:-}" != 1 ]; then
    unshare -Urm true 2>/dev/null || { echo "SKIP: no unprivileged user namespaces"; exit 77; }
    export INSIDE_NAMESPACE=1
    exec unshare -Urm --propagation private bash "$0" "$@"
fi

window_test_workspace drive
mkdir -p "$WORK/stick/photos" "$WORK/panes"
printf 'on the stick\n' >"$WORK/stick/readme.txt"
start_two_pane_window "$BIN" "$WORK/panes" "$WORK/panes"
eval "$(xdotool getwindowgeometry --shell "$WID")"
sidebar_shot() { import -window root -crop "68x$((HEIGHT - 60))+$X+$((Y + 40))" +repage "$1"; }

sidebar_shot "$WORK/before.png"
since=$(now_us)
mount --bind "$WORK/stick" /mnt || fail "no bind mount in the namespace"
# The program watches the mount table: it draws the new row at once (an
# input that reached nothing ends this wait after 2 s).
drawn_since "$since"
sidebar_shot "$WORK/after.png"
# Where the sidebar changed: the bounding box of the differing pixels.
BOX=$(convert "$WORK/before.png" "$WORK/after.png" -compose difference -composite -threshold 5% -trim info: 2>/dev/null |
    awk '{print $4}')
case "$BOX" in
    *+*+*) ;;
    *) umount /mnt; fail "the sidebar did not change after the mount" ;;
esac
TOP=$(echo "$BOX" | cut -d+ -f3)
# The new row is the last one of the list; click its middle.
click_at 34 $((40 + TOP + 16))
window_quiet
[ "$(window_name "$WID")" = "Varnwick — /mnt" ] || {
    umount /mnt
    fail "clicking the new sidebar row did not open /mnt (title: $(window_name "$WID"))"
}
umount /mnt
echo "PASS"
