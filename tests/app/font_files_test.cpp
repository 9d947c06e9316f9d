#include <imgui.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "app/font_faces.hpp"
#include "app/fonts.hpp"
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
    const FontFileData& kept = face_file_data(dir / "face.ttf");
    const unsigned char* first = kept.data();
    EXPECT_EQ(face_file_data(dir / "face.ttf").data(), first);
    // A file put in its place is read again; what was read of the earlier
    // one (faces opened on it hold pointers) stays as it was.
    const std::string newer("\0\1\0\0 a newer face", 18);
    write_file(dir / "newer.ttf", newer);
    std::filesystem::rename(dir / "newer.ttf", dir / "face.ttf");
    const FontFileData& again = face_file_data(dir / "face.ttf");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.data()), again.size()), newer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), face.size()), face);
    std::filesystem::remove(dir / "face.ttf");
    EXPECT_TRUE(face_file_data(dir / "face.ttf").empty()) << "a removed file";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), face.size()), face);
}

// How many mappings of the process show the file.
int mappings_of(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) ++count;
    }
    return count;
}

// A system face is read through one mapping, whether the atlas bakes from
// it or a glyph is drawn from it by path, and its bytes stay readable after
// the bake gave its pages back.
TEST(FontFiles, BakesAndFacesReadOneMappingThatOutlivesItsPages) {
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    FaceSource face;
    face.path = path;
    const GlyphImage before = render_glyph(face, U'Ж', 20);
    ASSERT_GT(before.width, 0);

    ImFontAtlas atlas;
    load_fonts(&atlas, "");
    const GlyphImage after = render_glyph(face, U'Ж', 20);
    // Drawn from the face already open, which reads the glyph again.
    const GlyphImage other = render_glyph(face, U'Ю', 20);
    release_font_file_pages();
    EXPECT_EQ(render_glyph(face, U'Ю', 20).rgba, other.rgba);
    EXPECT_EQ(after.rgba, before.rgba);
    EXPECT_TRUE(face_has_glyph(face, U'Ж'));
    EXPECT_EQ(mappings_of(path), 1);
    forget_fonts(&atlas);
}

}  // namespace
}  // namespace varnwick
