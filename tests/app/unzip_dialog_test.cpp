/*
 * Checks archive extraction first as plain functions, then through the running application. The
 * rule tests pass paths and dialog values straight to the naming, heading and answer functions.
 * The fixture tests pack a scratch folder with the zip and bsdtar commands, send commands and keys
 * to the app frame by frame, and let its queued jobs write real files. Results are read back from
 * disk, so a test has to call run_jobs between confirming a dialog and looking at the output.
 */
#include "app/dialogs/unzip_dialog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app/commands/open_commands.hpp"
#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"
#include "core/panel.hpp"
#include "infra/services/job_runner.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

TEST(UnzipDialogRules, FolderNames) {
    set_language(Language::English);
    // ".tar.gz" goes as one unit in either letter case, while a plain ".gz" loses one extension.
    // "Archive" steps in where the remaining name is no good as a folder: "CON" is a reserved
    // device name on Windows, ".tar.gz" leaves nothing, and "trailing..zip" leaves a name ending
    // in a dot.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/d/backup.zip", "backup"},
        {"/d/photos.tar.gz", "photos"},
        {"/d/photos.TAR.GZ", "photos"},
        {"/d/backup.gz", "backup"},
        {"/d/x.gz", "x"},
        {"/d/disk.d64", "disk"},
        {"/d/snap.tgz", "snap"},
        {"/d/архив.7z", "архив"},
        {"/d/CON.zip", "Archive"},
        {"/d/.tar.gz", "Archive"},
        {"/d/trailing..zip", "Archive"},
        {"/d/plain", "plain"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(archive_folder_name(path), name) << path;
    set_language(Language::Russian);
    // The fallback name is translated, so it follows the language set at the time of the call.
    EXPECT_EQ(archive_folder_name("/d/CON.zip"), "Архив");
    // The language outlives this test, so English is put back for those that run after it.
    set_language(Language::English);
}

TEST(UnzipDialogRules, HeadingsAndJobs) {
    set_language(Language::English);
    UnzipDialog one{{"/in/photos.tar.gz"}, "/out", true, false, true};
    EXPECT_EQ(unzip_look(one).heading, "Extract “photos.tar.gz”");
    EXPECT_EQ(unzip_look(one).own_folder_text, "Create folder “photos”");
    // The answer holds either jobs or an error text. std::get throws on the wrong one, so a
    // refused dialog fails here. "/out" is absolute, so "/home" plays no part in the destination.
    auto jobs = std::get<std::vector<ExtractJob>>(unzip_answer(one, "/home"));
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].destination, "/out/photos");

    // The spaces around "out" are trimmed and the relative rest is joined to the folder passed to
    // unzip_answer: "/home/u" + "out" + "a" gives "/home/u/out/a".
    UnzipDialog two{{"/in/a.zip", "/in/b.7z"}, " out ", true, true, true};
    EXPECT_EQ(unzip_look(two).heading, "Extract 2 items");
    EXPECT_EQ(unzip_look(two).own_folder_text, "Each archive into its own folder");
    jobs = std::get<std::vector<ExtractJob>>(unzip_answer(two, "/home/u"));
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].destination, "/home/u/out/a");
    EXPECT_EQ(jobs[1].destination, "/home/u/out/b");
    EXPECT_TRUE(jobs[1].overwrite);

    // Without own folders both archives share the destination itself.
    two.own_folder = false;
    jobs = std::get<std::vector<ExtractJob>>(unzip_answer(two, "/home/u"));
    EXPECT_EQ(jobs[1].destination, "/home/u/out");

    // Spaces and tabs alone count as no destination, which switches the answer from jobs to a
    // message.
    two.destination = " \t";
    EXPECT_EQ(std::get<std::string>(unzip_answer(two, "/home/u")), "Specify the destination folder");
}

// The real window's frame loop on a folder with archives made by outside
// tools, and the jobs run by the real job runner.
class ArchivesInTheApp : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        scratch.emplace("unzip");
        dir = scratch->path();
        fs::create_directories(dir + "/src/docs");
        // Each temporary stream closes at the end of its statement, so the text is on disk before
        // the archivers read it.
        std::ofstream(dir + "/src/docs/a.txt") << "alpha";
        std::ofstream(dir + "/src/Привет.txt") << "beta";
        // Packing "." from inside src puts the members at the archive root, with no "src/" in
        // front; the paths expected after extraction rely on that. A missing tool gives a nonzero
        // status and stops the test before its body.
        ASSERT_EQ(
            std::system(("cd '" + dir + "/src' && zip -q -r ../pack.zip . && bsdtar -czf ../pack.tar.gz .").c_str()),
            0);
        std::ofstream(dir + "/notes.txt") << "not an archive";
        // This context's own fonts: without them drawing falls back to the
        // atlas another test loaded last, which may belong to no live context.
        load_fonts(ImGui::GetIO().Fonts, "");
        // Created after the files, because the tests focus pack.zip and pack.tar.gz by name
        // without reloading the panel.
        app = test::make_test_app(dir);
        app->job_starter = std::make_unique<FileJobStarter>(app->services.files);
        tab = &active_tab_mut(*app);
    }
    void TearDown() override {
        // The app goes first, while the folder it works in and the ImGui context whose fonts it
        // draws with still exist.
        app.reset();
        forget_fonts(ImGui::GetIO().Fonts);
        scratch.reset();
    }

    // Frames until every queued job has finished.
    void run_jobs() {
        // At least 10 ms a round for up to 500 rounds, so a stuck job ends in a failure after some
        // seconds instead of hanging the run.
        for (int i = 0; i < 500 && queue_has_unfinished(app->jobs); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frames();
        }
        ASSERT_FALSE(queue_has_unfinished(app->jobs));
    }
    std::string read(const std::string& rel) {
        // A file that cannot be opened reads as an empty string, so a missing result fails the
        // content comparison.
        std::ifstream in(dir + "/" + rel);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Points into *app and is dead once TearDown resets it.
    Panel* tab = nullptr;
    std::optional<test::TempFolder> scratch;
    std::string dir;
};

TEST_F(ArchivesInTheApp, ExtractDialogOpenedTwiceTypedIntoAndConfirmed) {
    panel_focus_name(*tab, "notes.txt");
    execute_command(*app, Command(CommandId::Unzip), window);
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_EQ(app->toast.message, "Select a ZIP, 7z, RAR, or tar.gz archive");

    panel_focus_name(*tab, "pack.tar.gz");
    // The first round is dismissed with Escape; the second must offer the same defaults again and
    // stays open for the typing below.
    for (int round = 0; round < 2; ++round) {
        execute_command(*app, Command(CommandId::Unzip), window);
        auto* d = std::get_if<UnzipDialog>(&app->dialog);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->destination, dir);
        EXPECT_TRUE(d->own_folder);
        frames(3);
        if (round == 0) {
            ui.press(ImGuiKey_Escape);
            frames();
            ui.release();
            frames();
            EXPECT_FALSE(dialog_open(app->dialog));
        }
    }
    // Replace the proposed folder by a relative one, typed.
    std::get<UnzipDialog>(app->dialog).destination.clear();
    frames();
    // No click comes before this, so the text arrives only if the destination field already has
    // the keyboard focus.
    ImGui::GetIO().AddInputCharactersUTF8("out/тест");
    frames();
    EXPECT_EQ(std::get<UnzipDialog>(app->dialog).destination, "out/тест");
    key(ImGuiKey_Enter);
    EXPECT_FALSE(dialog_open(app->dialog));
    ASSERT_EQ(app->jobs.jobs.size(), 1u);
    const auto& job = std::get<ExtractJob>(app->jobs.jobs.front().kind);
    // The typed path is relative and resolves against the panel's folder; "pack" is the archive's
    // own folder.
    EXPECT_EQ(job.destination, dir + "/out/тест/pack");
    run_jobs();
    EXPECT_EQ(read("out/тест/pack/docs/a.txt"), "alpha");
    EXPECT_EQ(read("out/тест/pack/Привет.txt"), "beta");
}

TEST_F(ArchivesInTheApp, EnterBrowsesAndCopyTakesMembersOut) {
    panel_focus_name(*tab, "pack.zip");
    activate_cursor_entry(*app, *tab, window.clock);
    test::settle_listings(*app);
    // A location inside an archive is the archive's path continued, as if the file were a folder.
    EXPECT_EQ(tab->location, dir + "/pack.zip");
    std::vector<std::string> names;
    for (const auto& e : tab->entries) names.push_back(e.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "docs"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Привет.txt"), names.end());

    panel_focus_name(*tab, "docs");
    activate_cursor_entry(*app, *tab, window.clock);
    test::settle_listings(*app);
    EXPECT_EQ(tab->location, dir + "/pack.zip/docs");

    // F5 with the destination the other pane shows (the start folder).
    panel_focus_name(*tab, "a.txt");
    execute_command(*app, Command(CommandId::Copy), window);
    ASSERT_TRUE(std::holds_alternative<TransferDialog>(app->dialog));
    frames(2);
    key(ImGuiKey_Enter);
    run_jobs();
    // The member lands directly in the start folder, without the "docs" it had inside the archive.
    EXPECT_EQ(read("a.txt"), "alpha");
}

TEST_F(ArchivesInTheApp, ExtractShowsProgressAndStopsWhenCancelled) {
    // A member big enough to be cancelled half-way over an existing file.
    ASSERT_EQ(
        std::system(("cd '" + dir + "/src' && head -c 268435456 /dev/zero > big.bin && bsdtar -czf ../big.tar.gz " +
                     "big.bin && rm big.bin")
                        .c_str()),
        0);
    fs::create_directories(dir + "/dest");
    std::ofstream(dir + "/dest/big.bin") << "old content";
    // The archive was made after the app had started, so the panel must list the folder again
    // before it can be focused by name.
    panel_reload(*tab, true);
    test::settle_listings(*app);
    panel_focus_name(*tab, "big.tar.gz");
    execute_command(*app, Command(CommandId::Unzip), window);
    auto& d = std::get<UnzipDialog>(app->dialog);
    d.destination = dir + "/dest";
    d.own_folder = false;
    d.overwrite = true;
    frames(2);
    key(ImGuiKey_Enter);
    ASSERT_EQ(app->jobs.jobs.size(), 1u);
    Job& job = app->jobs.jobs.front();
    bool saw_progress = false;
    for (int i = 0; i < 1000 && !saw_progress; ++i) {
        frames();
        const auto* running = std::get_if<RunningJob>(&job.state);
        // The total is the unpacked size, 256 × 1024 × 1024 bytes, not the far smaller size of the
        // compressed zeros. Waiting for done > 0 makes sure the cancel hits a job that has begun
        // to unpack.
        saw_progress = running && running->total == 268435456u && running->done > 0;
        if (!saw_progress) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(saw_progress) << "no byte progress while extracting";
    queue_cancel(app->jobs, job.id);
    run_jobs();
    EXPECT_TRUE(std::holds_alternative<JobCancelled>(app->jobs.jobs.front().state));
    // A cancelled overwrite must keep the old file whole, and the loop below accepts no partial or
    // temporary file beside it.
    EXPECT_EQ(read("dest/big.bin"), "old content");
    for (const auto& e : fs::directory_iterator(dir + "/dest")) EXPECT_EQ(e.path().filename(), "big.bin");
}

}  // namespace
}  // namespace varnwick
