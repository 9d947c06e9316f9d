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


# Pixels that differ between two screenshots inside a rectangle WxH+X+Y.
differ() {
    convert "$1" -crop "$3" +repage "$WORK/a.png"
    convert "$2" -crop "$3" +repage "$WORK/b.png"
    compare -metric AE "$WORK/a.png" "$WORK/b.png" null: 2>&1 | cut -d' ' -f1
}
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
shot() {
    sleep 0.3
    import -window "$WID" "$WORK/$1.png"
    [ -n "$SHOTS" ] && cp "$WORK/$1.png" "$SHOTS/"
    return 0
}
# A loaded machine draws slowly: these take shot NAME until it differs from
# shot BASE inside REGION by more than (changed) or less than (settled) LIMIT
# pixels, for at most ten seconds; they fail when it never does.
changed() {
    local base=$1 name=$2 region=$3 limit=$4
    for _ in $(seq 20); do
        shot "$name"
        [ "$(differ "$WORK/$base.png" "$WORK/$name.png" "$region")" -gt "$limit" ] && return 0
    done
    return 1
}
settled() {
    local base=$1 name=$2 region=$3 limit=$4
    for _ in $(seq 20); do
        shot "$name"
        [ "$(differ "$WORK/$base.png" "$WORK/$name.png" "$region")" -lt "$limit" ] && return 0
    done
    return 1
}
# As a hand does it: the pointer arrives, rests a moment, then the click.
click_at() {
    xdotool mousemove --window "$WID" "$1" "$2"
    sleep 0.2
    xdotool click "${3:-1}"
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
    xdotool mousemove --window "$WID" 300 600
    sleep 0.3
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

[ -n "$SHOTS" ] && mkdir -p "$SHOTS"
for lang in en ru; do
    for theme in light dark; do
        tag="$lang-$theme"
        start_app "$lang" "$theme"
        # The cursor onto "file 1.txt" (after ".." and "sub") so that the file rows work.
        xdotool key Down Down
        # The pointer over empty space, so that no row shows a hover.
        xdotool mousemove --window "$WID" 300 600
        sleep 1
        shot "$tag-closed"

        # Every menu with the mouse (in one theme of each language; the other
        # opens them with the keyboard): each one opens and looks unlike the
        # one before.
        prev="$tag-closed"
        i=0
        [ "$tag" = en-light ] || [ "$tag" = ru-dark ] && mouse_titles=${TITLES[$lang]} || mouse_titles=""
        for x in $mouse_titles; do
            click_at "$x" 15
            changed "$prev" "$tag-mouse-$i" $MENU_AREA 2000 || fail "$tag: menu $i did not open with the mouse"
            click_at "$x" 15  # the title again closes it
            settled "$tag-closed" "$tag-mouse-closed" $MENU_AREA 500 || fail "$tag: menu $i did not close"
            prev="$tag-mouse-$i"
            i=$((i + 1))
        done

        # Every menu with the keyboard: a tap of Alt opens File, Right walks on
        # (the pointer rests on the file list, not on the bar's titles).
        xdotool mousemove --window "$WID" 300 600
        sleep 0.3
        if [ -z "$mouse_titles" ]; then
        xdotool key alt
        changed "$tag-closed" "$tag-keys-0" $MENU_AREA 2000 || fail "$tag: Alt did not open the File menu"
        for i in 1 2 3 4 5; do
            xdotool key Right
            changed "$tag-keys-$((i - 1))" "$tag-keys-$i" $MENU_AREA 2000 || fail "$tag: Right did not open menu $i"
        done
        xdotool key Escape
        settled "$tag-closed" "$tag-after-keys" $MENU_AREA 500 || fail "$tag: Escape left a menu open"
        fi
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
            # A row chosen with the mouse: Go → Parent folder.
            click_at 151 15
            changed "$tag-closed" "$tag-go" $MENU_AREA 2000 || fail "the Go menu did not open"
            click_at 200 107
            for _ in $(seq 50); do [ "$(title)" = "Varnwick — $(dirname "$DIR")" ] && break; sleep 0.1; done
            [ "$(title)" = "Varnwick — $(dirname "$DIR")" ] || fail "Go → Parent folder did not run: $(title)"
            # A row chosen with the keyboard: Go → Back (Alt, Right three times, Enter).
            xdotool mousemove --window "$WID" 300 600
            sleep 0.3
            shot "$tag-parent"
            xdotool key alt
            changed "$tag-parent" "$tag-file-by-keys" $MENU_AREA 2000 || fail "Alt did not open the File menu"
            xdotool key Right Right Right
            changed "$tag-file-by-keys" "$tag-go-by-keys" $MENU_AREA 2000 || fail "Right did not reach the Go menu"
            xdotool key Return
            for _ in $(seq 50); do [ "$(title)" = "Varnwick — $DIR" ] && break; sleep 0.1; done
            [ "$(title)" = "Varnwick — $DIR" ] || fail "Go → Back with the keyboard did not run: $(title)"

            # An open menu waiting for the user costs no processor time.
            click_at 25 15
            sleep 2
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
