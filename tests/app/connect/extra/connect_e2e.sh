#!/usr/bin/env bash
# Usage: connect_e2e.sh <varnwick binary>
# The connect dialog in the real window on a private X server:
# 1. Ctrl+K, the address of a private vsftpd typed into the form, Enter: the
#    pane shows the server's folder and lists it.
# 2. Ctrl+K, the address of a private sshd: the unknown server key is asked
#    about with its fingerprint; Esc keeps the dialog and records nothing;
#    Enter again and Enter on the question trusts it: the pane opens the
#    server, and OpenSSH accepts the line written to known_hosts.
# 3. The terminal command in that pane starts the desktop's terminal with ssh
#    to the server (a stand-in terminal records its arguments).
# 4. The form's "Key file" choice and "Browse…": a key picked in the file
#    picker is the key the server sees.
# SHOT_DIR, when set, receives screenshots of the dialog.
set -u
BIN="$1"
. "$(dirname "$0")/../../extra/window_test_lib.sh"
window_test_workspace connect

L="$WORK/left" SERVED="$WORK/served"
mkdir -p "$L" "$SERVED/folder" "$WORK/home/.ssh" "$WORK/bin"
chmod 700 "$WORK/home/.ssh"
# vsftpd starts in the real folder it serves and looks at it from its parent.
chmod 755 "$WORK"
printf 'hello\n' >"$SERVED/readme.txt"
printf 'привет\n' >"$SERVED/файл 🙂.txt"
# No session bus: nothing may reach the user's keyring.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"

PORT=$(free_port)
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

# The sshd: its own host key; the user running the test logs in with the key
# the program finds in the private ~/.ssh.
SSH_PORT=$(free_port)
SSH_USER=$(id -un)
ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_ed25519"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/home/.ssh/id_ed25519"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/home/.ssh/id_picked"
cat "$WORK/home/.ssh/id_ed25519.pub" "$WORK/home/.ssh/id_picked.pub" >"$WORK/authorized_keys"
mkdir -p /run/sshd 2>/dev/null
cat >"$WORK/sshd_config" <<CONF
Port $SSH_PORT
ListenAddress 127.0.0.1
HostKey $WORK/host_ed25519
PidFile $WORK/sshd.pid
AuthorizedKeysFile $WORK/authorized_keys
StrictModes no
PermitRootLogin prohibit-password
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PrintMotd no
Subsystem sftp internal-sftp
CONF
start_daemon "$WORK/sshd.log" /usr/sbin/sshd -D -e -f "$WORK/sshd_config"
SSH_HOME=$(getent passwd "$SSH_USER" | cut -d: -f6)

# The desktop's terminal: a stand-in that records the words it was given.
cat >"$WORK/bin/x-terminal-emulator" <<SCRIPT
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >"$WORK/terminal.tmp"
mv "$WORK/terminal.tmp" "$WORK/terminal.argv"
SCRIPT
chmod 755 "$WORK/bin/x-terminal-emulator"
export PATH="$WORK/bin:$PATH"

start_two_pane_window "$BIN" "$L" "$L" "language\t${UI_LANGUAGE:-en}\n"
shot() { [ -n "${SHOT_DIR:-}" ] && import -window root "$SHOT_DIR/$1-${UI_LANGUAGE:-en}.png"; return 0; }
title_is() { [ "$(window_name "$WID")" = "$1" ]; }
until_title() { until_true title_is "$1"; }

# 1. FTP.
keys ctrl+k
shot connect-dialog
# The host field has the focus; a whole address chooses the protocol.
typed --delay 30 "ftp://127.0.0.1:$PORT"
shot connect-filled
keys Return
until_title "Varnwick — ftp://anonymous@127.0.0.1:$PORT$SERVED" ||
    fail "the pane did not open the FTP server: \"$(window_name "$WID")\"; $(tail -n3 "$WORK/app.log")"
# The pane listed the folder over the connection the dialog made.
until_true grep -q 'Directory send OK' "$WORK/vsftpd.log" || fail "listing not sent: $(tail -n5 "$WORK/vsftpd.log")"
grep -q '"LIST\|"MLSD' "$WORK/vsftpd.log" || fail "no listing asked: $(tail -n5 "$WORK/vsftpd.log")"
window_quiet
shot connected

# 2. SFTP with an unknown server key.
KNOWN="$WORK/home/.ssh/known_hosts"
keys ctrl+k
xdotool type --delay 30 "sftp://$SSH_USER@127.0.0.1:$SSH_PORT"
keys Return
# The question comes once the server has shown its key.
window_quiet
shot host-key-question
[ -e "$KNOWN" ] && fail "a key was recorded before the user trusted it"
# Esc leaves the question for the form; the dialog stays open.
keys Escape
shot host-key-declined
[ -e "$KNOWN" ] && fail "declining recorded the key"
case "$(window_name "$WID")" in *ftp://*) ;; *) fail "the pane changed after Esc: $(window_name "$WID")" ;; esac
keys Return
window_quiet
keys Return
until_title "Varnwick — sftp://$SSH_USER@127.0.0.1:$SSH_PORT$SSH_HOME" ||
    fail "the pane did not open the SFTP server: \"$(window_name "$WID")\"; $(tail -n5 "$WORK/app.log"; tail -n5 "$WORK/sshd.log")"
shot sftp-connected
ssh-keygen -F "[127.0.0.1]:$SSH_PORT" -f "$KNOWN" >/dev/null || fail "known_hosts has no line for the server: $(cat "$KNOWN")"
[ "$(grep -c . "$KNOWN")" = 1 ] || fail "known_hosts should hold one entry: $(cat "$KNOWN")"
ssh -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile="$KNOWN" -i "$WORK/home/.ssh/id_ed25519" \
    -p "$SSH_PORT" "$SSH_USER@127.0.0.1" true </dev/null >"$WORK/ssh.out" 2>&1 ||
    fail "OpenSSH refuses the recorded key: $(cat "$WORK/ssh.out")"

# 3. The terminal in the server folder.
keys ctrl+shift+p
until_true test -e "$WORK/terminal.argv" || fail "no terminal was started: $(tail -n3 "$WORK/app.log")"
expected=$(printf '%s\n' -e ssh -t -p "$SSH_PORT" -l "$SSH_USER" -- 127.0.0.1 \
    "cd '$SSH_HOME' 2>/dev/null || true; exec \"\${SHELL:-/bin/sh}\" -l")
[ "$(cat "$WORK/terminal.argv")" = "$expected" ] || fail "the terminal got: $(cat "$WORK/terminal.argv")"

# 4. A key file chosen with the picker (window points of the dialog's English
# layout at 1400x860).
[ "${UI_LANGUAGE:-en}" = en ] || { echo "OK"; exit 0; }
PICKED=$(ssh-keygen -lf "$WORK/home/.ssh/id_picked.pub" | cut -d' ' -f2)
grep -q "$PICKED" "$WORK/sshd.log" && fail "the picked key was used before it was picked"
keys ctrl+k
xdotool type --delay 30 "sftp://$SSH_USER@127.0.0.1:$SSH_PORT"
click_at 823 408  # "Key file"
click_at 1047 443 # "Browse…"
shot key-picker
# The picker opens in ~/.ssh, which lists id_ed25519, id_ed25519.pub,
# id_picked, id_picked.pub and known_hosts.
click_at 438 370  # the row "id_picked"
click_at 971 671  # "Open"
shot key-picked
keys Return
until_true grep -q "Accepted publickey.*$PICKED" "$WORK/sshd.log" ||
    fail "the server never saw the picked key: $(tail -n5 "$WORK/sshd.log"; tail -n3 "$WORK/app.log")"
echo "OK"
