#!/usr/bin/env bash
# Pictures of the window in Russian, to compare the texts of two builds by
# eye or pixel by pixel: the settings window, a copy that fails (its error
# card in the queue) and the C64 Ultimate dialog against the simulated
# device. Run as root (the failing copy writes into a folder made immutable
# with chattr, which also stops root).
#   bash scripts/russian_screenshots.sh VARNWICK_BINARY OUT_DIR [PROBE]
# PROBE defaults to the window probe of the build beside the binary; give
# the newer build's when the older has none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "$1")
out=$(mkdir -p "$2" && cd "$2" && pwd)
[ -n "${3:-}" ] && export VARNWICK_WINDOW_PROBE=$(realpath "$3")
. "$root/tests/app/extra/window_test_lib.sh" "$bin"
window_test_workspace russian-shots
[ "$(id -u)" = 0 ] || fail "run as root: the failing copy needs chattr"

left="$WORK/Документы" right="$WORK/Закрыто"
mkdir -p "$left" "$right"
printf 'Отчёт за год\n' >"$left/отчёт.txt"
touch -d '2025-06-01 10:00' "$left/отчёт.txt" "$right"
chattr +i "$right"
unlock() { chattr -i "$right" 2>/dev/null || true; }
trap 'unlock' EXIT

STORAGE="$WORK/storage"
mkdir -p "$STORAGE"
start_ultimate_device "$STORAGE"
APP_ENV=(SDL_AUDIODRIVER=dummy)
start_two_pane_window "$bin" "$left" "$right" "language\tru\n$(ultimate_connection_line "Стол C64")\n"

# A menu of the menu bar by keys: Alt opens "File", Right moves along.
tools_menu() {
    alt_opens_menu "tools-$1"
    keys Right Right Right Right
}

# 1. The settings window: the last row of the Tools menu.
tools_menu settings
keys Up
press Return
sleep 2
window_quiet
shot settings
cp "$WORK/settings.png" "$out/settings.png"
press Escape
sleep 1

# 2. A copy into the locked folder: F5, then the dialog's default answer.
shot before-copy
keys Home Down
press F5
sleep 1
press Return
sleep 3
window_quiet
shot transfer-error
cp "$WORK/transfer-error.png" "$out/transfer-error.png"
press Escape
sleep 1

# 3. The C64 Ultimate dialog, connected to the device: the Tools menu's
# third row.
connect_saved_ultimate "$STORAGE"
tools_menu device
keys Down Down
press Return
until_true sim_sent GET /v1/version || fail "the dialog did not read the device"
sleep 2
window_quiet
shot device-dialog
cp "$WORK/device-dialog.png" "$out/device-dialog.png"
echo "wrote $out/settings.png, transfer-error.png, device-dialog.png"
