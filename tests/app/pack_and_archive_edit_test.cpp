#include <gtest/gtest.h>

#include "app/dialogs/pack_dialog.hpp"
#include "app/dialogs/save_archive_edit_dialog.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"

namespace varnwick {
namespace {

TEST(PackProposal, NameAndFolderOfTheProposedArchive) {
    struct Case {
        PackProposal proposal;
        ArchiveFormat format;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // One file: its name without the last extension, in the other panel.
        {{{"/a/photo.tar.jpg"}, false, "a", "/a", "/b", false}, ArchiveFormat::Zip, "/b/photo.tar.zip"},
        // One folder keeps its whole name; "this panel" was the last choice.
        {{{"/a/v1.2"}, true, "a", "/a", "/b", true}, ArchiveFormat::TarGz, "/a/v1.2.tar.gz"},
        // Several sources take the tab's title; one pane only.
        {{{"/a/x", "/a/y"}, false, "Фото", "/a", std::nullopt, false}, ArchiveFormat::SevenZip, "/a/Фото.7z"},
        // Nothing to name it after.
        {{{"/a/x", "/a/y"}, false, "", "/a", std::nullopt, false}, ArchiveFormat::Zip, "/a/Archive.zip"},
        {{{"/a/.profile"}, false, "", "", std::nullopt, false}, ArchiveFormat::Zip, ".profile.zip"},
    };
    set_language(Language::English);
    for (const Case& c : cases) EXPECT_EQ(pack_proposed_path(c.proposal, c.format), c.expected);
    EXPECT_EQ(path_text_in_folder("  /a/x.zip ", "/b"), "/b/x.zip");
    EXPECT_EQ(path_text_in_folder("x.zip", ""), "x.zip");
}

class ArchiveEditQuestion : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        app = test::make_test_app();
    }
    // A watch whose worker is the test: it sends what the worker would.
    Sender<ArchiveEditMessage> add_watch(const std::string& copy) {
        auto channel = make_channel<ArchiveEditMessage>();
        app->archive_edits.push_back(ArchiveEditWatch{
            std::move(channel.receiver), copy, "/a.zip/" + copy, {}, std::nullopt, WatchStopper(CancelFlag()), false});
        return std::move(channel.sender);
    }
    test::HeadlessUi ui;
    std::unique_ptr<App> app;
};

// Questions come one at a time in start order, never for content equal to
// what the archive holds, never while that copy's save runs, and never while
// another dialog is open; a failed watch goes away with its message.
TEST_F(ArchiveEditQuestion, AsksAboutChangedCopiesOneAtATime) {
    auto first = add_watch("one.txt");
    auto second = add_watch("two.txt");
    first.send({ArchiveEditMessage::Kind::Opened, "aaa"});
    second.send({ArchiveEditMessage::Kind::Opened, "bbb"});
    first.send({ArchiveEditMessage::Kind::Changed, "aaa"});  // back to what the archive holds
    second.send({ArchiveEditMessage::Kind::Changed, "b2"});
    archive_edits_poll(*app);
    auto* question = std::get_if<SaveArchiveEditDialog>(&app->dialog);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->copy_path, "two.txt");
    EXPECT_EQ(question->copy_sha256, "b2");
    EXPECT_EQ(question->member_sha256, "bbb");

    // While the question is open, a new change of the first copy waits.
    first.send({ArchiveEditMessage::Kind::Changed, "a2"});
    archive_edits_poll(*app);
    EXPECT_EQ(std::get<SaveArchiveEditDialog>(app->dialog).copy_path, "two.txt");
    app->dialog = std::monostate{};
    app->archive_edits[0].busy = true;
    archive_edits_poll(*app);
    EXPECT_FALSE(dialog_open(app->dialog));
    app->archive_edits[0].busy = false;
    archive_edits_poll(*app);
    ASSERT_TRUE(std::holds_alternative<SaveArchiveEditDialog>(app->dialog));
    EXPECT_EQ(std::get<SaveArchiveEditDialog>(app->dialog).copy_sha256, "a2");

    // A finished save makes its content the member's.
    app->dialog = std::monostate{};
    FinishedJob done;
    done.kind = SaveArchiveMemberJob{"/a.zip/one.txt", "one.txt", "aaa", "a2"};
    archive_edit_save_finished(*app, done);
    EXPECT_EQ(app->archive_edits[0].baseline, "a2");

    second.send({ArchiveEditMessage::Kind::Failed, {}, Message::outside("Downloaded item is not a regular file")});
    archive_edits_poll(*app);
    ASSERT_EQ(app->archive_edits.size(), 1u);
    EXPECT_EQ(app->archive_edits[0].copy, "one.txt");
    EXPECT_EQ(app->toast.message, "Downloaded item is not a regular file");
}

}  // namespace
}  // namespace varnwick
