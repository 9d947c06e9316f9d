#!/usr/bin/env bash
# Installs every Debian package Varnwick needs to build, run and test.
# Idempotent: when everything is present it asks dpkg only and returns at once.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git
  python3  # build scripts, the simulated C64 Ultimate and the update server of the tests
  lld  # links several times faster than the GNU linker; the build uses it when present
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # domain and core
  libicu-dev libre2-dev libfmt-dev nlohmann-json3-dev libssl-dev zlib1g-dev libtbb-dev
  # archives
  libarchive-dev liblzma-dev  # liblzma: our own 7z writer packs LZMA2
  # interface
  libimgui-dev libsdl2-dev libstb-dev libfreetype-dev fonts-dejavu-core libx11-dev libxext-dev
  # faces for the scripts, control pictures and emoji of names
  fonts-freefont-ttf fonts-noto-cjk fonts-droid-fallback fonts-noto-color-emoji
  # phones and cameras (MTP)
  libmtp-dev
  # picture decoders of the previews
  libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev libwebp-dev libavif-dev libheif-dev libraw-dev libexif-dev
  xdg-utils  # xdg-open: files and folders open with their programs
  # desktop icons: SVG rendering, the MIME database and a default theme
  librsvg2-dev shared-mime-info adwaita-icon-theme
  # outside tools the tests compare against
  imagemagick libheif-examples libavif-bin
  # the image conversion tests and benchmarks: cwebp, dwebp, webpinfo; exiftool; vips
  webp libimage-exiftool-perl libvips-tools
  cc1541 cbmconvert rsync xvfb xdotool xclip libglib2.0-bin trash-cli xauth
  libgl1-mesa-dri  # the software GL renderer the live picture's pixel tests draw with under Xvfb
  jdupes rmlint  # the duplicate finder's groups and speed are compared with theirs
  ripgrep  # Find files' walk and contents scan are timed against rg
  # real FTP servers, test certificates, the benchmarks' curl and lftp (the FTP tests
  # fetch pure-ftpd themselves with apt-get download: it conflicts with vsftpd)
  vsftpd openssl curl lftp
  # the 6502 code of Freeze to CRT is assembled from its sources (scripts/freeze_code.py)
  xa65
  # msgfmt: the build's check of the text catalogues (po/*.po)
  gettext
  # HTTP: the C64 Ultimate control interface
  libcurl4-openssl-dev
  # archives made at test time with the outside tools
  zip unzip p7zip-full libarchive-tools
  # xprop: the window tests read the window's UTF-8 title
  x11-utils
  # desktop-file-validate: the install test checks the installed desktop entry
  desktop-file-utils
  # SSH transport and the real sshd, sftp and ssh-keygen of the SFTP tests
  libssh-dev openssh-server openssh-client
  # keyring and SMB shares, and the real peers their tests start
  libsecret-1-dev libsmbclient-dev samba smbclient gnome-keyring dbus libsecret-tools
  # an exFAT disk (a memory stick's file system, blind to case) mounted by the transfer tests
  exfatprogs exfat-fuse
  # the update check (HTTPS) and the tray icon (StatusNotifierItem over D-Bus)
  libcurl4-openssl-dev libsystemd-dev
  # live view recordings (H.264 + AAC in MP4); ffmpeg and ffprobe check them in the tests
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev libswresample-dev ffmpeg
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Font data of the built-in faces (Montserrat, Cascadia Code; SIL OFL) from
# the npm registry, into a git-ignored cache the build embeds from. Without
# it the build embeds DejaVu instead.
FONT_CACHE="$(cd "$(dirname "$0")/.." && pwd)/third_party_cache"
FONTSOURCE="$FONT_CACHE/node_modules/@fontsource"
if [ ! -f "$FONTSOURCE/montserrat/package.json" ] || [ ! -f "$FONTSOURCE/cascadia-code/package.json" ]; then
  if ! command -v npm >/dev/null 2>&1; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null || true
  fi
  mkdir -p "$FONT_CACHE"
  if ! npm install --prefix "$FONT_CACHE" --no-audit --no-fund --loglevel=error \
      @fontsource/montserrat@5 @fontsource/cascadia-code@5 >/dev/null; then
    echo "setup: font data not fetched; the build falls back to DejaVu" >&2
  fi
fi
