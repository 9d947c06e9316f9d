/*
 * Covers a listing entry from its creation to its place in a sorted list. Raw metadata becomes an
 * EntryInfo, entry_from_info turns that into a FileEntry with derived extension, category, type
 * text and lower-case name key, and the order tests sort such entries by their fields. Type texts
 * are shared copies, in English until word_entry_types rewords them in place. The last test takes
 * std::stable_sort with EntryLess as the reference, and entry_order, which returns indexes, has to
 * match it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "domain/file_entry.hpp"
#include "domain/language.hpp"

using namespace varnwick;

namespace {

EntryInfo file_info(std::uint64_t size = 0) {
    EntryInfo info;
    info.attributes = "A";
    info.size = size;
    return info;
}

EntryInfo dir_info() {
    EntryInfo info;
    info.attributes = "D";
    info.size = 4096;
    info.is_dir = true;
    return info;
}

FileEntry file(std::string name, std::uint64_t size = 0) {
    return entry_from_info(name, name, "/d/" + name, file_info(size));
}

FileEntry dir(std::string name) { return entry_from_info(name, name, "/d/" + name, dir_info()); }

std::vector<std::string> names(const std::vector<FileEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// The sort has to be stable: entries that compare equal must keep their listing order, which the
// test with B and b relies on. The list is taken by value, so the caller's list stays as it was
// for the next key.
std::vector<std::string> sorted(std::vector<FileEntry> entries, SortKey key, bool ascending) {
    std::stable_sort(entries.begin(), entries.end(), EntryLess{key, ascending});
    return names(entries);
}

}  // namespace

// The extension is what follows the last dot, unless that dot comes first or last in the name.
// Lowering its case covers ASCII letters only: in the last row the Cyrillic first letter stays a
// capital in the extension, while XT becomes xt.
TEST(FileEntry, ExtensionCategoryAndTypeText) {
    struct Case {
        const char* name;
        const char* extension;
        FileCategory category;
        const char* type;
    };
    const Case cases[] = {
        {".gitignore", "", FileCategory::Other, "File"},
        {"archive.tar.gz", "gz", FileCategory::Archive, "GZ Archive"},
        {"Photo.JPG", "jpg", FileCategory::Image, "JPG Image"},
        {"trailing.", "", FileCategory::Other, "File"},
        {"README", "", FileCategory::Other, "File"},
        {"notes.md", "md", FileCategory::Document, "Markdown"},
        {"deck.ppt", "ppt", FileCategory::Document, "Presentation"},
        {"main.rs", "rs", FileCategory::Code, "Rust Source Code"},
        {"setup.EXE", "exe", FileCategory::Executable, "Application"},
        {"lib.so", "so", FileCategory::Other, "SO File"},
        {"clip.webm", "webm", FileCategory::Video, "WEBM Video"},
        {"song.flac", "flac", FileCategory::Audio, "FLAC Audio"},
        {"app.swift", "swift", FileCategory::Code, "SWIFT Source Code"},
        {"book.epubx", "epubx", FileCategory::Other, "EPUBX File"},
        {"long.abcdef", "abcdef", FileCategory::Other, "ABCDEF File"},
        {"x.lnk", "lnk", FileCategory::Other, "Shortcut"},
        {"Ёлка.ТXT", "Тxt", FileCategory::Other, "ТXT File"},
    };
    for (const auto& c : cases) {
        const FileEntry e = file(c.name);
        EXPECT_EQ(e.extension, c.extension) << c.name;
        EXPECT_EQ(e.category, c.category) << c.name;
        EXPECT_EQ(e.type(), c.type) << c.name;
        // category_of_name works from the name alone and must agree with the category stored in a
        // full entry.
        EXPECT_EQ(category_of_name(c.name), c.category) << c.name;
    }
}

// Entries are made with English types; a listing words them in its language.
TEST(FileEntry, TypeTextsWordedInRussian) {
    // The share and the C64 file get their type text after creation; the wording step finds a
    // translation for the first and leaves the second as it is.
    FileEntry share = drive_entry("public", "\\\\srv\\public", 0);
    share.type_text = shared_text("Network Share");
    FileEntry c64 = file("game.prg");
    c64.type_text = shared_text("C64 PRG");
    const std::pair<FileEntry, const char*> cases[] = {
        {file("archive.tar.gz"), "Архив GZ"},
        {file("a.png"), "Изображение PNG"},
        {file("b.png"), "Изображение PNG"},
        {file("a.mp4"), "Видео MP4"},
        {file("a.mp3"), "Аудио MP3"},
        {file("a.py"), "Исходный код PY"},
        {file("a.xyz"), "Файл XYZ"},
        {file("README"), "Файл"},
        {file("a.md"), "Markdown"},
        {file("a.csv"), "Электронная таблица"},
        {dir("x"), "Папка с файлами"},
        {drive_entry("C:", "C:\\", 0), "Локальный диск"},
        {share, "Сетевая папка"},
        {c64, "C64 PRG"},
        {parent_entry("/"), ""},
    };
    std::vector<FileEntry> entries;
    for (const auto& c : cases) entries.push_back(c.first);
    // Wording in English leaves the archive's text as it was made. The Russian pass then runs over
    // the same entries in place, so results are compared by index.
    word_entry_types(entries, Language::English);
    EXPECT_EQ(entries[0].type(), "GZ Archive");
    word_entry_types(entries, Language::Russian);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].type(), cases[i].second) << entries[i].name;
    EXPECT_EQ(*entry_type_text("png", FileCategory::Image, false, Language::Russian), "Изображение PNG");
}

// The folder flag outranks the name: .png gives neither extension nor category, and the 4096 from
// dir_info becomes 0.
TEST(FileEntry, FolderIgnoresItsExtension) {
    const FileEntry e = dir("pictures.png");
    EXPECT_EQ(e.category, FileCategory::None);
    EXPECT_EQ(e.extension, "");
    EXPECT_EQ(e.type(), "File folder");
    EXPECT_EQ(e.size, 0u);
    EXPECT_TRUE(e.is_dir);
}

TEST(FileEntry, NameKeyIsFullLowerCase) {
    EXPECT_EQ(file("ReadMe.TXT").name_key, "readme.txt");
    EXPECT_EQ(file("ПРИВЕТ").name_key, "привет");
    // Full mapping: capital I with dot above lowers to two code points.
    EXPECT_EQ(file("\xC4\xB0").name_key, "i\xCC\x87");
    // The last sigma takes its word-final form while the first does not, so lowering has to look
    // at where a letter stands, not just map code points one by one.
    EXPECT_EQ(file("ΣΑΣ").name_key, "σας");
}

TEST(FileEntry, ExtensionComesFromTheOwnName) {
    // A path list shows a longer path but takes the extension from the file name.
    const FileEntry e = entry_from_info("docs/report.pdf", "report.pdf", "/x/docs/report.pdf", file_info(5));
    EXPECT_EQ(e.extension, "pdf");
    EXPECT_EQ(e.name_key, "docs/report.pdf");
    EXPECT_EQ(e.os_name, "/x/docs/report.pdf");
    EXPECT_EQ(e.size, 5u);
    EXPECT_FALSE(e.is_parent || e.is_link || e.not_selectable);
}

TEST(FileEntry, DriveAndParentEntries) {
    // A drive keeps the size handed to it although is_dir is set, unlike a folder built from an
    // EntryInfo. not_selectable is set for the drive but not for the parent entry, which is told
    // apart by is_parent.
    const FileEntry d = drive_entry("Data", "/mnt/data", 1000);
    EXPECT_EQ(d.name_key, "data");
    EXPECT_EQ(d.os_name, "/mnt/data");
    EXPECT_FALSE(d.attributes.has_value());
    EXPECT_TRUE(d.is_dir && d.not_selectable);
    EXPECT_FALSE(d.is_parent || d.hidden);
    EXPECT_EQ(d.size, 1000u);
    EXPECT_EQ(d.category, FileCategory::None);
    EXPECT_FALSE(d.modified || d.created || d.accessed);

    const FileEntry p = parent_entry("/home");
    EXPECT_EQ(p.name, "..");
    EXPECT_EQ(p.name_key, "..");
    EXPECT_EQ(p.os_name, "/home");
    EXPECT_EQ(p.type(), "");
    EXPECT_TRUE(p.is_dir && p.is_parent);
    EXPECT_FALSE(p.not_selectable || p.attributes.has_value());
}

TEST(FileEntry, TypeTextsAreShared) {
    const FileEntry a = file("a.png");
    const FileEntry b = file("b.png");
    // Equal addresses mean that one stored text serves both entries; comparing the texts would not
    // show that.
    EXPECT_EQ(a.type_text.get(), b.type_text.get());
    EXPECT_EQ(shared_text("xyz").get(), shared_text(std::string("xyz")).get());
}

TEST(SharedText, SameCopyFromManyThreads) {
    std::vector<const std::string*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value, because the loop changes it while threads run. Each thread
        // writes just its own slot of seen, which therefore needs no lock.
        threads.emplace_back([&, i] {
            // All threads ask for the same 200 texts, so first requests for one text can collide,
            // and still a single copy must win.
            for (int k = 0; k < 200; ++k) shared_text("text " + std::to_string(k));
            seen[static_cast<std::size_t>(i)] = shared_text("text 7").get();
        });
    }
    for (auto& t : threads) t.join();
    for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(FileEntry, AttributeLettersInFixedOrder) {
    struct Case {
        std::uint32_t bits;
        const char* letters;
    };
    // With all eight lettered bits set the row is RHSADLCE; fewer bits drop letters but keep that
    // order, as RHD shows.
    const Case cases[] = {
        {0, ""},
        {attr::kArchive, "A"},
        {attr::kReadOnly | attr::kHidden | attr::kDirectory, "RHD"},
        {0x4000 | 0x800 | 0x400 | 0x20 | 0x10 | 0x4 | 0x2 | 0x1, "RHSADLCE"},
        {0x80 | 0x100, ""},  // bits that have no letter
    };
    for (const auto& c : cases) EXPECT_EQ(attribute_letters(c.bits), c.letters) << c.bits;
}

TEST(FileEntry, MetadataOfPlainItemsAndLinks) {
    // After the attribute bits and a flag that is set for links come size, modified, created and
    // accessed, as the checks below read them back.
    ItemMetadata plain{attr::kArchive, false, 10, 100, 200, 300};
    EntryInfo info = entry_info_from_metadata("a.txt", plain, std::nullopt);
    EXPECT_EQ(info.attributes, "A");
    EXPECT_EQ(info.size, 10u);
    EXPECT_FALSE(info.is_dir || info.hidden);
    EXPECT_EQ(info.modified, 100);
    EXPECT_EQ(info.created, 200);
    EXPECT_EQ(info.accessed, 300);

    // A dot-file is hidden and shows H without the hidden attribute.
    info = entry_info_from_metadata(".bashrc", plain, std::nullopt);
    EXPECT_TRUE(info.hidden);
    EXPECT_EQ(info.attributes, "HA");

    // A folder has size 0.
    ItemMetadata folder{attr::kDirectory, false, 4096, 1, 2, 3};
    info = entry_info_from_metadata("d", folder, std::nullopt);
    EXPECT_TRUE(info.is_dir);
    EXPECT_EQ(info.size, 0u);

    // A link to a readable folder is a folder with its own letters and the target's times.
    ItemMetadata link{attr::kReparsePoint, true, 12, 10, 20, 30};
    // The target's directory bit makes the entry a folder but adds no D to the letters, while its
    // hidden bit does add H.
    ItemMetadata target_dir{attr::kDirectory | attr::kHidden, false, 4096, 1000, 2000, 3000};
    ASSERT_TRUE(metadata_is_link(link));
    info = entry_info_from_metadata("ln", link, target_dir);
    EXPECT_TRUE(info.is_dir);
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.modified, 1000);
    EXPECT_EQ(info.created, 2000);
    EXPECT_EQ(info.accessed, 3000);
    EXPECT_TRUE(info.hidden);          // the target is hidden
    EXPECT_EQ(info.attributes, "HL");  // own letters, plus H

    // A link to a file takes the target's size.
    ItemMetadata target_file{attr::kArchive, false, 5000, 7, 8, 9};
    info = entry_info_from_metadata("ln", link, target_file);
    EXPECT_FALSE(info.is_dir);
    EXPECT_EQ(info.size, 5000u);
    EXPECT_EQ(info.attributes, "L");

    // A dangling link is a file with its own size and times, even with the directory bit.
    ItemMetadata dir_link{attr::kReparsePoint | attr::kDirectory, true, 12, 10, 20, 30};
    info = entry_info_from_metadata("ln", dir_link, std::nullopt);
    EXPECT_FALSE(info.is_dir);
    EXPECT_EQ(info.size, 12u);
    EXPECT_EQ(info.modified, 10);
    EXPECT_EQ(info.attributes, "DL");
}

// An entry stands for an item listed again only while every field it shows
// would come out the same.
TEST(FileEntry, ShowsInfoOnlyWhenEveryShownFieldAgrees) {
    EntryInfo info;
    info.attributes = "A";
    info.size = 10;
    info.modified = 100;
    info.created = 50;
    info.accessed = 200;
    const FileEntry e = entry_from_info("a.txt", "a.txt", "/d/a.txt", info);
    EXPECT_TRUE(entry_shows_info(e, info));
    struct Change {
        const char* what;
        void (*apply)(EntryInfo&);
    } changes[] = {
        {"size", [](EntryInfo& i) { i.size = 11; }},
        {"modified", [](EntryInfo& i) { i.modified = 101; }},
        {"modified gone", [](EntryInfo& i) { i.modified.reset(); }},
        {"created", [](EntryInfo& i) { i.created = 51; }},
        {"accessed", [](EntryInfo& i) { i.accessed = 201; }},
        {"attributes", [](EntryInfo& i) { i.attributes = "RA"; }},
        {"folder", [](EntryInfo& i) { i.is_dir = true; }},
        {"hidden", [](EntryInfo& i) { i.hidden = true; }},
    };
    for (const Change& c : changes) {
        // A fresh copy for each change keeps the difference to a single field, so a field left out
        // of the comparison would show up under its own name.
        EntryInfo changed = info;
        c.apply(changed);
        EXPECT_FALSE(entry_shows_info(e, changed)) << c.what;
    }
    // A folder shows no size of its own, so a measured one is never taken over.
    EntryInfo dir_info = info;
    dir_info.is_dir = true;
    // The locals dir_info and dir hide the helper functions of the same names from here on.
    FileEntry dir = entry_from_info("d", "d", "/d/d", dir_info);
    EXPECT_TRUE(entry_shows_info(dir, dir_info));
    dir.size = 4096;
    EXPECT_FALSE(entry_shows_info(dir, dir_info));
    // The parent entry does not stand for a listed item, not even for an EntryInfo with nothing
    // set.
    EXPECT_FALSE(entry_shows_info(parent_entry("/"), EntryInfo{}));
}

// A file time counts steps of 100 nanoseconds: one second is 10,000,000 steps and 500 nanoseconds
// are 5, hence the 10'000'005.
TEST(FileTimes, UnixConversionRoundTrips) {
    EXPECT_EQ(file_time_from_unix(0, 0), kUnixEpochFileTime);
    EXPECT_EQ(file_time_from_unix(1, 500), kUnixEpochFileTime + 10'000'005);
    EXPECT_EQ(file_time_from_unix(-1, 0), kUnixEpochFileTime - 10'000'000);
    // Nanoseconds stay non-negative and are added to the seconds, so times before 1970 round the
    // seconds down: -5 with 123,456,700 means 4.8765433 seconds before the epoch, and a single
    // step before it is -1 with 999,999,900.
    const UnixTime back = unix_time_from_file_time(file_time_from_unix(-5, 123'456'700));
    EXPECT_EQ(back.seconds, -5);
    EXPECT_EQ(back.nanoseconds, 123'456'700u);
    const UnixTime before = unix_time_from_file_time(kUnixEpochFileTime - 1);
    EXPECT_EQ(before.seconds, -1);
    EXPECT_EQ(before.nanoseconds, 999'999'900u);
    // Seconds times 10,000,000 would overflow 64 bits here, so the result stops at the limit of
    // the type.
    EXPECT_EQ(file_time_from_unix(std::numeric_limits<std::int64_t>::max(), 0),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(file_time_from_unix(std::numeric_limits<std::int64_t>::min(), 0),
              std::numeric_limits<std::int64_t>::min());
}

TEST(EntryOrder, ParentAndFoldersStayFirstInBothDirections) {
    std::vector<FileEntry> list = {file("b.txt"), dir("zeta"), file("a.txt"), parent_entry("/"), dir("alpha")};
    // Within the folders and within the files each sort value ties, so every key falls back to the
    // name. Descending turns the names round inside each group but leaves the groups where they
    // are.
    for (const auto key : {SortKey::Name, SortKey::Modified, SortKey::Size, SortKey::Type, SortKey::Created,
                           SortKey::Accessed, SortKey::Extension, SortKey::Attributes}) {
        EXPECT_EQ(sorted(list, key, true), (std::vector<std::string>{"..", "alpha", "zeta", "a.txt", "b.txt"}))
            << static_cast<int>(key);
        EXPECT_EQ(sorted(list, key, false), (std::vector<std::string>{"..", "zeta", "alpha", "b.txt", "a.txt"}))
            << static_cast<int>(key);
    }
}

TEST(EntryOrder, NameIsBytewiseOnTheLowerCaseKey) {
    std::vector<FileEntry> list = {file("file2"), file("B"), file("file10"), file("b"), file("a")};
    // Digits compare as characters: file10 comes before file2 because 1 is less than 2.
    EXPECT_EQ(sorted(list, SortKey::Name, true), (std::vector<std::string>{"a", "B", "b", "file10", "file2"}));
    // Equal keys keep listing order in either direction.
    EXPECT_EQ(sorted(list, SortKey::Name, false), (std::vector<std::string>{"file2", "file10", "B", "b", "a"}));
    // UTF-8 byte order: Cyrillic after Latin, shorter prefix first.
    std::vector<FileEntry> mixed = {file("яблоко"), file("Zebra"), file("ab"), file("a")};
    EXPECT_EQ(sorted(mixed, SortKey::Name, true), (std::vector<std::string>{"a", "ab", "Zebra", "яблоко"}));
}

TEST(EntryOrder, EveryKeyWithNameTieBreak) {
    auto with = [](std::string name, auto&& set) {
        FileEntry e = file(std::move(name));
        set(e);
        return e;
    };
    struct Case {
        SortKey key;
        std::vector<FileEntry> list;
        std::vector<std::string> ascending;
    };
    // A missing time sorts before a present one, even the negative -3, so b and d lead. Equal
    // values go by name: b before c at size 5, b.png before z.png by type.
    const Case cases[] = {
        {SortKey::Size, {file("c", 5), file("b", 5), file("a", 9), file("d", 1)}, {"d", "b", "c", "a"}},
        {SortKey::Modified,
         {with("c", [](FileEntry& e) { e.modified = 5; }), with("b", [](FileEntry& e) { e.modified.reset(); }),
          with("a", [](FileEntry& e) { e.modified = -3; }), with("d", [](FileEntry& e) { e.modified.reset(); })},
         {"b", "d", "a", "c"}},
        {SortKey::Created,
         {with("x", [](FileEntry& e) { e.created = 2; }), with("y", [](FileEntry& e) { e.created = 1; })},
         {"y", "x"}},
        {SortKey::Accessed,
         {with("x", [](FileEntry& e) { e.accessed = 1; }), with("y", [](FileEntry& e) { e.accessed.reset(); })},
         {"y", "x"}},
        {SortKey::Type, {file("z.png"), file("a.txt"), file("b.png"), file("m")}, {"m", "b.png", "z.png", "a.txt"}},
        {SortKey::Extension,
         {file("z.png"), file("a.txt"), file("noext"), file("b.png")},
         {"noext", "b.png", "z.png", "a.txt"}},
        {SortKey::Attributes,
         {with("b", [](FileEntry& e) { e.attributes = "R"; }), with("c", [](FileEntry& e) { e.attributes = ""; }),
          with("a", [](FileEntry& e) { e.attributes.reset(); }), with("d", [](FileEntry& e) { e.attributes = "A"; })},
         {"a", "c", "d", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted(c.list, c.key, true), c.ascending) << static_cast<int>(c.key);
        // Plain reversal is the right expectation here because no two names within a list are
        // equal and no folder or parent entry is among them.
        std::vector<std::string> reversed(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(sorted(c.list, c.key, false), reversed) << static_cast<int>(c.key);
    }
}

// Names share long prefixes and values repeat, so every tie-break path runs.
std::vector<FileEntry> tricky_listing(int count) {
    // A fixed seed makes the generator deliver the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    const char* stems[] = {"IMG_2024030", "img_2024030", "фото_отпуск_", "a", "", "Zebra", "report final v"};
    const char* exts[] = {".jpg", ".JPG", "", ".tar.gz", ".txt", ".md", "."};
    std::vector<FileEntry> list;
    for (int i = 0; i < count; ++i) {
        std::string name = std::string(stems[rng() % 7]) + std::to_string(rng() % 40) + exts[rng() % 7];
        if (name.empty()) name = "x";
        EntryInfo info;
        info.is_dir = rng() % 8 == 0;
        info.size = rng() % 5;
        if (rng() % 3) info.attributes = (rng() % 2) ? "A" : "RA";
        // The cast to FileTime comes before the subtraction, since the generator's unsigned result
        // would wrap below zero. The values run from -3 to 3.
        if (rng() % 4) info.modified = static_cast<FileTime>(rng() % 7) - 3;
        if (rng() % 4) info.created = static_cast<FileTime>(rng() % 7);
        // The factor spreads the values up to 6,000,000,000,000, beyond 32 bits, so the sort has
        // to compare times at full width.
        if (rng() % 4) info.accessed = static_cast<FileTime>(rng() % 7) * 1'000'000'000'000LL;
        // The path carries the running number, which is unique while names repeat; the sort test
        // identifies entries by it.
        list.push_back(entry_from_info(name, name, "/d/" + std::to_string(i), info));
    }
    list.push_back(parent_entry("/"));
    std::shuffle(list.begin(), list.end(), rng);
    return list;
}

TEST(EntryOrder, FastSortAgreesWithTheComparison) {
    // A long list is sorted in parts that run side by side, then merged.
    const RunTasks side_by_side = [](std::vector<std::function<void()>>& tasks) {
        std::vector<std::thread> threads;
        for (auto& task : tasks) threads.emplace_back(task);
        for (auto& thread : threads) thread.join();
    };
    struct Case {
        int count;
        RunTasks run_tasks;
        std::vector<SortKey> keys;
    } cases[] = {
        {3000,
         {},
         {SortKey::Name, SortKey::Modified, SortKey::Size, SortKey::Type, SortKey::Created, SortKey::Accessed,
          SortKey::Extension, SortKey::Attributes}},
        {40000, side_by_side, {SortKey::Name, SortKey::Size, SortKey::Attributes}},
    };
    for (const Case& c : cases) {
        const std::vector<FileEntry> list = tricky_listing(c.count);
        std::vector<const FileEntry*> by_address;
        for (const FileEntry& e : list) by_address.push_back(&e);
        for (const SortKey key : c.keys) {
            for (const bool ascending : {true, false}) {
                std::vector<FileEntry> expected = list;
                std::stable_sort(expected.begin(), expected.end(), EntryLess{key, ascending});
                const std::vector<std::uint32_t> order = entry_order(list, key, ascending, c.run_tasks);
                // The overload for pointers has to give the very same indexes. ASSERT ends the
                // test at the first mismatch instead of reporting thousands of them.
                ASSERT_EQ(entry_order(by_address, key, ascending, c.run_tasks), order);
                ASSERT_EQ(order.size(), expected.size());
                for (std::size_t i = 0; i < order.size(); ++i) {
                    // Comparing os_name also catches two entries with equal names in swapped
                    // places, which comparing names would miss.
                    ASSERT_EQ(list[order[i]].os_name, expected[i].os_name)
                        << c.count << " entries, key " << static_cast<int>(key) << " ascending " << ascending << " at "
                        << i;
                }
            }
        }
    }
    EXPECT_TRUE(entry_order(std::vector<FileEntry>{}, SortKey::Name, true).empty());
}
