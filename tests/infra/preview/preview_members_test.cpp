// Previews of files that lie inside containers: members of ZIP and 7z
// archives, disk images inside a ZIP and files inside disk images, read
// through the archive layer. The containers are made by outside tools.
#include <gtest/gtest.h>

#include <fstream>

#include "domain/language.hpp"
#include "infra/archive/member_data.hpp"
#include "infra/disk_images/disk_image_io.hpp"
#include "infra/preview/preview_load.hpp"
#include "preview_fixtures.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using testing::must_run;
using testing::TempDir;

class PreviewMembers : public ::testing::Test {
protected:
    // GTEST_SKIP also returns from SetUp and keeps the test body from running, so a missing tool
    // skips the test instead of failing it. The order below matters: the disk image is written
    // into src before zip packs it, and both archives land one level up, beside src.
    void SetUp() override {
        for (const char* tool : {"zip", "7z", "cc1541", "convert"})
            if (!testing::tool_available(tool)) GTEST_SKIP() << tool << " is not installed";
        const auto& d = dir.path();
        std::filesystem::create_directories(d / "src");
        std::ofstream(d / "src" / "notes.txt") << "first line\nсекунда\n";
        must_run({"convert", "-size", "40x30", "xc:red", "src/pic.png"}, d);
        std::ofstream(d / "src" / "payload.bin") << "PETSCII BYTES";
        // The tool runs inside src, so payload.bin and disk.d64 are relative to that folder. The
        // disk holds one file, which is what first_member relies on.
        must_run({"cc1541", "-n", "member disk", "-i", "m1", "-f", "hello", "-w", "payload.bin", "disk.d64"},
                 d / "src");
        must_run({"zip", "-q", "-r", "../bundle.zip", "notes.txt", "pic.png", "disk.d64"}, d / "src");
        must_run({"7z", "a", "-bd", "../bundle.7z", "notes.txt", "pic.png"}, d / "src");
    }

    // Plain joining is enough for members too: "bundle.zip/notes.txt" names no file on the host,
    // and it is the preview code that has to split it at the container.
    std::string path(const std::string& relative) const { return (dir.path() / relative).string(); }

    // The location of the one file of a disk image, as its listing names it.
    std::string first_member(const std::string& image) const {
        // The os_name of the first entry is handed back to preview_load as a location. A failed or
        // empty listing gives an empty string, which the caller must check before using it.
        auto listed = d64_list_folder(image, image, CancelFlag());
        EXPECT_TRUE(listed.ok()) << (listed.ok() ? "" : test::english(listed.error()));
        if (!listed.ok() || listed->empty()) return {};
        return listed->front().os_name;
    }

    // GoogleTest creates a new fixture object for each test, so files added or damaged by one test
    // are not seen by another.
    TempDir dir;
};

// Both archive formats must give the same results for a text, a picture and a missing name. The
// text holds Cyrillic, so the comparison also covers bytes outside ASCII.
TEST_F(PreviewMembers, ArchiveMembersShowAsTheirOwnFilesDo) {
    for (const char* archive : {"bundle.zip", "bundle.7z"}) {
        SCOPED_TRACE(archive);
        auto text = preview_load(path(std::string(archive) + "/notes.txt"), CancelFlag(), false);
        ASSERT_TRUE(text.ok()) << test::english(text.error());
        ASSERT_TRUE(std::holds_alternative<PreviewText>(*text));
        EXPECT_EQ(word(Language::English, std::get<PreviewText>(*text).text), "first line\nсекунда\n");

        auto picture = preview_load_file(path(std::string(archive) + "/pic.png"), CancelFlag(), kQuickViewMaxSide);
        ASSERT_TRUE(picture.ok()) << test::english(picture.error());
        ASSERT_TRUE(std::holds_alternative<PreviewImage>(*picture));
        const auto& image = std::get<PreviewImage>(*picture);
        EXPECT_EQ(image.source_width, 40u);
        EXPECT_EQ(image.source_height, 30u);
        // The picture is expected at its own 40 pixels: the quick view's limit may shrink a
        // picture but must not enlarge it.
        EXPECT_EQ(image.picture.width, 40u);

        auto missing = preview_load(path(std::string(archive) + "/gone.txt"), CancelFlag(), false);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(test::english(missing.error()), "Archive member not found");
    }
}

// The same disk is read once as a plain file and once as a ZIP member. The image itself must show
// its directory, and the location taken from its listing must lead to the file's content, which in
// the second round means going through two containers.
TEST_F(PreviewMembers, DiskImagesInsideArchivesAndTheirFiles) {
    for (const char* image : {"src/disk.d64", "bundle.zip/disk.d64"}) {
        SCOPED_TRACE(image);
        auto directory = preview_load(path(image), CancelFlag(), false);
        ASSERT_TRUE(directory.ok()) << test::english(directory.error());
        ASSERT_TRUE(std::holds_alternative<PreviewText>(*directory));
        const std::string listing = word(Language::English, std::get<PreviewText>(*directory).text);
        EXPECT_NE(listing.find("MEMBER DISK"), std::string::npos) << listing;

        const std::string file = first_member(path(image));
        ASSERT_FALSE(file.empty());
        auto content = preview_load(file, CancelFlag(), false);
        ASSERT_TRUE(content.ok()) << file << ": " << test::english(content.error());
        // Either kind of preview is accepted for the file's bytes. The pointer stays null for any
        // other kind, so the assertion below stops the test before it is dereferenced.
        const std::string* shown = nullptr;
        std::string bytes_text;
        if (const auto* t = std::get_if<PreviewText>(&*content)) {
            bytes_text = word(Language::English, t->text);
            shown = &bytes_text;
        }
        if (const auto* b = std::get_if<PreviewBytes>(&*content)) {
            bytes_text.assign(b->bytes.begin(), b->bytes.end());
            shown = &bytes_text;
        }
        ASSERT_NE(shown, nullptr) << "a text or the hex view";
        EXPECT_NE(shown->find("PETSCII BYTES"), std::string::npos);
    }
}

TEST_F(PreviewMembers, LimitsAndCancelHoldForMembers) {
    // 600 KiB is more than the 512 KiB shown. The text is plain ASCII, one byte per character, so
    // the size of the result counts the bytes read exactly.
    const std::string big(600 * 1024, 'x');
    std::ofstream(dir.path() / "src" / "big.txt") << big;
    must_run({"zip", "-q", "../big.zip", "big.txt"}, dir.path() / "src");
    auto text = preview_load(path("big.zip/big.txt"), CancelFlag(), false);
    ASSERT_TRUE(text.ok()) << test::english(text.error());
    EXPECT_EQ(word(Language::English, std::get<PreviewText>(*text).text).size(), 512u * 1024) << "the beginning of a long text";

    // The flag is set before the call, so the result does not depend on timing. The error must
    // identify itself as a cancellation rather than as a damaged or missing member.
    CancelFlag cancelled;
    cancelled.cancel();
    auto interrupted = preview_load(path("bundle.zip/notes.txt"), cancelled, false);
    ASSERT_FALSE(interrupted.ok());
    EXPECT_TRUE(interrupted.error().is_cancelled());
}

// A member larger than the preview's read is still read through to its end,
// where the archive's check is: damage past the shown beginning fails the
// preview as it fails extraction. A member too large to read through shows
// its beginning and says it was not checked.
TEST_F(PreviewMembers, DamagePastTheShownBeginningIsCaught) {
    std::string text;
    for (int i = 0; text.size() < 2u << 20; ++i) text += "line " + std::to_string(i) + " of a long log\n";
    // The marker replaces 11 characters with 11, so the length stays the same. It lies at 1.5 MiB,
    // past the 512 KiB beginning but inside the text of at least 2 MiB, and it can be found again
    // in the archive because the data is stored unpacked.
    text.replace(1536 * 1024, 11, "DAMAGE-HERE");
    std::ofstream(dir.path() / "src" / "long.txt") << text;
    // Stored, so that a changed byte leaves the data readable and only the
    // check can tell.
    must_run({"zip", "-q", "-0", "../long.zip", "long.txt"}, dir.path() / "src");
    must_run({"7z", "a", "-bd", "-mx0", "../long.7z", "long.txt"}, dir.path() / "src");
    for (const char* archive : {"long.zip", "long.7z"}) {
        SCOPED_TRACE(archive);
        const std::string member = path(std::string(archive) + "/long.txt");
        // The intact archive comes first as a control: it must load and must not carry the note
        // about a missing check, or the failure expected later would prove nothing.
        auto good = preview_load(member, CancelFlag(), false);
        ASSERT_TRUE(good.ok()) << test::english(good.error());
        EXPECT_EQ(word(Language::English, std::get<PreviewText>(*good).info).find("not checked"), std::string::npos);

        std::string bytes;
        {
            // The inner scope closes the input stream before the same file is rewritten.
            std::ifstream in(path(archive), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const auto at = bytes.find("DAMAGE-HERE");
        ASSERT_NE(at, std::string::npos);
        // One letter changes case and the length stays the same, so the archive's offsets still
        // hold and only the member's checksum disagrees.
        bytes[at] = 'd';
        // The temporary stream is destroyed at the end of this statement, which writes out its
        // buffer before the archive is previewed again.
        std::ofstream(path(archive), std::ios::binary | std::ios::trunc) << bytes;
        auto damaged = preview_load(member, CancelFlag(), false);
        EXPECT_FALSE(damaged.ok()) << "damaged bytes shown as good";
        auto quick = preview_load_file(member, CancelFlag(), kQuickViewMaxSide);
        EXPECT_FALSE(quick.ok()) << "the quick view too";
    }

    // Past the read-through bound: the beginning, said to be unchecked.
    {
        std::ofstream huge(dir.path() / "src" / "huge.txt");
        const std::string line(1023, 'x');
        // Each line is 1024 bytes with its newline. The <= adds one line beyond the bound divided
        // by 1024, so the file always ends up larger than kMemberCheckThrough, whatever its value.
        // The scope closes the file before zip reads it.
        for (std::uint64_t n = 0; n <= kMemberCheckThrough / 1024; ++n) huge << line << '\n';
    }
    must_run({"zip", "-q", "-1", "../huge.zip", "huge.txt"}, dir.path() / "src");
    // The note is checked in both languages, since a missing translation would hide from the
    // reader that the data was not verified.
    for (const Language language : {Language::English, Language::Russian}) {
        auto unchecked = preview_load(path("huge.zip/huge.txt"), CancelFlag(), false);
        ASSERT_TRUE(unchecked.ok()) << test::english(unchecked.error());
        const std::string info = word(language, std::get<PreviewText>(*unchecked).info);
        EXPECT_NE(info.find(language == Language::English ? "not checked" : "не проверено"), std::string::npos)
            << info;
    }
}

}  // namespace
}  // namespace varnwick
