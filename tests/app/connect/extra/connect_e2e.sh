#!/usr/bin/env bash
# Usage: connect_e2e.sh <varnwick binary>
# Ctrl+K in the real window on a private X server, the server of a private
# vsftpd typed into the form, Enter: the pane shows the server's folder and
# lists it. SHOT_DIR, when set, receives screenshots of the dialog.
set -u
BIN="$1"
. "$(dirname "$0")/../../extra/window_test_lib.sh"
window_test_workspace connect

L="$WORK/left" SERVED="$WORK/served"
mkdir -p "$WORK/home" "$WORK/run" "$WORK/config/Varnwick" "$WORK/cache" "$WORK/data" "$L" "$SERVED/folder"
chmod 700 "$WORK/run"
# vsftpd starts in the real folder it serves and looks at it from its parent.
chmod 755 "$WORK"
printf 'hello\n' >"$SERVED/readme.txt"
printf 'привет\n' >"$SERVED/файл 🙂.txt"
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config"
export XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/data"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# No session bus: nothing may reach the user's keyring.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"
unset WAYLAND_DISPLAY

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$WORK/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$PORT
run_as_launching_user=YES
background=NO
seccomp_sandbox=NO
anonymous_enable=YES
no_anon_password=YES
local_enable=NO
anon_root=$SERVED
pasv_enable=YES
log_ftp_protocol=YES
xferlog_enable=YES
xferlog_std_format=NO
vsftpd_log_file=$WORK/vsftpd.log
CONF
chmod 600 "$WORK/vsftpd.conf"
start_daemon "$WORK/vsftpd.out" /usr/sbin/vsftpd "$WORK/vsftpd.conf"

printf 'dual\t1\nrestore_session\t1\nsession_active\t0\nsession_tab_left\t%s\nsession_cur_left\t0\nsession_tab_right\t%s\nsession_cur_right\t0\nlanguage\t%s\n' \
    "$L" "$L" "${UI_LANGUAGE:-en}" >"$WORK/config/Varnwick/settings.txt"

start_private_xvfb "$WORK"
"$BIN" >"$WORK/app.log" 2>&1 &
PIDS+=($!)
WID=""
for _ in $(seq 200); do
    WID=$(varnwick_window)
    [ -n "$WID" ] && break
    sleep 0.1
done
[ -n "$WID" ] || fail "no window"
for _ in $(seq 300); do
    [ "$(window_name "$WID")" = "Varnwick — $L" ] && break
    sleep 0.1
done
xdotool windowfocus --sync "$WID"
xdotool mousemove --window "$WID" 600 500
sleep 1
keys() { xdotool key --delay 80 "$@"; sleep 0.6; }
shot() { [ -n "${SHOT_DIR:-}" ] && import -window root "$SHOT_DIR/$1.png"; return 0; }

keys ctrl+k
shot "connect-dialog-${UI_LANGUAGE:-en}"
# The host field has the focus; a whole address chooses the protocol.
xdotool type --delay 30 "ftp://127.0.0.1:$PORT"
sleep 0.3
shot "connect-filled-${UI_LANGUAGE:-en}"
keys Return
sleep 1; shot "after-enter-${UI_LANGUAGE:-en}"

want="Varnwick — ftp://anonymous@127.0.0.1:$PORT$SERVED"
for _ in $(seq 100); do
    [ "$(window_name "$WID")" = "$want" ] && break
    sleep 0.1
done
title=$(window_name "$WID")
[ "$title" = "$want" ] || fail "the pane did not open the server: \"$title\"; $(tail -n3 "$WORK/app.log")"
# The pane listed the folder over the connection the dialog made.
for _ in $(seq 100); do
    grep -q 'Directory send OK' "$WORK/vsftpd.log" 2>/dev/null && break
    sleep 0.1
done
grep -q '"LIST\|"MLSD' "$WORK/vsftpd.log" || fail "no listing asked: $(tail -n5 "$WORK/vsftpd.log")"
grep -q 'Directory send OK' "$WORK/vsftpd.log" || fail "listing not sent: $(tail -n5 "$WORK/vsftpd.log")"
sleep 0.5
shot "connected-${UI_LANGUAGE:-en}"
echo "OK"
