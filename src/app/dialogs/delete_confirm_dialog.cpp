/*
 * Asks for confirmation and turns the answer into a queued job. The mode is derived from the
 * dialog's fields by `delete_mode`, and both the texts and the job are chosen from it, so what the
 * user reads and what gets queued agree. The frame function takes the dialog as const: it collects
 * the answer in two local flags while drawing and acts on them afterwards. Nothing is deleted
 * here.
 */
#include "app/dialogs/delete_confirm_dialog.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/dialog_frame.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/size_texts.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// Keeps the dialog's height bounded however many targets there are.
constexpr std::size_t kListedNames = 6;

// The last component as text; empty for a path without one (a root).
std::string last_name_text(const std::string& path) {
    auto name = path_file_name(path);
    return name ? to_valid_utf8(*name) : std::string();
}

}  // namespace

// The archive is tested first, so it decides the mode whatever `permanent` says.
DeleteMode delete_mode(const DeleteDialog& dialog) {
    if (dialog.archive) return DeleteMode::Archive;
    return dialog.permanent ? DeleteMode::Permanent : DeleteMode::Trash;
}

// Builds the wording from the mode; the count is formatted once and put into each subtitle.
DeleteTexts delete_texts(const DeleteDialog& dialog) {
    const std::string count = format_item_count(dialog.targets.size());
    DeleteTexts t;
    t.action = dialog.permanent || dialog.archive ? std::string(tr("Delete")) : std::string(tr("To Trash"));
    switch (delete_mode(dialog)) {
        case DeleteMode::Trash:
            t.title = tr("Move to Trash");
            t.subtitle = trf("{} will be moved to the Trash", count);
            t.note = tr("Files can be restored from the Trash. Shift+Del — delete permanently.");
            break;
        case DeleteMode::Permanent:
            t.title = tr("Delete permanently");
            t.subtitle = trf("{} will be deleted permanently", count);
            t.note = tr("This action cannot be undone.");
            break;
        case DeleteMode::Archive:
            t.title = tr("Delete from archive");
            // `delete_mode` answers `Archive` only when the optional holds a path, so it can be
            // dereferenced here and in `delete_confirm_job`.
            t.subtitle = trf("Permanently delete {} from “{}”?", count, last_name_text(*dialog.archive));
            t.note = tr("Selected folders and all their contents will be deleted.");
            break;
    }
    return t;
}

// Eight targets give six bullet lines and "…and 2 more"; exactly six give no extra line. A target
// without a last component still takes a line, with the bullet alone.
DeleteListing delete_listing(const std::vector<std::string>& targets) {
    DeleteListing out;
    for (std::size_t i = 0; i < targets.size() && i < kListedNames; ++i) {
        out.names.push_back(fmt::format("•  {}", last_name_text(targets[i])));
    }
    if (targets.size() > kListedNames) out.more = trf("…and {} more", targets.size() - kListedNames);
    return out;
}

// The job receives copies of the targets, so it does not depend on the dialog, which closes right
// after queueing.
JobKind delete_confirm_job(const DeleteDialog& dialog) {
    switch (delete_mode(dialog)) {
        case DeleteMode::Archive:
            return DeleteFromArchiveJob{*dialog.archive, dialog.targets};
        case DeleteMode::Permanent:
            return DeleteJob{dialog.targets};
        case DeleteMode::Trash:
            break;
    }
    // Trash leaves the switch and ends here, so the function returns a job on every path.
    return RecycleJob{dialog.targets};
}

DialogEnding delete_confirm_frame(App& app, const DeleteDialog& dialog, const DialogKeys& keys) {
    // The keys give the starting values; the buttons below can turn a flag on but not off.
    bool confirm = keys.enter;
    bool close = keys.close_request;
    const DeleteTexts texts = delete_texts(dialog);
    const DeleteListing listing = delete_listing(dialog.targets);

    DialogFrame frame{"delete", 440, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Trash, rgb(0xF05A5A), texts.title, texts.subtitle);
        for (const auto& line : listing.names) label(line, FontFamily::Proportional, 14, colors::primary_text());
        if (listing.more) label(*listing.more, FontFamily::Proportional, 14, colors::caption_text());
        space_y(6);
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::muted_text()));
        ImGui::PushTextWrapPos(0.0f);
        {
            FontScope font(FontFamily::Proportional, 13);
            text_unformatted(texts.note);
        }
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        space_y(14);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (dialog_row_button(texts.action, rgb(0xF05A5A), rgb(0xFFFFFF)).clicked) confirm = true;
            });
            row.add([&] {
                if (action_button(tr("Cancel"), false).clicked) close = true;
            });
        });
    });

    // Tested before `confirm`, so Escape and Enter in the same frame delete nothing.
    if (close) return DialogEnding::Close;
    if (!confirm) return DialogEnding::Keep;
    // Done on confirmation only; a cancelled dialog leaves the undoable action in place.
    app.undo = std::monostate{};
    enqueue_job(app, delete_confirm_job(dialog));
    return DialogEnding::Close;
}

}  // namespace varnwick
