/*
 * Checks how a transfer dialog's state becomes either a job or a refusal text, and which words and
 * icon the dialog shows meanwhile. Each test walks a table of cases, builds a dialog value and
 * passes it with a made-up set of places to the function under test, so no real archive or disk
 * image is needed. The answer is a variant: a string means refusal, a JobKind means the transfer
 * may start. Expected texts depend on the current language, which the fixture resets around each
 * test.
 */
#include "app/dialogs/transfer_dialog.hpp"

#include <gtest/gtest.h>

#include "app/language.hpp"
#include "domain/path_text.hpp"

namespace varnwick {
namespace {

// Archives live under /arc: /arc/a.zip is editable with its folder /arc/a.zip/in,
// /arc/r.rar is not; /img/game.d64 is a disk image.
TransferPlaces fake_places() {
    TransferPlaces p;
    p.active_folder = "/home/u";
    p.other_folder = "/other";
    // Three outcomes: an empty string for the container itself, the inner path for something
    // inside it, nothing for a path elsewhere. "/arc/a.zip/in/f" gives "in/f"; "/arc/a.zipper"
    // gives nothing, because the prefix must end in a slash.
    p.member_of_container = [](const std::string& path) -> std::optional<std::string> {
        for (std::string c : {"/arc/a.zip", "/arc/r.rar", "/img/game.d64"}) {
            if (path == c) return std::string();
            if (path.rfind(c + "/", 0) == 0) return path.substr(c.size() + 1);
        }
        return std::nullopt;
    };
    p.editable_archive_folder = [](const std::string& path) { return path == "/arc/a.zip/in"; };
    // Judges by the ending alone, so "/img/new.d64" counts as an image although no container above
    // lists it. The length test comes first because size() - 4 would wrap on shorter paths and
    // make substr throw.
    p.is_disk_image_path = [](const std::string& path, bool) {
        return path.size() > 4 && path.substr(path.size() - 4) == ".d64";
    };
    return p;
}

TransferDialog dialog(std::vector<std::string> sources, std::string destination, bool move) {
    TransferDialog d;
    d.sources = std::move(sources);
    d.destination = std::move(destination);
    d.is_move = move;
    return d;
}

class TransferDialogTest : public ::testing::Test {
protected:
    void SetUp() override { set_language(Language::English); }
    void TearDown() override { set_language(Language::English); }
};

TEST_F(TransferDialogTest, DestinationDecisions) {
    const std::string outside = "Choose a destination outside the disk image or archive.";
    struct Case {
        const char* name;
        TransferDialog d;
        // Position of the expected alternative in JobKind, so reordering that variant changes
        // these numbers: 0 and 9 for plain copy and move, 7 for a copy into an archive folder, 8
        // for a disk image.
        std::optional<std::size_t> job_index;  // nothing: refused
        std::string expected;                  // destination, or the refusal text
    };
    // Here the image is preset as the target; the "typed image" case reaches the same job 8 from
    // the destination text alone.
    TransferDialog image_mode = dialog({"/home/u/game.prg"}, "/img/game.d64", false);
    image_mode.disk_image_target = "/img/game.d64";
    TransferDialog image_move = image_mode;
    image_move.is_move = true;
    const Case cases[] = {
        {"plain copy", dialog({"/home/u/a"}, "/other", false), 0, "/other"},
        {"plain move", dialog({"/home/u/a"}, "/other", true), 9, "/other"},
        {"trimmed relative", dialog({"/home/u/a"}, "  backup ", false), 0, "/home/u/backup"},
        {"empty", dialog({"/home/u/a"}, " \t ", false), std::nullopt, "Specify the destination folder"},
        {"copy into editable", dialog({"/home/u/a"}, "/arc/a.zip/in", false), 7, "/arc/a.zip/in"},
        {"move into editable", dialog({"/home/u/a"}, "/arc/a.zip/in", true), std::nullopt, outside},
        {"into rar", dialog({"/home/u/a"}, "/arc/r.rar/x", false), std::nullopt, outside},
        {"extract out", dialog({"/arc/a.zip/in/f"}, "/other", false), 0, "/other"},
        {"image mode", image_mode, 8, "/img/game.d64"},
        {"image mode move", image_move, std::nullopt, outside},
        {"typed image", dialog({"/home/u/x.seq"}, "/img/new.d64", false), 8, "/img/new.d64"},
        {"ftp image url typed", dialog({"/home/u/g.prg"}, "ftp://u@c64/Usb0/disk.d64", false), std::nullopt,
         "Open the D64 image or folder in the opposite pane, then press F5."},
        {"server canonical", dialog({"/home/u/a"}, "sftp://u@host:22/dir", false), 0, "sftp://u@host/dir"},
    };
    for (const auto& c : cases) {
        TransferAnswer answer = transfer_answer(c.d, fake_places());
        if (!c.job_index) {
            // Fatal on purpose: std::get on the wrong alternative would throw. It also ends the
            // test, leaving later cases unchecked.
            ASSERT_TRUE(std::holds_alternative<std::string>(answer)) << c.name;
            EXPECT_EQ(std::get<std::string>(answer), c.expected) << c.name;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<JobKind>(answer)) << c.name << ": " << std::get<std::string>(answer);
        const JobKind& job = std::get<JobKind>(answer);
        EXPECT_EQ(job.index(), *c.job_index) << c.name;
        // The destination is the last of a job's paths, after the sources.
        EXPECT_EQ(job_paths(job).back(), c.expected) << c.name;
    }
}

TEST_F(TransferDialogTest, HeadingFollowsModeAndSources) {
    struct Case {
        TransferDialog d;
        std::optional<std::string> image;
        Language language;
        std::string title, label, action;
        IconKind icon;
    };
    // Extraction wins over the move flag when the source is inside an archive. The last two rows
    // share an image target: the destination with spaces around it still matches, while
    // "/img/game.d6" falls back to a plain copy.
    const Case cases[] = {
        {dialog({"/home/u/notes.txt"}, "/other", false),
         {},
         Language::English,
         "Copy “notes.txt”",
         "Destination folder",
         "Copy",
         IconKind::Copy},
        {dialog({"/home/u/notes.txt"}, "/other", true),
         {},
         Language::English,
         "Move “notes.txt”",
         "Destination folder",
         "Move",
         IconKind::ArrowRight},
        {dialog({"/a", "/b", "/c"}, "/other", false),
         {},
         Language::Russian,
         "Копировать 3 элемента",
         "Папка назначения",
         "Копировать",
         IconKind::Copy},
        {dialog({"/arc/a.zip/in/f"}, "/other", true),
         {},
         Language::English,
         "Extract “f”",
         "Destination folder",
         "Extract",
         IconKind::Extract},
        {dialog({"/home/u/game.prg"}, " /img/game.d64 ", false), std::string("/img/game.d64"), Language::English,
         "Copy “game.prg” into D64", "Destination disk image for PRG and SEQ files", "Copy", IconKind::Copy},
        {dialog({"/home/u/game.prg"}, "/img/game.d6", false), std::string("/img/game.d64"), Language::English,
         "Copy “game.prg”", "Destination folder", "Copy", IconKind::Copy},
    };
    for (const auto& c : cases) {
        // Must precede transfer_look, which words its texts in the language set at that moment.
        set_language(c.language);
        TransferDialog d = c.d;
        d.disk_image_target = c.image;
        const TransferLook look = transfer_look(d, fake_places());
        EXPECT_EQ(look.title, c.title);
        EXPECT_EQ(look.label, c.label);
        EXPECT_EQ(look.action, c.action);
        EXPECT_EQ(look.icon, c.icon);
    }
}

}  // namespace
}  // namespace varnwick
