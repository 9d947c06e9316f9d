#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "app/font_faces.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Font files are mapped, not copied: the bytes are the file's, and whatever
// is not a readable regular file at an absolute path gives no data at all
// rather than a mapping that fails on first touch.
TEST(FontFiles, AFileIsMappedWholeAndAnythingElseGivesNothing) {
    test::TempFolder dir("font-files");
    const std::string face("\0\1\0\0 a face \xFF\x80", 14);
    write_file(dir / "face.ttf", face);
    write_file(dir / "empty.ttf", "");
    std::filesystem::create_directory(dir / "folder.ttf");

    FontFileData whole = read_font_file(dir / "face.ttf");
    ASSERT_EQ(whole.size(), face.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole.data()), whole.size()), face);

    struct Case {
        const char* what;
        std::string path;
    };
    const Case nothing[] = {
        {"an empty file", dir / "empty.ttf"},
        {"a folder", dir / "folder.ttf"},
        {"a missing file", dir / "missing.ttf"},
        // A Windows font path is relative here: never a file of the working folder.
        {"a relative path", "face.ttf"},
    };
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const Case& c : nothing) {
        const FontFileData data = read_font_file(c.path);
        EXPECT_TRUE(data.empty()) << c.what;
        EXPECT_EQ(data.data(), nullptr) << c.what;
    }
    std::filesystem::current_path(was);

    // The toolkit keeps pointers into the data: a move hands the one mapping
    // over, and only its last holder unmaps it.
    const unsigned char* bytes = whole.data();
    FontFileData assigned;
    {
        FontFileData moved(std::move(whole));
        assigned = std::move(moved);
        EXPECT_TRUE(moved.empty());
    }  // a holder that gave its mapping away unmaps nothing when it goes
    EXPECT_TRUE(whole.empty());
    ASSERT_EQ(assigned.data(), bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(assigned.data()), assigned.size()), face);
    // A face opened for the process is opened once.
    EXPECT_EQ(face_file_data(dir / "face.ttf").data(), face_file_data(dir / "face.ttf").data());
}

}  // namespace
}  // namespace varnwick
