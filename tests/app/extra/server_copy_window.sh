#!/usr/bin/env bash
# Usage: server_copy_window.sh <varnwick binary>
# F5 and F6 to real servers in the real window on a private X server, each
# server connected through the program's own address field as a user types
# it, every file checked on both sides on disk (sha256sum, raw names):
# 1. smbd (in a run as root): "Photo.JPG", "photo.jpg" and two names in
#    CP1251 bytes moved with overwrite on: refused (an error card), nothing
#    on the share, every source as it was;
# 2. sshd with sftp-server, then vsftpd: the two CP1251 names copied arrive
#    under their own bytes with their own content, nothing else written;
# 3. vsftpd refusing renames (RNFR, RNTO): an overwrite fails with an error
#    card, the old file as it was and no temporary file left;
# 4. vsftpd: "aliasdir -> realdir" typed as the destination with overwrite
#    on: the link stays a link and the file lands in realdir;
# 5. sshd: an upload of a large file, the server's processes stopped
#    (SIGSTOP), the job cancelled from the queue card: the card is gone
#    within a second; once the server goes on, nothing under the real name.
set -u
BIN="$1"
. "$(dirname "$0")/window_test_lib.sh"
window_test_workspace server-copy
for tool in vsftpd sshd smbd smbpasswd; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "no $tool here"; exit 77; }
done
[ -x /usr/lib/openssh/sftp-server ] && [ -x /usr/libexec/samba/samba-dcerpcd ] || { echo "no sftp-server or samba-dcerpcd"; exit 77; }
# smbd serves only a test run as root; elsewhere the share's step is left out.
SMB=1
[ "$(id -u)" = 0 ] || { SMB=0; echo "1. smb: left out (smbd serves only a test run as root)"; }
export PATH="$PATH:/usr/sbin"

# vsftpd starts in the real folder it serves and looks at it from its parent.
chmod 755 "$WORK"
mkdir -p "$WORK/home/.ssh" "$WORK/local"
chmod 700 "$WORK/home/.ssh"
# No session bus: nothing may reach the user's keyring.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"

REPORT=$(printf '\xCE\xF2\xF7\xB8\xF2.doc')   # "Отчёт.doc" in CP1251
ESTIMATE=$(printf '\xD1\xEC\xE5\xF2\xE0.doc') # "Смета.doc" in CP1251

# start_vsftpd NAME [CONF LINES]: an anonymous vsftpd that may write, serving
# WORK/NAME without a jail (its paths are the disk's own); sets PORT_NAME.
start_vsftpd() {
    local name=$1 extra=${2:-} port
    port=$(free_port)
    mkdir -p "$WORK/$name"
    cat >"$WORK/$name.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
run_as_launching_user=YES
background=NO
seccomp_sandbox=NO
anonymous_enable=YES
no_anon_password=YES
local_enable=NO
anon_root=$WORK/$name
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_umask=022
force_dot_files=YES
pasv_enable=YES
log_ftp_protocol=YES
xferlog_enable=YES
xferlog_std_format=NO
vsftpd_log_file=$WORK/$name.log
$extra
CONF
    chmod 600 "$WORK/$name.conf"
    start_daemon "$WORK/$name.out" /usr/sbin/vsftpd "$WORK/$name.conf"
    printf -v "PORT_$name" '%s' "$port"
}

# The sshd with OpenSSH's sftp-server: its own host key, which the user's
# known_hosts already holds (a server used before); the user logs in with
# the key the program finds in ~/.ssh.
start_sshd() {
    SSH_PORT=$(free_port)
    SSH_USER=$(id -un)
    mkdir -p "$WORK/sftp" /run/sshd
    ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_ed25519"
    ssh-keygen -q -t ed25519 -N '' -f "$WORK/home/.ssh/id_ed25519"
    cp "$WORK/home/.ssh/id_ed25519.pub" "$WORK/authorized_keys"
    printf '[127.0.0.1]:%s %s\n' "$SSH_PORT" "$(cut -d' ' -f1-2 "$WORK/host_ed25519.pub")" >"$WORK/home/.ssh/known_hosts"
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
Subsystem sftp /usr/lib/openssh/sftp-server
CONF
    start_daemon "$WORK/sshd.log" /usr/sbin/sshd -D -e -f "$WORK/sshd_config"
    SSHD_PID=$DAEMON_PID
}

# smbd with a share "files" for the user root (password SMB_PASSWORD); its
# RPC helper started by us, so that its PID is known.
SMB_PASSWORD='Pa55-word'
start_smbd() {
    local s
    SMB_PORT=$(free_port)
    for s in private lock state cache pid ncalrpc share; do mkdir -p "$WORK/smb/$s"; done
    cat >"$WORK/smb/smb.conf" <<CONF
[global]
  workgroup = WORKGROUP
  netbios name = VARNTEST
  server role = standalone server
  smb ports = $SMB_PORT
  interfaces = lo
  bind interfaces only = yes
  private dir = $WORK/smb/private
  lock directory = $WORK/smb/lock
  state directory = $WORK/smb/state
  cache directory = $WORK/smb/cache
  pid directory = $WORK/smb/pid
  ncalrpc dir = $WORK/smb/ncalrpc
  log file = $WORK/smb/log.%m
  passdb backend = tdbsam:$WORK/smb/private/passdb.tdb
  rpc start on demand helpers = no
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  map to guest = never
[files]
  path = $WORK/smb/share
  read only = no
CONF
    printf '%s\n%s\n' "$SMB_PASSWORD" "$SMB_PASSWORD" | smbpasswd -c "$WORK/smb/smb.conf" -a -s root >"$WORK/smb/passwd.out" 2>&1 ||
        fail "smbpasswd: $(cat "$WORK/smb/passwd.out")"
    start_daemon "$WORK/smb/smbd.out" /usr/sbin/smbd -F --no-process-group -s "$WORK/smb/smb.conf" --debug-stdout
    start_daemon "$WORK/smb/rpc.out" /usr/libexec/samba/samba-dcerpcd -F --no-process-group --libexec-rpcds \
        -s "$WORK/smb/smb.conf" --debug-stdout
}
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start_vsftpd ftp
start_vsftpd norename "cmds_denied=RNFR,RNTO"
start_sshd
[ $SMB = 1 ] && start_smbd

# The sources of each step, in folders of their own (the left pane shows one
# at a time and Ctrl+A marks all it holds).
SRC="$WORK/local"
mkdir -p "$SRC/collide" "$SRC/cp1251" "$SRC/overwrite" "$SRC/link" "$SRC/large"
printf 'upper case %s\n' "$RANDOM" >"$SRC/collide/Photo.JPG"
printf 'lower case %s\n' "$RANDOM" >"$SRC/collide/photo.jpg"
head -c 70000 /dev/urandom >"$SRC/collide/$REPORT"
head -c 50000 /dev/urandom >"$SRC/collide/$ESTIMATE"
cp "$SRC/collide/$REPORT" "$SRC/collide/$ESTIMATE" "$SRC/cp1251/"
head -c 90000 /dev/urandom >"$SRC/overwrite/doc.txt"
head -c 80000 /dev/urandom >"$SRC/link/upload 📦.bin"
# Large enough that the upload is still running when the server is stopped;
# sparse, so that making it costs nothing.
truncate -s 1G "$SRC/large/big.iso"

# The servers' folders as they begin.
printf 'the old content\n' >"$WORK/norename/doc.txt"
mkdir -p "$WORK/ftp/links/realdir"
ln -s realdir "$WORK/ftp/links/aliasdir"

sums() { (cd "$1" && sha256sum -- * | LC_ALL=C sort); }
sum_of() { sha256sum <"$1" | cut -d' ' -f1; }
# raw_names DIR: every name in DIR (hidden ones too) as hex bytes, one a line.
raw_names() {
    find "$1" -mindepth 1 -maxdepth 1 -printf '%f\0' | while IFS= read -r -d '' n; do
        printf '%s' "$n" | od -An -tx1 | tr -d ' \n'
        echo
    done | LC_ALL=C sort
}
hex_names() { for n in "$@"; do printf '%s' "$n" | od -An -tx1 | tr -d ' \n'; echo; done | LC_ALL=C sort; }

for port in "$PORT_ftp" "$PORT_norename" "$SSH_PORT" ${SMB_PORT:-}; do
    until_true port_open "$port" || fail "no server on port $port: $(tail -n3 "$WORK"/*.out "$WORK/sshd.log" "$WORK/smb/smbd.out" 2>/dev/null)"
done

start_two_pane_window "$BIN" "$SRC/collide" "$SRC"
title_is() { [ "$(window_name "$WID")" = "Varnwick — $1" ]; }
until_title() { until_true title_is "$1" || fail "${2:-}: the title is \"$(window_name "$WID")\", not \"Varnwick — $1\"; $(tail -n3 "$WORK/app.log")"; }
# go_to TEXT: TEXT typed into the active pane's path field (Ctrl+L), Enter.
go_to() {
    keys ctrl+l
    keys ctrl+a
    typed --delay 20 "$1"
    press Return
}
# connect_to ADDRESS NAME: ADDRESS (a folder on a server the program has no
# connection to) typed into the path field opens the connect dialog filled in
# for that server; Enter there logs in (anonymous FTP, or the key from
# ~/.ssh) and the pane shows the folder.
connect_to() {
    shot "before-$2"
    go_to "$1"
    connect_dialog_open "before-$2" "dialog-$2"
    press Return
    until_title "$1" "$2"
}
# An error card: the red card at the foot of the window (the program shows
# a job's failure there). error_card NAME waits for it (shots NAME).
ERROR_RED='#F05A5A'
error_card_shown() {
    probe shot "$WID" "$WORK/$1.png" 1 >/dev/null 2>&1 &&
        [ "$(like "$WORK/$1.png" "$ERROR_RED" 3 $TOAST_STRIP 2>/dev/null || echo 0)" -gt 2000 ]
}
error_card() { until_true error_card_shown "$1"; }
# mark_all_and KEY: Ctrl+A marks every file of the left pane, then KEY (F5,
# F6) opens the transfer dialog.
mark_all_and() {
    keys ctrl+a
    keys "$1"
}
# In the transfer dialog (window points at 1400 x 860): "Overwrite existing
# files" ticked, then its Copy or Move button (Enter starts the job only
# while the destination field has the focus, which the click took).
tick_overwrite() { click_at 454 451; }
start_job() { click_at 921 507; }

# 1. smbd: two names that meet on the case-blind share and two that SMB
# cannot carry (bytes that are not UTF-8), moved with overwrite on.
if [ $SMB = 1 ]; then
    COLLIDE_BEFORE=$(sums "$SRC/collide")
    keys Tab
    # Ctrl+K: the form's server field has the focus; Tab goes on to the port,
    # the user and the password.
    shot before-smb
    press ctrl+k
    connect_dialog_open before-smb dialog-smb
    typed --delay 20 "smb://127.0.0.1:$SMB_PORT/files"
    keys Tab
    keys Tab
    typed --delay 20 root
    keys Tab
    typed --delay 20 "$SMB_PASSWORD"
    press Return
    until_title '\\127.0.0.1\files' smb
    keys Tab
    mark_all_and F6
    tick_overwrite
    start_job
    error_card smb-refused || fail "smb: no error card for the move"
    [ -z "$(ls -A "$WORK/smb/share")" ] || fail "smb: the share got: $(ls -A "$WORK/smb/share" | od -c | head -3)"
    [ "$(sums "$SRC/collide")" = "$COLLIDE_BEFORE" ] || fail "smb: the sources changed: $(ls -A "$SRC/collide" | od -c | head)"
    echo "1. smb: refused, nothing written, the four sources as they were"
fi

# 2. The CP1251 names copied to sshd's sftp-server, then to vsftpd.
CP1251_SUMS=$(sums "$SRC/cp1251")
CP1251_NAMES=$(hex_names "$REPORT" "$ESTIMATE")
mkdir -p "$WORK/ftp/cp1251"
copy_cp1251() {
    local name=$1 folder=$2
    keys Tab
    go_to "$SRC/cp1251"
    until_title "$SRC/cp1251" "$name"
    mark_all_and F5
    press Return
    until_eval '[ "$(raw_names "$folder")" = "$CP1251_NAMES" ] && [ "$(sums "$folder")" = "$CP1251_SUMS" ]' ||
        fail "$name: the server folder holds $(raw_names "$folder" | tr '\n' ' ')"
    window_quiet
    [ "$(raw_names "$folder")" = "$CP1251_NAMES" ] || fail "$name: more was written: $(raw_names "$folder" | tr '\n' ' ')"
    [ "$(sums "$SRC/cp1251")" = "$CP1251_SUMS" ] || fail "$name: the sources changed"
    echo "2. $name: both CP1251 names arrived as their own bytes"
    keys Tab
}
keys Tab
connect_to "sftp://$SSH_USER@127.0.0.1:$SSH_PORT$WORK/sftp" sftp
copy_cp1251 sftp "$WORK/sftp"
connect_to "ftp://anonymous@127.0.0.1:$PORT_ftp$WORK/ftp/cp1251" ftp
copy_cp1251 ftp "$WORK/ftp/cp1251"

# 3. vsftpd refusing renames: an overwrite keeps the old file.
OLD_SUM=$(sum_of "$WORK/norename/doc.txt")
NEW_SUM=$(sum_of "$SRC/overwrite/doc.txt")
connect_to "ftp://anonymous@127.0.0.1:$PORT_norename$WORK/norename" norename
keys Tab
go_to "$SRC/overwrite"
until_title "$SRC/overwrite" norename
mark_all_and F5
tick_overwrite
start_job
error_card norename-refused || fail "norename: no error card for the overwrite"
window_quiet
[ "$(sum_of "$WORK/norename/doc.txt")" = "$OLD_SUM" ] || fail "norename: the old file changed"
[ "$(raw_names "$WORK/norename")" = "$(hex_names doc.txt)" ] || fail "norename: left: $(ls -A "$WORK/norename")"
[ "$(sum_of "$SRC/overwrite/doc.txt")" = "$NEW_SUM" ] || fail "norename: the source changed"
echo "3. norename: the overwrite failed with an error card, the old file kept, no temporary file"

# 4. A link to a folder on the server typed as the destination.
SUM=$(sum_of "$SRC/link/upload 📦.bin")
keys Tab
go_to "ftp://anonymous@127.0.0.1:$PORT_ftp$WORK/ftp/links"
until_title "ftp://anonymous@127.0.0.1:$PORT_ftp$WORK/ftp/links" link
keys Tab
go_to "$SRC/link"
until_title "$SRC/link" link
mark_all_and F5
keys End
typed --delay 20 /aliasdir
tick_overwrite
start_job
until_true test -f "$WORK/ftp/links/realdir/upload 📦.bin" || fail "link: nothing arrived in realdir: $(ls -lA "$WORK/ftp/links")"
window_quiet
[ -L "$WORK/ftp/links/aliasdir" ] || fail "link: aliasdir is no longer a link: $(ls -lA "$WORK/ftp/links")"
[ "$(readlink "$WORK/ftp/links/aliasdir")" = realdir ] || fail "link: aliasdir points elsewhere"
[ "$(sum_of "$WORK/ftp/links/realdir/upload 📦.bin")" = "$SUM" ] || fail "link: other bytes arrived"
[ "$(ls -A "$WORK/ftp/links")" = "$(printf 'aliasdir\nrealdir')" ] || fail "link: the folder holds $(ls -A "$WORK/ftp/links")"
echo "4. link: aliasdir stays a link to realdir, the file landed in realdir"

# 5. A frozen server: an upload running, sshd's session processes stopped,
# the job cancelled on the queue card.
descendants() {
    local p
    for p in $(pgrep -P "$1"); do
        echo "$p"
        descendants "$p"
    done
}
keys Tab
go_to "sftp://$SSH_USER@127.0.0.1:$SSH_PORT$WORK/sftp"
until_title "sftp://$SSH_USER@127.0.0.1:$SSH_PORT$WORK/sftp" frozen
keys Tab
go_to "$SRC/large"
until_title "$SRC/large" frozen
# The queue card at the foot of the right pane (where its rows are empty);
# its Cancel button on the running job's row.
QUEUE_CARD=440x80+940+686
CANCEL_BUTTON="1357 716"
shot no-queue
mark_all_and F5
press Return
# Stopped once the upload has begun writing on the server.
uploading() { [ -n "$(find "$WORK/sftp" -maxdepth 1 -type f -size +1M -newer "$SRC/large/big.iso")" ]; }
until_true uploading || fail "frozen: the upload did not begin: $(ls -lA "$WORK/sftp")"
FROZEN=$(descendants "$SSHD_PID")
[ -n "$FROZEN" ] || fail "frozen: no session of sshd"
kill -STOP $FROZEN
changed no-queue queue-running $QUEUE_CARD 2000 || fail "frozen: no queue card"
# The window as it is at once (not once it has gone quiet), so that the
# time the card took to go is measured, not the wait for quiet: LOOKED, when
# the shot that shows it gone was taken.
card_gone() {
    LOOKED=$(now_us)
    env -u VARNWICK_FRAME_TRACE "$WINDOW_PROBE" shot "$WID" "$WORK/queue-now.png" 0 >/dev/null 2>&1 &&
        [ "$(differ "$WORK/no-queue.png" "$WORK/queue-now.png" $QUEUE_CARD)" -lt 200 ]
}
cancelled=$(now_us)
xdotool mousemove --window "$WID" $CANCEL_BUTTON click 1
until_true card_gone || fail "frozen: the job stays on the queue card"
gone_after=$(((LOOKED - cancelled) / 1000))
cp "$WORK/queue-now.png" "$WORK/queue-gone.png"
kill -CONT $FROZEN
# A second, and on a loaded machine that draws slowly the time of two of its
# longest frames meanwhile (the one that takes the click and the one that
# shows the card gone).
frame_ms=$(awk -v from="$cancelled" -v to="$LOOKED" 'NF == 3 && $1 >= from && $1 <= to && $3 - $1 > m { m = $3 - $1 }
    END { print int(m / 1000) }' "$VARNWICK_FRAME_TRACE")
echo "5. frozen: the job left the window ${gone_after} ms after Cancel (frames of up to ${frame_ms} ms)"
[ "$gone_after" -le $((1000 + 2 * frame_ms)) ] || fail "frozen: the job stayed ${gone_after} ms after Cancel"
# Once the server goes on, the upload's temporary file goes and nothing
# stands under the real name.
until_eval '[ -z "$(ls -A "$WORK/sftp" | grep -a big)" ]' || fail "frozen: left on the server: $(ls -lA "$WORK/sftp")"
probe close "$WID"
until_true bash -c "! kill -0 $APP" || fail "the window did not close"
[ "$(raw_names "$WORK/sftp")" = "$CP1251_NAMES" ] || fail "frozen: the server folder holds $(ls -lA "$WORK/sftp")"
echo "server copy window test passed"
