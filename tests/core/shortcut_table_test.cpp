/*
 * Checks the shortcut table shared by the whole program: the defaults answer until a table is
 * installed, and from then on lookups use the installed one. The defaults are put back at the end
 * so that other tests find them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/shortcut_table.hpp"
#include "domain/language.hpp"

using namespace varnwick;

TEST(ShortcutTableGlobal, DefaultsUntilInstalledThenTheInstalledTable) {
    EXPECT_EQ(shortcut_hint(Command(CommandId::Delete), ""), "F8 / Del");
    EXPECT_EQ(command_for_shift_delete(), Command(CommandId::DeletePermanently));

    // Giving Shift+Delete to view takes it from permanent deletion, and delete keeps F8 alone.
    set_shortcut_table(build_shortcut_table({{"delete", "F8"}, {"view", "Shift+Delete"}}));
    EXPECT_EQ(shortcut_hint(Command(CommandId::Delete), ""), "F8");
    EXPECT_EQ(command_for_shift_delete(), Command(CommandId::View));
    EXPECT_EQ(shortcut_chords("view"), std::vector<KeyChord>{shift(Key::Delete)});
    EXPECT_TRUE(shortcut_chords("nothing").empty());
    EXPECT_EQ(shortcut_help_rows().size(), 42u);

    // Readers on other threads see either table whole, never a mix.
    std::thread reader([] {
        // Copy has F5 by default, so a read before the first swap also fits.
        for (int i = 0; i < 1000; ++i) {
            const std::string hint = shortcut_hint(Command(CommandId::Copy), "");
            EXPECT_TRUE(hint == "F5" || hint == "Ctrl+F5") << hint;
        }
    });
    for (int i = 0; i < 200; ++i) {
        set_shortcut_table(build_shortcut_table({{"copy", i % 2 ? "F5" : "Ctrl+F5"}}));
    }
    reader.join();
    set_shortcut_table(default_shortcuts());
}
