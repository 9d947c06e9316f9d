#!/usr/bin/env bash
# Usage: shell_window_e2e.sh <varnwick binary> [folder for screenshots]
# The desktop's menu, its "New" menu and the properties view in the real
# window on a private X server, in both languages and themes: the menu opened
# with Shift+F10 and walked with the keyboard, and at the mouse with a row
# clicked (the applications are stand-ins of the test's own XDG world that
# record how they were started); the "New" menu from the pane's background
# menu making a copy of a template beside an existing one; the properties
# view opened with Ctrl+Alt+Enter and closed with Escape. With a second
# argument the screenshots are kept there for looking at.
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/extra/window_test_lib.sh"
window_test_workspace shell-window

# What a stand-in recorded: its folder, then each argument in brackets.
record_is() {
    local file=$1 want=$2
    until_true test -e "$file" || return 1
    [ "$(cat "$file")" = "$want" ]
}

# The test's own desktop: two applications for text/plain (Beta the
# default), the MIME globs for .txt and a templates folder. Nothing of the
# machine's own applications is seen.
make_desktop() {
    mkdir -p "$WORK/data/applications" "$WORK/data/mime" "$WORK/config" "$WORK/sys" "$WORK/bin" "$WORK/tpl"
    cat >"$WORK/bin/record" <<'REC'
#!/bin/sh
out="$1"; shift
{ pwd; for a in "$@"; do printf '[%s]\n' "$a"; done; } > "$out.part"; mv "$out.part" "$out"
REC
    chmod 755 "$WORK/bin/record"
    for app in alpha:Alpha:%f beta:Beta:%F; do
        IFS=: read -r id name code <<<"$app"
        printf '[Desktop Entry]\nType=Application\nName=%s\nExec="%s" "%s" %s\nMimeType=text/plain;\n' \
            "$name" "$WORK/bin/record" "$WORK/out/$id" "$code" >"$WORK/data/applications/$id.desktop"
    done
    printf '[Default Applications]\ntext/plain=beta.desktop;\n' >"$WORK/config/mimeapps.list"
    printf '50:text/plain:*.txt\n' >"$WORK/data/mime/globs2"
    printf 'XDG_TEMPLATES_DIR="%s"\n' "$WORK/tpl" >"$WORK/config/user-dirs.dirs"
    printf 'Dear …\n' >"$WORK/tpl/Letter.txt"
}

# Menus open at the pointer (where they fit below it): rows are 28 points
# high and a separator 5, the first row's middle 14 points below the point.
ROW0=14
ROW=28
SEP=5

[ -n "$SHOTS" ] && mkdir -p "$SHOTS"
make_desktop
APP_ENV=(XDG_DATA_DIRS="$WORK/sys" XDG_CONFIG_DIRS="$WORK/sys")
for lang in en ru; do
    for theme in light dark; do
        tag="$lang-$theme"
        DIR="$WORK/$tag/Папка с заметками"
        mkdir -p "$DIR" "$WORK/out"
        rm -f "$WORK/out/"*
        printf 'note' >"$DIR/Заметка 1.txt"
        printf 'mine' >"$DIR/Letter.txt"
        start_two_pane_window "$BIN" "$DIR" "$DIR" "language\t$lang\ntheme\t$theme\n"
        # The cursor from ".." onto "Letter.txt", then "Заметка 1.txt".
        keys Down Down
        point_at 400 300
        shot "$tag-closed"

        # Keyboard: Shift+F10 opens the menu at the pointer with the default
        # application first; Down and Enter start the second one.
        press shift+F10
        changed "$tag-closed" "$tag-menu-keys" 400x300+380+280 1500 || fail "$tag: Shift+F10 opened no menu"
        keys Down
        press Return
        record_is "$WORK/out/alpha" "$DIR"$'\n'"[$DIR/Заметка 1.txt]" \
            || fail "$tag: the keyboard's choice did not start Alpha with the file: $(cat "$WORK/out/alpha" 2>/dev/null)"
        settled "$tag-closed" "$tag-menu-keys-closed" 400x300+380+280 500 || fail "$tag: the menu stayed open"

        # Mouse: the menu at the pointer, its first row (the default) clicked.
        press shift+F10
        changed "$tag-closed" "$tag-menu-mouse" 400x300+380+280 1500 || fail "$tag: Shift+F10 opened no menu again"
        click_at 460 $((300 + ROW0))
        record_is "$WORK/out/beta" "$DIR"$'\n'"[$DIR/Заметка 1.txt]" \
            || fail "$tag: the clicked row did not start Beta with the file: $(cat "$WORK/out/beta" 2>/dev/null)"
        xdotool mousemove --window "$WID" 400 300
        settled "$tag-closed" "$tag-menu-mouse-closed" 400x300+380+280 500 || fail "$tag: the menu stayed open"

        # Escape closes the menu without starting anything.
        rm -f "$WORK/out/"*
        press shift+F10
        changed "$tag-closed" "$tag-menu-escape" 400x300+380+280 1500 || fail "$tag: no menu to cancel"
        press Escape
        settled "$tag-closed" "$tag-menu-escaped" 400x300+380+280 500 || fail "$tag: Escape left the menu open"
        window_quiet
        [ -z "$(ls "$WORK/out")" ] || fail "$tag: a cancelled menu started $(ls "$WORK/out")"

        # Properties: Ctrl+Alt+Enter shows the view in the middle, Escape closes it.
        press ctrl+alt+Return
        changed "$tag-closed" "$tag-properties" 500x400+550+300 3000 || fail "$tag: Ctrl+Alt+Enter showed no properties"
        press Escape
        settled "$tag-closed" "$tag-properties-closed" 500x400+550+300 500 || fail "$tag: Escape left the properties open"

        # The "New" menu: the background menu's "New" row (after New folder,
        # New file and the blank D64 row between separators), then its
        # template row chosen with the keyboard (Folder, Empty file, Letter).
        click_at 300 260 3
        changed "$tag-closed" "$tag-background" 300x500+290+250 1500 || fail "$tag: no background menu"
        click_at 360 $((260 + ROW0 + 3 * ROW + 2 * SEP))
        shot "$tag-new-menu"
        keys Down Down
        press Return
        until_true test -e "$DIR/Letter (2).txt" || fail "$tag: the template was not copied: $(ls "$DIR" | tr '\n' ' ')"
        [ "$(cat "$DIR/Letter.txt")" = mine ] || fail "$tag: the existing Letter.txt was replaced"
        cmp -s "$WORK/tpl/Letter.txt" "$DIR/Letter (2).txt" || fail "$tag: the copy differs from the template"
        # The name dialog asks for the new item's name; Escape keeps it.
        shot "$tag-new-name"
        keys Escape

        kill "$APP" 2>/dev/null
        wait "$APP" 2>/dev/null
    done
done
echo "OK"
