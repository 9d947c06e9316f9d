/*
 * Lets the user walk through local folders and settles on one path to open, save to or choose. The
 * factories set the mode, types and preset name first and open the start folder last, since
 * listing it already applies the type filter. Navigation goes through open_folder or open_this_pc,
 * which reset the error and the overwrite question and rebuild the rows. Clicks, Enter and the
 * buttons in draw call the same public methods a caller can use, and accept decides whether the
 * input becomes an outcome, a navigation step, an error text or a question. An empty folder path
 * stands for the list of mounts throughout.
 */
#include "app/dialogs/picker_window.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/dialog_frame.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/input_box.hpp"
#include "domain/file_name_check.hpp"
#include "domain/unicode_text.hpp"
#include "platform/app_dirs.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/mounts.hpp"

namespace varnwick {

PickerWindow::PickerWindow(const PickerWindow&) = default;
PickerWindow& PickerWindow::operator=(const PickerWindow&) = default;
PickerWindow::PickerWindow(PickerWindow&&) noexcept = default;
PickerWindow& PickerWindow::operator=(PickerWindow&&) noexcept = default;
PickerWindow::~PickerWindow() = default;
namespace {

std::vector<PickFileType> settings_types() {
    return {{std::string(tr("Varnwick settings (*.txt)")), "*.txt"}, {std::string(tr("All files")), "*.*"}};
}

// Example: "a.tar.gz" against "*.gz". The star first takes nothing, then grows by one character
// after each mismatch; the "." at index 1 matches but "t" is not "g", so the search resumes from
// index 2 and succeeds at the second dot.
bool glob_match(std::string_view name, std::string_view pattern) {
    // Iterative match of "*" and "?" (ASCII case folded), with backtracking
    // to the last star only: linear in practice, never exponential.
    std::size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // Retries the part after the star with the star covering one more character of the
            // name.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, so whatever is left of the pattern may only be stars, which match
    // nothing as well.
    return p == pattern.size();
}

// A relative path counts as unusable too, even if it would resolve to a folder.
std::string folder_or_home(const std::string& folder) {
    if (!folder.empty() && folder.front() == '/' && platform::is_existing_folder(folder)) return folder;
    return platform::home_folder();
}

}  // namespace

bool picker_name_matches(const std::string& name, const std::string& patterns) {
    std::string_view rest = patterns;
    while (true) {
        auto semi = rest.find(';');
        // With no semicolon left, substr takes the whole remainder, so the last pattern is still
        // tested before the loop gives up. Blank entries, as in "*.png;;*.jpg", match nothing.
        std::string_view one = trim_unicode_space(rest.substr(0, semi));
        // "*.*" means every file, with or without an extension.
        if (one == "*.*" || one == "*") return true;
        if (!one.empty() && glob_match(name, one)) return true;
        if (semi == std::string_view::npos) return false;
        rest.remove_prefix(semi + 1);
    }
}

std::string picker_documents_folder() {
    auto dirs = platform::user_dirs();
    if (dirs.documents && platform::is_existing_folder(*dirs.documents)) return *dirs.documents;
    return platform::home_folder();
}

// A relative key path is ignored, as it gives no reliable place to start; the search then goes on
// with ~/.ssh.
std::string picker_key_start_folder(const std::optional<std::string>& current_key) {
    if (current_key && !current_key->empty() && current_key->front() == '/') {
        if (platform::is_existing_folder(*current_key)) return *current_key;
        std::string parent = platform::parent_of(*current_key);
        if (!parent.empty() && platform::is_existing_folder(parent)) return parent;
    }
    std::string ssh = platform::join_path(platform::home_folder(), ".ssh");
    if (platform::is_existing_folder(ssh)) return ssh;
    return platform::home_folder();
}

PickerWindow::PickerWindow(Mode mode, std::string title) : mode_(mode), title_(std::move(title)) {}

PickerWindow PickerWindow::pick_file(PickFileKind kind, bool save) {
    std::string title;
    std::vector<PickFileType> types;
    std::string extension;
    std::string preset;
    switch (kind) {
        case PickFileKind::ExportSettings:
            title = tr("Export Varnwick settings");
            types = settings_types();
            extension = "txt";
            preset = "varnwick-settings.txt";
            break;
        case PickFileKind::ImportSettings:
            title = tr("Import Varnwick settings");
            types = settings_types();
            extension = "txt";
            break;
        case PickFileKind::FreezeCrt:
            title = tr("Freeze OneLoad64 Wizball to CRT");
            types = {{"C64 cartridge (*.crt)", "*.crt"}};
            extension = "crt";
            preset = "Wizball-freeze.crt";
            break;
        case PickFileKind::Icon:
            title = tr("Choose an icon");
            types = {{std::string(tr("Icons and images")),
                      "*.ico;*.png;*.jpg;*.jpeg;*.svg;*.bmp;*.gif;*.webp;*.exe;*.dll;*.icl;*.cpl"},
                     {std::string(tr("All files")), "*.*"}};
            break;
    }
    PickerWindow w(save ? Mode::SaveFile : Mode::OpenFile, std::move(title));
    w.types_ = std::move(types);
    w.default_extension_ = std::move(extension);
    // The preset is only a suggestion for a new file; when opening, the name field starts empty.
    if (save) w.file_name_ = std::move(preset);
    // Must follow the assignment of types_: opening the folder lists it, and the listing filters
    // by type.
    w.open_folder(picker_documents_folder());
    return w;
}

PickerWindow PickerWindow::pick_folder(const std::string& start_folder, const std::string& title) {
    PickerWindow w(Mode::Folder, title);
    w.open_folder(folder_or_home(start_folder));
    return w;
}

PickerWindow PickerWindow::pick_private_key_file(const std::optional<std::string>& current_key) {
    PickerWindow w(Mode::OpenFile, std::string(tr("Choose the private key file")));
    w.types_ = {{std::string(tr("All files")), "*.*"},
                {std::string(tr("OpenSSH keys (id_*)")), "id_*"},
                {std::string(tr("PEM keys")), "*.pem;*.key"}};
    w.open_folder(picker_key_start_folder(current_key));
    return w;
}

bool PickerWindow::matches_type(const std::string& name) const {
    if (types_.empty()) return true;
    // The clamp keeps the index inside the list; the empty list has returned above, so size() - 1
    // cannot wrap around.
    return picker_name_matches(name, types_[std::min(type_index_, types_.size() - 1)].patterns);
}

// Checks the folder before changing anything, so on failure the old folder, its rows and the typed
// path stay and only the error text is new. The argument may be path_input_ itself, as in draw; it
// is copied into target before that member is overwritten.
bool PickerWindow::open_folder(const std::string& folder) {
    auto absolute = platform::absolute_path(folder);
    std::string target = absolute ? *absolute : folder;
    int err = platform::check_dir(target);
    if (err != 0) {
        error_ = fmt::format("{}: {}", to_valid_utf8(target), tr("the folder cannot be opened"));
        return false;
    }
    folder_ = target;
    path_input_ = folder_;  // raw bytes: the field edits any name exactly
    error_.clear();
    confirm_overwrite_.reset();
    // Comes after error_.clear(), so that a listing failure reported by relist stays visible.
    relist();
    return true;
}

bool PickerWindow::open_parent() {
    if (at_this_pc()) return false;
    std::string parent = platform::parent_of(folder_);
    // The root has no parent of its own, whether that is reported as an empty path or as the same
    // folder again.
    if (parent.empty() || parent == folder_) {
        open_this_pc();
        return true;
    }
    return open_folder(parent);
}

void PickerWindow::open_this_pc() {
    // The empty path is what at_this_pc() tests, so it has to be cleared before relist, which
    // picks the mounts or a folder listing by it.
    folder_.clear();
    path_input_ = tr("This PC");
    error_.clear();
    confirm_overwrite_.reset();
    relist();
}

void PickerWindow::set_type_index(std::size_t index) {
    if (index >= types_.size()) return;
    type_index_ = index;
    relist();
}

// An open overwrite question refers to the path of the earlier name, so a new name withdraws it.
void PickerWindow::set_file_name(std::string name) {
    file_name_ = std::move(name);
    confirm_overwrite_.reset();
}

void PickerWindow::relist() {
    rows_.clear();
    // The selection is an index into rows_ and would point at a different item in the new list.
    selected_.reset();
    if (at_this_pc()) {
        // Here a row's name is a whole mount point, not a single component, which is why activate
        // and accept use it without joining it to a folder.
        for (const auto& m : platform::read_user_mounts()) rows_.push_back(PickerRow{m.mount_point, true});
        return;
    }
    auto listed = platform::list_dir(folder_);
    if (!listed) {
        error_ = word(listed.error().message);
        return;
    }
    for (const auto& e : *listed) {
        // Only a link needs a second look to tell where it leads.
        bool is_folder = e.meta && !e.meta->is_link() ? e.meta->is_dir()
                                                      : platform::is_directory(platform::join_path(folder_, e.name));
        // Folders pass regardless of the type filter, or the user could not navigate through them.
        // Folder mode lists no files at all.
        if (!is_folder && (mode_ == Mode::Folder || !matches_type(e.name))) continue;
        rows_.push_back(PickerRow{e.name, is_folder});
    }
    std::sort(rows_.begin(), rows_.end(), [](const PickerRow& a, const PickerRow& b) {
        // Folders come first, then names without regard to case. The raw name breaks ties, so
        // "Readme" and "readme" get the same order on each listing.
        if (a.folder != b.folder) return a.folder;
        std::string la = full_lower(a.name), lb = full_lower(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
}

std::optional<PickerOutcome> PickerWindow::activate(const PickerRow& row) {
    // Built before open_folder is called, because that clears rows_, and the row passed in may be
    // an element of it.
    std::string path = at_this_pc() ? row.name : platform::join_path(folder_, row.name);
    if (row.folder) {
        open_folder(path);
        return std::nullopt;
    }
    if (mode_ == Mode::Folder) return std::nullopt;
    set_file_name(row.name);
    return accept();
}

// Every call starts by withdrawing an earlier question and then checks the input afresh, so
// pressing OK again on an existing file asks again instead of replacing it. Failed checks leave
// the window open with a text in error_.
std::optional<PickerOutcome> PickerWindow::accept() {
    confirm_overwrite_.reset();
    if (mode_ == Mode::Folder) {
        // A selected subfolder takes precedence over the folder being shown; without a selection
        // the shown folder itself is the answer.
        if (selected_ && *selected_ < rows_.size() && rows_[*selected_].folder) {
            const std::string& name = rows_[*selected_].name;
            return PickerOutcome{at_this_pc() ? name : platform::join_path(folder_, name)};
        }
        if (at_this_pc()) {
            error_ = tr("Choose a folder");
            return std::nullopt;
        }
        return PickerOutcome{folder_};
    }
    std::string name(trim_unicode_space(file_name_));
    // An absolute path needs no open folder, so it is accepted even from the list of mounts.
    if (at_this_pc() && (name.empty() || name.front() != '/')) {
        error_ = tr("Open a folder first");
        return std::nullopt;
    }
    if (name.empty()) {
        error_ = tr("Type a file name or choose a file");
        return std::nullopt;
    }
    std::string path = name.front() == '/' ? name : platform::join_path(folder_, name);
    // Naming a folder, such as "sub" or "/tmp", navigates there instead of ending the picker.
    if (platform::is_directory(path)) {
        open_folder(path);
        file_name_.clear();
        return std::nullopt;
    }
    std::string leaf(platform::last_component(path));
    // Any dot in the name counts as an extension: with "txt" as default, "backup" becomes
    // "backup.txt" but "backup.v2" stays. The path and leaf are extended together because the
    // checks below use both.
    if (mode_ == Mode::SaveFile && !default_extension_.empty() && leaf.find('.') == std::string::npos) {
        path += "." + default_extension_;
        leaf += "." + default_extension_;
    }
    // The typed name may contain folders, as in "sub/a.txt", so the parent can differ from the
    // folder shown.
    std::string parent = platform::parent_of(path);
    if (parent.empty() || !platform::is_directory(parent)) {
        error_ = fmt::format("{}: {}", to_valid_utf8(parent), tr("the folder does not exist"));
        return std::nullopt;
    }
    // Looked up after the extension was added, so that the overwrite question is about the name
    // that would really be written. Links are judged by what they lead to.
    auto meta = platform::stat_path(path, platform::Follow::Yes);
    if (mode_ == Mode::OpenFile) {
        if (!meta || !meta->is_regular()) {
            error_ = fmt::format("{}: {}", to_valid_utf8(leaf), tr("the file does not exist"));
            return std::nullopt;
        }
        return PickerOutcome{path};
    }
    // Only names to be saved are checked; a file that already exists can be opened whatever it is
    // called.
    if (auto problem = check_file_name(leaf)) {
        error_ = fmt::format("{}: {}", to_valid_utf8(leaf), tr(name_problem_text(*problem)));
        return std::nullopt;
    }
    // Holds the path back until answer_overwrite is called; meanwhile draw shows the question and
    // its own pair of buttons.
    if (meta) {
        confirm_overwrite_ = path;
        error_.clear();
        return std::nullopt;
    }
    return PickerOutcome{path};
}

// Gives the held path only on a yes. A no drops the question and returns nothing, which leaves the
// picker open rather than cancelling it.
std::optional<PickerOutcome> PickerWindow::answer_overwrite(bool replace) {
    if (!confirm_overwrite_) return std::nullopt;
    std::string path = *confirm_overwrite_;
    confirm_overwrite_.reset();
    if (replace) return PickerOutcome{path};
    return std::nullopt;
}

// Nothing returned means the picker is still open; an outcome without a path means it was
// cancelled.
std::optional<PickerOutcome> PickerWindow::draw() {
    std::optional<PickerOutcome> outcome;
    bool cancel = read_dialog_keys().close_request;
    // Key repeat is off, so holding Enter down confirms once. The focus of the two text fields
    // below decides which of them the key applies to.
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    DialogFrame frame{"picker", 620, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(mode_ == Mode::Folder ? IconKind::Folder : IconKind::Document, rgb(0x4C8DF6), title_, "");
        const Rgba text = colors::primary_text();

        // The folder's path: typed paths open on Enter.
        ImGui::PushItemWidth(-70);
        Response path_edit = input_box_field(FontFamily::Proportional, 14, path_input_, "picker-path", "", true);
        ImGui::PopItemWidth();
        if (path_edit.focused && enter) {
            if (trim_unicode_space(path_input_).empty())
                open_this_pc();
            else
                open_folder(path_input_);
        }
        ImGui::SameLine();
        if (action_button(tr("Up"), false).clicked) open_parent();

        // The list of types is offered only when there is a choice to make. A new type relists at
        // once, so the rows drawn below already follow it.
        if (mode_ != Mode::Folder && types_.size() > 1) {
            std::string current = types_[type_index_].description;
            if (ImGui::BeginCombo("##picker-type", current.c_str())) {
                for (std::size_t i = 0; i < types_.size(); ++i) {
                    if (ImGui::Selectable(types_[i].description.c_str(), i == type_index_)) set_type_index(i);
                }
                ImGui::EndCombo();
            }
        }

        ImGui::BeginChild("picker-list", ImVec2(0, 300), true);
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(text));
        // A copy, acted on only after the list is finished: activate can rebuild rows_, which the
        // loop is still walking through.
        std::optional<PickerRow> activated;
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows_.size()));
        while (clipper.Step()) {
            for (int n = clipper.DisplayStart; n < clipper.DisplayEnd; ++n) {
                // The index goes into the label's hidden "##" part, so rows that look alike on
                // screen still have separate ImGui IDs.
                const std::size_t i = static_cast<std::size_t>(n);
                const PickerRow& row = rows_[i];
                // Folders end in "/" as on a command line.
                std::string shown = widget_label(row.name) + (row.folder ? "/" : "") + "##" + std::to_string(i);
                // The flag makes the second press of a double click count as well: the first press
                // selects the row, the second also activates it.
                if (ImGui::Selectable(shown.c_str(), selected_ == i, ImGuiSelectableFlags_AllowDoubleClick)) {
                    selected_ = i;
                    if (!row.folder) set_file_name(row.name);
                    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) activated = row;
                }
            }
        }
        ImGui::PopStyleColor();
        ImGui::EndChild();
        if (activated) outcome = activate(*activated);

        if (mode_ != Mode::Folder) {
            ImGui::PushItemWidth(-1);
            Response name_edit =
                input_box_field(FontFamily::Proportional, 14, file_name_, "picker-name", tr("File name"), true);
            ImGui::PopItemWidth();
            // The field edits file_name_ directly, without set_file_name, so the question has to
            // be withdrawn here too.
            if (name_edit.changed) confirm_overwrite_.reset();
            if (name_edit.focused && enter) outcome = accept();
        }
        // The question takes the place of an error text; only one of them is shown.
        if (confirm_overwrite_) {
            std::string question =
                trf("“{}” already exists. Replace it?", to_valid_utf8(platform::last_component(*confirm_overwrite_)));
            label(question, FontFamily::Proportional, 13.5f, text);
        } else if (!error_.empty()) {
            label(error_, FontFamily::Proportional, 13.5f, rgb(0xE5484D));
        }
        space_y(10);
        dialog_button_row([&](RightToLeftRow& row) {
            // While the question is open, these two buttons replace the usual pair, and "Cancel"
            // here takes back the question, not the whole picker.
            if (confirm_overwrite_) {
                row.add([&] {
                    if (action_button(tr("Replace"), true).clicked) outcome = answer_overwrite(true);
                });
                row.add([&] {
                    if (action_button(tr("Cancel"), false).clicked) answer_overwrite(false);
                });
                return;
            }
            std::string_view ok = mode_ == Mode::SaveFile   ? tr("Save")
                                  : mode_ == Mode::OpenFile ? tr("Open")
                                                            : tr("Choose");
            row.add([&] {
                if (action_button(ok, true).clicked) outcome = accept();
            });
            row.add([&] {
                if (action_button(tr("Cancel"), false).clicked) cancel = true;
            });
        });
    });
    // A path chosen in the same frame wins over a request to close.
    if (!outcome && cancel) outcome = PickerOutcome{};
    return outcome;
}

}  // namespace varnwick
