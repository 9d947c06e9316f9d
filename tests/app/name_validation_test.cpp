/*
 * Turns typed answers into a NamePlan with plan_name_answer and checks which alternative comes
 * back: a refusal, nothing to do, a queued job, folders to create, a local rename or work on a
 * server. The purpose says what the text is for, and the folder argument is what relative answers
 * are resolved against. Local cases run against real files that the fixture creates, since clashes
 * are found by looking at the disk. Refusal texts depend on the process-wide language, so it has
 * to be set before planning. The closing tests go on to rename_without_replacing, which does the
 * rename itself and returns a message on failure or nullopt on success.
 */
#include "app/dialogs/name_validation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/language.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

// googletest builds a new fixture object for each test, so files made by one test's touch calls
// are not carried over in this object. Tests rely on Readme.md, other.txt and the folder sub being
// there from the start.
class NameValidationTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        touch("Readme.md");
        touch("other.txt");
        fs::create_directory(dir + "/sub");
    }
    // The refusal test finishes in Russian, so without this a later test in the same process could
    // inherit that language.
    void TearDown() override { set_language(Language::English); }
    // The content is the file's own name, which lets a test tell later which file survived a
    // rename. The temporary stream closes at the end of the statement, so the file is complete
    // when touch returns.
    void touch(const std::string& name) { std::ofstream(dir + "/" + name) << name; }

    // A plan of another kind gives an empty string, so an answer accepted by mistake shows up as a
    // mismatch with the expected text.
    std::string refusal(const InputPurpose& purpose, std::string_view text) {
        NamePlan plan = plan_name_answer(purpose, text, dir);
        auto* r = std::get_if<NameRefused>(&plan);
        return r ? r->text : std::string();
    }

    test::TempFolder scratch_{"names"};
    std::string dir;
};

TEST_F(NameValidationTest, RefusalsOfEveryPurposeInBothLanguages) {
    const std::string readme = dir + "/Readme.md";
    struct Case {
        InputPurpose purpose;
        std::string text;
        std::string english;
        std::string russian;
    };
    // Blank text counts as empty whether it is spaces or a tab. " sub " is trimmed before the
    // lookup, so it clashes with the folder sub and the message quotes the trimmed name. Packing
    // accepts a slash, and "nowhere/a" fails because the folder nowhere is missing. Inside
    // archives "con" is refused although a Linux disk would take it, as are "." and ".." as path
    // parts.
    const Case cases[] = {
        {NewFolderPurpose{}, "   ", "Name cannot be empty", "Имя не может быть пустым"},
        {SelectByMaskPurpose{true}, "\t", "Name cannot be empty", "Имя не может быть пустым"},
        {RenamePurpose{readme}, "a/b", "Name cannot contain a slash", "Имя не может содержать косую черту"},
        {RenamePurpose{readme}, "a\\b", "Name cannot contain a slash", "Имя не может содержать косую черту"},
        {RenamePurpose{readme}, "other.txt", "“other.txt” already exists", "«other.txt» уже существует"},
        {NewFilePurpose{}, "x/y.txt", "Name cannot contain a slash", "Имя не может содержать косую черту"},
        {NewFolderPurpose{}, " sub ", "“sub” already exists", "«sub» уже существует"},
        {PackPurpose{{readme}, ArchiveFormat::Zip}, "nowhere/a", "Destination folder does not exist",
         "Папка назначения не существует"},
        {RenameInArchivePurpose{"/a.zip", "/a.zip/x"}, "a:b", "Invalid archive member name", "Недопустимое имя"},
        {NewArchiveFolderPurpose{"/a.zip/d"}, "con", "Invalid folder name", "Недопустимое имя папки"},
        {NewArchiveFilePurpose{"/a.zip/d"}, "a/b", "Invalid file name", "Недопустимое имя файла"},
        {MoveInArchivePurpose{"/a.zip", {"/a.zip/x"}}, "/Docs/../x", "Invalid folder path within the archive",
         "Недопустимый путь в архиве"},
        {MoveInArchivePurpose{"/a.zip", {"/a.zip/x"}}, "/Docs/./x", "Invalid folder path within the archive",
         "Недопустимый путь в архиве"},
    };
    for (Language lang : {Language::English, Language::Russian}) {
        // The plan carries finished text rather than a key, so the language must change before
        // refusal() runs, not after.
        set_language(lang);
        for (const auto& c : cases)
            EXPECT_EQ(refusal(c.purpose, c.text), lang == Language::English ? c.english : c.russian) << c.text;
    }
}

TEST_F(NameValidationTest, PackPathAndExtension) {
    touch("taken.zip");
    struct Case {
        std::string text;
        ArchiveFormat format;
        std::string destination;  // empty: refused
    };
    // The extension is added when the text lacks it: "backup" as TarGz becomes backup.tar.gz,
    // while "Backup.ZIP" already matches regardless of case and keeps its spelling. A full path is
    // used as it stands instead of being joined to dir. "taken" clashes only once it has become
    // taken.zip.
    const Case cases[] = {
        {"backup", ArchiveFormat::TarGz, dir + "/backup.tar.gz"},
        {"Backup.ZIP", ArchiveFormat::Zip, dir + "/Backup.ZIP"},
        {"b.7z", ArchiveFormat::SevenZip, dir + "/b.7z"},
        {dir + "/sub/x", ArchiveFormat::Zip, dir + "/sub/x.zip"},
        {"taken", ArchiveFormat::Zip, ""},
    };
    for (const auto& c : cases) {
        NamePlan plan = plan_name_answer(PackPurpose{{dir + "/other.txt"}, c.format}, c.text, dir);
        if (c.destination.empty()) {
            // The assertion leaves the test before std::get could throw on a plan of another kind.
            ASSERT_TRUE(std::holds_alternative<NameRefused>(plan)) << c.text;
            // Packing quotes the whole path in its message, where renaming quotes just the name,
            // because the archive may go to another folder.
            EXPECT_EQ(std::get<NameRefused>(plan).text, "“" + dir + "/taken.zip” already exists");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<NameQueue>(plan)) << c.text;
        // Two variants are nested here: the plan holds a NameQueue, whose job holds the PackJob.
        // The reference points into plan and is valid until this iteration ends.
        const auto& job = std::get<PackJob>(std::get<NameQueue>(plan).job);
        EXPECT_EQ(job.destination, c.destination);
        EXPECT_EQ(job.sources, std::vector<std::string>{dir + "/other.txt"});
    }
}

TEST_F(NameValidationTest, ArchivePurposesQueueTheirJobs) {
    // An unchanged name must not queue a job, as there would be nothing for it to do.
    NamePlan same = plan_name_answer(RenameInArchivePurpose{"/a.zip", "/a.zip/doc.txt"}, "doc.txt", dir);
    EXPECT_TRUE(std::holds_alternative<NameNothingToDo>(same));

    // The plan needs a name of its own because r refers to data inside it.
    NamePlan renamed = plan_name_answer(RenameInArchivePurpose{"/a.zip", "/a.zip/doc.txt"}, " new.txt ", dir);
    const auto& r = std::get<RenameInArchiveJob>(std::get<NameQueue>(renamed).job);
    EXPECT_EQ(r.new_name, "new.txt");

    // Backslashes count as slashes, and empty parts are dropped, so "/Docs//New/" leaves Docs and
    // New and gives /a.zip/Docs/New. A leading slash means the archive's root, not the disk's.
    for (const std::string text : {"\\Docs\\New", "/Docs//New/", "Docs/New"}) {
        NamePlan moved = plan_name_answer(MoveInArchivePurpose{"/a.zip", {"/a.zip/x"}}, text, dir);
        EXPECT_EQ(std::get<MoveInArchiveJob>(std::get<NameQueue>(moved).job).destination, "/a.zip/Docs/New") << text;
    }
    // "//" has no parts left after the split, which means the archive's root and is not refused as
    // an empty name.
    NamePlan root = plan_name_answer(MoveInArchivePurpose{"/a.zip", {"/a.zip/x"}}, "//", dir);
    EXPECT_EQ(std::get<MoveInArchiveJob>(std::get<NameQueue>(root).job).destination, "/a.zip");
}

TEST_F(NameValidationTest, NewFolderTargetsAndCursor) {
    NamePlan nested = plan_name_answer(NewFolderPurpose{}, "a\\b\\c", dir);
    const auto& c = std::get<NameCreateFolders>(nested);
    // Of the nested folders, a is the one that appears directly in the open folder, so it is the
    // one the cursor can go to.
    EXPECT_EQ(c.focus, "a");
    EXPECT_EQ(c.path, dir + "/a/b/c");

    NamePlan plain = plan_name_answer(NewFolderPurpose{}, "  fresh  ", dir);
    EXPECT_EQ(std::get<NameCreateFolders>(plain).path, dir + "/fresh");
}

// Servers and shares are left to the worker, with the paths made the way
// each names its items; the local disk is never looked at for them.
TEST_F(NameValidationTest, ServerAnswersGoToTheWorkerWithServerPaths) {
    using Action = NameOnServer::Action;
    // An empty path marks a case that must not produce a server plan. The target is filled for
    // renames and stays empty for new items.
    struct Case {
        InputPurpose purpose;
        std::string folder, text;
        Action action;
        std::string path, target, focus;
    };
    const Case cases[] = {
        {RenamePurpose{"sftp://u@host/d/old.txt"}, "sftp://u@host/d", " new.txt ", Action::Rename,
         "sftp://u@host/d/old.txt", "sftp://u@host/d/new.txt", "new.txt"},
        {RenamePurpose{"\\\\nas\\share\\d\\old.txt"}, "\\\\nas\\share\\d", "Новый.txt", Action::Rename,
         "\\\\nas\\share\\d\\old.txt", "\\\\nas\\share\\d\\Новый.txt", "Новый.txt"},
        {NewFolderPurpose{}, "ftp://host/up", "a\\b/c", Action::NewFolder, "ftp://host/up/a/b/c", "", "a"},
        {NewFolderPurpose{}, "\\\\nas\\share", "a/b", Action::NewFolder, "\\\\nas\\share\\a\\b", "", "a"},
        {NewFilePurpose{}, "mtp://Phone/Card", "n.txt", Action::NewFile, "mtp://Phone/Card/n.txt", "", "n.txt"},
        {NewFilePurpose{}, dir, "sub", Action::NewFile, "", "", ""},  // local: no worker
    };
    for (const auto& c : cases) {
        NamePlan plan = plan_name_answer(c.purpose, c.text, c.folder);
        const auto* server = std::get_if<NameOnServer>(&plan);
        if (c.path.empty()) {
            EXPECT_EQ(server, nullptr) << c.folder;
            continue;
        }
        ASSERT_NE(server, nullptr) << c.folder;
        EXPECT_EQ(server->action, c.action) << c.folder;
        EXPECT_EQ(server->path, c.path);
        EXPECT_EQ(server->target, c.target);
        EXPECT_EQ(server->focus, c.focus);
    }
}

TEST_F(NameValidationTest, CaseOnlyRenameNeverReplacesAnotherFile) {
    // Both names exist as different files on this case-sensitive file system.
    touch("README.md");
    NamePlan plan = plan_name_answer(RenamePurpose{dir + "/Readme.md"}, "README.md", dir);
    // Planning lets this through although README.md exists, because the names differ only in case
    // and could mean the same item. The clash has to be caught by the rename below.
    ASSERT_TRUE(std::holds_alternative<NameRenameLocal>(plan));
    const auto& r = std::get<NameRenameLocal>(plan);
    EXPECT_EQ(rename_without_replacing(r.from, r.to, r.typed), "“README.md” already exists");
    // Had Readme.md been moved over it, this file would now contain "Readme.md".
    std::ifstream kept(dir + "/README.md");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "README.md");
    EXPECT_TRUE(fs::exists(dir + "/Readme.md"));
}

TEST_F(NameValidationTest, RenameAndCaseChangeOnTheItemItself) {
    EXPECT_EQ(rename_without_replacing(dir + "/Readme.md", dir + "/README.MD", "README.MD"), std::nullopt);
    EXPECT_TRUE(fs::exists(dir + "/README.MD"));
    // This holds only on a case-sensitive file system; elsewhere the old spelling would still find
    // the renamed file.
    EXPECT_FALSE(fs::exists(dir + "/Readme.md"));
    // The target exists here, but it is the item itself, so this counts as success and not as a
    // clash.
    EXPECT_EQ(rename_without_replacing(dir + "/README.MD", dir + "/README.MD", "README.MD"), std::nullopt);
    // A missing source must be reported. The wording is left open and just the presence of a
    // message is checked.
    EXPECT_EQ(rename_without_replacing(dir + "/gone", dir + "/x", "x").has_value(), true);
}

}  // namespace
}  // namespace varnwick
