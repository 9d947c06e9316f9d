/*
 * Holds one optional shortcut table for the process and answers lookups against it. Each lookup
 * passes a lambda to read_shortcut_table, which picks the installed table or the defaults; the
 * lambda works on that table and stores its result in a local of the lookup. set_shortcut_table
 * replaces the table under the exclusive lock, so no reader sees it half written.
 */
#include "core/shortcut_table.hpp"

#include <mutex>
#include <shared_mutex>

namespace varnwick {
namespace {

std::shared_mutex g_lock;
std::optional<ShortcutTable> g_table;

}  // namespace

void set_shortcut_table(ShortcutTable table) {
    std::unique_lock lock(g_lock);
    g_table = std::move(table);
}

// The callback runs inside the shared lock when a table is installed, so it must not call
// set_shortcut_table, which would wait for that same lock, nor keep a reference to the table.
void read_shortcut_table(const std::function<void(const ShortcutTable&)>& read) {
    {
        std::shared_lock lock(g_lock);
        if (g_table) {
            read(*g_table);
            return;
        }
    }
    // Reached only with no table installed; the lock is already released, as it guards g_table
    // alone.
    read(default_shortcuts());
}

std::string shortcut_hint(const Command& command, std::string_view fallback) {
    std::string out;
    read_shortcut_table([&](const ShortcutTable& t) { out = shortcut_hint(t, command, fallback); });
    return out;
}

std::optional<KeyBinding> plain_key_binding(Key key, const std::vector<std::pair<Command, TextKey>>& short_labels) {
    std::optional<KeyBinding> out;
    read_shortcut_table([&](const ShortcutTable& t) { out = plain_key_binding(t, key, short_labels); });
    return out;
}

std::vector<ShortcutHelpRow> shortcut_help_rows() {
    std::vector<ShortcutHelpRow> out;
    read_shortcut_table([&](const ShortcutTable& t) { out = shortcut_help_rows(t); });
    return out;
}

Command command_for_shift_delete() {
    Command out;
    read_shortcut_table([&](const ShortcutTable& t) { out = command_for_shift_delete(t); });
    return out;
}

Command command_for_chord(const KeyChord& chord) {
    Command out;
    read_shortcut_table([&](const ShortcutTable& t) { out = command_for_chord(t, chord); });
    return out;
}

bool shortcuts_page_matches_search(std::string_view search, Language language) {
    bool out = false;
    read_shortcut_table([&](const ShortcutTable& t) { out = shortcuts_page_matches_search(t, search, language); });
    return out;
}

std::vector<KeyChord> shortcut_chords(std::string_view settings_key) {
    std::vector<KeyChord> out;
    read_shortcut_table([&](const ShortcutTable& t) {
        if (auto i = find_shortcut(t, settings_key)) out = t.chords[*i];
    });
    return out;
}

}  // namespace varnwick
