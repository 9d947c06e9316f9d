// The icon sources of favourites: how a source text splits and is named, what
// picture it gives, and the grids that offer a file's icons.
#include "app/sidebar/icon_grids.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/icons/textures.hpp"
#include "app/language.hpp"
#include "app/sidebar/place_edit_dialog.hpp"
#include "app/sidebar/place_edit_state.hpp"
#include "app/widgets_harness.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

// The text after the last comma is an index if, blanks around it aside, it is a complete signed
// 32-bit number. Otherwise the whole text stays the file and the index is 0. So "x.dll,2147483647"
// splits, while "x.dll,2147483648", one past the largest value, is kept whole.
TEST(IconLocation, SplitsAtTheLastCommaBeforeASignedNumber) {
    struct Case {
        std::string text;
        std::string file;
        std::int32_t index;
    } cases[] = {
        {"C:\\Windows\\System32\\shell32.dll,-4", "C:\\Windows\\System32\\shell32.dll", -4},
        {"C:\\pics\\a,b.png", "C:\\pics\\a,b.png", 0},
        {"imageres.dll, 15", "imageres.dll", 15},
        {"imageres.dll,\t15 ", "imageres.dll", 15},
        {"x.dll,", "x.dll,", 0},
        {"x.dll,-", "x.dll,-", 0},
        {"x.dll,1 5", "x.dll,1 5", 0},
        {"x.dll,+7", "x.dll", 7},
        {"x.dll,2147483647", "x.dll", std::numeric_limits<std::int32_t>::max()},
        {"x.dll,-2147483648", "x.dll", std::numeric_limits<std::int32_t>::min()},
        {"x.dll,2147483648", "x.dll,2147483648", 0},
        {"/home/me/Значки 🌳/icons,12", "/home/me/Значки 🌳/icons", 12},
        {"/pics/a.png", "/pics/a.png", 0},
        {"shell", "shell", 0},
    };
    for (const auto& c : cases) {
        const IconLocation got = icon_location_parse(c.text);
        EXPECT_EQ(got.file, c.file) << c.text;
        EXPECT_EQ(got.index, c.index) << c.text;
    }
}

// A library and a folder of icons get the icon's number added, while an .ico or a picture shows
// its file name alone, even when an index is given as in "star.ico,0".
TEST(IconLocation, LabelNamesTheFileAndTheIconOfAFileOfIcons) {
    test::TempFolder scratch("icon-label");
    const std::string library = scratch.path() + "/Значки 🌳";
    fs::create_directories(library);
    set_language(Language::English);
    struct Case {
        std::string source, label;
    } cases[] = {
        {"C:\\Windows\\System32\\imageres.dll,3", "imageres.dll, icon #3"},
        {"D:\\icons\\star.ico,0", "star.ico"},
        {"/usr/share/pixmaps/Фото.webp", "Фото.webp"},
        {library + ",15", "Значки 🌳, icon #15"},
        {"shell", "Folder icon from the desktop"},
    };
    for (const auto& c : cases) EXPECT_EQ(icon_location_label(c.source), c.label) << c.source;
    set_language(Language::Russian);
    EXPECT_EQ(icon_location_label("C:\\Windows\\System32\\imageres.dll, 3"), "imageres.dll, значок №3");
    // The language outlives the test, so English is put back for tests that run later in the same
    // process.
    set_language(Language::English);
}

// Pictures the textures would be made of, kept instead of GL textures.
struct TextureLog {
    std::vector<std::vector<std::uint8_t>> pictures;
    // Parallel to pictures: sides[i] is the edge length, in pixels, of pictures[i].
    std::vector<unsigned> sides;
    // The backend keeps a pointer to this object, so the log must stay where it was built for as
    // long as textures are made.
    TextureLog() {
        set_texture_backend({[this](const std::uint8_t* rgba, unsigned side) {
                                 // Copies side × side pixels of 4 bytes each, so a test can look
                                 // at the picture after the call has returned. The size is widened
                                 // before multiplying.
                                 pictures.emplace_back(rgba, rgba + std::size_t{side} * side * 4);
                                 sides.push_back(side);
                                 // The handle is the number of pictures so far: the first texture
                                 // gets 1, never 0, which the tests would take for a missing
                                 // texture.
                                 return reinterpret_cast<ImTextureID>(pictures.size());
                             },
                             [](ImTextureID) {}});
    }
    // Takes the callbacks out before the object they point to goes away.
    ~TextureLog() { set_texture_backend({}); }
};

TEST(IconTexture, PicturesOfAnyFormatTheViewersReadBecomeIcons) {
    // The sample files are made by the convert program, so without it the test is skipped rather
    // than failed.
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    test::TempFolder scratch("icon-webp");
    TextureLog log;
    FolderIconTextures cache;
    for (const char* ext : {"webp", "png", "tiff"}) {
        const std::string file = scratch.path() + "/Значок 🌳." + ext;
        const std::string make = "convert -size 100x50 xc:'#ff0000' '" + file + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        ASSERT_NE(folder_icon_texture(cache, file, std::string(), 48), nullptr) << ext;
        const auto& rgba = log.pictures.back();
        ASSERT_EQ(log.sides.back(), 48u);
        // 100 × 50 fits as 48 × 24, centred: rows 12 to 35 are red, the rest clear.
        const auto pixel = [&](unsigned x, unsigned y) { return &rgba[(std::size_t{y} * 48 + x) * 4]; };
        EXPECT_EQ(pixel(24, 24)[0], 255) << ext;
        EXPECT_EQ(pixel(24, 24)[3], 255) << ext;
        // Rows 5 and 40 lie in the bands above and below the picture, where the alpha byte must be
        // 0.
        EXPECT_EQ(pixel(24, 5)[3], 0) << ext;
        EXPECT_EQ(pixel(24, 40)[3], 0) << ext;
    }
    EXPECT_EQ(folder_icon_texture(cache, scratch.path() + "/missing.webp", std::string(), 48), nullptr);
}

// A Windows library (PE32) whose resources hold one icon group per colour:
// group ids 100, 101, … each with one 16 × 16 picture of 32 bits.
std::vector<std::uint8_t> library_with_icons(const std::vector<std::array<std::uint8_t, 3>>& colours) {
    // The bytes of the resource section. Offsets inside the tree count from the start of this
    // vector, not from the start of the file.
    std::vector<std::uint8_t> rs;
    // Writes the low bytes of a value in little-endian order and grows the vector with zeros when
    // the field lies past its end, so fields nobody sets read as 0.
    const auto put = [](std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t value, int bytes) {
        if (v.size() < at + bytes) v.resize(at + bytes);
        for (int i = 0; i < bytes; ++i) v[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // Reserves a directory of a 16-byte header and 8 bytes per entry, with the number of
    // numeric-id entries at offset 14. It returns an offset, not a pointer, because later growth
    // of the vector may move the bytes.
    const auto directory = [&](std::uint32_t entries) {
        const std::size_t at = rs.size();
        rs.resize(at + 16 + 8 * entries);
        put(rs, at + 14, entries, 2);
        return static_cast<std::uint32_t>(at);
    };
    // Fills slot i of a directory: the id in the first 4 bytes, then the offset of what it leads
    // to.
    const auto entry = [&](std::uint32_t dir, std::uint32_t i, std::uint32_t id, std::uint32_t target) {
        put(rs, dir + 16 + 8 * i, id, 4);
        put(rs, dir + 20 + 8 * i, target, 4);
    };
    // Adds one resource below a type directory. The tree has three levels, type, id and language,
    // so each resource brings its own language directory with a single entry that leads to the
    // leaf describing the data.
    const auto resource = [&](std::uint32_t type_dir, std::uint32_t i, std::uint32_t id,
                              const std::vector<std::uint8_t>& data) {
        const std::uint32_t language = directory(1);
        while (rs.size() % 4) rs.push_back(0);
        const auto blob = static_cast<std::uint32_t>(rs.size());
        rs.insert(rs.end(), data.begin(), data.end());
        const auto leaf = static_cast<std::uint32_t>(rs.size());
        rs.resize(leaf + 16);
        // Unlike the offsets in the tree, the leaf gives the data's address in the loaded image,
        // hence the 0x1000 at which the section is mapped.
        put(rs, leaf, 0x1000 + blob, 4);
        put(rs, leaf + 4, static_cast<std::uint32_t>(data.size()), 4);
        entry(language, 0, 0x409, leaf);
        // The top bit marks the target as another directory; the language entry above leaves it
        // clear because it leads to a leaf.
        entry(type_dir, i, id, 0x80000000u | language);
    };
    const auto n = static_cast<std::uint32_t>(colours.size());
    // The root must come first, since the tree is read from offset 0 of the section. The type
    // directories are reserved before any data: with three colours, root takes bytes 0 to 31,
    // pictures starts at 32 and groups at 72.
    const std::uint32_t root = directory(2);
    const std::uint32_t pictures = directory(n);
    const std::uint32_t groups = directory(n);
    // Type 3 holds the single pictures and type 14 the groups that refer to them; entries go in
    // ascending order of id.
    entry(root, 0, 3, 0x80000000u | pictures);
    entry(root, 1, 14, 0x80000000u | groups);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::vector<std::uint8_t> bmp;
        put(bmp, 0, 40, 4);
        put(bmp, 4, 16, 4);
        put(bmp, 8, 32, 4);  // colour and mask rows
        put(bmp, 12, 1, 2);
        put(bmp, 14, 32, 2);
        bmp.resize(40);
        // Pixels are stored blue, green, red, alpha, so the colour {255, 0, 0} becomes the bytes
        // 0, 0, 255, 255. The picture has one colour throughout, so the order of its rows does not
        // matter.
        for (int px = 0; px < 16 * 16; ++px) bmp.insert(bmp.end(), {colours[i][2], colours[i][1], colours[i][0], 255});
        // A mask row of 16 bits is padded to 4 bytes, which makes 64 zero bytes for 16 rows.
        bmp.resize(bmp.size() + 16 * 4);  // the mask: all shown
        resource(pictures, i, i + 1, bmp);
        // A 6-byte header and one 14-byte entry. The entry ends with the picture's resource id, i
        // + 1, which must match the id given to the picture above or the group would lead nowhere.
        std::vector<std::uint8_t> group;
        put(group, 2, 1, 2);
        put(group, 4, 1, 2);
        put(group, 6, 16, 1);
        put(group, 7, 16, 1);
        put(group, 10, 1, 2);
        put(group, 12, 32, 2);
        put(group, 14, static_cast<std::uint32_t>(bmp.size()), 4);
        put(group, 18, i + 1, 2);
        resource(groups, i, 100 + i, group);
    }
    // The headers are padded to 0x200 bytes, the file offset at which the section's data is
    // appended below.
    std::vector<std::uint8_t> pe(0x200);
    pe[0] = 'M';
    pe[1] = 'Z';
    put(pe, 0x3C, 64, 4);
    std::memcpy(&pe[64], "PE\0\0", 4);
    put(pe, 68, 0x14C, 2);
    put(pe, 70, 1, 2);
    // The optional header starts at 64 + 4 + 20 = 88 and is 224 bytes long, so the section table
    // must start at 312.
    put(pe, 84, 224, 2);
    put(pe, 88, 0x10B, 2);
    put(pe, 88 + 92, 16, 4);
    // The data directories start 96 bytes into the optional header; the resource entry is the
    // third, 16 bytes further on.
    put(pe, 88 + 96 + 16, 0x1000, 4);
    put(pe, 88 + 96 + 20, static_cast<std::uint32_t>(rs.size()), 4);
    std::memcpy(&pe[312], ".rsrc", 5);
    put(pe, 312 + 8, static_cast<std::uint32_t>(rs.size()), 4);
    put(pe, 312 + 12, 0x1000, 4);
    put(pe, 312 + 16, static_cast<std::uint32_t>(rs.size()), 4);
    // Ties the section's file offset 0x200 to its image address 0x1000; a reader needs both to
    // turn a leaf's address back into a place in the file.
    put(pe, 312 + 20, 0x200, 4);
    pe.insert(pe.end(), rs.begin(), rs.end());
    return pe;
}

TEST(IconTexture, IconsOfWindowsLibrariesByIndexAndById) {
    test::TempFolder scratch("icon-pe");
    const std::string dll = scratch.path() + "/Значки 🌳.dll";
    const auto bytes = library_with_icons({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
    std::ofstream(dll, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Has the two opening letters of a library but ends before a full header, so it must count as
    // holding no icons.
    std::ofstream(scratch.path() + "/text.dll") << "MZ but nothing more";
    EXPECT_EQ(icon_file_count(dll), 3u);
    EXPECT_EQ(icon_file_count(scratch.path() + "/text.dll"), 0u);
    EXPECT_EQ(icon_location_label(dll + ",1"), "Значки 🌳.dll, icon #1");

    TextureLog log;
    FolderIconTextures cache;
    struct Case {
        std::string source;
        std::array<std::uint8_t, 3> colour;
    } cases[] = {
        {dll, {255, 0, 0}},
        {dll + ",1", {0, 255, 0}},
        {dll + ", 2", {0, 0, 255}},
        {dll + ",-101", {0, 255, 0}},  // by the group's resource id
    };
    for (const auto& c : cases) {
        ASSERT_NE(folder_icon_texture(cache, c.source, std::string(), 32), nullptr) << c.source;
        // The pixel at row 16, column 16 of a 32 × 32 picture, at byte (16 × 32 + 16) × 4 = 2112.
        const std::uint8_t* centre = &log.pictures.back()[(16 * 32 + 16) * 4];
        EXPECT_EQ((std::array<std::uint8_t, 4>{centre[0], centre[1], centre[2], centre[3]}),
                  (std::array<std::uint8_t, 4>{c.colour[0], c.colour[1], c.colour[2], 255}))
            << c.source;
    }
    // Index 3 is one past the last of three icons, and no group has the id 7.
    for (const std::string& none : {dll + ",3", dll + ",-7", scratch.path() + "/text.dll,0"})
        EXPECT_EQ(folder_icon_texture(cache, none, std::string(), 32), nullptr) << none;
}

TEST(PlaceIconFile, AChosenFileOfSeveralIconsIsBrowsedFromItsFirstIcon) {
    test::TempFolder scratch("icon-chosen");
    const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = scratch.path() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    const std::string many = write("Значки 🌳.dll", library_with_icons({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
    const std::string one = write("one.exe", library_with_icons({{1, 2, 3}}));
    const std::string none = write("none.dll", {'M', 'Z'});
    const std::string picture = write("звезда.png", {});
    // With one icon or none there is nothing to choose between, so the path is stored without an
    // index and the grid keeps its earlier file.
    for (const std::string& path : {one, none, picture}) {
        PlaceEditState s;
        const IconFileGrid before = s.library;
        place_icon_file_chosen(s, path);
        EXPECT_EQ(s.custom_icon, path);
        EXPECT_EQ(s.library.file, before.file) << path;
    }
    PlaceEditState s;
    // A page other than the first, so that the check below shows the page being reset.
    s.library.page = 4;
    place_icon_file_chosen(s, many);
    EXPECT_EQ(s.custom_icon, many + ",0");
    EXPECT_EQ(s.library.file, many);
    EXPECT_EQ(s.library.count, 3u);
    EXPECT_EQ(s.library.page, 0u);
}

TEST(IconFileGrid, AFileWithoutIconsSaysSo) {
    test::TempFolder scratch("icon-grid");
    fs::create_directories(scratch.path() + "/empty library");
    set_language(Language::English);
    for (const std::string& file : {scratch.path() + "/empty library", scratch.path() + "/missing.dll"}) {
        // A new GUI and a new grid for each file, so nothing found for one carries over to the
        // next.
        testing::Gui gui;
        IconFileGrid grid{file, std::nullopt, 0};
        std::optional<std::string> chosen;
        FolderIconTextures cache;
        ImVec2 size;
        gui.frames(2, [&] {
            icon_file_index_grid(grid, chosen, cache);
            // The size of the last item drawn, which is expected to be the message. Comparing its
            // width with that of the English text stands in for reading the text itself.
            size = ImGui::GetItemRectSize();
        });
        EXPECT_EQ(grid.count, 0u) << file;
        EXPECT_FLOAT_EQ(size.x, text_size(FontFamily::Proportional, 14, "This file has no icons").x) << file;
    }
}

TEST(PlaceEditStart, AFileOfIconsOpensOnItsGridAtThePageOfTheIcon) {
    test::TempFolder scratch("icon-start");
    const std::string library = scratch.path() + "/my icons";
    fs::create_directories(library);
    Place place{"Игры", "/", std::nullopt, std::nullopt, place_icon::game};

    place.custom_icon = library + ",75";
    PlaceEditState s = place_edit_state_new(std::nullopt, place, false);
    EXPECT_EQ(s.tab, PlaceIconTab::CustomFile);
    EXPECT_EQ(s.library.file, library);
    // Pages count from 0, so icon 75 is on the second page.
    EXPECT_EQ(s.library.page, 1u);

    // A picture is shown whole: the grid stays on a library of the desktop.
    place.custom_icon = scratch.path() + "/star.png";
    s = place_edit_state_new(std::nullopt, place, false);
    EXPECT_EQ(s.tab, PlaceIconTab::CustomFile);
    EXPECT_NE(s.library.file, scratch.path() + "/star.png");
}

}  // namespace
}  // namespace varnwick
