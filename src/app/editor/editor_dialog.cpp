/*
 * Opens a text file into an `EditorDialog`, or explains why not, and then draws that dialog frame
 * by frame. Whether there are unsaved changes is not a flag: it follows from comparing `text` with
 * `saved_text`, which opening, a successful save and discarding make equal. During a frame, keys
 * and buttons merely raise `save`, `close_now` and `close_request`; they are acted on after
 * drawing, saving before closing. Ordinary files are written directly, members of archives through
 * a separate saving dialog.
 */
#include "app/editor/editor_dialog.hpp"

#include <optional>
#include <utility>

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/archive_text_save_dialog.hpp"
#include "app/fonts.hpp"
#include "app/icons/icon_kind.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/panes/toolbar.hpp"
#include "app/text_bridge.hpp"
#include "app/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/layout.hpp"
#include "domain/keys.hpp"
#include "domain/path_text.hpp"
#include "domain/place_capabilities.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/container_split.hpp"
#include "infra/preview/preview_read.hpp"
#include "infra/services/item_write.hpp"

namespace varnwick {
namespace {

// Remote locations have their own rule for the file name. A local name may hold bytes that are not
// UTF-8 and is converted for display; without a name the title is empty.
std::string title_of(const std::string& path) {
    if (place_classes(path).kind == LocationKind::Remote) return remote_file_name(path).value_or("");
    auto name = path_file_name(path);
    return name ? to_valid_utf8(*name) : std::string();
}

// Passing false turns off key repeat, so holding the keys down counts as one press.
bool ctrl_pressed(Key key) { return ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(key_code(key), false); }

}  // namespace

// Checks from the cheapest to the most specific: may the place be written back, can the file be
// read, is it small enough, is it text, is it UTF-8. The first that fails decides the message, and
// nothing is kept of a refused file.
std::variant<EditorDialog, EditorRefusal> editor_open_file(const std::string& path) {
    const std::string too_large_title(tr("File is too large"));
    const std::string too_large_text(tr("The built-in editor opens files up to 4 MB."));
    const std::string failed_title(tr("Failed to open the file"));
    // Members of ZIP, 7z and tar.gz archives are edited and saved back into
    // them; RAR archives and disk images cannot be written.
    const ClassifiedPlace place = place_on_disk(path);
    if (const CapabilityAnswer saved = place_can(place, Capability::WatchEdits); !saved)
        return EditorRefusal{failed_title, word(saved.text())};
    const bool in_archive = place.is_member();
    // Asks for one byte more than the limit, so an oversized file shows in the bytes read as well
    // as in the reported size.
    auto read = preview_read(path, kEditorLimit + 1, true, CancelFlag{});
    if (!read) return EditorRefusal{failed_title, word(read.error().message)};
    if (read->full_size > kEditorLimit || read->bytes.size() > kEditorLimit)
        return EditorRefusal{too_large_title, too_large_text};
    const std::string_view bytes(reinterpret_cast<const char*>(read->bytes.data()), read->bytes.size());
    // A NUL within the first 8192 bytes marks the file as binary. This comes before the encoding
    // test, so such a file gets the hint to view it and not a complaint about its encoding.
    if (bytes.substr(0, 8192).find('\0') != std::string_view::npos)
        return EditorRefusal{std::string(tr("Binary file")),
                             std::string(tr("This is not a text file — open it for viewing (F3)."))};
    if (!is_valid_utf8(bytes))
        return EditorRefusal{std::string(tr("Unsupported encoding")),
                             std::string(tr("Only UTF-8 text can be edited; press F3 to view."))};
    // Numbers the openings from 1 for the life of the program; the frame uses the number as a
    // widget ID, so a new opening does not inherit the cursor or undo state of an earlier one.
    static std::uint32_t openings = 0;
    EditorDialog editor;
    editor.opening = ++openings;
    editor.path = path;
    editor.in_archive = in_archive;
    editor.text = std::string(bytes);
    // Equal texts mean unmodified, so a file just opened closes without a question.
    editor.saved_text = editor.text;
    // Such a file can still be read, but saving could alter its characters, so a reason is set and
    // the frame treats the text as not editable.
    if (!toolkit_text_exact(editor.text))
        editor.read_only_reason =
            std::string(tr("Read-only: the text holds more different rare characters than the editor can keep"));
    return editor;
}

// The subtitle shows the most urgent message: unsaved changes first, then the reason for being
// read-only, and otherwise where the file is.
std::string editor_subtitle(const EditorDialog& editor, bool modified) {
    if (modified) return std::string(tr("Modified — Ctrl+S to save"));
    if (editor.read_only_reason) return *editor.read_only_reason;
    return to_valid_utf8(location_display_text(editor.path));
}

Status editor_write(const std::string& path, const std::string& text) { return item_write_bytes(path, text); }

DialogEnding editor_dialog_frame(App& app, EditorDialog& editor, const DialogKeys& keys, float available_width,
                                 float available_height) {
    bool close_request = keys.close_request || ImGui::IsKeyPressed(key_code(Key::F10), false);
    bool save = ctrl_pressed(Key::S) || ImGui::IsKeyPressed(key_code(Key::F2), false);
    bool close_now = false;
    const bool editable = !editor.read_only_reason;
    const std::string title = title_of(editor.path);

    DialogFrame frame{"editor", std::min(0.8f * available_width, 1200.0f), 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        // Compared before the text field is drawn, so a change typed in this frame reaches the
        // header on the next.
        const bool modified = editor.text != editor.saved_text;
        const std::string subtitle = editor_subtitle(editor, modified);
        dialog_header(IconKind::Pencil, modified ? rgb(0xFF9646) : preset_accent_colour(), title, subtitle);

        const Rgba neutral = preset_tint(theme_dark() ? rgb(0x1C1E24) : rgb(0xF5F7FB), theme_preset(), theme_dark());
        ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(neutral));
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, std::clamp(std::round(10 * theme_rounding()), 0.0f, 255.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
        const float height = std::max(0.6f * available_height, 64.0f);
        ImGui::BeginChild("editor-area", ImVec2(0, height), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
        {
            FontScope font(FontFamily::Monospace, 13);
            // The field is at least 28 lines high, or fills the area less its padding of 10 above
            // and below. With 800 available the area is 480 and the field 460, as 28 lines of 16
            // would take 448; in a lower window the child scrolls.
            const float rows = std::max(28.0f * ImGui::GetTextLineHeight(), height - 20);
            TextEditOptions options;
            options.multiline = true;
            options.size = ImVec2(-1, rows);
            options.flags = ImGuiInputTextFlags_AllowTabInput;
            if (!editable) options.flags |= ImGuiInputTextFlags_ReadOnly;
            options.cache = &editor.field;
            // Taken once and cleared in the same step. The call gives the focus to the next
            // widget, so it has to come before the text field.
            if (std::exchange(editor.focus_request, false)) ImGui::SetKeyboardFocusHere();
            // Escape in the toolkit's text field throws away every change made
            // since the field took the focus; in the editor it closes instead,
            // asking about unsaved changes, and the text stays as typed.
            std::optional<std::string> kept;
            // The copy must be made before `text_edit` runs, because that is where the field puts
            // back the old text.
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) kept = editor.text;
            ImGui::PushID(static_cast<int>(editor.opening));
            // Computed with the same label and inside the same ID scope as the field, so that the
            // undo grouping refers to that field.
            const ImGuiID field_id = ImGui::GetID("##editor-text");
            text_edit("##editor-text", editor.text, options);
            group_typing_for_undo(editor.undo_groups, field_id);
            ImGui::PopID();
            if (kept) {
                editor.text = std::move(*kept);
                close_request = true;
            }
        }
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
        space_y(12);

        const Rgba neutral_text = theme_dark() ? rgb(0xE2E6EE) : rgb(0x212737);
        dialog_button_row([&](RightToLeftRow& row) {
            // While the question about unsaved changes is open, its three answers take the place
            // of Close and Save.
            if (!editor.unsaved_prompt) {
                row.add([&] {
                    if (dialog_row_button(tr("Close"), neutral, neutral_text).clicked) close_request = true;
                });
                if (editable)
                    row.add([&] {
                        if (dialog_row_button(tr("Save"), preset_accent_colour(), rgb(0xFFFFFF)).clicked) save = true;
                    });
            } else {
                row.add([&] {
                    if (dialog_row_button(tr("Save and close"), preset_accent_colour(), rgb(0xFFFFFF)).clicked) {
                        save = true;
                        close_now = true;
                    }
                });
                row.add([&] {
                    if (dialog_row_button(tr("Don’t save"), rgb(0xF05A5A), rgb(0xFFFFFF)).clicked) {
                        close_now = true;
                        // Makes the discarded text count as unmodified.
                        editor.saved_text = editor.text;
                    }
                });
                row.add([&] {
                    if (dialog_row_button(tr("Cancel"), neutral, neutral_text).clicked) editor.unsaved_prompt = false;
                });
                row.add([&] { label(tr("There are unsaved changes"), FontFamily::Proportional, 13, rgb(0xFF9646)); });
            }
        });
    });

    // A member of an archive is saved by rewriting the archive in the
    // background; the saving window stands in for the editor meanwhile.
    // An archive member that was not changed is not written again: its
    // archive keeps its bytes and its date.
    if (save && editable && editor.in_archive && editor.text != editor.saved_text) {
        // `close_now` goes along so the saving dialog knows whether the editor was to close. The
        // open dialog has been replaced by this assignment, so the frame returns at once and
        // leaves `editor` alone.
        app.dialog = archive_text_save_start(app, editor, close_now);
        return DialogEnding::Replaced;
    }
    // A read-only text is never written back.
    if (save && editable && !editor.in_archive) {
        // An unchanged ordinary file is written too, unlike an archive member. On failure
        // `saved_text` stays as it was and closing is called off, so the typed text remains in the
        // editor, still marked as modified.
        if (Status written = editor_write(editor.path, editor.text); !written.ok()) {
            show_toast(app.toast, trf("Failed to save: {}", word(written.error().message)), true);
            close_now = false;
        } else {
            editor.saved_text = editor.text;
            show_toast(app.toast, trf("Saved: {}", title), false);
            refresh_all_tabs(app);
        }
    }
    if (close_now) return DialogEnding::Close;
    // Runs after saving, so saving and closing in the same frame finds equal texts and closes.
    // Otherwise the prompt is raised and the dialog stays until one of its buttons decides.
    if (close_request) {
        if (editor.text != editor.saved_text) {
            editor.unsaved_prompt = true;
            return DialogEnding::Keep;
        }
        return DialogEnding::Close;
    }
    return DialogEnding::Keep;
}

}  // namespace varnwick
