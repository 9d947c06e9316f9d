/*
 * Draws a range of rows or tiles and turns what the pointer does to them into marks, drags, menus
 * and commands. For each entry file_rows_show registers the cell with the pointer, reports it as a
 * drop target where it is one, paints background, icon, name and columns, and only then handles
 * drags and clicks, so a clicked row shows its own new state in the next frame. Results leave
 * through f.out and through the tab's cursor, selection and view metrics. The context menu is
 * drawn once after the loop, from a row index kept in the rows window's storage.
 */
#include "app/panes/file_rows.hpp"

#include "app/icons/file_glyphs.hpp"
#include "app/icons/file_icon_cache.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/panes/pane_colors.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/panes/pane_interact.hpp"
#include "app/panes/row_interaction.hpp"
#include "app/panes/text_elide.hpp"
#include "app/size_texts.hpp"
#include "app/thumbnails/thumbnail_show.hpp"
#include "app/toolkit_text.hpp"
#include "domain/container_kind.hpp"
#include "domain/file_name_check.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/place_capabilities.hpp"
#include "infra/preview/preview_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnwick {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr float kNameFont = 12.0f;
constexpr float kCellFont = 11.5f;

// Checks structure only: the lead byte gives the length, and each byte after it must be of the
// form 10xxxxxx. E2 80 A6 passes as three bytes; a stray 80 in the lead position gives length 0
// and fails, and so does a sequence cut off by the end. An empty string passes.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

Rgba scaled(Rgba c, float a) {
    const auto ch = [a](std::uint8_t v) {
        // The added 0.5 rounds to the nearest value: alpha 255 scaled by 0.16 is 40.8 and becomes
        // 41. The clamp keeps the cast within a byte for factors outside 0 to 1.
        return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * a + 0.5f, 0.0f, 255.0f));
    };
    // The toolkit blends with straight alpha: keep the colour, scale the alpha.
    return Rgba{c.r, c.g, c.b, ch(c.a)};
}

// Uses the largest square centred in icon, so the glyph is not stretched in a tile's wide picture
// area. inset is a fraction of the side: 0.16 on a 100 px square leaves 68 px for the glyph.
void tile_paint(ImDrawList* dl, const ImRect& icon, Rgba fill, IconKind glyph, float inset, Rgba glyph_colour) {
    const float s = std::min(icon.GetWidth(), icon.GetHeight());
    const ImVec2 c = icon.GetCenter();
    const ImRect sq(c.x - s * 0.5f, c.y - s * 0.5f, c.x + s * 0.5f, c.y + s * 0.5f);
    fill_rect(dl, sq, fill, std::round(0.24f * s));
    icon_paint(dl, ImVec2(sq.Min.x + inset * s, sq.Min.y + inset * s),
               ImVec2(sq.Max.x - inset * s, sq.Max.y - inset * s), glyph, glyph_colour);
}

// The branches are a priority list, and two of the conditions do the drawing themselves: when
// thumbnail_show or file_icon_draw returns true the picture is there and the body stays empty.
// Moving them changes which source wins; the painted folder and file icons are the last resort.
void icon_show(ImDrawList* dl, const ImRect& icon, const FileEntry& e, bool grid) {
    const bool classic = theme_preset() < 1 || theme_preset() > 15;
    if (e.is_parent) {
        const Rgba fill = classic ? pair(rgb(0xEAF2FF), rgb(0x1E3254))
                                  : mix(pane_colors::row_base(), pane_colors::accent(), theme_dark() ? 0.22f : 0.09f);
        tile_paint(dl, icon, fill, IconKind::ArrowUp, 0.16f, pane_colors::accent());
    } else if (e.not_selectable) {
        const Rgba slate = pair(rgb(0x64748B), rgb(0x96A4B8));
        tile_paint(dl, icon, mix(slate, pane_colors::row_base(), 0.85f), IconKind::Drive, 0.14f, slate);
    } else if (grid && !e.is_dir && is_image_extension(e.extension) &&
               thumbnail_show(dl, e.os_name, e.size, e.modified, icon)) {
        // The file's own picture.
    } else if (file_icon_draw(dl, icon.Min, icon.Max, e)) {
        // The desktop's icon of the file or folder.
    } else if (e.is_dir) {
        folder_icon_paint(dl, icon.Min, icon.Max);
    } else {
        file_icon_paint(dl, icon.Min, icon.Max, e.category, e.extension);
    }
}

void cell_text(ImDrawList* dl, const ImRect& cell_y, float left, float right, bool right_aligned, std::string_view text,
               std::string& scratch) {
    if (text.empty()) return;
    // Left-aligned text keeps 12 px before it and 10 after, right-aligned text 8 before and 16
    // after. A 100 px column therefore offers 78 or 76 px before the text is cut.
    const float max_w = right - left - (right_aligned ? 24.0f : 22.0f);
    elide_end_into(scratch, text, max_w, kEllipsis,
                   font_measure(font_for(FontFamily::Proportional, kCellFont), kCellFont));
    const float cy = cell_y.GetCenter().y;
    if (right_aligned) {
        text_right(dl, FontFamily::Proportional, kCellFont, right - 16.0f, cy, pane_colors::cell_text(), scratch);
    } else {
        text_left(dl, FontFamily::Proportional, kCellFont, left + 12.0f, cy, pane_colors::cell_text(), scratch);
    }
}

std::string size_tooltip(const FolderSize& size) {
    // When items were skipped the sum is only a lower bound, so the text says so and gives their
    // number.
    if (size.skipped != 0) {
        return trf("Incomplete size: {} bytes. Inaccessible items or links skipped: {}", size.bytes, size.skipped);
    }
    return trf("{} bytes, including nested and hidden files", size.bytes);
}

// Identifies a row by location, side and name, each hash seeding the next. The index is left out,
// so the key stays with the entry when sorting or filtering moves it to another row.
std::uint64_t row_key_of(const Panel& tab, unsigned side, const FileEntry& e) {
    ImGuiID id = ImHashStr("file-row", 0, 0);
    id = ImHashData(tab.location.data(), tab.location.size(), id);
    const std::uint64_t key = pane_key(side);
    id = ImHashData(&key, sizeof key, id);
    id = ImHashData(e.os_name.data(), e.os_name.size(), id);
    // 0 means "no click"; keep keys away from it.
    return id == 0 ? 1 : id;
}

}  // namespace

// Takes off two leading separators of the same kind and any trailing ones, so //nas/ leaves nas,
// which must then pass check_file_name. A rest containing @ is refused. file_rows_show uses the
// answer to keep such folder rows from becoming drop targets.
bool names_bare_server(std::string_view os_name) {
    if (!valid_utf8(os_name) || os_name.size() < 2) return false;
    if (!(os_name.starts_with("\\\\") || os_name.starts_with("//"))) return false;
    std::string_view rest = os_name.substr(2);
    while (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) rest.remove_suffix(1);
    if (rest.find('@') != std::string_view::npos) return false;
    return !check_file_name(rest).has_value();
}

bool archive_drop_target_check(std::string_view os_name, std::string_view pane_location) {
    // Most rows name no container at all; only those are classified further.
    if (!container_info_of_path(os_name) || place_classes(pane_location).where != PlaceClass::LocalFolder) return false;
    // A container that takes drops in another way, or not at all, is no target; only adding to an
    // archive counts.
    return place_drop_into(classify_place_in_container(os_name, os_name, {})) == DropInto::AddToArchive;
}

std::string size_cell_text(const FileEntry& e, const Panel& tab, bool share_list) {
    if (e.is_parent || share_list) return {};
    // Files and unselectable entries carry their size themselves. For other folders it has to come
    // from the tab's folder_sizes.
    if (!e.is_dir || e.not_selectable) return format_size(e.size);
    // Tested before the cache, so a folder that is being measured again shows the ellipsis and not
    // its earlier size. A folder neither pending nor cached gets the dash.
    if (tab.folder_sizes.pending.contains(e.os_name)) return std::string(kEllipsis);
    const auto it = tab.folder_sizes.cache.find(e.os_name);
    if (it == tab.folder_sizes.cache.end()) return "\xE2\x80\x94";                        // —
    if (it->second.skipped != 0) return "\xE2\x89\xA5 " + format_size(it->second.bytes);  // ≥
    return format_size(it->second.bytes);
}

std::string row_display_name(const FileEntry& e, bool share_list) {
    // Outside a server's share list an unselectable entry is shown as a disk: the name C: becomes
    // "Local Disk (C:)".
    if (e.not_selectable && !share_list) {
        return trf("Local Disk ({})", e.name);
    }
    return e.name;
}

void note_row_glyphs(const FileEntry& e) {
    // Only the rows drawn ask for glyphs, so a huge folder costs nothing
    // here; a row scrolled into view shows its glyphs from the next frame.
    note_text_glyphs(FontFamily::Proportional, kNameFont, e.name);
    // Both weights are noted because marking a row switches its name from Proportional to
    // Semibold.
    note_text_glyphs(FontFamily::Semibold, kNameFont, e.name);
}

// The 21 points span 1.5 pi, three quarters of a circle, in steps of 13.5 degrees. The term 8.0 *
// elapsed turns the arc by 8 radians a second, one full turn in about 0.79 s.
void spinner_arc_points(double elapsed, ImVec2 centre, float radius, ImVec2 (&out)[21]) {
    for (int k = 0; k <= 20; ++k) {
        const double a = static_cast<double>(k) / 20.0 * 1.5 * std::numbers::pi + 8.0 * elapsed;
        out[k] = ImVec2(centre.x + radius * static_cast<float>(std::cos(a)),
                        centre.y + radius * static_cast<float>(std::sin(a)));
    }
}

// Draws from first_row up to but not including end_row. The rows window must be current, since the
// drawing goes to its draw list and the menu index to its storage. In the list per_row is 1, so
// row number and position are the same.
void file_rows_show(const RowsFrame& f, std::size_t first_row, std::size_t end_row) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    Panel& tab = f.tab;
    const bool grid = tab.tiles_view;
    const float cell_w = (f.right - f.left) / static_cast<float>(std::max<std::size_t>(1, f.per_row));
    // Handed back through the tab because file_list_show needs the tile width in the next frame to
    // find the tiles under the rubber band. Index 0 is kMetricCellWidth.
    tab.view_metrics[0] = cell_w;
    thread_local std::string scratch;
    thread_local std::string name_text;
    const Span name_span = f.spans != nullptr ? f.spans->name : Span{f.left, f.right};

    for (std::size_t r = first_row; r < end_row; ++r) {
        const float top = f.origin_y + static_cast<float>(r) * f.row_height;
        const float bottom = top + f.row_height;
        // The last row may be partly filled: with 10 entries and 4 per row, row 2 covers positions
        // 8 and 9 only.
        const std::size_t i_end = std::min(f.count, f.per_row * (r + 1));
        for (std::size_t i = f.per_row * r; i < i_end; ++i) {
            // Two kinds of index are in use. i is a position in tab.visible, and the cursor and
            // the panel_ calls below take that; the selection is asked with the index into
            // tab.entries, which is tab.visible[i]. Mixing them up marks the wrong files as soon
            // as the list is sorted or filtered.
            const FileEntry& e = tab.entries[tab.visible[i]];
            note_row_glyphs(e);
            const float cx0 = f.left + static_cast<float>(i % f.per_row) * cell_w;
            ImRect cell(cx0, top, cx0 + cell_w, bottom);
            // Leaves 6 px between neighbouring tiles. The gaps belong to the background, so a
            // rubber band can be started there.
            if (grid) cell.Expand(-3.0f);

            const AreaResponse resp =
                interact(pane_id("file-cell", f.in.side, static_cast<int>(i)), cell, Sense::ClickAndDrag);

            // Drop targets.
            const bool target =
                e.is_dir ? !names_bare_server(e.os_name) : archive_drop_target_check(e.os_name, tab.location);
            if (target) {
                // Cut to the part of the list on screen, so a row scrolled half out of view takes
                // no drops over the header or beyond the pane.
                ImRect clipped = cell;
                clipped.ClipWithFull(f.list_rect);
                f.out.row_targets.push_back(RowDropTarget{clipped, e.os_name, !e.is_dir});
            }

            // Background.
            const bool marked = tab.selection.contains(tab.visible[i]);
            const bool is_cursor = i == tab.cursor;
            const ImRect bgr(cell.Min.x, cell.Min.y + 1.0f, cell.Max.x, cell.Max.y - 1.0f);
            // One fill at most, in this order: cursor, mark, hover. A marked row under the cursor
            // shows its mark only through its name.
            if (is_cursor) {
                fill_rect(dl, bgr, pane_colors::row_cursor(f.in.is_active), radius(6));
            } else if (marked) {
                fill_rect(dl, bgr, pane_colors::row_marked(), radius(6));
            } else if (resp.hovered) {
                fill_rect(dl, bgr, pane_colors::row_hover(), radius(6));
            }
            if (!grid && !is_cursor) {
                line(dl, ImVec2(cell.Min.x + 10.0f, cell.Max.y - 0.5f), ImVec2(cell.Max.x - 10.0f, cell.Max.y - 0.5f),
                     pane_colors::row_separator());
            }

            // "Opening…" feedback.
            double elapsed = 0.0;
            // elapsed is assigned inside the condition, and only once the path matches; otherwise
            // it stays 0 and is not used. The max covers a start time later than this frame's.
            const bool animating = f.feedback != nullptr && paths_equal(f.feedback->path, e.os_name) &&
                                   (elapsed = std::max(0.0, f.now - f.feedback->started)) < kOpenFeedbackSeconds;
            float a2 = 0.0f;
            if (animating) {
                const float t = static_cast<float>(elapsed);
                // The wash over the row fades quadratically from 0.16, down to 0.04 at 0.6 s,
                // while the bar at the left edge stays full until 0.9 s and is gone at 1.2 s.
                const float a1 = (1.0f - t / 1.2f) * (1.0f - t / 1.2f) * 0.16f;
                a2 = std::clamp((1.2f - t) / 0.3f, 0.0f, 1.0f);
                fill_rect(dl, bgr, scaled(pane_colors::accent(), a1), radius(6));
                fill_rect(dl, ImRect(bgr.Min.x + 2.0f, bgr.Min.y + 4.0f, bgr.Min.x + 5.0f, bgr.Max.y - 4.0f),
                          scaled(pane_colors::accent(), a2), radius(2));
            }

            // Icon.
            const float row_cy = (top + bottom) * 0.5f;
            const float name_left = grid ? cell.Min.x : name_span.left;
            const float name_right = grid ? cell.Max.x : name_span.right;
            ImRect icon;
            if (grid) {
                const float w = std::clamp(cell.GetWidth() - 8.0f, 1.0f, 110.0f);
                const float mx = cell.GetCenter().x;
                icon = ImRect(mx - w * 0.5f, cell.Min.y + 4.0f, mx + w * 0.5f, cell.Min.y + 100.0f);
            } else {
                float h = 9.0f;
                if (animating) {
                    // The half size swells from 9 px to 10 at 0.16 s and is back at 9 by 0.32 s,
                    // where the min holds the sine at its end.
                    h = 9.0f + static_cast<float>(std::sin(std::numbers::pi * std::min(elapsed / 0.32, 1.0)));
                }
                // Adding h keeps the icon's left edge at name_left + 11 while it swells, so it
                // grows to the right and the name, which starts 7 px after it, moves along.
                const float icx = name_left + 11.0f + h;
                icon = ImRect(icx - h, row_cy - h, icx + h, row_cy + h);
            }
            icon_show(dl, icon, e, grid);
            // From 300 px on there is room for a spinner with its text at the right end of the
            // column; a narrower one gets the arc around the icon.
            const bool wide_name = name_right - name_left >= 300.0f;
            if (animating && !grid) {
                const Rgba spin = scaled(pane_colors::accent(), a2);
                ImVec2 pts[21];
                if (wide_name) {
                    const ImVec2 c(name_right - 107.0f, row_cy);
                    spinner_arc_points(elapsed, c, 4.0f, pts);
                    text_left(dl, FontFamily::Proportional, 11.0f, c.x + 11.0f, row_cy, spin, tr("Opening…"));
                } else {
                    spinner_arc_points(elapsed, icon.GetCenter(), 12.0f, pts);
                }
                if (spin.a != 0) dl->AddPolyline(pts, 21, to_imu32(spin), ImDrawFlags_None, 1.7f);
            }

            // Name.
            const std::string display = row_display_name(e, f.share_list);
            const FontFamily name_family = marked ? FontFamily::Semibold : FontFamily::Proportional;
            const Rgba name_colour = pane_colors::name_text(marked, e.hidden);
            const auto measure = font_measure(font_for(name_family, kNameFont), kNameFont);
            // name_rect is where the text was drawn and serves the tooltip and the drag handle;
            // name_clip is the area the name may occupy and bounds that handle.
            ImRect name_rect;
            ImRect name_clip;
            if (grid) {
                const ImRect tr_rect(cell.Min.x + 2.0f, cell.Min.y + 2.0f, cell.Max.x - 2.0f, cell.Max.y - 2.0f);
                elide_end_into(name_text, display, tr_rect.GetWidth(), kEllipsis, measure);
                const float w = text_w(name_family, kNameFont, name_text);
                text_centered(dl, name_family, kNameFont, cell.GetCenter().x, cell.Max.y - 13.0f, name_colour,
                              name_text);
                name_rect = ImRect(cell.GetCenter().x - w * 0.5f, cell.Max.y - 20.0f, cell.GetCenter().x + w * 0.5f,
                                   cell.Max.y - 6.0f);
                name_clip = tr_rect;
            } else {
                const float start = icon.Max.x + 7.0f;
                // While the opening notice shows, a wide name ends at name_right - 118, clear of
                // the arc, which begins near name_right - 111.
                const float limit = name_right - 8.0f - (animating && wide_name ? 110.0f : 0.0f);
                elide_end_into(name_text, display, limit - start, kEllipsis, measure);
                name_clip = ImRect(name_left, cell.Min.y, std::max(name_left, limit), cell.Max.y);
                dl->PushClipRect(name_clip.Min, name_clip.Max, true);
                const float w = text_left(dl, name_family, kNameFont, start, row_cy, name_colour, name_text);
                dl->PopClipRect();
                name_rect = ImRect(start, row_cy - kNameFont * 0.6f, start + w, row_cy + kNameFont * 0.6f);
            }
            if (name_text != display && ImGui::IsMouseHoveringRect(name_rect.Min, name_rect.Max) && resp.hovered) {
                tooltip_text(display);
            }

            // Column cells.
            if (!grid && f.spans != nullptr) {
                // The parent row and unselectable entries leave times, extension and attributes
                // blank. Type and size are still asked for them, and size_cell_text itself returns
                // nothing for the parent row.
                const bool plain_row = !e.is_parent && !e.not_selectable;
                for (int kind = 1; kind < kColumnKinds; ++kind) {
                    const auto span = f.spans->others[static_cast<std::size_t>(kind - 1)];
                    if (!span) continue;
                    const ImRect ry(span->left, top, span->right, bottom);
                    dl->PushClipRect(ImVec2(span->left, top), ImVec2(span->right, bottom), true);
                    switch (kind) {
                        case 1:
                            if (plain_row)
                                cell_text(dl, ry, span->left, span->right, false, format_time(e.modified), scratch);
                            break;
                        case 4:
                            if (plain_row)
                                cell_text(dl, ry, span->left, span->right, false, format_time(e.created), scratch);
                            break;
                        case 5:
                            if (plain_row)
                                cell_text(dl, ry, span->left, span->right, false, format_time(e.accessed), scratch);
                            break;
                        case 6:
                            if (plain_row) cell_text(dl, ry, span->left, span->right, false, e.extension, scratch);
                            break;
                        case 7:
                            if (plain_row) {
                                const std::string_view a = e.attributes && !e.attributes->empty()
                                                               ? std::string_view(*e.attributes)
                                                               : "\xE2\x80\x94";
                                cell_text(dl, ry, span->left, span->right, false, a, scratch);
                            }
                            break;
                        case 3:
                            cell_text(dl, ry, span->left, span->right, false, e.type(), scratch);
                            break;
                        case 2: {
                            cell_text(dl, ry, span->left, span->right, true, size_cell_text(e, tab, f.share_list),
                                      scratch);
                            if (e.is_dir && !e.is_parent && !e.not_selectable && !f.share_list) {
                                const auto it = tab.folder_sizes.cache.find(e.os_name);
                                ImRect tip = ry;
                                // Cut to the visible list, so the part of a row scrolled under the
                                // header brings up no size tooltip.
                                tip.ClipWithFull(f.list_rect);
                                if (it != tab.folder_sizes.cache.end() && resp.hovered &&
                                    ImGui::IsMouseHoveringRect(tip.Min, tip.Max)) {
                                    const std::string text = size_tooltip(it->second);
                                    tooltip_text(text);
                                }
                            }
                            break;
                        }
                        default:
                            break;
                    }
                    dl->PopClipRect();
                }
            }

            // Drag start: a file drag from the icon or name (or any marked
            // row), else a rubber band.
            if (resp.drag_started && ImGui::GetIO().MouseDown[0]) {
                // The drag handle is the icon and the drawn name, with 6 px to spare at the sides
                // and 4 above and below, cut to the name's own area.
                ImRect grab = icon;
                grab.Add(name_rect);
                grab.Min.x -= 6.0f;
                grab.Max.x += 6.0f;
                grab.Min.y -= 4.0f;
                grab.Max.y += 4.0f;
                grab.ClipWithFull(name_clip);
                // Tests where the button went down and not where the pointer is now, because it
                // has already moved by the time a drag is reported.
                const bool from_grab = f.press_origin && grab.Contains(*f.press_origin);
                // A marked row can be dragged from anywhere and takes what panel_targets returns;
                // an unmarked one must be held by its handle and goes alone. The parent row and
                // unselectable entries never start a file drag, so dragging them draws a rubber
                // band.
                if (!e.is_parent && !e.not_selectable && !tab.drag_selecting && (marked || from_grab)) {
                    f.out.drag_paths = marked ? panel_targets(tab) : std::vector<std::string>{e.os_name};
                    tab.cursor = i;
                } else {
                    tab.drag_selecting = true;
                    tab.selection_snapshot = f.ctrl ? tab.selection : Selection();
                    const float y = f.press_origin ? f.press_origin->y : row_cy;
                    // The same content coordinate that file_list_show stores for a band begun on
                    // the background: a press at 300 with the body at 80 and a scroll of 150 gives
                    // 370. Index 2 is kMetricBandAnchor.
                    tab.view_metrics[2] = std::max(0.0f, y - f.body_top + f.scroll_y);
                }
            }

            // Clicks.
            if (resp.primary_clicked() || resp.secondary_clicked()) {
                // The old cursor goes in as an argument, so tab.cursor is overwritten only after
                // the marks have been applied.
                const RowClickEffect effect = row_click_effect(resp.primary_clicked(), f.ctrl, f.shift, i, tab.cursor);
                if (effect.marks == RowClickEffect::Marks::Toggle) {
                    panel_toggle_selection(tab, i);
                } else if (effect.marks == RowClickEffect::Marks::AddRange) {
                    panel_select_range(tab, effect.range_from, effect.range_to);
                }
                tab.cursor = effect.cursor;
            }
            if (row_click_released(resp, row_key_of(tab, f.in.side, e))) {
                // The queued command carries no path, so the cursor is put on this row together
                // with it.
                tab.cursor = i;
                f.out.commands.emplace_back(CommandId::Open);
            }

            // Context menu.
            if (resp.secondary_clicked() && f.in.menus != nullptr && f.in.menus->file_menu) {
                // Only the position is kept, because the menu stays open over many frames in which
                // the entries may be replaced.
                ImGui::GetStateStorage()->SetInt(pane_id("file-menu-index", f.in.side), static_cast<int>(i));
                open_pane_popup(pane_id("file-menu", f.in.side));
            }
        }
    }

    // The row index lives in the rows' storage: read it before the popup
    // becomes the current window.
    const int i = ImGui::GetStateStorage()->GetInt(pane_id("file-menu-index", f.in.side), -1);
    if (begin_pane_popup(pane_id("file-menu", f.in.side))) {
        // The list may have become shorter since the menu was opened, so the stored position is
        // checked against the current count; -1 means none was stored.
        if (f.in.menus != nullptr && f.in.menus->file_menu && i >= 0 && static_cast<std::size_t>(i) < f.count) {
            // A copy, because the menu also receives the tab and could change its entries while a
            // reference to one is in use.
            const FileEntry entry = tab.entries[tab.visible[static_cast<std::size_t>(i)]];
            f.in.menus->file_menu(entry, tab, f.share_list, f.out);
        }
        ImGui::EndPopup();
    }
}

}  // namespace varnwick
