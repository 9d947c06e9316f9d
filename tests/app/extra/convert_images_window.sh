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
n=0
for name in "${NAMES[@]}"; do
    for ext in "${EXTS[@]}"; do
        for i in 1 2; do
            [ $n -lt 50 ] || break
            convert -size $((40 + n))x32 "plasma:fractal" "$P/$name $i $ext.$ext" || fail "convert made no $name $i $ext.$ext"
            n=$((n + 1))
        done
    done
done
printf 'not a picture\n' >"$P/notes.txt"
BEFORE=$(cd "$P" && find . -maxdepth 1 -type f -exec sha256sum {} + | sed 's| \./| |' | sort)

start_two_pane_window "$BIN" "$P" "$WORK"
keys ctrl+a
keys ctrl+shift+e
# The estimate runs while the dialog is open; give it a moment to be seen.
sleep 2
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
estimate_crop() {
    import -window "$WID" "$WORK/window.png"
    convert "$WORK/window.png" -crop "$ESTIMATE" +repage "$WORK/$1.png"
}
pixels_apart() { compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 | cut -d' ' -f1; }
# Two looks half a second apart that agree.
settled_estimate() {
    estimate_crop "$1-first"
    sleep 0.5
    estimate_crop "$1"
    [ "$(pixels_apart "$1-first" "$1")" = 0 ]
}
until_true settled_estimate quality-85 || fail "the estimate at 85 % did not settle"
xdotool mousemove --window "$WID" $((CX - 258)) $((CY - 32))
sleep 0.2
xdotool click 1
changed() { settled_estimate quality-low && [ "$(pixels_apart quality-85 quality-low)" -gt 300 ]; }
until_true changed || fail "the size estimate did not change with the quality"
# The slider holds the keyboard now: the Convert button starts the batch.
xdotool mousemove --window "$WID" $((CX + 241)) $((CY + 256))
sleep 0.2
xdotool click 1
outputs() { find "$P" -name '*_conv.webp' | wc -l; }
until_eval '[ "$(outputs)" = 50 ]' || fail "$(outputs) of 50 outputs: $(ls "$P" | head -80)"
for f in "$P"/*_conv.webp; do
    base=${f%_conv.webp}
    src=$(ls "$base".* | grep -v '_conv\.webp$' | head -n1)
    [ "$(identify -format '%m %wx%h' "$f")" = "WEBP $(identify -format '%wx%h' "$src[0]")" ] ||
        fail "$(basename "$f") is not a WebP of $(basename "$src")'s size"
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
