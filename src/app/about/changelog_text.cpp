#include "app/about/changelog_markdown.hpp"

namespace varnwick {

std::string_view changelog_text() {
    return R"md(# Changelog

All notable changes to Varnwick are listed here, newest first.

## [0.8.0] - 2026-12-01

### Added
- A tray icon: a click shows the window, its menu opens it or exits, and **Close to tray** keeps the program running in the background.
- **Check for updates…** in the Help menu asks for the latest release and opens its page when it is newer.
- About and Changelog windows in the Help menu.
- Duplicate finder for photos and videos, with undo of moves and recycles.
- Image conversion of HEIC and TIFF photos, keeping EXIF in `JPEG` and `PNG` exports.

### Changed
- Thumbnails of a folder are drawn as the files arrive instead of all at the end.

### Fixed
- Renaming a file only by the case of its letters no longer replaces another file.

## [0.7.0] - 2026-09-15

### Added
- C64 Ultimate control: run programs and cartridges, play SID music and swap disks from the panes. [Device API](https://1541u-documentation.readthedocs.io/en/latest/api/api_calls.html)
- Live screen and keyboard of the C64 Ultimate over Ethernet.
- D64 images: create blank images, extract files and add `PRG` and `SEQ` files, locally or on the device over FTP.

### Fixed
- An interrupted download keeps the existing file instead of leaving half of it.

## [0.6.0] - 2026-06-20

### Added
- SMB shares in the sidebar and the panes, with the password kept in the keyring.
- FTP folders open faster the second time: their listings are kept for the session.
- ZIP, 7z and tar.gz archives open as folders; a ZIP extraction that fails keeps the files that were there.

### Changed
- Press **F5** to copy and **F6** to move between the panes, as before, now also into archives.
)md";
}

}  // namespace varnwick
