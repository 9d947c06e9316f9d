/*
 * Reads the facts of local items into a view held by the app, turns them into label and value
 * rows, and draws them in an ImGui window. Opening builds the whole view first and only then puts
 * it in the app's slot, so a failed open leaves the earlier view standing. Folder totals come
 * later: the frame function collects the worker's answers into a map, and the rows are built anew
 * from it whenever the table is drawn. A click on a permission box changes the item, which is then
 * read again.
 */
#include "app/shell/properties_view.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/size_texts.hpp"
#include "domain/path_text.hpp"

namespace varnwick {
namespace {

// Counts in ticks of 100 ns: 2 s and 350 ns give 20000003 before the epoch offset is added, and
// the remaining 50 ns are dropped.
OptFileTime properties_file_time(const platform::TimeSpec& t) {
    return static_cast<FileTime>(t.sec * 10000000 + t.nsec / 100) + kUnixEpochFileTime;
}

std::string properties_size_text(std::uint64_t bytes) { return trf("{} ({} bytes)", format_size(bytes), bytes); }

// The MIME type is the last choice because properties_view_open leaves it empty for links and
// folders.
std::string properties_type_text(const PropertiesItem& item) {
    const auto& m = item.facts.meta;
    if (m.is_link()) return std::string(tr("Symbolic link"));
    if (m.is_dir()) return std::string(tr("Folder"));
    return item.mime_type;
}

// The items' total: files by their size, folders by the worker's answer;
// false while a folder is still counted.
bool properties_total_size(const PropertiesView& view, std::uint64_t& bytes, std::uint64_t& skipped) {
    // The sums are added to what the caller passes in, so both must start at zero. A folder
    // without an answer does not end the loop: a file of 100 bytes and an uncounted folder give
    // 100 and false, so the rows can show a running total.
    bool complete = true;
    for (const auto& item : view.items) {
        if (item.facts.meta.is_dir()) {
            auto t = view.totals.find(item.path);
            if (t == view.totals.end()) {
                complete = false;
                continue;
            }
            bytes = saturating_add(bytes, t->second.bytes);
            skipped += t->second.skipped;
        } else {
            bytes = saturating_add(bytes, item.facts.meta.size);
        }
    }
    return complete;
}

// The folder must come in empty: the first item's parent is stored there and the others are
// compared with it. An item with no parent counts as lying in "/".
bool properties_one_folder(const PropertiesView& view, std::string& folder) {
    for (const auto& item : view.items) {
        const std::string parent(path_parent(item.path).value_or("/"));
        if (folder.empty()) folder = parent;
        else if (!paths_equal(folder, parent)) return false;
    }
    return true;
}

}  // namespace

std::string properties_error_text(const std::string& detail) { return trf("Could not open properties: {}", detail); }

Status properties_view_open(App& app, const std::vector<std::string>& paths) {
    if (paths.empty()) return Error(ErrorKind::InvalidInput, "nothing selected");
    auto view = std::make_shared<PropertiesView>();
    std::vector<std::string> folders;
    for (const auto& p : paths) {
        auto facts = platform::item_facts(p);
        if (!facts) return Error(facts.error().kind, fmt::format("{}: {}", p, word(facts.error().message)));
        PropertiesItem item{p, std::move(*facts), {}};
        if (item.facts.meta.is_dir()) folders.push_back(p);
        else if (!item.facts.meta.is_link()) item.mime_type = platform::mime_type_of_item(p);
        view->items.push_back(std::move(item));
    }
    // The worker starts only after the loop, so no count begins when a later path cannot be read.
    if (!folders.empty()) folder_sizes_start(view->sizes, std::move(folders), app.services);
    app.shell_views.properties = std::move(view);
    return {};
}

std::vector<PropertyRow> properties_rows(const PropertiesView& view) {
    std::vector<PropertyRow> rows;
    const auto add = [&](std::string_view label, std::string value) {
        rows.push_back({std::string(label), std::move(value)});
    };
    std::string folder;
    const bool same_folder = properties_one_folder(view, folder);
    std::uint64_t bytes = 0, skipped = 0;
    const bool complete = properties_total_size(view, bytes, skipped);
    std::string size = properties_size_text(bytes);
    if (!complete) size += std::string(tr(", counting…"));
    if (skipped > 0) size += trf(", {} skipped", skipped);
    if (view.items.size() != 1) {
        add(tr("Items"), format_item_count(view.items.size()));
        if (same_folder) add(tr("Location"), folder);
        add(tr("Size"), size);
        return rows;
    }
    const PropertiesItem& item = view.items.front();
    const auto& m = item.facts.meta;
    add(tr("Name"), std::string(path_file_name(item.path).value_or(item.path)));
    add(tr("Type"), properties_type_text(item));
    add(tr("Location"), folder);
    if (item.facts.link_target) add(tr("Link target"), *item.facts.link_target);
    if (!m.is_link()) add(tr("Size"), size);
    add(tr("Modified"), format_time(properties_file_time(m.modified)));
    add(tr("Accessed"), format_time(properties_file_time(m.accessed)));
    add(tr("Changed"), format_time(properties_file_time(m.changed)));
    add(tr("Created"), m.created ? format_time(properties_file_time(*m.created)) : format_time(std::nullopt));
    add(tr("Owner"), item.facts.owner);
    add(tr("Group"), item.facts.group);
    // The mask drops the file type bits: a mode of 0100644 prints as 0644.
    add(tr("Permissions"), fmt::format("{} ({:04o})", platform::permission_text(m.mode), m.mode & 07777));
    if (item.facts.volume_free && item.facts.volume_total)
        add(tr("Free space"),
            trf("{} of {}", format_size(*item.facts.volume_free), format_size(*item.facts.volume_total)));
    return rows;
}

Status properties_set_mode(PropertiesView& view, std::uint32_t bits) {
    if (view.items.size() != 1) return Error(ErrorKind::InvalidInput, "one item");
    PropertiesItem& item = view.items.front();
    if (auto s = platform::set_permission_bits(item.path, bits); !s) return s;
    // Reading back shows the mode the system really kept. If this read fails, the old facts stay
    // and the change still counts as done.
    if (auto facts = platform::item_facts(item.path)) item.facts = std::move(*facts);
    return {};
}

bool properties_view_focused(const AppDesktop& app) {
    return app.shell_views.properties && app.shell_views.properties->focused;
}

void properties_view_frame(AppDesktop& app) {
    // A shared pointer of its own keeps the view valid to the end of the frame, whatever happens
    // to the slot.
    auto view = app.shell_views.properties;
    if (!view) return;
    // The answer's name must equal the item's path, since properties_total_size looks the totals
    // up by path.
    for (auto& r : folder_sizes_take(view->sizes)) view->totals[r.os_name] = r.size;
    ImGui::SetNextWindowSize(ImVec2(520, 480), ImGuiCond_Appearing);
    if (view->focus_request) ImGui::SetNextWindowFocus();
    view->focus_request = false;
    const ImVec2 center = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(center, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // ImGui takes the window's identity from the part that starts at "###", so a title in another
    // language still means the same window.
    const std::string title = std::string(tr("Properties")) + "###shell-properties";
    if (ImGui::Begin(title.c_str(), &view->open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        if (ImGui::BeginTable("##properties", 2, ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed, 130.0f);
            ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthStretch);
            for (const auto& row : properties_rows(*view)) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextDisabled("%s", row.label.c_str());
                ImGui::TableNextColumn();
                ImGui::TextWrapped("%s", row.value.c_str());
            }
            ImGui::EndTable();
        }
        if (view->items.size() == 1 && !view->items.front().facts.meta.is_link()) {
            const std::uint32_t mode = view->items.front().facts.meta.mode;
            // Starts from all twelve bits and not just the nine with boxes, so setuid, setgid and
            // sticky survive a click.
            std::uint32_t bits = mode & 07777;
            const char* who[] = {tr("Owner").data(), tr("Group").data(), tr("Others").data()};
            const char* what[] = {tr("Read").data(), tr("Write").data(), tr("Execute").data()};
            ImGui::Separator();
            if (ImGui::BeginTable("##mode", 4, ImGuiTableFlags_SizingFixedFit)) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                for (const char* w : what) {
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(w);
                }
                for (int r = 0; r < 3; ++r) {
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(who[r]);
                    for (int c = 0; c < 3; ++c) {
                        ImGui::TableNextColumn();
                        // Rows are owner, group and others, columns read, write and execute: row
                        // 1, column 2 shifts by 5 and gives 010, execute for the group.
                        const std::uint32_t bit = 0400u >> (r * 3 + c);
                        bool on = (bits & bit) != 0;
                        // The nine boxes share one label, so the pushed number is what tells them
                        // apart for ImGui.
                        ImGui::PushID(r * 3 + c);
                        if (ImGui::Checkbox("##bit", &on)) bits = on ? bits | bit : bits & ~bit;
                        ImGui::PopID();
                    }
                }
                ImGui::EndTable();
            }
            // The bits differ only in a frame where a box was clicked. If the change fails, the
            // stored mode stays as it was and the box shows the old state again in the next frame.
            if (bits != (mode & 07777)) {
                const Status changed = properties_set_mode(*view, bits);
                view->error = changed ? std::string() : word(changed.error().message);
            }
            if (!view->error.empty()) ImGui::TextWrapped("%s", view->error.c_str());
        }
        view->focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
        if (view->focused && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) view->open = false;
    } else {
        view->focused = false;
    }
    // ImGui wants End after Begin whatever Begin returned, unlike EndTable, which is called only
    // when BeginTable gave true.
    ImGui::End();
    if (!view->open && app.shell_views.properties == view) app.shell_views.properties.reset();
}

}  // namespace varnwick
