#!/usr/bin/env bash
# Usage: multi_rename_kill_window.sh <varnwick binary>
# A multi-rename killed (SIGKILL) at a random point, then the program started
# again, both in the real window on a private X server. 2,000 files whose
# names hold Cyrillic, an emoji, CJK and a byte that is not UTF-8:
# - a chain (each file takes the next one's name, so the batch goes through
#   hidden temporary names in two passes) and a direct batch ("[N]_Ж"), each
#   started from the dialog (Ctrl+M, a pasted mask, Enter) and killed after a
#   random one of its renames;
# - the program started again with the same settings folder (where the
#   killed batch recorded itself) gives every name and content back
#   (sha256sum) or keeps the whole batch, leaves no hidden name, journal or
#   record, lists the files in its pane (as at the first start) and shows a
#   notice of what it put back.
# The seed of the kill points is printed; VARNWICK_KILL_SEED repeats a run.
set -u
BIN="$1"
. "$(dirname "$0")/window_test_lib.sh"
window_test_workspace multi-rename-kill
command -v xclip >/dev/null || { echo "xclip is installed by scripts/setup.sh"; exit 77; }

SEED=${VARNWICK_KILL_SEED:-$(($(now_us) % 1000000))}
RANDOM=$SEED
echo "kill points from seed $SEED (VARNWICK_KILL_SEED=$SEED repeats them)"

L="$WORK/left" R="$WORK/right" AFTER="$WORK/after"
REG="$WORK/config/Varnwick/renames"
mkdir -p "$L" "$R"
STEM=$(printf 'ф😀写\377 ')
ITEMS=2000
make_items() {
    rm -f "$L"/*
    for ((i = 0; i < ITEMS; i++)); do
        printf -v n '%04d' "$i"
        printf 'content %s of %s' "$i" "$STEM$n" >"$L/$STEM$n.dat"
    done
    # One time for all, so that the pane looks the same when they are made again.
    touch -d '2024-05-01 12:00' "$L"/*
}
make_items
# Names and contents, and every name in the folder (hidden ones too).
sums() { (cd "$1" && sha256sum -- * | LC_ALL=C sort); }
hidden_names() { ls -A "$1" | grep -a '^\.'; }
BEFORE=$(sums "$L")
# The folder as a whole batch leaves it: the contents under the new names.
# want_after NEW_NAME: NEW_NAME sets NEW to item $i's new name ($n: its number).
want_after() {
    rm -rf "$AFTER"
    mkdir -p "$AFTER"
    for ((i = 0; i < ITEMS; i++)); do
        printf -v n '%04d' "$i"
        "$1"
        printf 'content %s of %s' "$i" "$STEM$n" >"$AFTER/$NEW"
    done
    sums "$AFTER"
}
chain_name() { printf -v NEW '%s%04d.dat' "$STEM" $((10#$n + 1)); }
direct_name() { printf -v NEW '%s%s_Ж.dat' "$STEM" "$n"; }

start_two_pane_window "$BIN" "$L" "$R"
SETTINGS_AT_START=$(cat "$WORK/config/Varnwick/settings.txt")
# The left pane's rows as they look with the files listed and the cursor on
# "..", for the look after the restart.
ROWS=600x560+20+120
shot listed

# Marks every file, opens the dialog by its shortcut and puts MASK in its
# name field; Return starts the batch (pressed by the caller).
dialog_with_mask() {
    keys ctrl+s
    keys Return
    keys ctrl+m
    keys ctrl+a
    offer_text "$1"
    keys ctrl+v
}
# kill_and_restart NAME MASK WANT MOVES: the batch killed after a random one
# of its MOVES renames (the probe watches the folder's renames: the whole
# batch takes milliseconds), then the program started again.
kill_and_restart() {
    local name=$1 mask=$2 want=$3 moves=$4 at now displaced=1
    dialog_with_mask "$mask"
    at=$((1 + (RANDOM * 32768 + RANDOM) % moves))
    probe kill-at-move "$L" "$APP" "$at" 60 >"$WORK/kill-$name.out" &
    local killer=$!
    until_true grep -q watching "$WORK/kill-$name.out" || fail "$name: the probe does not watch the folder"
    press Return
    wait $killer || fail "$name: the batch did not make $at renames: $(cat "$WORK/kill-$name.out")"
    { wait "$APP"; } 2>/dev/null
    now=$(sums "$L")
    [ "$now" = "$BEFORE" ] || [ "$now" = "$want" ] && displaced=0
    echo "$name: SIGKILL at rename $at of $moves ($(tail -n1 "$WORK/kill-$name.out")):" \
        "$(ls "$L" | wc -l) names shown, $(hidden_names "$L" | wc -l) hidden," \
        "$([ "$now" = "$BEFORE" ] && echo 'none renamed' || { [ "$now" = "$want" ] && echo 'the batch whole' || echo 'part-way'; })"

    # The killed window is gone before the next one is looked for.
    until_eval '! "$WINDOW_PROBE" find varnwick' || fail "$name: the killed program's window stays"
    printf '%s\n' "$SETTINGS_AT_START" >"$WORK/config/Varnwick/settings.txt"
    env ${APP_ENV[@]+"${APP_ENV[@]}"} "$BIN" >"$WORK/app-$name.log" 2>&1 &
    APP=$!
    PIDS+=($APP)
    window_after_restart "$WORK/app-$name.log"
    probe wait-title "$WID" "Varnwick — $L" 90 || fail "$name: after the restart the title is $(window_name "$WID")"

    now=$(sums "$L")
    [ "$now" = "$BEFORE" ] || [ "$now" = "$want" ] ||
        fail "$name: after the restart neither back nor whole: $(diff <(echo "$BEFORE") <(echo "$now") | head -4)"
    [ -z "$(hidden_names "$L")" ] || fail "$name: left hidden: $(hidden_names "$L" | head -3)"
    [ -z "$(ls -A "$REG" 2>/dev/null)" ] || fail "$name: records left: $(ls -A "$REG")"
    if [ $displaced = 1 ]; then
        # The notice of what was put back: a card above the status lines.
        changed listed "$name-notice" $TOAST_STRIP 500 || fail "$name: no notice of what was put back"
    fi
    if [ "$now" = "$BEFORE" ]; then
        # The pane lists the files as at the first start (not "Folder is empty").
        settled listed "$name-restarted" $ROWS 50 || fail "$name: the pane does not list the files as before"
    else
        # A batch that was whole when killed: the files as they began, for the next one.
        make_items
        settled listed "$name-made-again" $ROWS 50 || fail "$name: the pane does not list the files made again"
    fi
}

AFTER_CHAIN=$(want_after chain_name)
AFTER_DIRECT=$(want_after direct_name)
# A chain goes through hidden names: two renames per item.
kill_and_restart chain "[N1-5][C1:4]" "$AFTER_CHAIN" $((2 * ITEMS))
kill_and_restart direct "[N]_Ж" "$AFTER_DIRECT" $ITEMS
probe close "$WID"
until_true bash -c "! kill -0 $APP" || fail "the window did not close"
echo "multi-rename kill window test passed"
