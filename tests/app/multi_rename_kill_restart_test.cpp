// A batch rename killed (SIGKILL) at random points of its run, then the
// program started again as it starts for the user (the App made from
// scratch, whose start-up settles what dead batches left): every item has
// its old name and its content back, or the batch was whole, and the pane
// lists them. A chain through temporary names and a direct batch, over
// names in several scripts, with emoji and with a byte that is not UTF-8.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_panes.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"
#include "infra/fsops/rename_batch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 1000;

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

std::string in_quotes(const std::string& path) { return "'" + path + "'"; }

// The folder's visible names with the SHA-256 of their contents.
std::string sums(const std::string& folder) {
    return run("cd " + in_quotes(folder) + " && sha256sum -- * | LC_ALL=C sort");
}

class MultiRenameKillRestart : public ::testing::Test {
protected:
    void SetUp() override {
        test::private_home();
        set_language(Language::English);
        dir = scratch_.path() + "/items";
        before = scratch_.path() + "/before";
        after = scratch_.path() + "/after";
        for (const auto& f : {dir, before, after}) fs::create_directories(f);
    }
    void TearDown() override { app.reset(); }

    static std::string old_name(int i) {
        static const char* const kStems[] = {"фото", "写真", "φωτο 😀", "bad\xFF"};
        return fmt::format("{} {:04}.dat", kStems[i % 4], i);
    }

    // The items, and beside them how the folder reads before and after the
    // batch, for sha256sum to compare.
    void make(const std::vector<RenamePair>& names) {
        for (int i = 0; i < kItems; ++i) {
            const std::string content = fmt::format("content {} of {}", i, old_name(i));
            std::ofstream(dir + "/" + old_name(i)) << content;
            std::ofstream(before + "/" + old_name(i)) << content;
            std::ofstream(after + "/" + names[static_cast<std::size_t>(i)].second) << content;
        }
        for (const auto& [from, to] : names) pairs.emplace_back(dir + "/" + from, dir + "/" + to);
        sums_before = sums(before);
        sums_after = sums(after);
        ASSERT_EQ(sums(dir), sums_before);
    }

    // Each item takes the next one's name: a chain, renamed in two passes.
    void make_chain() {
        std::vector<RenamePair> names;
        for (int i = 0; i < kItems; ++i) names.emplace_back(old_name(i), old_name(i + 1));
        make(names);
    }
    void make_direct() {
        std::vector<RenamePair> names;
        for (int i = 0; i < kItems; ++i) names.emplace_back(old_name(i), fmt::format("Италия 2024 ✓ {:04}", i));
        make(names);
    }

    // Runs the batch in a child process and kills it `delay` after it began;
    // no delay: the batch runs to its end.
    // Gives how long the batch ran.
    std::chrono::microseconds batch_killed_after(std::optional<std::chrono::microseconds> delay,
                                                 bool between_passes = false) {
        int ready[2];
        if (::pipe(ready) != 0) {
            ADD_FAILURE() << "pipe";
            return {};
        }
        const pid_t child = ::fork();
        if (child < 0) {
            ADD_FAILURE() << "fork";
            return {};
        }
        if (child == 0) {
            ::close(ready[0]);
            if (between_passes) fsops_detail::between_rename_passes = [] { ::raise(SIGKILL); };
            const char go = 1;
            (void)!::write(ready[1], &go, 1);
            (void)fsops_rename_batch(pairs);
            ::_exit(0);
        }
        ::close(ready[1]);
        char go = 0;
        EXPECT_EQ(::read(ready[0], &go, 1), 1);
        const auto began = Clock::now();
        ::close(ready[0]);
        if (delay) {
            std::this_thread::sleep_for(*delay);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);
    }

    // The program starts again, then the folder is checked: back or whole.
    // Gives whether the batch was whole.
    bool restart_and_check(const std::string& what) {
        const bool displaced = sums(dir) != sums_before && sums(dir) != sums_after;
        app = test::make_test_app(dir);
        const std::string now = sums(dir);
        EXPECT_TRUE(now == sums_before || now == sums_after) << what;
        // No item under a temporary name, no journal (a temporary file of
        // ours that a kill left empty is swept once it is a minute old).
        EXPECT_EQ(run("ls -A " + in_quotes(dir) + " | grep -cE '\\.varnwick-[0-9]+-[0-9]+\\.tmp$|\\.journal$'"), "0\n")
            << what;
        // The pane lists every item.
        const Panel& tab = active_tab_mut(*app);
        EXPECT_EQ(tab.entries.size(), static_cast<std::size_t>(kItems) + 1) << what;  // and ".."
        if (displaced) {
            EXPECT_NE(app->toast.message.find("Interrupted multi-rename undone"), std::string::npos)
                << what << ": " << app->toast.message;
        }
        EXPECT_EQ(run("ls -A " + in_quotes(test::private_home() + "/config/Varnwick/renames") + " 2>/dev/null | grep -c '\\.batch$'"),
                  "0\n")
            << what;
        const bool whole = now == sums_after;
        app.reset();
        return whole;
    }

    // Turns a whole batch back, for the next kill.
    void undo_whole() {
        std::vector<RenamePair> back;
        for (const auto& [from, to] : pairs) back.emplace_back(to, from);
        auto done = fsops_rename_batch(back);
        ASSERT_TRUE(done.ok()) << test::english(done.error());
        ASSERT_EQ(sums(dir), sums_before);
    }

    // Kills at random points over the time a whole batch takes (and a little
    // after), each followed by a restart.
    void kill_at_random_points(int kills) {
        const auto whole = batch_killed_after(std::nullopt);
        ASSERT_EQ(sums(dir), sums_after);
        undo_whole();
        std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<long> pick(0, whole.count() * 11 / 10);
        for (int k = 0; k < kills; ++k) {
            const std::chrono::microseconds delay(pick(random));
            batch_killed_after(delay);
            if (restart_and_check(fmt::format("kill {} after {} µs of {} µs", k, delay.count(), whole.count())))
                undo_whole();
        }
    }

    test::TempFolder scratch_{"kill-restart"};
    std::string dir, before, after;
    std::vector<RenamePair> pairs;
    std::string sums_before, sums_after;
    std::unique_ptr<App> app;
};

// Killed between the two passes every item waits under a hidden temporary
// name: the folder looked empty after a restart until another batch ran there.
TEST_F(MultiRenameKillRestart, AChainKilledBetweenItsPassesIsPutBackAtTheNextStart) {
    make_chain();
    batch_killed_after(std::nullopt, true);
    ASSERT_EQ(run("ls " + in_quotes(dir) + " | wc -l"), "0\n");  // all hidden
    EXPECT_FALSE(restart_and_check("between the passes"));
    kill_at_random_points(6);
}

// A direct batch (no name of the batch is taken by another of its items)
// killed part-way stayed half done, with no journal and nothing to undo.
TEST_F(MultiRenameKillRestart, ADirectBatchKilledPartWayIsTurnedBackAtTheNextStart) {
    make_direct();
    kill_at_random_points(8);
}

// Where the start finds no record of the batch (it ran with other settings,
// or in an instance that still runs), the folder is settled when it is opened.
TEST_F(MultiRenameKillRestart, AFolderWithoutARecordIsSettledWhenItIsOpened) {
    make_chain();
    batch_killed_after(std::nullopt, true);
    ASSERT_EQ(run("ls " + in_quotes(dir) + " | wc -l"), "0\n");
    fs::remove_all(test::private_home() + "/config/Varnwick/renames");
    test::HeadlessUi ui;
    test::FakeWindow window;
    app = test::make_test_app(dir);
    EXPECT_EQ(sums(dir), sums_before);
    EXPECT_EQ(active_tab_mut(*app).entries.size(), static_cast<std::size_t>(kItems) + 1);
    ui.frame(*app, window);
    EXPECT_NE(app->toast.message.find("Interrupted multi-rename undone"), std::string::npos) << app->toast.message;
}

}  // namespace
}  // namespace varnwick
