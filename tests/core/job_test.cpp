/*
 * Checks the texts and path lists derived from a job's description, without running a job. The
 * same job values feed the title in both languages, the ordered list of paths it names and the
 * folders whose contents it may change. Undoing a move is built from the records of that move and
 * then goes through the same functions.
 */
#include "core/job.hpp"

#include <gtest/gtest.h>

#include "domain/language.hpp"

using namespace varnwick;

TEST(JobTexts, TitlesInBothLanguages) {
    ConvertSettings jpeg;
    jpeg.format = ImageFormat::Jpeg;
    // Out of range on purpose: the title must show 100%, not 150%.
    jpeg.quality = 150;
    ConvertSettings webp;
    webp.format = ImageFormat::WebP;
    // Lossless wins over the quality, so the title leaves the 80 out.
    webp.quality = 80;
    webp.lossless = true;
    struct Case {
        JobKind kind;
        const char* en;
        const char* ru;
    };
    const std::vector<std::string> five = {"/a", "/b", "/c", "/d", "/e"};
    // One source is shown by its name, any other number as a count, with zero giving "0 items".
    // Destinations are cut to their last part, "D:\Backup" to "Backup", while a root such as "D:\"
    // or "/" stays whole.
    const Case cases[] = {
        {CopyJob{{"D:\\docs\\a.txt"}, "D:\\Backup", false}, "Copying «a.txt» to “Backup”",
         "Копирование «a.txt» в «Backup»"},
        {CopyJob{five, "D:\\", false}, "Copying 5 items to “D:\\”", "Копирование 5 элементов в «D:\\»"},
        {MoveJob{{"/home/u/x"}, "/", true}, "Moving «x» to “/”", "Перемещение «x» в «/»"},
        {DeleteJob{{}}, "Deleting 0 items", "Удаление 0 элементов"},
        {RecycleJob{{"/a", "/b"}}, "To Trash: 2 items", "В корзину: 2 элемента"},
        {RestoreFromRecycleBinJob{{"/t/a.txt"}}, "Restoring «a.txt» from Trash", "Восстановление «a.txt» из корзины"},
        {UndoMoveJob{{{"/new/a.txt", "/old/a.txt"}}}, "Undoing move of «a.txt»", "Отмена перемещения «a.txt»"},
        {ExtractJob{"/d/x.zip", "/d/out", false}, "Extracting “x.zip” to “out”", "Распаковка «x.zip» в «out»"},
        {PackJob{{"/a"}, "/d/a.zip", ArchiveFormat::Zip}, "Packing «a» to “a.zip”", "Архивация «a» в «a.zip»"},
        {ConvertJob{{"/p"}, jpeg, std::nullopt}, "Converting «p» to JPEG 100%", "Конвертация «p» в JPEG 100%"},
        {ConvertJob{{"/p", "/q"}, webp, "/out"}, "Converting 2 items to WebP lossless → “out”",
         "Конвертация 2 элемента в WebP без потерь → «out»"},
        {NewArchiveFolderJob{"/a.zip/x", "New"}, "Creating archive folder “New”", "Создание папки «New»"},
        {RenameInArchiveJob{"/a.zip", "/a.zip/m.txt", "n.txt"}, "Renaming m.txt to “n.txt”",
         "Переименование m.txt в «n.txt»"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(word(Language::English, job_describe(c.kind)), c.en);
        EXPECT_EQ(word(Language::Russian, job_describe(c.kind)), c.ru);
    }
}

TEST(JobTexts, RussianCountForms) {
    struct Case {
        std::size_t n;
        const char* text;
    };
    // The last digit picks the Russian form, except in the teens: 21 takes the singular but 11
    // does not, and 22 takes the form of 3 but 12 does not.
    for (const Case& c : {Case{21, "21 элемент"}, Case{12, "12 элементов"}, Case{3, "3 элемента"},
                          Case{11, "11 элементов"}, Case{22, "22 элемента"}, Case{0, "0 элементов"}}) {
        EXPECT_EQ(word(Language::Russian, job_item_count_text(std::vector<std::string>(c.n, "/x"))), c.text);
    }
}

TEST(JobTexts, DisplayNames) {
    struct Case {
        const char* path;
        const char* name;
    };
    // Roots have no last part and are shown whole, a drive and a network share included. In a path
    // with forward slashes a backslash is an ordinary character of the name, and a trailing slash
    // is ignored.
    for (const Case& c :
         {Case{"/a/b.txt", "b.txt"}, Case{"/", "/"}, Case{"C:\\", "C:\\"}, Case{"\\\\srv\\share", "\\\\srv\\share"},
          Case{"\\\\srv\\share\\x", "x"}, Case{"/a/back\\slash", "back\\slash"}, Case{"ftp://u@h/dir/f", "f"},
          Case{"", ""}, Case{"/a/b/", "b"}}) {
        EXPECT_EQ(path_display_name(c.path), c.name) << c.path;
    }
}

TEST(JobPaths, OrderPerKind) {
    EXPECT_EQ(job_paths(CopyJob{{"/a", "/b"}, "/d", false}), (std::vector<std::string>{"/a", "/b", "/d"}));
    // Here the target folder comes before the members being moved, whereas a copy lists its
    // destination last.
    EXPECT_EQ(job_paths(MoveInArchiveJob{"/z.zip", {"/z.zip/m"}, "/z.zip/d"}),
              (std::vector<std::string>{"/z.zip", "/z.zip/d", "/z.zip/m"}));
    EXPECT_EQ(job_paths(UndoMoveJob{{{"/n/a", "/o/a"}, {"/n/b", "/o/b"}}}),
              (std::vector<std::string>{"/n/a", "/o/a", "/n/b", "/o/b"}));
    EXPECT_EQ(job_paths(ConvertJob{{"/p"}, {}, "/out"}), (std::vector<std::string>{"/p", "/out"}));
}

// Moves to "/b/1" and then "/b/2" are undone from the last to the first, each record now leading
// from the new place to the old one.
TEST(JobPaths, UndoOfAMoveRunsBackwardsWithPairsSwapped) {
    auto undo = undo_move_job_of({{"/a/1", "/b/1"}, {"/a/2", "/b/2"}});
    EXPECT_EQ(undo.records, (std::vector<UndoRecord>{{"/b/2", "/a/2"}, {"/b/1", "/a/1"}}));
    EXPECT_EQ(word(Language::English, job_describe(undo)), "Undoing move of 2 items");
}

TEST(JobPaths, AffectedLocations) {
    auto none = [](const std::string&) { return false; };
    // Each affected folder brings its parent along: moving "C:\a\x.txt" touches "C:\a" and so
    // "C:\", and the target "D:\b" adds "D:\". The result is sorted.
    EXPECT_EQ(job_affected_locations(MoveJob{{"C:\\a\\x.txt"}, "D:\\b", false}, none),
              (std::vector<std::string>{"C:\\", "C:\\a", "D:\\", "D:\\b"}));
    auto photos = [](const std::string& p) { return p == "C:\\Photos"; };
    // The source is itself a folder and no destination is set, so the pictures land inside it and
    // "C:\Photos" is listed, not just its parent.
    EXPECT_EQ(job_affected_locations(ConvertJob{{"C:\\Photos"}, {}, std::nullopt}, photos),
              (std::vector<std::string>{"C:\\", "C:\\Photos"}));
    // Both files share "/m", which appears once, and "/" has no parent to add.
    EXPECT_EQ(job_affected_locations(DeleteJob{{"/m/a", "/m/b", "/"}}, none), (std::vector<std::string>{"/", "/m"}));
    // A copy leaves its source as it was, so "/x" adds nothing.
    EXPECT_EQ(job_affected_locations(CopyJob{{"/x"}, "ftp://u@h/up/in", false}, none),
              (std::vector<std::string>{"ftp://u@h/up", "ftp://u@h/up/in"}));
    EXPECT_EQ(job_affected_locations(UndoMoveJob{{{"/n/a", "/o/a"}}}, none),
              (std::vector<std::string>{"/", "/n", "/o"}));
}
