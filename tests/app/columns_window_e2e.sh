#!/usr/bin/env bash
# Usage: [THEME=dark] columns_window_e2e.sh <varnwick binary> [screenshot folder]
# The "Configure columns" dialog in the real window on a private X server:
# - opened from the right pane's column header menu;
# - Created shown, Size hidden and Type dragged to the top; Apply stores the
#   set in the settings file and the pane's header changes at once;
# - opened a second time, Escape leaves everything as it was, and Enter
#   applies;
# - after a restart the pane shows the same columns.
set -u
BIN="$1"
SHOTS="${2:-}"
THEME="${THEME:-light}"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace "columns-window-$THEME"
command -v import >/dev/null || { echo "ImageMagick is installed by scripts/setup.sh"; exit 77; }

L="$WORK/left" R="$WORK/right"
mkdir -p "$L" "$R"
printf 'один' >"$R/один.txt"
printf 'two' >"$R/two 📄.dat"
SETTINGS="$WORK/config/Varnwick/settings.txt"

SHOT_PREFIX="$THEME-columns-"
# The dialog is centred: min(W − 64, 820) wide, 82 + the middle area
# (H − 210 within 260–520) + 66 high. Rows of the column list are 48 high
# with 6 between them; the first starts 166 below the dialog's top.
dialog_origin() {
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    DW=$((WIDTH - 64)); [ $DW -gt 820 ] && DW=820
    MID=$((HEIGHT - 210)); [ $MID -gt 520 ] && MID=520; [ $MID -lt 260 ] && MID=260
    DX=$(((WIDTH - DW) / 2))
    DY=$(((HEIGHT - 82 - MID - 66) / 2))
}
row_y() { echo $((DY + 166 + 54 * $1)); }
checkbox_x() { echo $((DX + DW * 56 / 100 - 24 - 14 - 10)); }
# The column header of the right pane, and its menu's first row.
open_from_header() {
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    click_at $((WIDTH - 300)) 132 3
    click_at $((WIDTH - 240)) 152
    dialog_origin
}
HEADER=600x30+735+117

[ -n "$SHOTS" ] && mkdir -p "$SHOTS"
start_two_pane_window "$BIN" "$L" "$R" "theme\t$THEME\n"
shot closed

open_from_header
shot opened
[ "$(differ "$WORK/closed.png" "$WORK/opened.png" 600x400+400+200)" -gt 5000 ] || fail "the header menu did not open the dialog"

# Created (the fifth row) shown, Size (the third) hidden.
click_at "$(checkbox_x)" "$(row_y 4)"
click_at "$(checkbox_x)" "$(row_y 2)"
shot toggled
# Type (the fourth row) dragged by its grip above the first row's centre.
point_at $((DX + 40)) "$(row_y 3)"
button_down
for step in 20 60 100 140 170; do
    point_at $((DX + 60)) $(($(row_y 3) - step))
done
shot dragging
button_up
shot dragged
[ "$(differ "$WORK/opened.png" "$WORK/dragged.png" $HEADER)" -lt 200 ] || fail "the pane changed before Apply"
[ -e "$SETTINGS.bak" ] && fail "the dialog wrote the settings before Apply"
# Apply: the rightmost button of the bottom bar.
click_at $((DX + DW - 24 - 38)) $((DY + 82 + MID + 33))
shot applied
until_true grep -q "^columns_right	3,0,1,2,4,5,6,7	11011000" "$SETTINGS" ||
    fail "the columns were not saved: $(grep columns_ "$SETTINGS")"
grep -q "^columns_left	0,1,2,3,4,5,6,7	11110000" "$SETTINGS" ||
    fail "the left pane's columns changed: $(grep columns_left "$SETTINGS")"
[ "$(differ "$WORK/dragged.png" "$WORK/applied.png" $HEADER)" -gt 500 ] || fail "the pane's header did not change"

# A second time: Escape drops a change, Enter applies the set unchanged.
open_from_header
click_at "$(checkbox_x)" "$(row_y 7)"
keys Escape
shot escaped
[ "$(differ "$WORK/applied.png" "$WORK/escaped.png" 1400x700+0+100)" -lt 2000 ] || fail "Escape did not close the dialog"
grep -q "^columns_right	3,0,1,2,4,5,6,7	11011000" "$SETTINGS" || fail "Escape changed the columns: $(grep columns_right "$SETTINGS")"
open_from_header
shot again
[ "$(differ "$WORK/escaped.png" "$WORK/again.png" 600x400+400+200)" -gt 5000 ] || fail "the dialog did not open again"
keys Return
shot entered
[ "$(differ "$WORK/applied.png" "$WORK/entered.png" $HEADER)" -lt 200 ] || fail "Enter changed the header"
grep -q "^columns_right	3,0,1,2,4,5,6,7	11011000" "$SETTINGS" || fail "Enter lost the columns: $(grep columns_right "$SETTINGS")"

# A new start shows the same columns.
kill "$APP"
wait "$APP" 2>/dev/null
"$BIN" >"$WORK/app2.log" 2>&1 &
APP=$!
PIDS+=($APP)
window_after_restart "$WORK/app2.log"
shows_a_pane() { [ -n "$(window_name "$WID")" ]; }
until_true shows_a_pane || fail "no title after the restart"
shot restarted
[ "$(differ "$WORK/applied.png" "$WORK/restarted.png" $HEADER)" -lt 200 ] || fail "the restart lost the columns"
echo "columns window test passed"
