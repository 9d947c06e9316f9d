/*
 * Draws one frame of the About dialog by absolute positions and reports whether it should close
 * and which link was clicked. The screen gives the window size, and that size chooses between two
 * layouts: a picture sidebar with the features to its right, or, on a small screen, a thin band
 * above them. about_dialog_frame passes the choice to the header, then places the scrolling
 * features and the footer in what is left. No state is kept here between calls, so a change of
 * theme, language or screen size shows in the next frame.
 */
#include "app/about/about_window.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/about/hyperlink.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/layout.hpp"
#include "infra/update/release_check.hpp"

namespace varnwick {
namespace {

constexpr float kSidebarWidth = 282;
constexpr float kBandHeight = 74;

Rgba strong_text() { return theme_dark() ? rgb(0xE2E6EE) : rgb(0x212737); }
Rgba muted() { return theme_dark() ? rgb(0xB2B9C6) : rgb(0x586174); }
Rgba border_colour() {
    return preset_tint(theme_dark() ? rgb(0x343841) : rgb(0xE8ECF3), theme_preset(), theme_dark());
}
constexpr Rgba kHeaderBackground = rgb(0x182635);
constexpr Rgba kGridLines = rgb(0x304250);
constexpr Rgba kFolderBack = rgb(0xB26E34);
constexpr Rgba kFolderFront = rgb(0xFFC05D);
constexpr Rgba kHeaderName = rgb(0xF6F2E4);

// White on the accent unless its contrast falls below 4.5:1, then black.
Rgba close_text_colour(Rgba fill) {
    // Undoes the sRGB curve, as WCAG's relative luminance needs linear channels: a byte of 128 is
    // 0.502 as a fraction but only about 0.216 in linear light.
    const auto linear = [](std::uint8_t c) {
        const float s = c / 255.0f;
        return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
    };
    const float y = 0.2126f * linear(fill.r) + 0.7152f * linear(fill.g) + 0.0722f * linear(fill.b);
    // White keeps 4.5:1 up to a luminance of about 0.183. Grey 118 has 0.181 and gives 4.54, so
    // white; grey 128 has 0.216 and gives 3.95, so black. Above the limit black reaches at least
    // 4.6:1, so the colour chosen here meets 4.5:1 either way.
    return 1.05f / (y + 0.05f) >= 4.5f ? rgb(0xFFFFFF) : rgb(0x000000);
}

std::string version_text() { return trf("Version {}", kProductVersion); }

std::string_view description_text() {
    return tr(
        "A dual-pane file manager for Linux with tabs and background transfers. Browse C64 disk images, swap "
        "disks on your C64 Ultimate, and watch, hear, and control it live from your PC.");
}

// Holds keys, not translated text, since the table is constant; about_features looks them up with
// tr() while drawing, so they follow the current language.
struct Feature {
    TextKey title, text;
};
constexpr Feature kFeatures[] = {
    {text_key("C64 Ultimate control"),
     text_key("Run programs and cartridges, play SID music, and swap disks without interrupting a game.")},
    {text_key("Live screen and keyboard"),
     text_key(
         "Stream video and stereo sound over Ethernet. Type on the C64 with your PC keyboard or the on-screen PETSCII "
         "keyboard while the file panes stay open.")},
    {text_key("Commodore disk images"),
     text_key(
         "Create D64 images, extract files, and add PRG and SEQ files locally or over Ultimate FTP. View D71 and D81 "
         "directories.")},
    {text_key("Photo and video tools"),
     text_key(
         "Find exact duplicate photos and videos. Preview and convert HEIC and TIFF photos, and keep EXIF metadata in "
         "JPEG and PNG exports.")},
    {text_key("Network shares and transfers"), text_key("Browse SMB shares and revisit FTP folders faster. Interrupted "
                                                        "downloads and ZIP extractions preserve existing "
                                                        "files.")},
};

void wrapped(std::string_view text, FontFamily family, float size, Rgba colour) {
    FontScope font(family, size);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
    ImGui::PushTextWrapPos(0.0f);
    text_unformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

// A child area for text placed at an exact rectangle, without a frame.
bool begin_text_area(const char* id, ImVec2 min, ImVec2 max) {
    ImGui::SetCursorScreenPos(min);
    // ImGui reads a child size of 0 or less as relative to the space that remains, so both sides
    // stay at least 1. Callers must call EndChild whatever this returns.
    return ImGui::BeginChild(id, ImVec2(std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y)), false,
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoScrollWithMouse);
}

void about_header(ImVec2 min, ImVec2 max, ImTextureID logo, bool compact) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(min, max, true);
    // Whole pixels, rounded and limited: a theme rounding of 1.25 gives 12.5 and so 13. Only the
    // corners shared with the window's outline are rounded: the top ones for the band, the left
    // ones for the sidebar.
    const float r = static_cast<float>(std::clamp(static_cast<int>(std::lround(10 * theme_rounding())), 0, 255));
    const ImDrawFlags corners = compact ? ImDrawFlags_RoundCornersTop : ImDrawFlags_RoundCornersLeft;
    list->AddRectFilled(min, max, to_imu32(kHeaderBackground), r, r > 0 ? corners : ImDrawFlags_RoundCornersNone);
    if (compact) {
        if (logo) list->AddImage(logo, add(min, ImVec2(12, 10)), add(min, ImVec2(64, 62)));
        if (begin_text_area("about-band", add(min, ImVec2(72, 9)), ImVec2(max.x - 40, max.y))) {
            label("Varnwick", FontFamily::Semibold, 19, kHeaderName);
            label(fmt::format("{}  /  Linux", version_text()), FontFamily::Proportional, 12, kFolderFront);
        }
        ImGui::EndChild();
        list->PopClipRect();
        return;
    }
    const ImVec2 a = add(min, ImVec2(23, 20));
    const ImVec2 e(max.x - 23, max.y - 20);
    // The picture takes 30% of the full header height. At 282x460 it is 236 wide and 138 high,
    // which gives 14 vertical and 8 horizontal grid lines, 16 apart.
    const float b_y = a.y + 0.3f * (max.y - min.y);
    const float w = e.x - a.x, h = b_y - a.y;
    for (int i = 1; i <= static_cast<int>(std::floor(w / 16)); ++i)
        list->AddLine(ImVec2(a.x + 16.0f * i, a.y), ImVec2(a.x + 16.0f * i, b_y), to_imu32(kGridLines), 1);
    for (int j = 1; j <= static_cast<int>(std::floor(h / 16)); ++j)
        list->AddLine(ImVec2(a.x, a.y + 16.0f * j), ImVec2(e.x, a.y + 16.0f * j), to_imu32(kGridLines), 1);
    // The folder scales with the picture's height: for h = 138, o is 96.6 and the body is about
    // 139x97. The painting order matters: back, tab, then the front 7 lower so that a strip of the
    // back shows above it, then the logo centred on the front.
    const float o = 0.7f * h;
    const ImVec2 c(a.x + w / 2, a.y + h / 2);
    const ImVec2 p(c.x - 0.72f * o, c.y - 0.5f * o);
    const ImVec2 q(c.x + 0.72f * o, c.y + 0.5f * o);
    list->AddRectFilled(p, q, to_imu32(kFolderBack), 6);
    list->AddRectFilled(ImVec2(p.x, p.y - 7), ImVec2(p.x + 0.57f * o, p.y + 9), to_imu32(kFolderBack), 4);
    list->AddRectFilled(ImVec2(p.x, p.y + 7), ImVec2(q.x, q.y + 7), to_imu32(kFolderFront), 6);
    if (logo) {
        const float half = 0.85f * o / 2;
        const ImVec2 fc(c.x, c.y + 7);
        list->AddImage(logo, ImVec2(fc.x - half, fc.y - half), ImVec2(fc.x + half, fc.y + half));
    }
    if (begin_text_area("about-sidebar", ImVec2(a.x, b_y + 13), ImVec2(e.x, e.y - 28))) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
        label("Varnwick", FontFamily::Semibold, 29, kHeaderName);
        space_y(8);
        wrapped(description_text(), FontFamily::Proportional, 13, kHeaderName);
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
    list->AddLine(ImVec2(a.x, e.y - 27), ImVec2(e.x, e.y - 27), to_imu32(kGridLines), 1);
    const std::string version = version_text();
    const ImVec2 vs = text_size(FontFamily::Semibold, 13, version);
    draw_text(list, ImVec2(a.x, e.y - vs.y), FontFamily::Semibold, 13, kFolderFront, version);
    list->PopClipRect();
}

bool about_features() {
    wrapped(tr("What Varnwick adds"), FontFamily::Semibold, 22, strong_text());
    // The click is kept until the features are drawn; returning here would leave them out for that
    // frame.
    const bool clicked = hyperlink(tr("Built on Quillmere File Manager 0.4.0"), kUpstreamProjectUrl);
    for (const Feature& f : kFeatures) {
        space_y(10);
        wrapped(tr(f.title), FontFamily::Semibold, 14, strong_text());
        wrapped(tr(f.text), FontFamily::Proportional, 13, muted());
    }
    return clicked;
}

}  // namespace

ImVec2 about_window_size(ImVec2 screen) {
    // The full size is 774x460; a smaller screen gives its own size less 24, but at least 1:
    // 800x480 gives 774x456.
    return ImVec2(std::min(774.0f, std::max(1.0f, screen.x - 24)), std::min(460.0f, std::max(1.0f, screen.y - 24)));
}

// Takes the window's size, not the screen's: a 1280x460 screen gives a 774x436 window, which is
// compact, while 800x480 stays wide at 456 high.
bool about_compact(ImVec2 size) { return size.y < 440 || size.x < 640; }

AboutFrame about_dialog_frame(const DialogKeys& keys, ImVec2 screen, ImTextureID logo) {
    bool close = keys.close_request || keys.enter;
    std::optional<std::string> link;
    const ImVec2 size = about_window_size(screen);
    const bool compact = about_compact(size);
    DialogFrame frame{"about", size.x, 0, 10, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        const ImVec2 r0 = ImGui::GetCursorScreenPos();
        const ImVec2 r1 = add(r0, size);
        about_header(r0, compact ? ImVec2(r1.x, r0.y + kBandHeight) : ImVec2(r0.x + kSidebarWidth, r1.y), logo,
                     compact);
        const float left = compact ? r0.x : r0.x + kSidebarWidth;
        const float top = compact ? r0.y + kBandHeight : r0.y;
        ImGui::SetCursorScreenPos(ImVec2(left + 22, top + 16));
        // Ends at the footer line, 56 above the bottom. In the wide layout at 774x460 the area is
        // 448x388.
        ImGui::BeginChild("about-features",
                          ImVec2(std::max(1.0f, r1.x - 22 - (left + 22)), std::max(1.0f, r1.y - 56 - (top + 16))),
                          false);
        // The band does not show the description as the sidebar does, so here it scrolls with the
        // features.
        if (compact) {
            wrapped(description_text(), FontFamily::Proportional, 13, strong_text());
            space_y(12);
        }
        if (about_features()) link = kUpstreamProjectUrl;
        ImGui::EndChild();
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddLine(ImVec2(left + 22, r1.y - 56), ImVec2(r1.x - 22, r1.y - 56), to_imu32(border_colour()), 1);
        const float bar_centre = r1.y - 36;
        const std::string_view credits = "C++20  /  Dear ImGui";
        const ImVec2 cs = text_size(FontFamily::Proportional, 12, credits);
        draw_text(list, ImVec2(left + 22, bar_centre - cs.y / 2), FontFamily::Proportional, 12, muted(), credits);
        RightToLeftRow row(ImGui::GetID("about-close-row"), r1.x - 22, bar_centre, ImGui::GetStyle().ItemSpacing.x);
        row.add([&] {
            const Rgba fill = preset_accent_colour();
            ButtonLook look;
            look.text = tr("Close");
            look.fill = fill;
            look.text_color = close_text_colour(fill);
            look.radius = 5 * theme_rounding();
            look.min_width = 76;
            if (app_button(look).clicked) close = true;
        });
        // Everything above was placed by absolute position, so one item of the full size at the
        // origin tells the layout how much space the content takes.
        ImGui::SetCursorScreenPos(r0);
        ImGui::Dummy(size);
    });
    // The two results are independent: a clicked link alone keeps the window open.
    return {close ? DialogEnding::Close : DialogEnding::Keep, std::move(link)};
}

}  // namespace varnwick
