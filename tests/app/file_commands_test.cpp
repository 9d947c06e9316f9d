/*
 * Checks what the file, transfer and paste commands leave behind: a dialog, a toast, a queued job,
 * an undo record or a change on disk. The fixture fills a temporary folder and opens a headless
 * app on it; a test marks rows or places the cursor, runs a command with a hand-made scope and
 * reads the app's state. Where a dialog stands between command and effect, the test calls the
 * dialog's function itself or presses keys in drawn frames. Dialog, toast and undo are single
 * slots on the app, so a leftover value must be cleared where it could pass for a new result. A
 * second fixture swaps in archives that exist by path alone.
 */
#include "app/commands/file_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/app_panes.hpp"
#include "app/commands/command_executor.hpp"
#include "app/commands/open_commands.hpp"
#include "app/commands/paste_commands.hpp"
#include "app/commands/transfer_commands.hpp"
#include "app/dialogs/name_validation.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"
#include "core/panel.hpp"
#include "infra/fsops/local_fs_provider.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A real tab on a temporary folder: a.txt, b.txt, photos.zip/ (a folder),
// archive.ZIP (a file), .zip (a file) and sub/.
class FileCommandsTest : public ::testing::Test, protected test::HeadlessAppDriver {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        // Each file holds its own name as content; the checksum test depends on that for a.txt.
        for (const char* f : {"a.txt", "b.txt", "archive.ZIP", ".zip"}) std::ofstream(dir + "/" + f) << f;
        fs::create_directory(dir + "/sub");
        fs::create_directory(dir + "/photos.zip");
        // The folder is filled before the app opens on it, because mark looks names up among the
        // rows the tab has read.
        app = test::make_test_app(dir);
        tab = &active_tab_mut(*app);
        ASSERT_EQ(tab->location, dir);
        ASSERT_FALSE(tab->listing.has_value());
    }
    void TearDown() override {
        app.reset();
        // Some tests switch to Russian and a failed assertion can end them early, so the global
        // language is restored here.
        set_language(Language::English);
    }

    // Builds the scope a command would get from the panes. The tests overwrite single fields to
    // imitate other places, such as no tab, no folder or the inside of an archive.
    CommandScope scope(std::string other = {}) {
        CommandScope s;
        s.tab = tab;
        s.folder = dir;
        s.other_folder = std::move(other);
        return s;
    }
    void put_cursor(const std::string& name) { panel_focus_name(*tab, name); }
    // Marks a shown entry by name. The selection holds entry indices while toggling takes a row,
    // hence the step through visible. Since toggling would unmark a marked entry, an entry already
    // selected is left alone.
    void mark(const std::string& name) {
        auto row = find_shown_name(tab->entries, tab->visible, name);
        ASSERT_TRUE(row.has_value()) << name;
        if (!tab->selection.contains(tab->visible[*row])) panel_toggle_selection(*tab, *row);
    }
    // Offers the command to the file commands and, when they decline it, to the transfer commands;
    // the test fails if neither takes it. This goes past execute_command, so the scope given here
    // is the one used.
    void run(const Command& c, const CommandScope& s) {
        const bool handled = run_file_command(*app, s, c, window) || run_transfer_command(*app, s, c, window);
        ASSERT_TRUE(handled);
    }
    // Returns copies of the queued jobs' kinds in queue order, so a test can look into them
    // without holding on to the queue.
    std::vector<JobKind> queued() const {
        std::vector<JobKind> out;
        for (const auto& j : app->jobs.jobs) out.push_back(j.kind);
        return out;
    }

    test::TempFolder scratch_{"commands"};
    // Not owned: it points into app and is valid until TearDown resets it.
    Panel* tab = nullptr;
    std::string dir;
};

TEST_F(FileCommandsTest, DeleteOpensTheRightModeOrSaysNothingSelected) {
    struct Case {
        CommandId id;
        std::vector<std::string> marked;
        bool permanent;
    };
    const Case cases[] = {
        {CommandId::Delete, {"a.txt", "b.txt"}, false},
        {CommandId::DeletePermanently, {"a.txt"}, true},
    };
    for (const auto& c : cases) {
        // Marks would add up otherwise: the second case would still have b.txt marked and find two
        // targets instead of one.
        tab->selection.clear();
        for (const auto& m : c.marked) mark(m);
        run(Command(c.id), scope());
        auto* d = std::get_if<DeleteDialog>(&app->dialog);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->targets.size(), c.marked.size());
        EXPECT_EQ(d->permanent, c.permanent);
        EXPECT_FALSE(d->archive);
    }

    // Empties the slot, so that the last check cannot see the dialog of the loop above.
    app->dialog = std::monostate{};
    CommandScope nowhere = scope();
    nowhere.tab = nullptr;
    run(Command(CommandId::Delete), nowhere);
    EXPECT_EQ(app->toast.message, "Nothing selected");
    EXPECT_FALSE(dialog_open(app->dialog));
}

// Calls the dialog's frame function with made-up keys instead of drawing the app. It runs between
// NewFrame and Render because ImGui widgets may be built only there.
TEST_F(FileCommandsTest, ConfirmedDeleteQueuesTheJobAndForgetsUndo) {
    // Filled beforehand, so that the last check shows the confirmed delete clearing it.
    app->undo = UndoRecycled{{"/x"}};
    DeleteDialog d{{dir + "/a.txt"}, std::nullopt, false};
    app->dialog = d;
    ui.ready();
    ImGui::NewFrame();
    DialogKeys keys;
    keys.enter = true;
    EXPECT_EQ(delete_confirm_frame(*app, d, keys), DialogEnding::Close);
    keys.close_request = true;  // Escape in the same frame as Enter cancels
    EXPECT_EQ(delete_confirm_frame(*app, d, keys), DialogEnding::Close);
    ImGui::Render();
    // Both calls ended with Close, so the queue has to tell them apart: one job means that the
    // cancelled call added none.
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(std::get<RecycleJob>(queued()[0]).paths, std::vector<std::string>{dir + "/a.txt"});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app->undo));
}

TEST_F(FileCommandsTest, RenameOpensTheDialogOnTheCursorEntry) {
    mark("b.txt");  // one marked entry: the cursor entry is renamed
    put_cursor("a.txt");
    run(Command(CommandId::Rename), scope());
    auto* d = std::get_if<InputDialog>(&app->dialog);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->title, "Rename");
    EXPECT_EQ(d->subtitle, "New name for “a.txt”");
    EXPECT_EQ(d->text, "a.txt");
    EXPECT_EQ(std::get<RenamePurpose>(d->purpose).path, dir + "/a.txt");

    // Checking the name also carries out the purpose: no refusal means that the file is already
    // renamed and an undo record is kept.
    EXPECT_EQ(dialog_validate_name(*app, d->purpose, "c.txt").refusal, std::nullopt);
    EXPECT_TRUE(fs::exists(dir + "/c.txt"));
    ASSERT_TRUE(std::holds_alternative<UndoRenamed>(app->undo));

    run(Command(CommandId::Undo), scope());
    EXPECT_TRUE(fs::exists(dir + "/a.txt"));
    EXPECT_FALSE(fs::exists(dir + "/c.txt"));
    EXPECT_EQ(app->toast.message, "Rename undone: 1 item");
    // The first undo used up the record, so a second one finds nothing to take back.
    run(Command(CommandId::Undo), scope());
    EXPECT_EQ(app->toast.message, "Nothing to undo");
}

// The sub folder is empty, so its cursor rests on the entry that leads to the parent folder, which
// must not be renamed.
TEST_F(FileCommandsTest, RenameOnTheParentEntryDoesNothing) {
    panel_navigate(*tab, dir + "/sub", true);
    test::settle_listings(*app);
    ASSERT_NE(tab->cursor_entry(), nullptr);
    ASSERT_TRUE(tab->cursor_entry()->is_parent);
    run(Command(CommandId::Rename), scope());
    EXPECT_FALSE(dialog_open(app->dialog));
}

TEST_F(FileCommandsTest, NewItemsInBothLanguagesAndTheirCreation) {
    struct Case {
        CommandId id;
        Language language;
        std::string title, text;
    };
    const Case cases[] = {
        {CommandId::NewFolder, Language::English, "New folder", "New folder"},
        {CommandId::NewFile, Language::English, "New file", "New file.txt"},
        {CommandId::NewFile, Language::Russian, "Новый файл", "Новый файл.txt"},
        {CommandId::NewFolder, Language::Russian, "Новая папка", "Новая папка"},
    };
    for (const auto& c : cases) {
        // Set before the command runs, since title, subtitle and proposed name are put together at
        // that moment.
        set_language(c.language);
        run(Command(c.id), scope());
        auto* d = std::get_if<InputDialog>(&app->dialog);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->title, c.title);
        EXPECT_EQ(d->text, c.text);
        EXPECT_EQ(d->subtitle, (c.language == Language::English ? "Create in " : "Создать в ") + dir);
    }
    set_language(Language::English);

    // The outer spaces are dropped and both slashes separate folders, so " x\\y/z " makes x, then
    // y in it, then z in that. The empty purpose names no folder; the items land in the tab's own.
    EXPECT_EQ(dialog_validate_name(*app, NewFolderPurpose{}, " x\\y/z ").refusal, std::nullopt);
    EXPECT_TRUE(fs::is_directory(dir + "/x/y/z"));
    EXPECT_EQ(dialog_validate_name(*app, NewFilePurpose{}, "n.txt").refusal, std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(dir + "/n.txt"));
    // The same name a second time is refused, as n.txt now exists.
    EXPECT_EQ(dialog_validate_name(*app, NewFilePurpose{}, "n.txt").refusal, "An item with this name already exists");

    // An empty folder in the scope means there is no place to create anything: a toast appears and
    // no dialog.
    CommandScope this_pc = scope();
    this_pc.folder.clear();
    app->dialog = std::monostate{};
    run(Command(CommandId::NewFolder), this_pc);
    EXPECT_EQ(app->toast.message, "Open a folder first");
    EXPECT_FALSE(dialog_open(app->dialog));
}

TEST_F(FileCommandsTest, CopyAndMoveProposeTheOtherPane) {
    mark("a.txt");
    mark("b.txt");
    struct Case {
        CommandId id;
        std::string other;
        std::string destination;
        bool image;
    };
    // A few bytes of plain text are enough, as none of the checks depends on the content.
    const std::string image = dir + "/game.d64";
    std::ofstream(image) << "image";
    // The other pane's folder becomes the destination, and stays empty when there is none. A disk
    // image as the other pane fills disk_image_target for Copy, while Move to the same path leaves
    // it unset.
    const Case cases[] = {
        {CommandId::Copy, "/tmp", "/tmp", false}, {CommandId::Move, "/tmp", "/tmp", false},
        {CommandId::Copy, "", "", false},         {CommandId::Copy, image, image, true},
        {CommandId::Move, image, image, false},
    };
    for (const auto& c : cases) {
        run(Command(c.id), scope(c.other));
        auto* d = std::get_if<TransferDialog>(&app->dialog);
        ASSERT_NE(d, nullptr);
        // The marks are set once before the loop, so this also shows that opening the dialog does
        // not clear them.
        EXPECT_EQ(d->sources, (std::vector<std::string>{dir + "/a.txt", dir + "/b.txt"}));
        EXPECT_EQ(d->destination, c.destination);
        EXPECT_EQ(d->is_move, c.id == CommandId::Move);
        EXPECT_EQ(d->disk_image_target.has_value(), c.image);
        EXPECT_FALSE(d->overwrite);
    }
}

// Undo swaps source and target in each record and goes through them backwards: /a/1 to /b/1 and
// /a/2 to /b/2 become /b/2 to /a/2, then /b/1 to /a/1. The last move is taken back first.
TEST_F(FileCommandsTest, UndoOfAMoveQueuesTheReversedRecords) {
    app->undo = UndoMoved{{{"/a/1", "/b/1"}, {"/a/2", "/b/2"}}};
    run(Command(CommandId::Undo), scope());
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(std::get<UndoMoveJob>(queued()[0]).records,
              (std::vector<UndoRecord>{{"/b/2", "/a/2"}, {"/b/1", "/a/1"}}));
    app->undo = UndoRecycled{{"/a/1"}};
    run(Command(CommandId::Undo), scope());
    // Index 1, because the job of the first undo is still in the queue.
    EXPECT_EQ(std::get<RestoreFromRecycleBinJob>(queued()[1]).paths, std::vector<std::string>{"/a/1"});
}

TEST_F(FileCommandsTest, EnterDecidesWhatIsBrowsedAsAFolder) {
    struct Case {
        std::string name;
        bool navigates;
    };
    // A folder opens whatever its name, as photos.zip shows. For files the extension decides, in
    // either case of letters, but ".zip" has nothing before its dot and does not count as an
    // archive.
    const Case cases[] = {
        {"sub", true}, {"photos.zip", true}, {"archive.ZIP", true}, {".zip", false}, {"a.txt", false},
    };
    for (const auto& c : cases) {
        FileEntry e;
        e.name = c.name;
        e.os_name = dir + "/" + c.name;
        e.extension = extension_of_name(c.name);
        // Asked from the disk, because the name alone cannot tell the folder photos.zip from an
        // archive file.
        e.is_dir = fs::is_directory(e.os_name);
        EXPECT_EQ(entry_navigation_target(e).has_value(), c.navigates) << c.name;
    }
    // On servers only disk images open, downloaded whole under their "d64+" address.
    const std::pair<std::string, std::optional<std::string>> on_servers[] = {
        {"ftp://u@h/disks/game.d64", "d64+ftp://u@h/disks/game.d64"},
        {"sftp://u@h/home/u/Диск 🎵.D81", "d64+sftp://u@h/home/u/Диск 🎵.D81"},
        {"mtp://Phone/Card/two.d71", "d64+mtp://Phone/Card/two.d71"},
        {"\\\\nas\\Диски 🎵\\игра 🎮.d64", "d64+\\\\nas\\Диски 🎵\\игра 🎮.d64"},
        {"\\\\nas\\games\\photos.zip", std::nullopt},
        {"sftp://u@h/home/u/photos.zip", std::nullopt},
        {"mtp://Phone/Card/a.prg", std::nullopt},
    };
    for (const auto& [url, target] : on_servers) {
        FileEntry e;
        e.os_name = url;
        // Cuts at the last slash of either kind, so server addresses and Windows shares both give
        // the bare name: "\\\\nas\\games\\photos.zip" gives "photos.zip".
        e.name = url.substr(url.find_last_of("/\\") + 1);
        e.extension = extension_of_name(e.name);
        EXPECT_EQ(entry_navigation_target(e), target) << url;
    }
    put_cursor("sub");
    run(Command(CommandId::Open), scope());
    EXPECT_EQ(tab->location, dir + "/sub");
}

TEST_F(FileCommandsTest, PasteJobRules) {
    const std::string a = dir + "/a.txt";
    struct Case {
        std::string name;
        std::string folder;
        ClipboardFileList files;
        // The position of the expected job in the JobKind variant, or nothing when a refusal is
        // expected. Changing the order of the variant's alternatives changes these numbers.
        std::optional<std::size_t> job_index;
        std::string expected;  // refusal text, or the first source
    };
    // The second value of files marks a cut. Copying into a file's own folder is allowed while
    // cutting into it is not. "move elsewhere" names the same file twice to show that repeats are
    // dropped.
    const Case cases[] = {
        {"this pc", "", {{a}, false}, std::nullopt, "Open a folder to paste files"},
        {"server", "sftp://u@host/x", {{a}, false}, std::nullopt, "Open a folder to paste files"},
        {"vanished", dir + "/gone", {{a}, false}, std::nullopt, "Open a folder to paste files"},
        {"a file", a, {{a}, false}, std::nullopt, "Open a folder to paste files"},
        {"cut into own folder", dir, {{a}, true}, std::nullopt, "No files to paste into this folder"},
        {"copy into own folder", dir, {{a}, false}, 0, a},
        {"move elsewhere", dir + "/sub", {{a, a}, true}, 9, a},
        {"folder into itself",
         dir + "/sub",
         {{dir + "/sub"}, false},
         std::nullopt,
         "Cannot paste a folder into itself or its subfolder"},
        {"folder into a subfolder",
         dir + "/sub",
         {{dir}, false},
         std::nullopt,
         "Cannot paste a folder into itself or its subfolder"},
        {"missing item", dir, {{dir + "/none"}, false}, std::nullopt, dir + "/none: No such file or folder"},
    };
    for (const auto& c : cases) {
        PasteResult r = paste_job(c.folder, c.files);
        if (!c.job_index) {
            ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.name;
            EXPECT_EQ(std::get<std::string>(r), c.expected) << c.name;
            continue;
        }
        // The streamed text is evaluated only when the assertion fails, and then r does hold the
        // refusal string.
        ASSERT_TRUE(std::holds_alternative<JobKind>(r)) << c.name << ": " << std::get<std::string>(r);
        const JobKind& job = std::get<JobKind>(r);
        EXPECT_EQ(job.index(), *c.job_index) << c.name;
        EXPECT_EQ(job_paths(job).front(), c.expected) << c.name;
        // The cases with a single file also give two paths here, so {a, a} taken as it stands
        // would give three.
        EXPECT_EQ(job_paths(job).size(), 2u) << c.name;  // repeated items pasted once
    }
}

TEST_F(FileCommandsTest, PasteAsksOnlyWhenANameClashes) {
    // Only the last part of each path counts, so the /elsewhere files need not exist.
    EXPECT_TRUE(any_name_exists_in({"/elsewhere/a.txt"}, dir));
    EXPECT_FALSE(any_name_exists_in({dir + "/a.txt"}, dir));  // its own folder
    EXPECT_FALSE(any_name_exists_in({"/elsewhere/new.txt"}, dir));

    // Gives sub an a.txt of its own. Copying it up into the main folder meets the a.txt there, so
    // the dialog asks and nothing is queued.
    std::ofstream(dir + "/sub/a.txt") << "other";
    paste_files(*app, scope(), ClipboardFileList{{dir + "/sub/a.txt"}, false});
    auto* asked = std::get_if<TransferDialog>(&app->dialog);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->destination, dir);
    EXPECT_FALSE(asked->is_move);
    EXPECT_TRUE(queued().empty());
    // Takes the clash away again, so that the move into sub below goes straight to the queue.
    fs::remove(dir + "/sub/a.txt");

    app->dialog = std::monostate{};
    CommandScope into_sub = scope();
    into_sub.folder = dir + "/sub";
    paste_files(*app, into_sub, ClipboardFileList{{dir + "/a.txt"}, true});
    EXPECT_FALSE(dialog_open(app->dialog));
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<MoveJob>(queued()[0]));
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

// Takes the full way: execute_command works out the scope itself, two drawn frames must leave the
// dialog open, and Enter accepts the proposed name and creates the folder.
TEST_F(FileCommandsTest, ExecutorOpensTheDialogAndTheFrameKeepsIt) {
    execute_command(*app, Command(CommandId::NewFolder), window);
    ASSERT_TRUE(std::holds_alternative<InputDialog>(app->dialog));
    frames(2);
    EXPECT_TRUE(std::holds_alternative<InputDialog>(app->dialog));
    key(ImGuiKey_Enter);
    EXPECT_FALSE(dialog_open(app->dialog));
    EXPECT_TRUE(fs::is_directory(dir + "/New folder"));
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

// Archives by name alone: /arc/x.zip (editable, with the folder "in") and
// /arc/r.rar (read-only).
class NameOnlyArchives final : public ArchiveBackend {
public:
    // Splits a location into container and inner path without touching the disk: "/arc/x.zip/in"
    // gives "/arc/x.zip" and "in". The slash is part of the comparison, so "/arc/x.zipped" does
    // not match.
    std::optional<ArchivePath> archive_split_path(const Location& location) const override {
        for (std::string c : {"/arc/x.zip", "/arc/r.rar"}) {
            if (location == c) return ArchivePath{c, "", false};
            if (location.rfind(c + "/", 0) == 0) return ArchivePath{c, location.substr(c.size() + 1), false};
        }
        return std::nullopt;
    }
    // Every folder lists as empty and without error, so what the tests see comes from path rules
    // and not from archive contents.
    Result<std::vector<FileEntry>> archive_list_folder(const Location&, const CancelFlag&) const override {
        return std::vector<FileEntry>{};
    }
    std::optional<EntryInfo> archive_path_metadata(const Location&) const override { return std::nullopt; }
    Result<std::uint64_t> archive_member_size(const Location&) const override { return std::uint64_t{0}; }
};

// Reuses the real folder and tab of the base fixture and replaces just the services and the
// answers about containers.
class ArchiveCommandsTest : public FileCommandsTest {
protected:
    void SetUp() override {
        // Must come first, as it creates the app whose services are replaced below.
        FileCommandsTest::SetUp();
        app->services = fs_services_create(app->repaint, FileBackends{.archive = std::make_shared<NameOnlyArchives>()});
        // The panes have been there, so the file services know these containers.
        for (const char* place : {"/arc/x.zip/in", "/arc/r.rar/docs"})
            app->services.files->split_archive_location(place, SplitProbe::Disk);
        // The longer prefix is tested first, since "/arc/" matches it too. Paths from
        // "/arc/x.zip/in" on get true as their first fact, the rest of /arc gets false, and real
        // paths are no containers.
        app->container_of = [](const std::string& path) -> std::optional<ContainerFacts> {
            if (path.rfind("/arc/x.zip/in", 0) == 0) return ContainerFacts{true, false};
            if (path.rfind("/arc/", 0) == 0) return ContainerFacts{false, false};
            return std::nullopt;
        };
    }
};

TEST_F(ArchiveCommandsTest, DestinationsInsideArchives) {
    mark("a.txt");
    struct Case {
        CommandId id;
        std::string other;
        std::string destination;
    };
    // Of the three, only copying into the editable archive keeps the other pane as destination.
    // The read-only one is not proposed, nor is a move from the disk into an archive.
    const Case cases[] = {
        {CommandId::Copy, "/arc/r.rar/docs", ""},
        {CommandId::Copy, "/arc/x.zip/in", "/arc/x.zip/in"},
        {CommandId::Move, "/arc/x.zip/in", ""},
    };
    for (const auto& c : cases) {
        run(Command(c.id), scope(c.other));
        auto* d = std::get_if<TransferDialog>(&app->dialog);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->destination, c.destination) << c.other;
    }
}

// The scope says the pane is inside the archive while the tab still shows the real folder, which
// is why a.txt can be marked. The other pane lies deeper in the same archive.
TEST_F(ArchiveCommandsTest, InsideAnEditableArchive) {
    CommandScope inside = scope("/arc/x.zip/in/deeper");
    inside.folder = "/arc/x.zip/in";
    inside.editable_archive = "/arc/x.zip";
    mark("a.txt");

    run(Command(CommandId::Move), inside);
    auto* move = std::get_if<InputDialog>(&app->dialog);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->title, "Move within “x.zip”");
    // The other pane's location without its container: "/arc/x.zip/in/deeper" becomes
    // "/in/deeper".
    EXPECT_EQ(move->text, "/in/deeper");
    EXPECT_EQ(std::get<MoveInArchivePurpose>(move->purpose).archive, "/arc/x.zip");

    run(Command(CommandId::Delete), inside);
    auto* del = std::get_if<DeleteDialog>(&app->dialog);
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->archive, "/arc/x.zip");
    // The plain Delete command was given, yet inside an archive the dialog is set to delete for
    // good.
    EXPECT_TRUE(del->permanent);

    run(Command(CommandId::NewFile), inside);
    EXPECT_EQ(std::get<NewArchiveFilePurpose>(std::get<InputDialog>(app->dialog).purpose).folder, "/arc/x.zip/in");
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

// The folder is made behind the tab's back, after it has read its rows. Enter must then leave the
// dialog open with the typed name and the reason, and Escape closes it.
TEST_F(FileCommandsTest, RefusedNameStaysInTheDialogAndEscapeCloses) {
    fs::create_directory(dir + "/New folder");
    execute_command(*app, Command(CommandId::NewFolder), window);
    frames(1);
    key(ImGuiKey_Enter);
    auto* d = std::get_if<InputDialog>(&app->dialog);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->error, "“New folder” already exists");
    EXPECT_EQ(d->text, "New folder");
    key(ImGuiKey_Escape);
    EXPECT_FALSE(dialog_open(app->dialog));
}

TEST_F(FileCommandsTest, ChecksumWindowShowsTheWorkersAnswer) {
    execute_command(*app, Command::with_path(CommandId::Checksum, dir + "/a.txt"), window);
    ASSERT_TRUE(std::holds_alternative<ChecksumDialog>(app->dialog));
    // The answer comes from a worker and enters the dialog while frames run, so the loop keeps
    // drawing. With 5 ms of sleep each time, 200 rounds wait about a second before the check below
    // fails.
    for (int i = 0; i < 200; ++i) {
        ui.frame(*app, window);
        // Looked up anew after each frame, because a frame may replace or close the dialog and
        // leave an old pointer dangling.
        auto* d = std::get_if<ChecksumDialog>(&app->dialog);
        ASSERT_NE(d, nullptr);
        if (!std::holds_alternative<ChecksumPending>(d->result)) break;
        std::this_thread::sleep_for(5ms);
    }
    const auto& d = std::get<ChecksumDialog>(app->dialog);
    ASSERT_TRUE(std::holds_alternative<ChecksumHash>(d.result));
    // The fixture's a.txt holds the five bytes "a.txt".
    EXPECT_EQ(std::get<ChecksumHash>(d.result).hex, "18b7cb099a9ea3f50ba899b5ba81e0d377a5f3b16f8f6eeb8b3e58cd4692b993");
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

TEST_F(FileCommandsTest, EditAndViewOnTheCursorEntry) {
    // No file has this name, so starting the outside editor must fail and show its toast.
    app->settings.editor = dir + "/no-such-editor";
    struct Case {
        const char* entry;
        CommandId id;
        // Only the start is compared, as the reason that follows the colon is not fixed here.
        std::string toast_start;
    };
    const Case cases[] = {
        {"sub", CommandId::Edit, "A folder cannot be edited"},
        {"sub", CommandId::EditBuiltin, "A folder cannot be edited"},
        {"a.txt", CommandId::Edit, "Failed to start the editor: "},
    };
    for (const auto& c : cases) {
        // The first two cases expect the same message, so a toast left from the first could hide a
        // missing second one.
        app->toast = Toast{};
        put_cursor(c.entry);
        run(Command(c.id), scope());
        EXPECT_EQ(app->toast.message.substr(0, c.toast_start.size()), c.toast_start) << c.entry;
        EXPECT_TRUE(app->toast.is_error);
        EXPECT_FALSE(dialog_open(app->dialog));
    }
    // The built-in editor and the viewer open their windows on a file.
    put_cursor("a.txt");
    run(Command(CommandId::EditBuiltin), scope());
    EXPECT_TRUE(std::holds_alternative<EditorDialog>(app->dialog));
    // Cleared, so that the preview found next must come from the View command.
    app->dialog = std::monostate{};
    run(Command(CommandId::View), scope());
    EXPECT_TRUE(std::holds_alternative<PreviewDialog>(app->dialog));
    app->dialog = std::monostate{};
    put_cursor("sub");
    // On a folder, View goes into it instead of opening a preview.
    run(Command(CommandId::View), scope());
    EXPECT_EQ(tab->location, dir + "/sub");
}

}  // namespace
}  // namespace varnwick
