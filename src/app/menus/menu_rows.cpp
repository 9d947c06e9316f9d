/*
 * Builds menu rows as plain values and draws them in one pass. The builders fill in a row's fields
 * and its kind, and the kind then decides where an activation goes: into the command list, into
 * the caller's single slot, back as the returned answer, or to the caller's own drawing function.
 * The lookups search the same lists, so a menu's content can be examined without being drawn.
 */
#include "app/menus/menu_rows.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/menus/menu_frame.hpp"
#include "app/widgets/menu.hpp"
#include "core/shortcut_table.hpp"

namespace varnwick {

MenuRow command_row(IconKind icon, std::string_view label, std::string_view fallback, Command command, bool enabled,
                    bool danger) {
    MenuRow row;
    row.icon = icon;
    row.label = label;
    row.hint = fallback;
    row.enabled = enabled;
    row.danger = danger;
    row.command = std::move(command);
    return row;
}

MenuRow plain_row(MenuRowKind kind, IconKind icon, std::string_view label, std::string_view hint, bool enabled) {
    MenuRow row;
    row.kind = kind;
    row.icon = icon;
    row.label = label;
    row.hint = hint;
    row.enabled = enabled;
    return row;
}

MenuRow separator_row() {
    MenuRow row;
    row.kind = MenuRowKind::Separator;
    return row;
}

MenuRow choice_row(IconKind icon, std::string_view label, Command command) {
    MenuRow row = command_row(icon, label, {}, std::move(command));
    row.kind = MenuRowKind::Choice;
    return row;
}

MenuRow answer_row(IconKind icon, std::string_view label, std::uint8_t answer, bool enabled, std::string_view hint,
                   bool danger) {
    MenuRow row = plain_row(MenuRowKind::Answer, icon, label, hint, enabled);
    row.answer = answer;
    row.danger = danger;
    return row;
}

std::string menu_row_hint(const MenuRow& row) {
    // A command row is looked up by its own command, the other kinds by `hint_of`. A
    // default-constructed command means there is nothing to look up, so the stored text is shown
    // unchanged.
    const Command& source = row.kind == MenuRowKind::Command ? row.command : row.hint_of;
    if (source == Command{}) return row.hint;
    return shortcut_hint(source, row.hint);
}

const MenuRow* find_row(const std::vector<MenuRow>& rows, CommandId id) {
    // The kind is checked too, since a choice row also carries a command and must not be taken for
    // the row that runs it. The pointer refers into `rows` and is void once the list is changed or
    // gone.
    auto it = std::find_if(rows.begin(), rows.end(),
                           [id](const MenuRow& r) { return r.kind == MenuRowKind::Command && r.command.id() == id; });
    return it == rows.end() ? nullptr : &*it;
}

const MenuRow* find_row(const std::vector<MenuRow>& rows, std::string_view label) {
    auto it = std::find_if(rows.begin(), rows.end(), [label](const MenuRow& r) { return r.label == label; });
    return it == rows.end() ? nullptr : &*it;
}

std::optional<std::uint8_t> menu_rows_show(const std::vector<MenuRow>& rows, std::vector<Command>& commands,
                                           const std::function<void(const MenuRow&)>& special, Command* slot) {
    std::optional<std::uint8_t> answer;
    for (const MenuRow& row : rows) {
        switch (row.kind) {
            case MenuRowKind::Command:
                menu_command_item(commands, row.icon, row.label, row.hint, row.enabled, row.danger, row.command);
                break;
            case MenuRowKind::Choice:
                // Without a slot there is nowhere to put the choice, so the row is not drawn at
                // all.
                if (slot != nullptr) menu_choice_item(*slot, row.icon, row.label, row.command);
                break;
            case MenuRowKind::Separator:
                menu_separator();
                break;
            case MenuRowKind::Answer:
                if (menu_item(row.icon, row.label, menu_row_hint(row), row.enabled,
                              row.danger ? MenuItemKind::Danger : MenuItemKind::Normal)
                        .clicked) {
                    // The loop goes on after the popup is told to close, so the remaining rows are
                    // still drawn in this frame.
                    answer = row.answer;
                    ImGui::CloseCurrentPopup();
                }
                break;
            default:
                if (special) special(row);
                break;
        }
    }
    return answer;
}

}  // namespace varnwick
