/*
 * Draws the Changelog dialog for one frame: a heading, the scrolling notes and a Close button. The
 * screen size limits the width and the notes' height, and the notes shrink to their measured
 * content. A close request, Enter or the button ends the dialog; a clicked link is handed back
 * beside that and does not close it.
 */
#include "app/about/changelog_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/about/changelog_markdown.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/language.hpp"
#include "app/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"

namespace varnwick {

float changelog_width(float screen_width) { return std::clamp(screen_width - 48, 240.0f, 760.0f); }

// Holds back 180 for the rest of the window: a screen 700 high gives 520, one of 1080 the limit of
// 640.
float changelog_notes_max_height(float screen_height) { return std::clamp(screen_height - 180, 96.0f, 640.0f); }

namespace {

// The notes area shrinks to its content: the content's height as the area
// measured it in the previous frame, within the greatest height.
float notes_height(float max_height) {
    const ImGuiWindow* parent = ImGui::GetCurrentWindow();
    const ImGuiID id = ImGui::GetID("changelog-notes");
    char name[256];
    // Spells the child's name as ImGui's BeginChild does, parent/name_ID, so the lookup must be
    // made from the same window and ID stack. In the first frame there is no such window yet, and
    // the greatest height is used.
    ImFormatString(name, sizeof name, "%s/%s_%08X", parent->Name, "changelog-notes", id);
    const ImGuiWindow* notes = ImGui::FindWindowByName(name);
    if (notes == nullptr || notes->ContentSize.y <= 0) return max_height;
    return std::min(max_height, notes->ContentSize.y + 2 * notes->WindowPadding.y);
}

}  // namespace

ChangelogFrame changelog_dialog_frame(const DialogKeys& keys, float screen_width, float screen_height) {
    bool close = keys.close_request || keys.enter;
    std::optional<std::string> link;
    const float width = changelog_width(screen_width);
    DialogFrame frame{"changelog", width, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Book, preset_accent_colour(), tr("Changelog"), "");
        ImGui::BeginChild("changelog-notes", ImVec2(width, notes_height(changelog_notes_max_height(screen_height))),
                          false);
        link = changelog_markdown(changelog_text());
        ImGui::EndChild();
        const Rgba fill = preset_accent_colour();
        ButtonLook look;
        look.text = tr("Close");
        look.fill = fill;
        look.text_color = button_text_color(fill, rgb(0xFFFFFF));
        look.radius = 5 * theme_rounding();
        look.min_width = 76;
        if (app_button(look).clicked) close = true;
    });
    return {close ? DialogEnding::Close : DialogEnding::Keep, std::move(link)};
}

}  // namespace varnwick
