/*
 * Turns the release history into labels and links, line by line, in the frame that shows it.
 * changelog_lines cuts the text at newlines, skips ahead to the first release heading and passes
 * the lines from there on through classify, which picks the kind by prefix and strips the markers.
 * changelog_markdown draws each line as it arrives and hands back a clicked link's target for the
 * caller to open.
 */
#include "app/about/changelog_markdown.hpp"

#include <imgui.h>

#include "app/about/hyperlink.hpp"
#include "app/fonts.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/layout.hpp"

namespace varnwick {
namespace {

void erase_all(std::string& s, std::string_view what) {
    // Searches on from the place of the last removal, so "****" loses both pairs. `what` must not
    // be empty: an empty string is found every time and the loop would not end.
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

ChangelogLine item_line(std::string_view rest) {
    ChangelogLine line{ChangelogLineKind::Item, std::string(rest), {}, {}, false};
    erase_all(line.text, "**");
    erase_all(line.text, "`");
    // The link starts at the first " [". "Run it. [Docs](page)" gives the text "Run it.", then
    // "Docs](page" once the closing parenthesis is off, which splits at "](" into "Docs" and
    // "page".
    const std::size_t open = line.text.find(" [");
    if (open == std::string::npos) return line;
    std::string link = line.text.substr(open + 2);
    line.text.resize(open);
    while (!link.empty() && link.back() == ')') link.pop_back();
    const std::size_t middle = link.find("](");
    if (middle == std::string::npos) return line;
    line.link_text = link.substr(0, middle);
    line.link_target = link.substr(middle + 2);
    line.has_link = true;
    return line;
}

ChangelogLine classify(std::string_view s) {
    if (s.empty()) return {};
    if (s.starts_with("## ")) {
        std::string text(s.substr(3));
        erase_all(text, "[");
        erase_all(text, "]");
        return {ChangelogLineKind::Release, std::move(text), {}, {}, false};
    }
    if (s.starts_with("### ")) return {ChangelogLineKind::Section, std::string(s.substr(4)), {}, {}, false};
    if (s.starts_with("- ")) return item_line(s.substr(2));
    return {ChangelogLineKind::Plain, std::string(s), {}, {}, false};
}

void wrapped_label(const ChangelogLine& line, FontFamily family, float size, Rgba colour) {
    FontScope font(family, size);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
    ImGui::PushTextWrapPos(0.0f);
    text_unformatted(line.text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace

void changelog_lines(std::string_view markdown, const std::function<void(const ChangelogLine&)>& each) {
    bool started = false;
    while (!markdown.empty()) {
        const std::size_t end = markdown.find('\n');
        std::string_view line = markdown.substr(0, end);
        // The newline goes with its line, so a final newline adds no empty line at the end;
        // without one, the rest of the text is the last line.
        markdown.remove_prefix(end == std::string_view::npos ? markdown.size() : end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!started) {
            if (line.size() < 3 || !line.starts_with("## ")) continue;
            started = true;
        }
        each(classify(line));
    }
}

std::optional<std::string> changelog_markdown(std::string_view markdown) {
    std::optional<std::string> clicked;
    int index = 0;
    changelog_lines(markdown, [&](const ChangelogLine& line) {
        // hyperlink builds its ID from text and target alone, so two entries with the same link
        // would clash without the index. A case must leave by break, not return, to reach PopID.
        ImGui::PushID(index++);
        switch (line.kind) {
            case ChangelogLineKind::Empty:
                break;
            case ChangelogLineKind::Release:
                space_y(8);
                wrapped_label(line, FontFamily::Semibold, 18, colors::primary_text());
                break;
            case ChangelogLineKind::Section:
                wrapped_label(line, FontFamily::Semibold, 13.5f, colors::primary_text());
                break;
            case ChangelogLineKind::Plain:
                ImGui::Separator();
                wrapped_label(line, FontFamily::Proportional, 13.5f, colors::primary_text());
                break;
            case ChangelogLineKind::Item: {
                FontScope font(FontFamily::Proportional, 13.5f);
                ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::primary_text()));
                text_unformatted("\xE2\x80\xA2");  // U+2022
                ImGui::SameLine();
                // Items in the group start to the right of the bullet; without it the link would
                // start under the bullet.
                ImGui::BeginGroup();
                ImGui::PushTextWrapPos(0.0f);
                text_unformatted(line.text);
                ImGui::PopTextWrapPos();
                if (line.has_link && hyperlink(line.link_text, line.link_target)) clicked = line.link_target;
                ImGui::EndGroup();
                ImGui::PopStyleColor();
                break;
            }
        }
        ImGui::PopID();
    });
    return clicked;
}

}  // namespace varnwick
