// Previews of files that lie inside containers: members of ZIP and 7z
// archives, disk images inside a ZIP and files inside disk images, read
// through the archive layer. The containers are made by outside tools.
#include <gtest/gtest.h>

#include <fstream>

#include "infra/d64/disk_image_io.hpp"
#include "infra/preview/preview_load.hpp"
#include "preview_fixtures.hpp"

namespace varnwick {
namespace {

using testing::must_run;
using testing::TempDir;

class PreviewMembers : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"zip", "7z", "cc1541", "convert"})
            if (!testing::tool_available(tool)) GTEST_SKIP() << tool << " is not installed";
        const auto& d = dir.path();
        std::filesystem::create_directories(d / "src");
        std::ofstream(d / "src" / "notes.txt") << "first line\nсекунда\n";
        must_run({"convert", "-size", "40x30", "xc:red", "src/pic.png"}, d);
        std::ofstream(d / "src" / "payload.bin") << "PETSCII BYTES";
        must_run({"cc1541", "-n", "member disk", "-i", "m1", "-f", "hello", "-w", "payload.bin", "disk.d64"},
                 d / "src");
        must_run({"zip", "-q", "-r", "../bundle.zip", "notes.txt", "pic.png", "disk.d64"}, d / "src");
        must_run({"7z", "a", "-bd", "../bundle.7z", "notes.txt", "pic.png"}, d / "src");
    }

    std::string path(const std::string& relative) const { return (dir.path() / relative).string(); }

    // The location of the one file of a disk image, as its listing names it.
    std::string first_member(const std::string& image) const {
        auto listed = d64_list_folder(image, image, CancelFlag());
        EXPECT_TRUE(listed.ok()) << (listed.ok() ? "" : listed.error().text);
        if (!listed.ok() || listed->empty()) return {};
        return listed->front().os_name;
    }

    TempDir dir;
};

TEST_F(PreviewMembers, ArchiveMembersShowAsTheirOwnFilesDo) {
    for (const char* archive : {"bundle.zip", "bundle.7z"}) {
        SCOPED_TRACE(archive);
        auto text = preview_load(path(std::string(archive) + "/notes.txt"), CancelFlag(), false);
        ASSERT_TRUE(text.ok()) << text.error().text;
        ASSERT_TRUE(std::holds_alternative<PreviewText>(*text));
        EXPECT_EQ(std::get<PreviewText>(*text).text, "first line\nсекунда\n");

        auto picture = preview_load_file(path(std::string(archive) + "/pic.png"), CancelFlag(), kQuickViewMaxSide);
        ASSERT_TRUE(picture.ok()) << picture.error().text;
        ASSERT_TRUE(std::holds_alternative<PreviewImage>(*picture));
        const auto& image = std::get<PreviewImage>(*picture);
        EXPECT_EQ(image.source_width, 40u);
        EXPECT_EQ(image.source_height, 30u);
        EXPECT_EQ(image.picture.width, 40u);

        auto missing = preview_load(path(std::string(archive) + "/gone.txt"), CancelFlag(), false);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().text, "Archive member not found");
    }
}

TEST_F(PreviewMembers, DiskImagesInsideArchivesAndTheirFiles) {
    for (const char* image : {"src/disk.d64", "bundle.zip/disk.d64"}) {
        SCOPED_TRACE(image);
        auto directory = preview_load(path(image), CancelFlag(), false);
        ASSERT_TRUE(directory.ok()) << directory.error().text;
        ASSERT_TRUE(std::holds_alternative<PreviewText>(*directory));
        EXPECT_NE(std::get<PreviewText>(*directory).text.find("MEMBER DISK"), std::string::npos)
            << std::get<PreviewText>(*directory).text;

        const std::string file = first_member(path(image));
        ASSERT_FALSE(file.empty());
        auto content = preview_load(file, CancelFlag(), false);
        ASSERT_TRUE(content.ok()) << file << ": " << content.error().text;
        const std::string* shown = nullptr;
        std::string bytes_text;
        if (const auto* t = std::get_if<PreviewText>(&*content)) shown = &t->text;
        if (const auto* b = std::get_if<PreviewBytes>(&*content)) {
            bytes_text.assign(b->bytes.begin(), b->bytes.end());
            shown = &bytes_text;
        }
        ASSERT_NE(shown, nullptr) << "a text or the hex view";
        EXPECT_NE(shown->find("PETSCII BYTES"), std::string::npos);
    }
}

TEST_F(PreviewMembers, LimitsAndCancelHoldForMembers) {
    const std::string big(600 * 1024, 'x');
    std::ofstream(dir.path() / "src" / "big.txt") << big;
    must_run({"zip", "-q", "../big.zip", "big.txt"}, dir.path() / "src");
    auto text = preview_load(path("big.zip/big.txt"), CancelFlag(), false);
    ASSERT_TRUE(text.ok()) << text.error().text;
    EXPECT_EQ(std::get<PreviewText>(*text).text.size(), 512u * 1024) << "the beginning of a long text";

    CancelFlag cancelled;
    cancelled.cancel();
    auto interrupted = preview_load(path("bundle.zip/notes.txt"), cancelled, false);
    ASSERT_FALSE(interrupted.ok());
    EXPECT_TRUE(interrupted.error().is_cancelled());
}

}  // namespace
}  // namespace varnwick
