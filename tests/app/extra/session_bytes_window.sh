#!/usr/bin/env bash
# Usage: session_bytes_window.sh <varnwick binary>
# A saved tab in a folder whose name is not UTF-8 (Cyrillic, emoji, CJK and a
# lone 0xFF byte) in the real window on a private X server:
# - the restored tab opens that folder, not its parent;
# - the session saved at exit keeps the name byte for byte (od -c), and the
#   next start opens it again.
set -u
BIN="$1"
. "$(dirname "$0")/window_test_lib.sh"
window_test_workspace session-bytes

T="$WORK/t"
NAME="Дерево 🌳 木$(printf '\377')"
F="$T/$NAME"
mkdir -p "$F"
SETTINGS="$WORK/config/Varnwick/settings.txt"
# The settings file writes a byte that is not UTF-8 as a backslash, "x" and
# two hexadecimal digits.
STORED="$T/Дерево 🌳 木\\xff"
SHOWN="$T/Дерево 🌳 木�"
title_is() { [ "$(window_name "$WID")" = "Varnwick — $1" ]; }

start_two_pane_window "$BIN" "$T" "$STORED"
APP=${PIDS[-1]}
keys Tab
until_true title_is "$SHOWN" || fail "the saved tab did not open its folder: $(window_name "$WID")"

# A second tab changes the session, so the exit saves it.
keys ctrl+t
keys F10
until_true bash -c "! kill -0 $APP" || fail "F10 did not close the window"
want=$(printf 'session_tab_right\t%s\n' "$STORED" | od -An -c)
got=$(grep -a '^session_tab_right' "$SETTINGS" | head -n1 | od -An -c)
[ "$got" = "$want" ] || fail "the saved tab is not the folder's name: $got"
[ "$(grep -ac '^session_tab_right' "$SETTINGS")" = 2 ] || fail "the second tab was not saved"
grep -aq '^session_active	1$' "$SETTINGS" || fail "the right pane was not saved as active"

# The next start opens the same folder again.
env ${APP_ENV[@]+"${APP_ENV[@]}"} "$BIN" >"$WORK/app2.log" 2>&1 &
APP=$!
PIDS+=($APP)
window_after_restart "$WORK/app2.log"
until_true title_is "$SHOWN" || fail "after a restart the tab opened $(window_name "$WID")"
echo "session_bytes_window: ok"
