#!/usr/bin/env bash
# Usage: convert_images_window.sh <varnwick binary> [screenshot.png]
# "Convert images" in the real window on a private X server: 50 pictures of
# several formats with names in several scripts are selected (Ctrl+A), the
# dialog opens (Ctrl+Shift+E) with its focus in the suffix field, the
# quality slider moved changes the size estimate, and Convert converts them
# to WebP next to the originals. Every output is a WebP that
# libwebp reads back at the source's size, a text file among them is left
# alone, and the sources keep their bytes (sha256sum).
set -u
BIN="$1"
SHOT="${2:-}"
. "$(dirname "$0")/window_test_lib.sh"
window_test_workspace convert
for tool in convert identify sha256sum; do
    command -v "$tool" >/dev/null || { echo "convert_images_window: $tool is not installed"; exit 77; }
done

P="$WORK/Фото 写真"
mkdir -p "$P"
NAMES=("Пейзаж" "猫" "صورة" "Ελλάδα" "🌅 закат" "plain")
EXTS=(png jpg bmp gif tif)
# Made by one convert: each picture is drawn, written and dropped in turn;
# the GIFs' palettes are not dithered (dithering cost most of the seconds).
n=0
MAKE=()
for name in "${NAMES[@]}"; do
    for ext in "${EXTS[@]}"; do
        for i in 1 2; do
            [ $n -lt 50 ] || break
            MAKE+=("(" -size $((40 + n))x32 "plasma:fractal" -write "$P/$name $i $ext.$ext" +delete ")")
            n=$((n + 1))
        done
    done
done
convert +dither -size 1x1 xc:white "${MAKE[@]}" null: || fail "convert did not make the pictures"
[ "$(find "$P" -type f | wc -l)" = 50 ] || fail "convert made $(find "$P" -type f | wc -l) of 50 pictures"
printf 'not a picture\n' >"$P/notes.txt"
BEFORE=$(cd "$P" && find . -maxdepth 1 -type f -exec sha256sum {} + | sed 's| \./| |' | sort)

start_two_pane_window "$BIN" "$P" "$WORK"
keys ctrl+a
keys ctrl+shift+e
# The estimate runs while the dialog is open: seen once it is done.
window_quiet
if [ -n "$SHOT" ]; then
    import -window root "$SHOT" || fail "no screenshot"
fi
# The quality slider moved from 85 % to near its low end: the size estimate
# (the framed panel under the slider's hint) is made again and, once it has
# settled (no spinner), reads otherwise. The dialog is centred on the
# program's window.
eval "$(xdotool getwindowgeometry --shell "$WID")"
CX=$((WIDTH / 2)) CY=$((HEIGHT / 2))
ESTIMATE=560x50+$((CX - 280))+$((CY + 11))
estimate_crop() { probe shot "$WID" "$WORK/$1.png"; }
pixels_apart() { differ "$WORK/$1.png" "$WORK/$2.png" "$ESTIMATE"; }
# Two looks, each once the window has drawn its frames, that agree.
settled_estimate() {
    estimate_crop "$1-first"
    estimate_crop "$1"
    [ "$(pixels_apart "$1-first" "$1")" = 0 ]
}
until_true settled_estimate quality-85 || fail "the estimate at 85 % did not settle"
click_at $((CX - 258)) $((CY - 32))
# A settled estimate reads the same pixel for pixel, so a few glyphs of
# other digits are a change: "65.0 KB (-82%)" to "13.7 KB (-96%)" is 264
# pixels, depending on the random pictures' sizes.
changed() { settled_estimate quality-low && [ "$(pixels_apart quality-85 quality-low)" -gt 40 ]; }
until_true changed || fail "the size estimate did not change with the quality"
# The slider holds the keyboard now: the Convert button starts the batch.
click_at $((CX + 241)) $((CY + 256))
outputs() { find "$P" -name '*_conv.webp' | wc -l; }
until_eval '[ "$(outputs)" = 50 ]' || fail "$(outputs) of 50 outputs: $(ls "$P" | head -80)"
# Each output and its source (its first frame) read by one identify, one
# line each, in pairs.
PAIRS=()
for f in "$P"/*_conv.webp; do
    base=${f%_conv.webp}
    for src in "$base".*; do [[ $src == *_conv.webp ]] || break; done
    PAIRS+=("$f" "$src[0]")
done
mapfile -t SEEN < <(identify -format '%m %wx%h\n' "${PAIRS[@]}")
[ "${#SEEN[@]}" = "${#PAIRS[@]}" ] || fail "identify read ${#SEEN[@]} of ${#PAIRS[@]} pictures"
for ((k = 0; k < ${#PAIRS[@]}; k += 2)); do
    [ "${SEEN[k]}" = "WEBP ${SEEN[k + 1]#* }" ] ||
        fail "$(basename "${PAIRS[k]}") is not a WebP of $(basename "${PAIRS[k + 1]%\[0\]}")'s size: ${SEEN[k]}, ${SEEN[k + 1]}"
done
if command -v webpinfo >/dev/null; then
    for f in "$P"/*_conv.webp; do webpinfo -quiet "$f" >/dev/null || fail "webpinfo rejects $(basename "$f")"; done
fi
[ ! -e "$P/notes_conv.webp" ] || fail "the text file was converted"
ls -A "$P" | grep -q '^\.varnwick-convert-' && fail "a temporary file was left: $(ls -A "$P")"
AFTER=$(cd "$P" && find . -maxdepth 1 -type f ! -name '*_conv.webp' -exec sha256sum {} + | sed 's| \./| |' | sort)
[ "$BEFORE" = "$AFTER" ] || fail "a source changed"
kill -0 "$APP" || fail "the window went away"
echo "convert_images_window: ok"
