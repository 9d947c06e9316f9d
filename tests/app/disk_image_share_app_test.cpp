// A disk image on an SMB share, as the running program meets it: a private
// smbd serves the share, the pane lists it through the provider, Enter opens
// the image as a folder, F3 shows a file of it, and "..", Backspace and the
// breadcrumb lead back to the share folder with the image under the cursor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app/commands/open_commands.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/language.hpp"
#include "app/panes/status_texts.hpp"
#include "app/panes/toolbar.hpp"
#include "app/viewers/hex_view.hpp"
#include "app/viewers/viewer_dialog.hpp"
#include "app_test_support.hpp"
#include "infra/d64/writer.hpp"
#include "infra/disk_images/disk_image_blank.hpp"
#include "infra/disk_images/disk_image_io.hpp"
#include "infra/smb/smb_fs.hpp"
#include "infra/smb/smb_peer.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using C = CommandId;

class DiskImageOnShareApp : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        peer = std::make_unique<testing::SmbPeer>(scratch.path() + "/smb");
        // smbd serves only the user running the tests as root.
        if (!peer->available()) GTEST_SKIP() << "smbd did not start";
        smb_set_port(peer->port());
        smb_set_credentials("127.0.0.1", testing::kSmbUser, testing::kSmbPassword);
        smb_drop_connections();
    }
    void TearDown() override {
        app.reset();
        smb_forget_credentials("127.0.0.1");
        peer.reset();
    }

    Panel& tab() { return active_tab_mut(*app); }
    void run(Command c) {
        execute_command(*app, std::move(c), window);
        test::settle_listings(*app);
    }
    bool put_cursor_on(const std::string& name) {
        for (std::size_t k = 0; k < tab().visible.size(); ++k) {
            if (tab().entries[tab().visible[k]].name != name) continue;
            tab().cursor = k;
            return true;
        }
        return false;
    }
    std::string cursor_name() {
        const FileEntry* e = tab().cursor_entry();
        return e ? e->name : std::string();
    }

    test::TempFolder scratch{"d64share"};
    std::unique_ptr<testing::SmbPeer> peer;
    test::HeadlessUi ui;
    test::FakeWindow window;
    std::unique_ptr<App> app;
};

TEST_F(DiskImageOnShareApp, EnterOpensTheImageF3ShowsAFileAndUpLeadsBackToTheShare) {
    auto form = blank_d64_validate("x.d64", "SHARE DISK", "01");
    ASSERT_TRUE(form.ok());
    // A program that loads at $0801 and says HELLO in PETSCII.
    std::vector<std::uint8_t> program = {0x01, 0x08, 'H', 'E', 'L', 'L', 'O'};
    program.resize(600, 0xEA);
    const std::vector<D64WriteSource> files = {{"GAME", program, kWritePrg},
                                               {"NOTES", std::vector<std::uint8_t>(1, 8), kWriteSeq}};
    auto image = d64_write_files(d64_build_blank_image(*form), files, false);
    ASSERT_TRUE(image.ok());
    fs::create_directories(peer->photos() + "/Диски 🎵");
    std::ofstream(peer->photos() + "/Диски 🎵/игра 🎮.d64", std::ios::binary)
        .write(reinterpret_cast<const char*>(image->image.data()), std::streamsize(image->image.size()));

    app = test::make_test_app(scratch.path());
    const std::string folder = "\\\\127.0.0.1\\photos\\Диски 🎵";
    const std::string image_location = "d64+" + folder + "\\игра 🎮.d64";
    run(Command::with_path(C::Navigate, folder));
    ASSERT_EQ(tab().location, folder) << app->toast.message;
    ASSERT_TRUE(put_cursor_on("игра 🎮.d64"));

    // Enter: the image's files, its name and blocks free in the status line.
    run(Command(C::Open));
    ASSERT_EQ(tab().location, image_location) << app->toast.message;
    std::vector<std::pair<std::string, std::uint64_t>> listed;
    for (const auto i : tab().visible) {
        if (!tab().entries[i].is_parent) listed.emplace_back(tab().entries[i].name, tab().entries[i].size);
    }
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::uint64_t>>{{"GAME.prg", 600}, {"NOTES.seq", 1}}));
    const auto note = disk_image_note(tab().location);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(status_disk_image(note->disk_name, note->free_blocks),
              status_disk_image("SHARE DISK", std::uint16_t(664 - 3 - 1)));  // 600 bytes take three blocks

    // The breadcrumb runs through the share to the image.
    std::vector<BreadcrumbSegment> crumbs;
    breadcrumb_segments(tab().location, crumbs);
    ASSERT_GE(crumbs.size(), 2u);
    EXPECT_EQ(crumbs.back().label, "игра 🎮.d64");
    EXPECT_EQ(crumbs.back().target, image_location);
    EXPECT_EQ(crumbs[crumbs.size() - 2].label, "Диски 🎵");
    EXPECT_EQ(crumbs[crumbs.size() - 2].target, folder);

    // F3 on the program: hex with the PETSCII column.
    ASSERT_TRUE(put_cursor_on("GAME.prg"));
    run(Command(C::View));
    auto* viewer = std::get_if<PreviewDialog>(&app->dialog);
    ASSERT_NE(viewer, nullptr);
    for (int i = 0; i < 400 && viewer->job->loading; ++i) {
        ui.frame(*app, window);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(viewer->job->loading);
    ASSERT_FALSE(viewer->job->error.has_value()) << *viewer->job->error;
    ASSERT_TRUE(viewer->job->bytes.has_value());
    EXPECT_EQ(*viewer->job->bytes, program);
    EXPECT_TRUE(viewer->job->info.starts_with("600 B · Load address $0801")) << viewer->job->info;
    const std::string row =
        hex_row_text(0, std::span(*viewer->job->bytes).first(16), PetsciiCharset::UppercaseGraphics);
    EXPECT_NE(row.find("HELLO"), std::string::npos) << row;
    app->dialog = std::monostate{};

    // Enter on "..", Enter on the image once more, then Backspace: each time
    // back in the share folder with the image under the cursor.
    ASSERT_TRUE(put_cursor_on(".."));
    run(Command(C::Open));
    EXPECT_EQ(tab().location, folder);
    EXPECT_EQ(cursor_name(), "игра 🎮.d64");
    run(Command(C::Open));
    ASSERT_EQ(tab().location, image_location) << app->toast.message;
    EXPECT_EQ(tab().visible.size(), 3u);  // "..", GAME.prg, NOTES.seq
    run(Command(C::GoUp));
    EXPECT_EQ(tab().location, folder);
    EXPECT_EQ(cursor_name(), "игра 🎮.d64");
}

// Enter and F4 on a file of a share: the desktop's programs cannot read a
// share path, so the file is copied into a private download folder by the
// copy job and that copy is opened (Enter) or edited (F4).
TEST_F(DiskImageOnShareApp, EnterAndF4OnAShareFileOpenADownloadedCopy) {
    fs::create_directories(peer->photos() + "/Тексты 📚");
    const std::string content = "заметки 📝\nline two\n";
    std::ofstream(peer->photos() + "/Тексты 📚/заметки 📝.txt") << content;
    const std::string bin = scratch.path() + "/bin", out = scratch.path() + "/opened";
    fs::create_directories(bin);
    for (const char* tool : {"xdg-open", "myedit"}) {
        std::ofstream(bin + "/" + tool) << "#!/bin/sh\nprintf '%s %s' " << tool << " \"$1\" > \"" << out << "\"\n";
        fs::permissions(bin + "/" + tool, fs::perms::owner_all);
    }
    const std::string saved_path = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + saved_path).c_str(), 1);

    app = test::make_test_app(scratch.path());
    app->settings.editor = bin + "/myedit";
    const std::string folder = "\\\\127.0.0.1\\photos\\Тексты 📚";
    const std::string file = folder + "\\заметки 📝.txt";
    run(Command::with_path(C::Navigate, folder));
    ASSERT_EQ(tab().location, folder) << app->toast.message;
    for (const auto& [command, program] : {std::pair{C::Open, "xdg-open"}, std::pair{C::Edit, "myedit"}}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(put_cursor_on("заметки 📝.txt"));
        fs::remove(out);
        app->jobs.jobs.clear();
        app->pending_opens.clear();
        run(Command(command));
        ASSERT_EQ(app->jobs.jobs.size(), 1u) << app->toast.message;
        const auto* copy = std::get_if<CopyJob>(&app->jobs.jobs.front().kind);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->sources, std::vector<std::string>{file});
        ASSERT_EQ(app->pending_opens.size(), 1u);
        EXPECT_FALSE(fs::exists(out)) << "the share path went to a program";

        // The job as the queue runs it, then what the App does when it ends.
        JobProgress progress;
        auto done = xfer_copy(copy->sources, copy->destination, copy->overwrite, progress);
        ASSERT_TRUE(done) << test::english(done.error());
        open_finished_copy(*app, app->pending_opens.front(), file);
        std::string opened;
        for (int i = 0; i < 500 && opened.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(out);
            opened.assign(std::istreambuf_iterator<char>(in), {});
        }
        EXPECT_EQ(opened, std::string(program) + " " + copy->destination) << app->toast.message;
        std::ifstream copied(copy->destination);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), content);
    }
    ::setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace varnwick
