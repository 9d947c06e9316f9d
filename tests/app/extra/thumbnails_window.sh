#!/usr/bin/env bash
# Usage: thumbnails_window.sh <varnwick binary> [folder for screenshots]
# The thumbnail grid in the real window on a private X server: a folder of
# 5,000 pictures named in several scripts, switched to thumbnails with
# Ctrl+Shift+T; the first pictures fill in, End scrolls to the last ones,
# which fill in as well, and the window answers a key at once while they
# load. Memory stays bounded.
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/window_test_lib.sh"
window_test_workspace thumbnails

L="$WORK/pictures" R="$WORK/other"
mkdir -p "$L" "$R"
# Two colours: the first 2,500 names sort before the last 2,500.
convert -size 1200x900 xc:'#C81EC8' -quality 90 "$WORK/first.jpg" || fail "no picture fixture"
convert -size 1200x900 xc:'#1EC83C' -quality 90 "$WORK/last.jpg" || fail "no picture fixture"
# One tee writes a picture under many names: a process per file takes
# minutes on a loaded machine.
scripts=("photo" "фото" "写真" "صورة" "φωτο" "🌅")
for prefix in a z; do
    : >"$WORK/names"
    for i in $(seq -w 0 2499); do printf '%s\0' "$L/$prefix$i ${scripts[$((10#$i % 6))]}.jpg" >>"$WORK/names"; done
    source=$([ $prefix = a ] && echo first || echo last)
    xargs -0 -a "$WORK/names" sh -c 'tee "$@" <"$0" >/dev/null' "$WORK/$source.jpg" || fail "no pictures"
done
[ "$(ls "$L" | wc -l)" -eq 5000 ] || fail "the folder holds $(ls "$L" | wc -l) pictures"
cmp "$WORK/last.jpg" "$L/z2499 صورة.jpg" || fail "a copy differs"

shot() { probe shot root "$WORK/shot.png"; [ -n "$SHOTS" ] && cp "$WORK/shot.png" "$SHOTS/$1.png"; return 0; }
pixels_like() { like "$WORK/shot.png" "$1" 6; }
# Takes shots until at least COUNT pixels are like COLOUR (until_true's bound).
shows() { until_true shows_now "$@"; }
shows_now() {
    shot "$1"
    [ "$(pixels_like "$2")" -ge "$3" ]
}
title_is() { [ "$(window_name "$WID")" = "Varnwick — $1" ]; }
alive() { kill -0 "$APP" 2>/dev/null || fail "the program ended: $(tail -n5 "$WORK/app.log")"; }
rss_mib() { echo $(($(awk '/^VmRSS:/ {print $2}' "/proc/$APP/status") / 1024)); }

start_two_pane_window "$BIN" "$L" "$R"
alive
shot list
[ "$(pixels_like '#C81EC8')" -lt 100 ] || fail "the list view shows pictures"

keys ctrl+shift+t
alive
# A tile's picture is about 110 × 82 points: several tiles' worth of colour.
shows grid '#C81EC8' 40000 || fail "the first pictures did not fill in"

keys End
alive
shows grid-end '#1EC83C' 40000 || fail "the last pictures did not fill in after scrolling"

# Back to the top while the grid loads, and at once up to the parent folder:
# the window follows the keys without waiting for any decode.
xdotool key --delay 40 Home End Home
started=$SECONDS
xdotool key BackSpace
until_true title_is "$WORK" || fail "the window did not answer while pictures loaded"
[ $((SECONDS - started)) -le 5 ] || fail "the window took $((SECONDS - started)) s to answer a key"
alive

rss=$(rss_mib)
[ "$rss" -lt 600 ] || fail "the program holds $rss MiB"
echo "thumbnails_window: ok (${rss} MiB)"
