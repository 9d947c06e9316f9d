#!/usr/bin/env bash
# `cmake --install` puts the program, its desktop entry and its icons where a
# Linux desktop finds them: bin/, share/applications/ (an entry that
# desktop-file-validate accepts, naming the installed program and icon) and
# share/icons/hicolor/<n>x<n>/apps/ (PNGs of the size their folder says).
#   install_tree.sh BUILD_DIR CMAKE DESKTOP_FILE_VALIDATE
set -euo pipefail
build=$1 cmake=$2 validate=$3
. "$(dirname "$0")/../../support/scratch.sh"
scratch_workspace install-tree
prefix=$WORK/prefix

# Installing writes its list of files into the build folder; the one there
# before (if any) is put back as it was, so the run leaves the build as built.
manifest=$build/install_manifest.txt
[ ! -e "$manifest" ] || cp -p "$manifest" "$WORK/manifest-before"
"$cmake" --install "$build" --prefix "$prefix" >"$WORK/install.log" 2>&1 || fail "install failed: $(cat "$WORK/install.log")"
if [ -e "$WORK/manifest-before" ]; then cp -p "$WORK/manifest-before" "$manifest"; else rm -f "$manifest"; fi

entry=$prefix/share/applications/varnwick.desktop
[ -f "$entry" ] || fail "no desktop entry: $(cd "$prefix" && find . -type f)"
"$validate" "$entry" || fail "desktop-file-validate refused the entry"
value() { sed -n "s/^$1=//p" "$entry"; }

program=$(value Exec | cut -d' ' -f1)
[ -x "$prefix/bin/$program" ] || fail "Exec names $program, which is not in bin/"
"$prefix/bin/$program" --version | grep -q Varnwick || fail "the installed program does not start"

icon=$(value Icon)
found=0
for png in "$prefix"/share/icons/hicolor/*/apps/"$icon".png; do
    [ -f "$png" ] || continue
    folder_size=$(basename "$(dirname "$(dirname "$png")")")
    png_size=$(python3 -c '
import struct, sys
head = open(sys.argv[1], "rb").read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "not a PNG"
print("%dx%d" % struct.unpack(">II", head[16:24]))' "$png") || fail "$png is not a PNG"
    [ "$png_size" = "$folder_size" ] || fail "$png is $png_size"
    found=$((found + 1))
done
# The sizes a desktop looks for first: menus, docks and the window switcher.
for n in 16 24 32 48 64 128 256; do
    [ -f "$prefix/share/icons/hicolor/${n}x${n}/apps/$icon.png" ] || fail "no ${n}x${n} icon named $icon"
done
echo "installed: the program, its desktop entry and $found icons"
