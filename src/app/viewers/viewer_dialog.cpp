/*
 * Draws the preview dialog for one job, a frame at a time. Each frame first polls a job that is
 * still loading, then draws the spinner, the error or the one view that fits what arrived, and
 * last the button row. Pictures and text are drawn here, while bytes and cartridge headers go to
 * their own views. Zoom, fit and the text field's cache live in the job, so they last from frame
 * to frame and end with it.
 */
#include "app/viewers/viewer_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/dialog_frame.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/fonts.hpp"
#include "app/icons/icon_kind.hpp"
#include "app/language.hpp"
#include "app/main_window.hpp"
#include "app/text_bridge.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/viewers/crt_view.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/layout.hpp"
#include "domain/keys.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/d64/image_kind.hpp"
#include "infra/preview/preview_text.hpp"

namespace varnwick {
namespace {

// A remote request without a file name gives an empty title; a local name is made valid UTF-8
// before it is drawn.
std::string file_name_of(const std::string& request) {
    if (place_classes(request).kind == LocationKind::Remote) return remote_file_name(request).value_or("");
    auto name = path_file_name(request);
    return name ? to_valid_utf8(*name) : std::string();
}

void loading_row() {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(18, 18));
    // The start angle grows by 6 radians a second, about one turn each second, and the arc spans
    // 4.2 radians, roughly two thirds of a circle.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(ImVec2(pos.x + 9, pos.y + 9), 7, start, start + 4.2f, 24);
    dl->PathStroke(to_imu32(preset_accent_colour()), 0, 2.0f);
    ImGui::SameLine();
    label(tr("Loading…"), FontFamily::Proportional, 14, colors::primary_text());
}

// The chips change the job before the scale is computed, so a click already shows in the same
// frame. The caller has checked that the texture has a size.
void photo_viewer(PreviewJob& job, float screen_height) {
    if (toggle_chip(tr("Fit"), job.fit, "").clicked) job.fit = !job.fit;
    ImGui::SameLine();
    if (chip_button("100%", !job.fit && job.zoom == 1.0f).clicked) {
        job.fit = false;
        job.zoom = 1.0f;
    }
    ImGui::SameLine();
    if (chip_button("\u2212", false).clicked) photo_zoom_out(job);
    ImGui::SameLine();
    if (chip_button("+", false).clicked) photo_zoom_in(job);

    // The lower bounds keep the child's size positive, since ImGui reads zero or a negative size
    // as "fill the remaining space".
    const float area_w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float area_h = std::max(screen_height * 0.58f, 80.0f);
    const float w = static_cast<float>(job.texture.width());
    const float h = static_cast<float>(job.texture.height());
    const float s = photo_scale(job, w, h, area_w, area_h);
    const Rgba fill = preset_tint(theme_dark() ? rgb(0x1C1E24) : rgb(0xF5F7FB), theme_preset(), theme_dark());
    ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(fill));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, std::clamp(std::round(8 * theme_rounding()), 0.0f, 255.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("photo-scroll", ImVec2(area_w, area_h), false, ImGuiWindowFlags_HorizontalScrollbar);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // For a picture larger than the area the offset below would be negative; it is held at 0 so
    // that scrolling reaches the left and top edges.
    const ImVec2 size(w * s, h * s);
    // A picture smaller than the area sits in its middle.
    ImGui::SetCursorPos(ImVec2(std::max(0.0f, (avail.x - size.x) / 2), std::max(0.0f, (avail.y - size.y) / 2)));
    ImGui::Image(job.texture.id(), size);
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

// Gives the read-only field the size of its whole text and puts it in a child window, so the child
// does the scrolling in both directions. The text is measured anew each frame.
void text_area(PreviewJob& job, float screen_height) {
    const bool disk = disk_image_kind(job.request) != DiskImageKind::Other;
    FontScope font(disk ? FontFamily::DiskMono : FontFamily::Monospace, 13);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Counts line breaks plus one: "a\nb\n" gives 3, the last line being empty, and an empty text
    // gives 1.
    std::size_t lines = 1;
    float widest = 0;
    std::size_t from = 0;
    // Measured in the toolkit's form once the field has made it.
    const std::string& text = job.text_field.valid ? job.text_field.toolkit : *job.text;
    while (from <= text.size()) {
        // The min turns "no further line break" into the end of the text, which ends the loop
        // below.
        const std::size_t end = std::min(text.find('\n', from), text.size());
        // Lines of 4096 bytes or more are not measured but estimated as the width of "0" per byte,
        // which spares a full glyph walk over a huge line on every frame.
        if (end - from < 4096)
            widest = std::max(widest, ImGui::CalcTextSize(text.data() + from, text.data() + end).x);
        else
            widest = std::max(widest, ImGui::CalcTextSize("0").x * static_cast<float>(end - from));
        if (end == text.size()) break;
        ++lines;
        from = end + 1;
    }
    const float content_h = static_cast<float>(lines) * line + 16;
    // A short text shrinks the dialog to fit; a long one stops at 62 percent of the screen height
    // and scrolls.
    const float height = std::min(content_h, screen_height * 0.62f);
    ImGui::BeginChild("text-preview", ImVec2(0, height), false, ImGuiWindowFlags_HorizontalScrollbar);
    const float width = std::max(ImGui::GetContentRegionAvail().x, widest + 24);
    TextEditOptions options;
    options.multiline = true;
    options.size = ImVec2(width, content_h);
    options.flags = ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoHorizontalScroll;
    options.cache = &job.text_field;
    text_edit("##viewer-text", *job.text, options);
    ImGui::EndChild();
}

}  // namespace

// Steps are a factor of 1.25, so 100% goes to 80% and then 64%, and stop at 10%. Leaving fit mode
// is needed for the zoom to take effect.
void photo_zoom_out(PreviewJob& job) {
    job.fit = false;
    job.zoom = std::max(job.zoom / 1.25f, 0.1f);
}

// From 100% the seventh step would reach about 4.77 and is held at 4. Steps back from there miss
// 100%, which the "100%" chip restores exactly.
void photo_zoom_in(PreviewJob& job) {
    job.fit = false;
    job.zoom = std::min(job.zoom * 1.25f, 4.0f);
}

// Fit takes the tighter side and never enlarges: 1600 × 1200 in 800 × 580 gives min(0.5, 0.483, 1)
// = 0.483, while 320 × 200 stays at 1.
float photo_scale(const PreviewJob& job, float picture_w, float picture_h, float area_w, float area_h) {
    if (!job.fit) return job.zoom;
    if (picture_w <= 0 || picture_h <= 0) return 1.0f;
    return std::min({area_w / picture_w, area_h / picture_h, 1.0f});
}

DialogEnding preview_dialog_show(PreviewJob& job, const DialogKeys& keys, float screen_width, float screen_height,
                                 WindowControl& window) {
    if (job.loading) {
        // The poll may clear the loading flag, so it is tested again below and the content is
        // drawn in this same frame.
        preview_poll(job);
        // What arrived changes the dialog's content and size: the frames
        // that settle it come without waiting for input.
        if (job.loading)
            window.repaint_after(0.04);
        else
            window.repaint();
    }
    // Passing false turns off key repeat, so a key held down counts once. The Close button sets
    // the same variable further down.
    bool close = keys.close_request || ImGui::IsKeyPressed(key_code(Key::F3), false) ||
                 ImGui::IsKeyPressed(key_code(Key::F10), false);
    const std::string name = file_name_of(job.request);
    // 85 percent of the screen up to 1200: a width of 1280 gives 1088, and 1920 gives 1200.
    DialogFrame frame{"viewer", std::min(screen_width * 0.85f, 1200.0f), 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Eye, preset_accent_colour(), name, job.loading ? std::string_view() : job.info);
        if (job.loading) {
            loading_row();
            // The order matters: an error wins over content, and the texture tests true only with
            // a non-zero size, so an empty picture draws no view.
            space_y(80);
        } else if (job.error) {
            ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(rgb(0xF05A5A)));
            ImGui::PushTextWrapPos(0.0f);
            text_unformatted(*job.error);
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        } else if (job.bytes) {
            hex_view_show(*job.bytes, preview_extension(job.request) == "prg", job.hex_state, screen_height * 0.62f);
        } else if (job.cartridge) {
            crt_header_show(*job.cartridge, screen_height);
        } else if (job.texture) {
            photo_viewer(job, screen_height);
        } else if (job.text) {
            text_area(job, screen_height);
        }
        space_y(12);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (action_button(tr("Close"), false).clicked) close = true;
            });
            row.add([&] { label(tr("F3 / Esc — close"), FontFamily::Proportional, 12.5f, colors::muted_text()); });
        });
    });
    // The ending is only reported to the caller; the job is left as it is, and its worker is
    // cancelled when the last owner drops it.
    return close ? DialogEnding::Close : DialogEnding::Keep;
}

}  // namespace varnwick
