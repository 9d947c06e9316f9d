#pragma once
// The visible rows of a pane's table (or the tiles of its thumbnail view):
// marks, cursor and hover fills, icons, names and cells, the "Opening…"
// animation, drop targets, and what clicks and drags on them do.
#include "app/panes/column_layout.hpp"
#include "app/panes/pane_state.hpp"
#include "app/panes/row_state.hpp"

#include <optional>

namespace varnwick {

struct RowsFrame {
    Panel& tab;
    const PaneInputs& in;
    PaneOutput& out;
    float row_height = 28.0f;
    std::size_t per_row = 1;
    std::size_t count = 0;  // visible entries
    ImRect list_rect;       // the visible table body
    const OpenFeedback* feedback = nullptr;
    double now = 0.0;
    const ColumnSpans* spans = nullptr;
    bool share_list = false;  // the location is an SMB server's list of shares
    std::optional<ImVec2> press_origin;
    bool ctrl = false;
    bool shift = false;
    float left = 0.0f;  // row extent on screen
    float right = 0.0f;
    float origin_y = 0.0f;  // screen y of content row 0
    float scroll_y = 0.0f;
    float body_top = 0.0f;
};

// Draws rows first … end − 1.
void file_rows_show(const RowsFrame& f, std::size_t first_row, std::size_t end_row);

// A file that takes dropped files: a ZIP, 7z or tar.gz archive in a folder
// of this machine. Archives on servers and shares are not opened for drops:
// there a drop over the row goes to the pane's folder.
bool archive_drop_target_check(std::string_view os_name, std::string_view pane_location);

// A folder entry that names a bare network server ("\\server"), which takes no drops.
bool names_bare_server(std::string_view os_name);

// The Size cell of an entry.
std::string size_cell_text(const FileEntry& e, const Panel& tab, bool share_list);

// The name shown for an entry ("Local Disk (C:)" for a drive of This PC).
std::string row_display_name(const FileEntry& e, bool share_list);

// Notes the characters of a drawn row's name that the atlas still lacks.
void note_row_glyphs(const FileEntry& e);

// The 21 points of the "Opening…" spinner.
void spinner_arc_points(double elapsed, ImVec2 centre, float radius, ImVec2 (&out)[21]);

}  // namespace varnwick
