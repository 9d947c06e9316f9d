/*
 * Checks the preview made for a search hit: `find_preview_from_bytes` cuts bytes into lines and
 * picks the line of the match, while `find_preview_load` first decides from the hit whether there
 * is a file to read at all. Folders, server files and members named beside an archive get a
 * message or, for a server file that has one, the snippet. Local files, and paths that run through
 * a local archive, are read and shown up to a bound. `FindPreviewLoader` does the loading on a
 * thread of its own, so its result has to be polled for.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "infra/search/find_preview.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

SearchHit local(std::string path, std::optional<std::string> snippet = std::nullopt) {
    return SearchHit{std::move(path), std::nullopt, std::move(snippet), 0, 0, false};
}

std::string numbered(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

}  // namespace

TEST(FindPreview, LinesFromTheStartOfAFile) {
    const std::optional<std::string> none;
    EXPECT_EQ(find_preview_from_bytes(numbered(6000), "", false, none).lines.size(), 5000u);
    // A line beyond 600 characters is cut, not wrapped: the other 1400 `x` are dropped and `end`
    // is still the second line.
    const auto long_line = find_preview_from_bytes(std::string(2000, 'x') + "\nend", "", false, none);
    EXPECT_EQ(long_line.lines, (std::vector<std::string>{std::string(600, 'x'), "end"}));
    EXPECT_EQ(find_preview_from_bytes("Кот\r\nпёс\r\n", "", false, none).lines, (std::vector<std::string>{"Кот", "пёс"}));
    EXPECT_EQ(find_preview_from_bytes("no end", "", false, none).lines, std::vector<std::string>{"no end"});
    EXPECT_EQ(find_preview_from_bytes("bad \xFF byte", "", false, none).lines, std::vector<std::string>{"bad \uFFFD byte"});

    // Only the first 8192 bytes decide whether a file is binary: a NUL at index 8191 leaves
    // neither lines nor a message, and at 8192 it comes too late to count.
    std::string binary(9000, 'a');
    binary[8191] = '\0';
    const auto blank = find_preview_from_bytes(binary, "", false, none);
    EXPECT_TRUE(blank.lines.empty());
    EXPECT_FALSE(blank.message);
    binary[8191] = 'a';
    binary[8192] = '\0';
    EXPECT_EQ(find_preview_from_bytes(binary, "", false, none).lines.size(), 1u);
}

TEST(FindPreview, MatchLineFromTheMarkOrTheSnippet) {
    std::vector<std::string> text(40, "filler");
    text[12] = "an Error here";
    text[30] = "an error  there";
    std::string bytes;
    for (const auto& l : text) bytes += l + "\n";
    EXPECT_EQ(find_preview_from_bytes(bytes, "error", false, std::nullopt).match_line, 12u);
    EXPECT_EQ(find_preview_from_bytes(bytes, "error", true, std::nullopt).match_line, 30u);
    EXPECT_EQ(find_preview_from_bytes(bytes, "", false, std::string("…an error there")).match_line, 30u);
    // The mark comes first; when no line holds it, the snippet decides.
    EXPECT_EQ(find_preview_from_bytes(bytes, "absent", false, std::string("an Error")).match_line, 12u);
    EXPECT_FALSE(find_preview_from_bytes(bytes, "", false, std::nullopt).match_line);
    EXPECT_TRUE(find_preview_from_bytes(bytes, "", false, std::nullopt).scroll_pending);
}

TEST(FindPreview, MessagesAndBoundedReads) {
    test::TempFolder folder{"find-preview"};
    const std::string dir = folder.path();
    auto message = [](const FindPreview& p) { return p.message ? test::english(*p.message) : "<none>"; };
    EXPECT_EQ(message(find_preview_load(SearchHit{dir, std::nullopt, std::nullopt, 0, 0, true}, "", false)), "Folder");
    EXPECT_EQ(message(find_preview_load(SearchHit{"sftp://u@h/a.zip", "x/y.txt", std::nullopt, 0, 0, false}, "", false)),
              "File inside a ZIP archive — preview unavailable");
    EXPECT_EQ(message(find_preview_load(local("sftp://u@h/srv/a.txt"), "", false)), "Press F3 to view the server file");
    EXPECT_EQ(message(find_preview_load(local("\\\\nas\\docs\\a.txt"), "", false)), "Press F3 to view the server file");
    EXPECT_EQ(find_preview_load(local("sftp://u@h/srv/a.txt", "the snippet"), "", false).lines,
              std::vector<std::string>{"the snippet"});
    EXPECT_EQ(message(find_preview_load(local(dir + "/missing"), "", false)), "Failed to open the file");
    // A plain open of a FIFO for reading waits for a writer, and none comes here, so the load must
    // turn it away instead of hanging.
    ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0644), 0);
    EXPECT_EQ(message(find_preview_load(local(dir + "/pipe"), "", false)), "Failed to open the file");
    std::ofstream(dir + "/empty").close();
    EXPECT_EQ(message(find_preview_load(local(dir + "/empty"), "", false)), "Empty file");

    // A 10 MB log: only lines of its first 512 KiB are shown.
    {
        std::ofstream big(dir + "/big.log");
        // Each line is 100 bytes, so 512 KiB hold 5242 whole ones and the cap of 5000 lines
        // decides.
        for (int i = 0; i < 100000; ++i) big << std::string(99, 'a') << "\n";
    }
    const auto big = find_preview_load(local(dir + "/big.log"), "", false);
    EXPECT_EQ(big.lines.size(), 5000u);
    {
        std::ofstream wide(dir + "/wide.log");
        for (int i = 0; i < 10; ++i) wide << std::string(100000, 'b') << "\n";
    }
    EXPECT_EQ(find_preview_load(local(dir + "/wide.log"), "", false).lines.size(), 6u);  // 524288 / 100001 + the cut line

    // The loader reads on its own thread and hands the preview over once.
    FindPreviewLoader loader(local(dir + "/big.log"), "", false, RepaintNotifier());
    std::optional<FindPreview> ready;
    // Gives the thread about 5 s at most, so a loader that does not deliver fails the ASSERT below
    // instead of hanging the test.
    for (int i = 0; i < 5000 && !ready; ++i) {
        ready = loader.take();
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->lines.size(), 5000u);
    EXPECT_FALSE(loader.take());
}

// A hit of a search with an archive as its root has a path through the
// archive: the preview reads that member, deflated or stored, and a member
// that is not there says it failed.
TEST(FindPreview, AFileOfAnArchiveRootIsReadAsItsMember) {
    test::TempFolder folder{"find-preview-zip"};
    const std::string dir = folder.path();
    {
        std::ofstream(dir + "/Отчёт 😀.txt") << numbered(3) << "кот здесь\n";
        std::ofstream(dir + "/big.log") << numbered(200000);
    }
    // The steps are chained with `&&`, so a failure in one reaches the ASSERT as a non-zero
    // status. The `0` in `-q0r` makes the second archive store its members; the first may deflate
    // them.
    const std::string made = "cd '" + dir + "' && mkdir 'папка' && mv 'Отчёт 😀.txt' big.log 'папка'/ && " +
                             "zip -qr 'архив.zip' 'папка' && zip -q0r stored.zip 'папка'";
    ASSERT_EQ(std::system(made.c_str()), 0);
    for (const std::string archive : {"/архив.zip", "/stored.zip"}) {
        SCOPED_TRACE(archive);
        const auto small = find_preview_load(local(dir + archive + "/папка/Отчёт 😀.txt"), "кот", false);
        EXPECT_FALSE(small.message);
        EXPECT_EQ(small.lines, (std::vector<std::string>{"line 0", "line 1", "line 2", "кот здесь"}));
        // Lines count from 0, and three numbered ones come first.
        EXPECT_EQ(small.match_line, 3u);
        EXPECT_EQ(find_preview_load(local(dir + archive + "/папка/big.log"), "", false).lines.size(), 5000u);
        const auto missing = find_preview_load(local(dir + archive + "/папка/none.txt"), "", false);
        ASSERT_TRUE(missing.message);
        EXPECT_EQ(test::english(*missing.message), "Failed to open the file");
    }
}
