#!/usr/bin/env bash
# Makes docs/window.png, the picture of the window in the README: the built
# program on a private X server with two small sample folders side by side,
# shot by the window tests' probe.
#   bash scripts/readme_screenshot.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
. "$root/tests/app/extra/window_test_lib.sh" "$build/src/varnwick"
window_test_workspace readme-shot

left="$WORK/Documents" right="$WORK/Pictures"
mkdir -p "$left/Projects" "$left/Letters" "$right/Holidays 2025"
printf 'Shopping list\n' >"$left/notes.txt"
printf 'Книга\n' >"$left/книга.txt"
head -c 120000 /dev/urandom >"$left/report.pdf"
(cd "$left" && zip -q backup.zip notes.txt)
head -c 400000 /dev/urandom >"$right/beach.jpg"
head -c 250000 /dev/urandom >"$right/🌅 sunset.png"
touch -d '2025-06-01 10:00' "$left"/* "$right"/*

start_two_pane_window "$build/src/varnwick" "$left" "$right"
probe shot "$WID" "$root/docs/window.png"
echo "wrote docs/window.png"
