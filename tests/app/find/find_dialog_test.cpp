#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/commands/command_executor.hpp"
#include "app/find/find_dialog.hpp"
#include "app/app_test_support.hpp"
#include "domain/language.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

// The Find files command in the running App: the dialog opens on the active
// folder, a search runs on its thread, and a reopened dialog keeps results
// that were found but drops a search that found nothing.
TEST(FindDialogCommand, OpensOnTheActiveFolderAndKeepsFoundResults) {
    set_language(Language::English);
    test::TempFolder folder{"find-dialog"};
    std::ofstream(folder.path() + "/Отчёт.txt") << "x";
    auto app = test::make_test_app(folder.path());
    test::FakeWindow window;

    execute_command(*app, Command(CommandId::FindFiles), window);
    auto* dialog = std::get_if<FindDialog>(&app->dialog);
    ASSERT_TRUE(dialog && dialog->state);
    std::shared_ptr<FindState> state = dialog->state;
    EXPECT_EQ(state->roots, folder.path());
    EXPECT_TRUE(state->focus_form);

    state->mask = "отчёт*";
    EXPECT_TRUE(find_dialog_act(*app, *state, FindAction::Search, app->repaint));
    ASSERT_TRUE(state->run);
    for (int i = 0; i < 2000 && state->run->running; ++i) {
        search_poll(*state->run);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(state->run->hits.size(), 1u);
    EXPECT_EQ(app->settings.find_mask_history.front(), "отчёт*");

    // Closed and opened again: the results stay, the form keeps its mask.
    app->dialog = std::monostate{};
    app->dialog_parking.parked_find = FindDialog{state};
    execute_command(*app, Command(CommandId::FindFiles), window);
    dialog = std::get_if<FindDialog>(&app->dialog);
    ASSERT_TRUE(dialog && dialog->state == state);
    EXPECT_TRUE(state->run);
    EXPECT_FALSE(state->focus_form);
    EXPECT_EQ(state->mask, "отчёт*");

    // A finished search without hits is dropped and the form takes the keyboard.
    state->mask = "nothing-like-this";
    find_dialog_act(*app, *state, FindAction::Search, app->repaint);
    for (int i = 0; i < 2000 && state->run->running; ++i) {
        search_poll(*state->run);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    app->dialog = std::monostate{};
    app->dialog_parking.parked_find = FindDialog{state};
    execute_command(*app, Command(CommandId::FindFiles), window);
    EXPECT_FALSE(state->run);
    EXPECT_TRUE(state->focus_form);

    // Refused requests say why in the form and start nothing.
    state->size_filter = true;
    state->size_text = "-1";
    find_dialog_act(*app, *state, FindAction::Search, app->repaint);
    EXPECT_EQ(state->error, "Size must be a non-negative integer");
    EXPECT_FALSE(state->run);
}

}  // namespace
}  // namespace varnwick
