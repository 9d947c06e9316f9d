// Every kind of place, classified by the file services as the panes, commands,
// drops and jobs have them classified, against every column of the capability
// table: the answer and the text the user reads for each "no".
#include "domain/place_capabilities.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "domain/language.hpp"
#include "infra/archive/archive_fixtures.hpp"
#include "infra/fsops/local_fs_provider.hpp"
#include "infra/place_write_check.hpp"
#include "infra/services/file_services.hpp"
#include "infra/services/job_validation.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

// One letter per answer: 'y' yes, else the refusal.
char code_of(const CapabilityAnswer& a) {
    // There is no default branch, so a compiler that checks enum switches can point out a refusal
    // that has no letter yet.
    switch (a.refusal) {
        case Refusal::None:
            return 'y';
        case Refusal::InsideContainer:
            return 'a';
        case Refusal::ServerImage:
            return 'i';
        case Refusal::ServerImageNotFtp:
            return 'j';
        case Refusal::CannotEdit:
            return 'e';
        case Refusal::ArchivesOnServer:
            return 's';
        case Refusal::NoTrashOnServer:
            return 't';
        case Refusal::ShareAsDestination:
            return 'd';
        case Refusal::OpenShareFirst:
            return 'o';
        case Refusal::OpenFolderFirst:
            return 'f';
        case Refusal::NotADiskImage:
            return 'g';
    }
    // Reached only by a value outside the listed ones. No expected row contains '?', so such an
    // answer fails the comparison.
    return '?';
}

// Asks place_can for each capability in the numeric order of the enum, so a letter's position in
// the row is the capability's value. Reordering or inserting a capability shifts the columns, and
// the rows in the table below must follow.
std::string row_of(const ClassifiedPlace& place) {
    std::string out;
    for (std::size_t c = 0; c < kCapabilityCount; ++c) {
        const CapabilityAnswer a = place_can(place, static_cast<Capability>(c));
        // The letter is taken from the refusal alone. This check catches an answer whose yes flag
        // says something else, which the row would not show.
        EXPECT_EQ(a.yes, a.refusal == Refusal::None);
        out += code_of(a);
        // The bar comes after the eighth letter, DropTarget. It parts what can be done in a place
        // from what can be done to the item itself.
        if (c == 7) out += '|';
    }
    return out;
}

// Fixture with one real folder of samples on disk: a plain folder, a folder with an archive's
// name, a ZIP, a RAR and a disk image. Paths of servers and devices in the tests are only texts
// and need nothing behind them.
class PlaceTable : public ::testing::Test {
protected:
    test::TempFolder scratch{"places"};
    // Members are initialised in the order they are declared, so scratch has to stay above dir.
    std::string dir = scratch.path();
    std::shared_ptr<const LocalFsProvider> files = fs_services_create(RepaintNotifier()).files;

    void write(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before any test classifies it.
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }
    void SetUp() override {
        std::filesystem::create_directory(dir + "/plain");
        std::filesystem::create_directory(dir + "/folder.zip");  // a folder named like an archive
        // The folder "in" exists only through the name of its member in/a.txt. The member
        // games.d64 is a single byte, so its class as an image cannot depend on valid image
        // contents.
        write("docs.zip", test::zip_bytes({{.name = "in/a.txt", .data = "a"}, {.name = "games.d64", .data = "d"}}));
        write("old.rar", test::rar4_stored_bytes({{"r.txt", "r"}}));
        // 174848 bytes are 683 sectors of 256 bytes, the size of a 35-track D64 image. The sectors
        // are all zero.
        write("disk.d64", std::string(174848, '\0'));
    }
};

// Covers each class of place both at its top and below it where the answers differ. An archive
// file can go to Trash as a whole, for example, while a folder inside it cannot: the Trash letter
// is 'y' for docs.zip and 'a' for docs.zip/in.
TEST_F(PlaceTable, EveryKindAgainstEveryCapability) {
    // Columns: List WriteFile MakeFolder PackInto ExtractFrom ImportInto
    // HoldDiskImages DropTarget | Read Rename Delete Trash WatchEdits.
    struct Case {
        std::string text;
        // The kind is coarser than the class, so both are checked. Local covers a folder on disk
        // and an SMB share alike, and InsideArchive covers editable and read-only archives as well
        // as disk images.
        LocationKind kind;
        PlaceClass where;
        // Example: "yffffgff|ooooe" for the empty path. Listing works; writing, making folders,
        // packing, extracting, holding images and dropping ask for a folder first (f); importing
        // wants a D64 file (g). After the bar, reading, renaming, deleting and trashing ask for an
        // open share (o), and edits cannot be watched (e).
        const char* row;
    } cases[] = {
        {"", LocationKind::ThisPc, PlaceClass::ThisPc, "yffffgff|ooooe"},
        {dir + "/plain", LocationKind::Local, PlaceClass::LocalFolder, "yyyyygyy|yyyyy"},
        {dir + "/folder.zip", LocationKind::Local, PlaceClass::LocalFolder, "yyyyygyy|yyyyy"},
        {"\\\\nas4", LocationKind::SmbServer, PlaceClass::SmbServer, "yddssgdd|ooooe"},
        {"\\\\nas4\\photos", LocationKind::Local, PlaceClass::SmbShare, "yyyssgyy|ooooe"},
        {"\\\\nas4\\photos\\2024", LocationKind::Local, PlaceClass::SmbShare, "yyyssgyy|yyyty"},
        {"sftp://pi@host/home/pi", LocationKind::Remote, PlaceClass::SftpServer, "yyyssgyy|yyyty"},
        {"ftp://anonymous@host/", LocationKind::Remote, PlaceClass::FtpServer, "yyyssgyy|yyyty"},
        {"ftp://host/", LocationKind::Remote, PlaceClass::FtpServer, "yyyssgyy|yyyty"},  // no user: unparsed
        {"mtp://Phone name/DCIM", LocationKind::Remote, PlaceClass::MtpDevice, "yyyssgyy|yyyty"},
        // Names that are not UTF-8 (CP1251 "Отчёт") are places of their form, never local paths.
        {"sftp://pi@host/home/\xCE\xF2\xF7\xB8\xF2", LocationKind::Remote, PlaceClass::SftpServer, "yyyssgyy|yyyty"},
        {"ftp://u@host/\xff/x", LocationKind::Remote, PlaceClass::FtpServer, "yyyssgyy|yyyty"},
        {"\\\\nas4\\photos\\\xff", LocationKind::Local, PlaceClass::SmbShare, "yyyssgyy|yyyty"},
        // The image on its FTP folder: the file can go; nothing is written inside.
        {"d64+ftp://u@host/disks/games.d64", LocationKind::FtpDiskImage, PlaceClass::ServerDiskImage, "yiissyii|yyyty"},
        {"d64+ftp://u@host/disks/games.d64/GAME.PRG", LocationKind::FtpDiskImage, PlaceClass::ServerDiskImage,
         "yiissyii|yiite"},
        {"d64+\\\\nas4\\games\\a.d64", LocationKind::FtpDiskImage, PlaceClass::ServerDiskImage, "yjjssyjj|yyyty"},
        {"d64+ftp://u@host/\xCE\xF2/games.d64", LocationKind::FtpDiskImage, PlaceClass::ServerDiskImage,
         "yiissyii|yyyty"},
        {"d64+sftp://pi@host/a.d64/GAME.PRG", LocationKind::FtpDiskImage, PlaceClass::ServerDiskImage,
         "yjjssyjj|yjjte"},
        // An archive file: its own folder decides the item, its kind what lies inside.
        {dir + "/docs.zip", LocationKind::InsideArchive, PlaceClass::EditableArchive, "yayaagyy|yyyyy"},
        {dir + "/docs.zip/in", LocationKind::InsideArchive, PlaceClass::EditableArchive, "yayaagyy|yyyay"},
        {dir + "/docs.zip/games.d64", LocationKind::InsideArchive, PlaceClass::ImageInArchive, "yaaaagaa|yyyae"},
        {dir + "/docs.zip/games.d64/GAME.PRG", LocationKind::InsideArchive, PlaceClass::ImageInArchive,
         "yaaaagaa|yaaae"},
        {dir + "/old.rar", LocationKind::InsideArchive, PlaceClass::ReadOnlyArchive, "yaaaagaa|yyyyy"},
        {dir + "/old.rar/r.txt", LocationKind::InsideArchive, PlaceClass::ReadOnlyArchive, "yaaaagaa|yaaae"},
        {dir + "/disk.d64", LocationKind::InsideArchive, PlaceClass::LocalDiskImage, "yaaaayaa|yyyyy"},
        {dir + "/disk.d64/GAME.PRG", LocationKind::InsideArchive, PlaceClass::LocalDiskImage, "yaaaayaa|yaaae"},
    };
    for (const auto& c : cases) {
        // With SplitProbe::Disk the lookup may examine the files, so the archives are recognised
        // although no folder was listed before.
        const ClassifiedPlace place = files->place_of(c.text, SplitProbe::Disk);
        EXPECT_EQ(place.kind, c.kind) << c.text;
        EXPECT_EQ(place.where, c.where) << c.text;
        // The path is added to the message and the loop goes on after a mismatch, so one run shows
        // each row that differs.
        EXPECT_EQ(row_of(place), c.row) << c.text;
    }
}

// Compares the complete wording in both languages, punctuation included. The list is kept by hand
// and holds the same ten refusals as code_of; nothing in the loop notices a refusal that is
// missing from it.
TEST_F(PlaceTable, EachRefusalReadsItsOneText) {
    const struct {
        Refusal refusal;
        const char* english;
        const char* russian;
    } texts[] = {
        {Refusal::InsideContainer,
         "This operation is unavailable inside an archive or disk image. F5 extracts files or imports PRG and SEQ "
         "files into a standalone D64.",
         "Эта операция недоступна внутри архива или образа диска. F5 извлекает выбранные файлы или добавляет PRG и "
         "SEQ в отдельный D64."},
        {Refusal::ServerImage, "This FTP disk image is read-only.", "Образ FTP доступен только для чтения."},
        {Refusal::ServerImageNotFtp, "This disk image on the server is read-only.",
         "Образ диска на сервере доступен только для чтения."},
        {Refusal::CannotEdit, "Files inside RAR archives and disk images cannot be edited",
         "Файлы внутри архивов RAR и образов дисков нельзя редактировать"},
        {Refusal::ArchivesOnServer, "Archives on a server are not supported — copy the files to a local disk first.",
         "Архивы на сервере не поддерживаются — сначала скопируйте файлы на диск."},
        {Refusal::NoTrashOnServer,
         "Items on a server or device cannot be moved to Trash. Use Delete to remove them permanently.",
         "Элементы на сервере или устройстве нельзя переместить в корзину. Чтобы удалить их навсегда, выберите "
         "«Удалить»."},
        {Refusal::ShareAsDestination, "Select a share on the server as the destination.",
         "В качестве места назначения выберите общую папку сервера."},
        {Refusal::OpenShareFirst, "Open a share and select the files inside it first.",
         "Сначала откройте общую папку и выберите файлы внутри неё."},
        {Refusal::OpenFolderFirst, "Open a folder first", "Сначала откройте папку"},
        {Refusal::NotADiskImage, "Select an existing D64 file outside an archive.",
         "Выберите существующий файл D64 вне архива."},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(word(Language::English, refusal_text(t.refusal)), t.english);
        EXPECT_EQ(word(Language::Russian, refusal_text(t.refusal)), t.russian);
    }
    // An allowed action has no reason to show, so its text is empty.
    EXPECT_EQ(word(Language::English, refusal_text(Refusal::None)), "");
}

// The order matters: the same question about docs.zip is asked before and after the listing, and
// the listing alone changes the answer from LocalFolder to EditableArchive. A listing placed first
// would hide what the Known probe answers for a file it has not seen.
TEST_F(PlaceTable, TheInterfaceThreadKnowsWhatTheListingSaw) {
    // Never opened: only the disk can tell, and the interface thread does not ask it.
    EXPECT_EQ(files->place_of(dir + "/docs.zip", SplitProbe::Known).where, PlaceClass::LocalFolder);
    ASSERT_TRUE(files->list_folder(dir, CancelFlag{}, false).ok());
    EXPECT_EQ(files->place_of(dir + "/docs.zip", SplitProbe::Known).where, PlaceClass::EditableArchive);
    // What the listing learned about old.rar also serves paths below it, although r.txt itself was
    // not listed on disk.
    EXPECT_EQ(files->place_of(dir + "/old.rar/r.txt", SplitProbe::Known).where, PlaceClass::ReadOnlyArchive);
    // The listing saw a real folder here, so the .zip in its name does not turn paths below it
    // into archive members.
    EXPECT_EQ(files->place_of(dir + "/folder.zip/x", SplitProbe::Known).where, PlaceClass::LocalFolder);
    // So a job queued into it is not refused before it starts.
    EXPECT_EQ(job_validate(AddToArchiveJob{{dir + "/plain"}, dir + "/docs.zip", false},
                           job_archive_checks(files, SplitProbe::Known)),
              std::nullopt);
}

TEST_F(PlaceTable, LocalWritersRefuseWhatIsNoLocalFolder) {
    // The text of an image on a server is no path on this disk: nothing may
    // be made for it below the current folder.
    const Status image = place_write_check("D64+FTP://user@host/disk.d64/FILE");
    // The upper-case D64+FTP prefix must be recognised like the lower-case one. Read as a relative
    // path, the text would pass for a local file.
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().kind, ErrorKind::PermissionDenied);
    EXPECT_EQ(test::english(image.error()), "This FTP disk image is read-only.");
    // A server without a share is no folder that could take a file.
    EXPECT_FALSE(place_write_check("\\\\nas4").ok());
    // new.txt does not exist yet, and the check must still accept it, since writers ask before
    // they create the file.
    EXPECT_TRUE(place_write_check(dir + "/plain/new.txt").ok());
}

}  // namespace
}  // namespace varnwick
