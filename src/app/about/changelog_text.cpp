/*
 * Keeps the release history inside the program as one raw string, so the Changelog window needs no
 * file at run time. changelog_dialog_frame asks for it in each frame and changelog_lines reads it,
 * which sets the rules for editing: the title and introduction before the first "## " heading are
 * not shown, and a list item must stay on one line, since a continuation line would be drawn as a
 * separate plain entry with a separator above it. A link goes at the end of an item, after a
 * space.
 */
#include "app/about/changelog_markdown.hpp"

namespace varnwick {

std::string_view changelog_text() {
    // The view points into the literal, which lives as long as the program, so callers may keep
    // it. The literal runs to the first )md", so that sequence must not occur in the text; quotes
    // and backslashes need no escaping. Bold markers and backticks are removed from list items,
    // but not from headings or plain lines.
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

## [0.5.0] - 2026-04-02

### Added
- Find files by name mask, text and size, with results you can open, copy and move.
- Multi-rename with masks, counters, case changes and search and replace, with undo.
- Quick view beside the other pane for pictures, text and disk directories.

### Fixed
- Names that are not valid UTF-8 open, copy and rename by their own bytes.

## [0.4.0] - 2026-02-10

### Added
- Tabs in both panes, kept with their folders between runs.
- Favourites in the sidebar with their own pictures and colours.
- The keyboard shortcuts of every command can be changed in the settings.

### Changed
- Copies and moves run in the background queue; the window stays responsive.

## [0.3.0] - 2025-12-05

### Added
- Light and dark themes with colour presets and rounding.
- English and Russian interface, switched without a restart.

### Fixed
- A copy that fails part way no longer leaves a short file in place of the old one.

## [0.2.0] - 2025-10-20

### Added
- Trash for deleted files, with undo.
- File operations: new folder, rename, copy, move and delete with confirmations.

## [0.1.0] - 2025-09-01

### Added
- The first release: two panes, a folder tree of drives and places, and the file list with sorting and filters.
)md";
}

}  // namespace varnwick
