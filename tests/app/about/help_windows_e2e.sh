#!/usr/bin/env bash
# Usage: help_windows_e2e.sh <varnwick binary> [folder for screenshots]
# Help → About and Help → Changelog in the real window on a private X server,
# in both languages and both themes: each opened from the menu with the
# keyboard, the changelog scrolled with the wheel, each closed with Enter.
# With a second argument the screenshots are kept there for looking at.
set -u
BIN="$1"
SHOTS="${2:-}"
. "$(dirname "$0")/../extra/window_test_lib.sh"
window_test_workspace help-windows

stop_app() {
    kill "$APP" 2>/dev/null
    wait "$APP" 2>/dev/null
}

# The dialogs open in the middle of the window.
DIALOG_AREA=700x400+250+200

# help_row DOWNS: Help opened from the keyboard (Alt, then Right to the
# sixth menu) and the row DOWNS rows below its first chosen with Enter.
help_row() {
    keys alt
    keys Right Right Right Right Right
    for _ in $(seq "$1"); do keys Down; done
    press Return
}

# A program the window opens links with, so that nothing reaches a browser.
mkdir -p "$WORK/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/opened.txt"\n' "$WORK" >"$WORK/bin/xdg-open"
chmod +x "$WORK/bin/xdg-open"
APP_ENV=(PATH="$WORK/bin:$PATH")

[ -n "$SHOTS" ] && mkdir -p "$SHOTS"
for lang in en ru; do
    for theme in light dark; do
        tag="$lang-$theme"
        DIR="$WORK/$tag/start"
        mkdir -p "$DIR"
        start_two_pane_window "$BIN" "$DIR" "$DIR" "language\t$lang\ntheme\t$theme\n"
        # The pointer off the dialogs' area: its hover does not show there.
        xdotool mousemove --window "$WID" 5 700
        shot "$tag-closed"

        # Help → About (the fourth row: shortcuts, updates, changelog, about).
        help_row 3
        changed "$tag-closed" "$tag-about" $DIALOG_AREA 20000 || fail "$tag: About did not open"
        shot "$tag-about"
        xdotool key Return
        settled "$tag-closed" "$tag-about-closed" $DIALOG_AREA 500 || fail "$tag: Enter did not close About"

        # Help → Changelog, scrolled with the wheel over its notes.
        help_row 2
        changed "$tag-closed" "$tag-changelog" $DIALOG_AREA 20000 || fail "$tag: the changelog did not open"
        window_quiet
        shot "$tag-changelog"
        point_at 600 400
        wheel 5 6
        changed "$tag-changelog" "$tag-changelog-scrolled" $DIALOG_AREA 2000 || fail "$tag: the wheel did not scroll the changelog"
        xdotool mousemove --window "$WID" 5 700
        xdotool key Return
        settled "$tag-closed" "$tag-changelog-closed" $DIALOG_AREA 500 || fail "$tag: Enter did not close the changelog"
        stop_app
    done
done
[ -e "$WORK/opened.txt" ] && fail "a link was opened without a click: $(cat "$WORK/opened.txt")"
echo "help windows: ok"
