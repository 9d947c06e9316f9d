#!/usr/bin/env bash
# Usage: menus_window_e2e.sh <varnwick binary> [folder for screenshots]
# The menus in the real window on a private X server, in both languages and
# both themes: every menu of the bar opened with the mouse and with the
# keyboard, a row chosen with each, the file menu of a row opened by a
# right-click at the mouse and closed with Escape, and an open menu that
# costs no processor time while nothing happens. With a second argument the
# screenshots are kept there for looking at.
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace menus


cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

# Starts the program in LANGUAGE and THEME on a folder of its own, with two
# favourites; sets APP, WID and DIR.
start_app() {
    local lang=$1 theme=$2
    DIR="$WORK/$lang-$theme/start"
    mkdir -p "$DIR/sub"
    for i in 1 2 3; do printf '%s\n' "$i" >"$DIR/file $i.txt"; done
    start_two_pane_window "$BIN" "$DIR" "$DIR" \
        "language\t$lang\ntheme\t$theme\nplace\tfolder\tAlpha\t$DIR/sub\nplace\tfolder\tЖёлтая\t$DIR\n"
}
stop_app() {
    kill "$APP" 2>/dev/null
    wait "$APP" 2>/dev/null
}
title() { window_name "$WID"; }

# The menu bar's titles (centres, window points) as the fonts lay them out:
# File Edit View Go Tools Help, and their Russian names.
declare -A TITLES=(
    [en]="25 65 109 151 194 241"
    [ru]="31 87 139 196 263 330"
)
# Where an open menu shows: below the bar, left half of the window.
MENU_AREA=700x640+0+50

# The sidebar's menus at the mouse, and names typed faster than frames are
# drawn right after the key that opens their dialog.
sidebar_menus_and_fast_typing() {
    local settings="$WORK/config/Varnwick/settings.txt"
    # The second favourite (the start folder, 52 points below the first)
    # right-clicked: its menu opens at the mouse; its last row removes it.
    point_at 300 600
    shot sidebar-before
    click_at 34 118 3
    changed sidebar-before sidebar-menu 300x330+30+110 3000 || fail "no favourite menu at the mouse"
    click_at 120 "$FAVOURITE_REMOVE_Y"
    until_true bash -c "! grep -q 'Жёлтая' '$settings'" || fail "the favourite was not removed from the settings"
    grep -q "Alpha" "$settings" || fail "the other favourite went too"

    # F7 and a name as one burst (one xdotool run), then Enter. xdotool
    # loses characters outside the keymap when it types them with no delay
    # (it remaps a spare key for each), so the burst is in Latin; Cyrillic
    # and emoji names typed this fast are tested headless.
    local name="Fast folder 1"
    xdotool key --delay 0 F7 type --delay 0 "$name"
    xdotool key Return
    until_true test -d "$DIR/$name" || { shot typing-failed; fail "F7 typed fast did not make '$name': $(ls "$DIR")"; }
    [ -e "$DIR/New folder" ] && fail "the typed name went elsewhere: $(ls "$DIR")"
}
# The favourite menu's "Remove from favorites" (its last row) below the point
# where the menu opened.
FAVOURITE_REMOVE_Y=304

# open_every_menu WAY: every menu of the bar opened by WAY, each one looking
# unlike the one before. mouse: a click on its title, and another click on
# it closes it again; keys: a tap of Alt opens File, Right walks on, Escape
# closes (the pointer resting on the file list, not on the bar's titles).
open_every_menu() {
    local way=$1 prev="$tag-closed" i=0 x
    for x in ${TITLES[$lang]}; do
        if [ "$way" = mouse ]; then
            click_at "$x" 15
        elif [ "$i" = 0 ]; then
            xdotool key alt
        else
            xdotool key Right
        fi
        changed "$prev" "$tag-$way-$i" $MENU_AREA 2000 || fail "$tag: menu $i did not open with the $way"
        if [ "$way" = mouse ]; then
            click_at "$x" 15
            settled "$tag-closed" "$tag-mouse-closed" $MENU_AREA 500 || fail "$tag: menu $i did not close"
        fi
        prev="$tag-$way-$i"
        i=$((i + 1))
    done
    if [ "$way" = keys ]; then
        xdotool key Escape
        settled "$tag-closed" "$tag-after-keys" $MENU_AREA 500 || fail "$tag: Escape left a menu open"
    fi
}

# choose_go_row WAY WANT: the Go menu opened by WAY and its first live row
# chosen (mouse: a click on it; keys: Alt, Right three times, Enter); the
# window's title must then show the folder WANT.
choose_go_row() {
    local way=$1 want=$2
    point_at 300 600
    shot "$tag-before-go-$way"
    if [ "$way" = mouse ]; then
        click_at 151 15
        changed "$tag-before-go-$way" "$tag-go" $MENU_AREA 2000 || fail "the Go menu did not open"
        click_at 200 107
    else
        xdotool key alt
        changed "$tag-before-go-$way" "$tag-file-by-keys" $MENU_AREA 2000 || fail "Alt did not open the File menu"
        xdotool key Right Right Right
        changed "$tag-file-by-keys" "$tag-go-by-keys" $MENU_AREA 2000 || fail "Right did not reach the Go menu"
        xdotool key Return
    fi
    until_eval '[ "$(title)" = "Varnwick — $want" ]'
    [ "$(title)" = "Varnwick — $want" ] || fail "the Go menu's row chosen with the $way did not run: $(title)"
}

# Enter in the File menu opened with Alt runs its row again and again, also
# right after dialogs closed with Escape: one dialog, another, the same one
# twice, and none. The row is "New folder" (the fifth, the cursor on a file);
# Enter in its dialog makes "New folder".
# The left pane's item count in its status bar ("4 items").
ITEM_COUNT=160x24+90+777
file_menu_enter_after_dialogs() {
    local before
    shot four-items
    for before in "F7 Escape" "F9 Escape" "F7 Escape F7 Escape" ""; do
        keys Home Down Down
        for k in $before; do keys "$k"; done
        keys alt
        keys Down Down Down Down
        keys Return
        keys Return
        until_true test -d "$DIR/New folder" || { shot file-menu-after-dialogs; fail "Enter in the File menu after '$before' made no folder: $(ls "$DIR" | tr '\n' ' ')"; }
        # The pane shows a change from outside once its listing comes back;
        # keys sent before that walk the rows as they were. So the item count
        # of the left pane must show the new folder, and then its removal.
        changed four-items five-items $ITEM_COUNT 20 || fail "the pane did not list \"New folder\""
        rmdir "$DIR/New folder"
        settled four-items four-items-again $ITEM_COUNT 20 || fail "the pane did not show that \"New folder\" went"
    done
}

[ -n "$SHOTS" ] && mkdir -p "$SHOTS"
for lang in en ru; do
    for theme in light dark; do
        tag="$lang-$theme"
        start_app "$lang" "$theme"
        # The cursor onto "file 1.txt" (after ".." and "sub") so that the file rows work.
        keys Down Down
        # The pointer over empty space, so that no row shows a hover.
        point_at 300 600
        shot "$tag-closed"

        # Every menu with the mouse in one theme of each language, with the
        # keyboard in the other.
        [ "$tag" = en-light ] || [ "$tag" = ru-dark ] && way=mouse || way=keys
        open_every_menu "$way"
        point_at 300 600
        shot "$tag-after-keys"
        # The panes have the keys back at once: Down moves the cursor.
        xdotool key Down
        changed "$tag-after-keys" "$tag-pane-keys" 700x150+0+190 100 \
            || fail "$tag: the pane did not get the keys back after the menu closed"
        xdotool key Up

        if [ "$tag" = en-light ]; then
            sidebar_menus_and_fast_typing
            stop_app
            continue
        fi
        # The rest in one look per language.
        if [ "$tag" = ru-dark ]; then
            stop_app
            continue
        fi

        # A right-click on a row (right of the 68-point sidebar) opens the file
        # menu at the mouse; Escape closes it.
        click_at 128 240
        shot "$tag-row"
        click_at 128 240 3
        # Below the rows the list is empty: the menu covers it, and leaves it again.
        changed "$tag-row" "$tag-file-menu" 300x300+138+320 5000 || fail "$tag: no file menu at the mouse"
        [ "$(differ "$WORK/$tag-row.png" "$WORK/$tag-file-menu.png" 600x600+818+150)" -lt 500 ] \
            || fail "$tag: the file menu opened away from the mouse"
        xdotool key Escape
        settled "$tag-row" "$tag-file-menu-closed" 600x400+0+320 500 || fail "$tag: Escape did not close the file menu"

        if [ "$tag" = en-dark ]; then
            # A row chosen with the mouse (Go → Parent folder), then one with
            # the keyboard (Go → Back).
            choose_go_row mouse "$(dirname "$DIR")"
            choose_go_row keys "$DIR"
            file_menu_enter_after_dialogs

            # An open menu waiting for the user costs no processor time:
            # measured over 5 s of idling, once its opening frames are drawn.
            click_at 25 15
            window_quiet
            before=$(cpu_ticks "$APP")
            sleep 5
            after=$(cpu_ticks "$APP")
            [ $((after - before)) -le 10 ] || fail "an open menu used $((after - before)) clock ticks in 5 s"
            xdotool key Escape
        fi
        stop_app
    done
done
echo "menus window: ok"
