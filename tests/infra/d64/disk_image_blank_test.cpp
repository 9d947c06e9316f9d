// New blank images: what cc1541 makes of them, and the form's refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "d64_fixtures.hpp"
#include "domain/language.hpp"
#include "infra/disk_images/disk_image_blank.hpp"
#include "infra/disk_images/disk_image_io.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace varnwick::testing;
namespace fs = std::filesystem;

TEST(BlankD64, TheDefaultsGiveAnEmptyDiskWith664BlocksFree) {
    if (!tool_available("cc1541")) GTEST_SKIP() << "cc1541 is installed by scripts/setup.sh";
    TempDir dir;
    // The name is given without an extension and the label in lower case; the checks below expect
    // ".d64" added and the label in capitals.
    auto made = blank_d64_create(dir.path().string(), "New disk", "new disk", "01");
    ASSERT_TRUE(made.ok()) << test::english(made.error());
    EXPECT_EQ(*made, (dir / "New disk.d64").string());
    // 683 sectors of 256 bytes, with no error table behind them.
    EXPECT_EQ(fs::file_size(*made), 174848u);
    // Kept to show at the end that the refused second creation did not touch the file.
    const Bytes bytes = read_file(*made);

    const auto check = run_tool({"cc1541", "-V", "New disk.d64"}, dir.path());
    EXPECT_EQ(check.exit_code, 0) << check.out;
    const auto listing = run_tool({"cc1541", "-U", "1", "New disk.d64"}, dir.path());
    // The label is padded to 16 characters inside the quotes, so "NEW DISK" is followed by eight
    // spaces.
    EXPECT_NE(listing.out.find("\"NEW DISK        \" 01 2A"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("\n664 BLOCKS FREE."), std::string::npos) << listing.out;
    auto ours = d64_read_listing(*made, CancelFlag());
    ASSERT_TRUE(ours.ok());
    EXPECT_TRUE(ours->members.empty());
    EXPECT_EQ(ours->free_blocks, 664);

    // The name is taken now: refused, and the file stays as it was.
    auto again = blank_d64_create(dir.path().string(), "New disk.D64", "OTHER", "02");
    // Only the case of the extension differs, which is enough to avoid a clash.
    ASSERT_TRUE(again.ok()) << "a different name";
    auto taken = blank_d64_create(dir.path().string(), "New disk.d64", "OTHER", "02");
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(test::english(taken.error()), "A file or folder named “New disk.d64” already exists.");
    EXPECT_EQ(read_file(*made), bytes);
}

TEST(BlankD64, TheFormRefusesWhatCannotBecomeADisk) {
    TempDir dir;
    // Each text is a part of the expected message, so "Filename: " and "Disk label" only tell
    // which field was refused. The long label has 17 characters, one more than fits. "Ж1" is two
    // characters but three bytes in UTF-8, and the complaint must be about the letter and not the
    // length.
    const struct {
        std::string folder, name, label, id, text;
    } cases[] = {
        {dir.path().string(), ".D64", "A", "01", "Enter a filename before .d64."},
        {dir.path().string(), "a/b", "A", "01", "Filename: "},
        {dir.path().string(), "x", "A", "0", "The disk ID must contain exactly two PETSCII characters."},
        {dir.path().string(), "x", "A", "Ж1", "Character “Ж” cannot be represented in PETSCII."},
        {dir.path().string(), "x", "", "01", "Disk label"},
        {dir.path().string(), "x", "SEVENTEEN CHARS..", "01", "Disk label"},
        // A server folder is written only on a C64 Ultimate.
        {"sftp://u@h/", "x", "A", "01", "Connect via Ctrl+K → Ultimate."},
        {(dir / "missing").string(), "x", "A", "01", "Open a local folder or an Ultimate FTP folder first."},
    };
    for (const auto& c : cases) {
        // Names the case in failures, as several share the same folder and filename.
        SCOPED_TRACE(c.name + " / " + c.label + " / " + c.id);
        auto made = blank_d64_create(c.folder, c.name, c.label, c.id);
        ASSERT_FALSE(made.ok());
        EXPECT_NE(test::english(made.error()).find(c.text), std::string::npos) << test::english(made.error());
    }
    // No refusal may leave a partial file behind, and the folder "missing" must not have been
    // created either.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace varnwick
