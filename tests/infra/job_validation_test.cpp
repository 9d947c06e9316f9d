/*
 * Checks which jobs job_validate refuses and with exactly which text, where no value means
 * accepted. The function learns about archives only through the ArchiveChecks it is given. The
 * table and the language test pass checks that judge by the path text alone, so their paths need
 * not exist. The last test passes the real checks over a temporary file, to show how the answer
 * changes once the disk has been looked at.
 */
#include "infra/services/job_validation.hpp"

#include <gtest/gtest.h>

#include "domain/language.hpp"
#include "domain/remote.hpp"
#include "platform/local_fs_temp_tree.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

// Archives are recognised by ".zip" in the path; ".zip" folders are editable.
ArchiveChecks fake_archives() {
    ArchiveChecks c;
    c.split_path = [](const std::string& p) -> std::optional<ArchivePath> {
        // Tried first, so an image address is split as an image even if ".zip" occurs in it. The
        // last value, true here and false below, tells the two kinds apart.
        if (auto d = parse_ftp_disk_image_location(p)) return ArchivePath{d->image_url, d->inner, true};
        auto at = p.find(".zip");
        if (at == std::string::npos) return std::nullopt;
        // Cuts at the first ".zip" and skips the separator after it. "/a.zip/m" has ".zip" at 2
        // and gives "/a.zip" and "m", and "/b.zip/a.zip" gives "/b.zip" and "a.zip". For a bare
        // "/a.zip" the length 6 is not above 7, so the inner path is empty; without that test
        // substr(7) would throw.
        std::string inner = p.size() > at + 5 ? p.substr(at + 5) : std::string();
        return ArchivePath{p.substr(0, at + 4), inner, false};
    };
    // Whatever splits also counts as an editable target here. The two checks below accept
    // everything, so no refusal in the table can come from them.
    c.editable_target = c.split_path;
    c.check_selection = [](const std::string&, const std::vector<std::string>&) -> std::optional<Message> {
        return std::nullopt;
    };
    c.d64_import_check = [](const std::vector<std::string>&, const std::string&) -> std::optional<Message> {
        return std::nullopt;
    };
    return c;
}

// Shared by several rows and compared whole, so a change of wording in the messages has to be made
// here too.
const char* const kInArchive =
    "This operation is unavailable inside an archive or disk image. F5 extracts files or imports "
    "PRG and SEQ files into a standalone D64.";
const char* const kOpenShare = "Open a share and select the files inside it first.";
const char* const kShareDest = "Select a share on the server as the destination.";
const char* const kOnServer = "Archives on a server are not supported — copy the files to a local disk first.";
const char* const kLocalFiles = "Select local files and an existing ZIP, 7z, or tar.gz archive.";

}  // namespace

TEST(JobValidation, RulesInOrder) {
    struct Case {
        JobKind kind;
        const char* refusal;  // nullptr: accepted
    };
    // Some rows differ only in a detail that decides. The source image is recognised as the
    // destination despite another case in the server name (u@H, \\SRV) or a trailing separator. A
    // member of an image may be copied out, but the image's own root may not. \\server\share is
    // refused as a source and accepted as a destination, while \\server alone is refused as both.
    // Extracting /a.zip is fine, but not /b.zip/a.zip, which lies inside another archive.
    const Case cases[] = {
        {CopyJob{{"/a"}, "d64+ftp://u@h/games.d64", false}, kInArchive},
        {ImportToDiskImageJob{{"/p.prg"}, "d64+ftp://u@h/games.d64", false}, nullptr},
        {ImportToDiskImageJob{{"/p.prg"}, "d64+ftp://u@h/games.d64/sub", false}, kInArchive},
        {CopyJob{{"d64+ftp://u@h/games.d64/prog"}, "ftp://u@H/games.d64", false},
         "Cannot extract a member over its source D64 image."},
        {CopyJob{{"d64+ftp://u@h/games.d64/prog"}, "/local", false}, nullptr},
        {CopyJob{{"d64+\\\\srv\\games\\Диск 🎵.d64\\prog"}, "\\\\SRV\\games\\Диск 🎵.d64\\", false},
         "Cannot extract a member over its source D64 image."},
        {CopyJob{{"d64+\\\\srv\\games\\a.d64\\prog"}, "\\\\srv\\games", false}, nullptr},
        {CopyJob{{"d64+\\\\srv\\games\\a.d64"}, "/local", false}, kInArchive},
        {ImportToDiskImageJob{{"/p.prg"}, "d64+\\\\srv\\games\\a.d64", false}, nullptr},
        {CopyJob{{"d64+ftp://u@h/games.d64"}, "/local", false}, kInArchive},
        {DeleteJob{{"d64+ftp://u@h/g.d64/x"}}, kInArchive},
        {ConvertJob{{"d64+ftp://u@h/g.d64/x"}, {}, std::nullopt}, kInArchive},
        {MoveJob{{"/a.zip/m"}, "/dst", false}, kInArchive},
        {CopyJob{{"/a.zip/m"}, "/dst", false}, nullptr},
        {CopyJob{{"/a"}, "/b.zip", false}, kInArchive},
        {ExtractJob{"/a.zip", "/out", false}, nullptr},
        {ExtractJob{"/b.zip/a.zip", "/out", false}, kInArchive},
        {CopyJob{{"\\\\server"}, "/dst", false}, kOpenShare},
        {CopyJob{{"\\\\server\\share"}, "/dst", false}, kOpenShare},
        {CopyJob{{"\\\\server\\share\\folder"}, "/dst", false}, nullptr},
        {CopyJob{{"/a"}, "\\\\server", false}, kShareDest},
        {CopyJob{{"/a"}, "\\\\server\\share", false}, nullptr},
        {PackJob{{"/a"}, "ftp://u@h/x.zip", ArchiveFormat::Zip}, kOnServer},
        {PackJob{{"sftp://u@h/f"}, "/x.zip", ArchiveFormat::Zip}, kOnServer},
        {PackJob{{"/a"}, "\\\\srv\\share\\x.tgz", ArchiveFormat::TarGz}, kOnServer},
        {ExtractJob{"\\\\srv\\share\\x.zip", "/out", false}, kOnServer},
        {AddToArchiveJob{{"ftp://u@h/f"}, "/x.zip", false}, kLocalFiles},
        {AddToArchiveJob{{"/f"}, "/x.rar", false}, kLocalFiles},
        {AddToArchiveJob{{"/f"}, "/x.zip", false}, nullptr},
        {NewArchiveFolderJob{"/x.zip", "CON"}, "Choose an archive folder and a valid folder name"},
        {NewArchiveFolderJob{"/x.zip", "a."}, "Choose an archive folder and a valid folder name"},
        {NewArchiveFolderJob{"/x.zip", "ok"}, nullptr},
        {MoveInArchiveJob{"/x.zip", {"/x.zip/m"}, "/y.zip/d"}, "Choose a folder in the same archive"},
        {UndoMoveJob{{{"/x.zip/m", "/o/m"}}}, kInArchive},
        {UndoMoveJob{{{"/n/m", "/o/m"}}}, nullptr},
        {RestoreFromRecycleBinJob{{"\\\\server\\share"}}, kOpenShare},
        // Server and local items in one job would all take the server route.
        {RecycleJob{{"/a", "ftp://u@h/b"}},
         "Items on a server and local items cannot be handled in one operation. Select items of "
         "one place only."},
        // Servers and devices have no Trash: Delete is the way there.
        {RecycleJob{{"ftp://u@h/a", "ftp://u@h/b"}},
         "Items on a server or device cannot be moved to Trash. Use Delete to remove them permanently."},
        {RecycleJob{{"\\\\srv\\share\\a"}},
         "Items on a server or device cannot be moved to Trash. Use Delete to remove them permanently."},
        {DeleteJob{{"/a", "\\\\srv\\share\\b"}},
         "Items on a server and local items cannot be handled in one operation. Select items of "
         "one place only."},
        {DeleteJob{{"ftp://u@h/a", "mtp://Phone/b"}}, nullptr},
        {DeleteJob{{"/a", "/b"}}, nullptr},
    };
    // One set serves every row, because its functions capture nothing and no row can affect the
    // next.
    const ArchiveChecks archives = fake_archives();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto got = test::english(job_validate(cases[i].kind, archives));
        // A null pointer cannot be compared as text, so the accepted rows need their own branch.
        if (cases[i].refusal == nullptr) {
            EXPECT_FALSE(got) << "case " << i << ": " << got.value_or("");
        } else {
            // "(accepted)" matches no refusal, so a job let through by mistake fails here with a
            // readable text.
            EXPECT_EQ(got.value_or("(accepted)"), cases[i].refusal) << "case " << i;
        }
    }
}

TEST(JobValidation, EnglishOnlyTextsStayEnglish) {
    // Asking for Russian gives back the English sentence, as this message has no translation. The
    // second check uses one that has, which proves that the language is really applied.
    EXPECT_EQ(test::russian(job_validate(AddToArchiveJob{{"ftp://u@h/f"}, "/x.zip", false}, fake_archives())),
              kLocalFiles);
    EXPECT_EQ(test::russian(job_validate(CopyJob{{"\\\\server"}, "/dst", false}, fake_archives())),
              "Сначала откройте общую папку и выберите файлы внутри неё.");
}

TEST(JobValidation, QueuingNeedsNoDiskAndTheStartChecksWithIt) {
    varnwick::testing::TempTree t;
    const std::string zip = t.file("pack.zip", 4);
    auto files = std::make_shared<LocalFsProvider>();
    // The target is a path below pack.zip, so the name alone does not settle whether it is a
    // folder or the inside of an archive.
    const JobKind move = MoveJob{{t.file("a.txt")}, zip + "/in", false};
    // Queued before anything looked at the archive: accepted for now.
    EXPECT_EQ(job_validate(move, job_archive_checks(files, SplitProbe::Known)), std::nullopt);
    // The three checks depend on their order and on sharing one provider. The check objects are
    // built anew each time, so what this look at the disk finds must be kept by files for the next
    // Known probe to refuse.
    EXPECT_EQ(test::english(job_validate(move, job_archive_checks(files, SplitProbe::Disk))), kInArchive);
    // Once the disk has shown the archive, queuing refuses at once.
    EXPECT_EQ(test::english(job_validate(move, job_archive_checks(files, SplitProbe::Known))), kInArchive);
}
