/*
 * Draws the one-line input dialog and turns its keys and buttons into a submission or a cancel. A
 * frame first polls any server action started by an earlier submission, then draws the field, the
 * error and the buttons, and only afterwards hands the text to dialog_validate_name. The answer
 * closes the dialog, leaves a refusal in `error`, or leaves a `work` handle for later frames to
 * poll. The frame and the field's callback share `selection_pending`: the callback clears it on
 * placing the first selection, and until then Enter is read from the dialog keys.
 */
#include "app/dialogs/name_input_dialog.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/name_validation.hpp"
#include "app/dialogs/pack_dialog.hpp"
#include "app/language.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "domain/overloaded.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

struct HeaderLook {
    IconKind icon;
    Rgba colour;
};

// The visitor has no catch-all case, so a purpose added to InputPurpose does not compile until it
// gets a look here.
HeaderLook header_look(const InputPurpose& purpose) {
    const Rgba accent = preset_accent_colour();
    const Rgba green = rgb(0x34BA78);
    return std::visit(Overloaded{
                          [&](const SelectByMaskPurpose&) {
                              return HeaderLook{IconKind::Check, accent};
                          },
                          [&](const PackPurpose&) {
                              return HeaderLook{IconKind::Archive, rgb(0xFF9646)};
                          },
                          [&](const RenamePurpose&) {
                              return HeaderLook{IconKind::Pencil, accent};
                          },
                          [&](const RenameInArchivePurpose&) {
                              return HeaderLook{IconKind::Pencil, accent};
                          },
                          [&](const NewFolderPurpose&) {
                              return HeaderLook{IconKind::NewFolder, green};
                          },
                          [&](const NewArchiveFolderPurpose&) {
                              return HeaderLook{IconKind::NewFolder, green};
                          },
                          [&](const NewFilePurpose&) {
                              return HeaderLook{IconKind::Plus, accent};
                          },
                          [&](const NewArchiveFilePurpose&) {
                              return HeaderLook{IconKind::Plus, accent};
                          },
                          [&](const MoveInArchivePurpose&) {
                              return HeaderLook{IconKind::ArrowRight, green};
                          },
                      },
                      purpose);
}

// Character positions in code points; the text edit counts bytes.
std::vector<std::size_t> code_point_offsets(std::string_view text) {
    // Holds the byte offset of each code point and then the end of the text, so it is never empty.
    // "aé" takes three bytes and gives 0, 1, 3.
    std::vector<std::size_t> offsets;
    std::size_t pos = 0;
    while (pos < text.size()) {
        offsets.push_back(pos);
        // Steps over a byte that does not decode; without it the loop would not end on malformed
        // text.
        if (!next_code_point(text, pos)) ++pos;
    }
    offsets.push_back(text.size());
    return offsets;
}

// Travels through ImGui's untyped user pointer. It may live on the frame's stack because the
// callback runs while the field is being drawn.
struct SelectionRequest {
    InputDialog* dialog;
};

// ImGui calls this on every frame in which the field is active, but only the first call sets a
// selection; later ones leave the user's caret and selection alone.
int apply_first_selection(ImGuiInputTextCallbackData* data) {
    auto* request = static_cast<SelectionRequest*>(data->UserData);
    if (!request->dialog->selection_pending) return 0;
    request->dialog->selection_pending = false;
    const std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    // The selection comes in characters while ImGui wants bytes. Renaming "é.txt" selects
    // characters 0 to 1, which the offsets turn into bytes 0 to 2.
    auto [start, end] = input_initial_selection(request->dialog->purpose, text);
    const auto offsets = code_point_offsets(text);
    // Keeps both ends inside the table; it has at least one entry, so the subtraction cannot wrap.
    start = std::min(start, offsets.size() - 1);
    end = std::min(end, offsets.size() - 1);
    data->SelectionStart = static_cast<int>(offsets[start]);
    data->SelectionEnd = static_cast<int>(offsets[end]);
    data->CursorPos = data->SelectionEnd;
    return 0;
}

}  // namespace

// The extension comes without its dot, which the callers add themselves. Zip leaves the switch and
// shares the final return.
std::string_view archive_format_extension(ArchiveFormat format) {
    switch (format) {
        case ArchiveFormat::SevenZip:
            return "7z";
        case ArchiveFormat::TarGz:
            return "tar.gz";
        case ArchiveFormat::Zip:
            break;
    }
    return "zip";
}

InputDialog input_dialog_open(std::string title, std::string subtitle, std::string text, InputPurpose purpose) {
    InputDialog d;
    d.title = std::move(title);
    d.subtitle = std::move(subtitle);
    d.text = std::move(text);
    d.purpose = std::move(purpose);
    return d;
}

// Counts in code points, not bytes; apply_first_selection converts the result. Bytes that do not
// decode are not counted.
std::pair<std::size_t, std::size_t> input_initial_selection(const InputPurpose& purpose, std::string_view text) {
    std::u32string chars;
    for (std::size_t pos = 0; pos < text.size();) {
        if (auto cp = next_code_point(text, pos))
            chars.push_back(*cp);
        else
            ++pos;
    }
    const std::size_t length = chars.size();
    const std::pair<std::size_t, std::size_t> whole{0, length};

    if (const auto* pack = std::get_if<PackPurpose>(&purpose)) {
        // The extra one is for the dot: 4 characters for zip, 7 for tar.gz. The cut goes by length
        // alone, so the text is expected to end in the format's extension.
        const std::size_t ext = archive_format_extension(pack->format).size() + 1;
        // Only the last path component without its extension is selected: "a/b.zip" gives start 2
        // and end 3, the "b".
        const auto slash = chars.find_last_of(U"\\/");
        const std::size_t start = slash == std::u32string::npos ? 0 : slash + 1;
        // Also keeps the subtraction below from wrapping when the text is no longer than the
        // extension.
        if (length <= ext) return whole;
        const std::size_t end = length - ext;
        // Nothing stands between the slash and the extension, as in "docs/.zip", where both are 5.
        if (start >= end) return whole;
        return {start, end};
    }
    if (std::holds_alternative<RenamePurpose>(purpose) || std::holds_alternative<RenameInArchivePurpose>(purpose)) {
        const auto dot = chars.rfind(U'.');
        // Only the last dot counts, so "a.tar.gz" selects "a.tar". A leading dot does not start an
        // extension: ".profile" is selected whole.
        if (dot != std::u32string::npos && dot > 0) return {0, dot};
        return whole;
    }
    return whole;
}

// Drawing only collects `submit` and `cancel`; they are acted on after the layout is complete.
DialogEnding input_dialog_frame(App& app, InputDialog& dialog, const DialogKeys& keys) {
    // Enter submits while the field has the keyboard focus, and also in the
    // frames before the requested focus has reached it (an Enter typed right
    // after the opening key); once the field has lost the focus, only "OK" does.
    if (dialog.work) {
        std::string refusal;
        switch (name_work_poll(app, *dialog.work, refusal)) {
            case NameWorkState::Working:
                break;
            case NameWorkState::Done:
                return DialogEnding::Close;
            case NameWorkState::Refused:
                // The handle goes before `working` is computed, so the field and buttons accept a
                // corrected answer in this same frame.
                dialog.work.reset();
                dialog.error = std::move(refusal);
                break;
        }
    }
    const bool working = dialog.work != nullptr;
    bool submit = keys.enter && dialog.selection_pending && !working;
    bool cancel = keys.close_request && !working;
    const HeaderLook look = header_look(dialog.purpose);

    DialogFrame frame{"input", 440, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(look.icon, look.colour, dialog.title, dialog.subtitle);
        // Asked once, just before the field, because ImGui gives the focus to the next widget.
        // Repeating it would keep pulling the focus away from the buttons.
        if (dialog.focus_request) {
            dialog.focus_request = false;
            ImGui::SetKeyboardFocusHere();
        }
        SelectionRequest request{&dialog};
        ImGui::SetNextItemWidth(-1);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 8));
        {
            FontScope font(FontFamily::Proportional, 15);
            TextEditOptions options;
            // EnterReturnsTrue makes the field report Enter rather than each edit, so its result
            // can serve as a submission.
            options.flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways;
            options.callback = apply_first_selection;
            options.user_data = &request;
            // The field stays editable while a server action runs, but Enter is ignored, so a
            // second action cannot start. The running one keeps its own copy of the names.
            if (text_edit("##name", dialog.text, options) && !working) submit = true;
        }
        ImGui::PopStyleVar();
        if (std::holds_alternative<PackPurpose>(dialog.purpose)) {
            auto [folder, other] = source_and_target_folders(app);
            if (other) {
                space_y(10);
                pack_destination_choice(dialog.text, folder, *other);
            }
        }
        if (dialog.error) {
            space_y(4);
            ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(rgb(0xF05A5A)));
            ImGui::PushTextWrapPos(0.0f);
            {
                FontScope font(FontFamily::Proportional, 13);
                text_unformatted(*dialog.error);
            }
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        }
        space_y(14);
        ImGui::BeginDisabled(working);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (action_button(tr("OK"), true).clicked && !working) submit = true;
            });
            row.add([&] {
                if (action_button(tr("Cancel"), false).clicked && !working) cancel = true;
            });
        });
        ImGui::EndDisabled();
    });

    if (submit) {
        // Runs after the field was drawn, so it sees this frame's edits.
        NameAnswer answer = dialog_validate_name(app, dialog.purpose, dialog.text);
        if (answer.work) {
            // An older refusal no longer applies once the new attempt is under way. The dialog
            // stays open until the poll above reports the result.
            dialog.error.reset();
            dialog.work = std::move(answer.work);
            return DialogEnding::Keep;
        }
        if (!answer.refusal) return DialogEnding::Close;
        dialog.error = std::move(answer.refusal);
        return DialogEnding::Keep;
    }
    return cancel ? DialogEnding::Close : DialogEnding::Keep;
}

}  // namespace varnwick
