// The search thread over real trees: local folders checked against `find`
// and `grep`, ZIP archives made by `zip`, a folder served by vsftpd, and a
// cancel in the middle of a walk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "domain/search_results.hpp"
#include "domain/unicode_text.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/remote/connect_error.hpp"
#include "infra/search/search_run.hpp"
#include "infra/search/search_walk.hpp"
#include "infra/services/file_services.hpp"
#include "platform/local_fs.hpp"
#include "platform/test_isolation.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
namespace fs = std::filesystem;

namespace {

void write_file(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

std::string shell(const std::string& command) { return varnwick::testing::run_output({"/bin/sh", "-c", command}); }

// The NUL-separated names that `find -print0` and `grep -Z` print: a name
// may hold a line feed.
std::set<std::string> names_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string name; std::getline(in, name, '\0');) {
        if (!name.empty()) out.insert(name);
    }
    return out;
}

std::string sh_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

SearchServices services() { return SearchServices{fs_services_create(RepaintNotifier()).provider}; }

std::unique_ptr<SearchRun> start(SearchRequest request) {
    auto started = search_start(std::move(request), RepaintNotifier(), services());
    if (auto* error = std::get_if<Message>(&started)) {
        ADD_FAILURE() << test::english(*error);
        return nullptr;
    }
    return std::get<std::unique_ptr<SearchRun>>(std::move(started));
}

// Drains the run until its Done arrives (the walk is bounded by the test tree).
void finish(SearchRun& run) {
    while (run.running) {
        search_poll(run);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::set<std::string> found_paths(SearchRequest request) {
    auto run = start(std::move(request));
    if (!run) return {};
    finish(*run);
    std::set<std::string> out;
    for (const auto& hit : run->hits) out.insert(hit.member ? hit.path + "::" + *hit.member : hit.path);
    return out;
}

// A tree with names and contents beyond ASCII, links of every kind, a FIFO
// and files in other encodings (kept in enc/, which grep counts as binary).
class SearchTree : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder.path() + "/tree";
        fs::create_directories(root + "/sub/deep");
        fs::create_directories(root + "/enc");
        fs::create_directories(root + "/.cache");
        write_file(root + "/notes.txt", "Hello world\nкот сидит\n");
        write_file(root + "/Отчёт.txt", "ПРИВЕТ мир\n");
        write_file(root + "/报告.md", "年度报告 cat\n");
        write_file(root + "/emoji 😀.txt", "smile 🙂 here\n");
        write_file(root + "/bad\xFF.txt", "category only\n");
        write_file(root + "/empty.txt", "");
        write_file(root + "/.hidden.txt", "hello hidden\n");
        write_file(root + "/.cache/in-hidden.txt", "hello\n");
        write_file(root + "/sub/deep/x.log", "котик и кот\n");
        write_file(root + "/sub/y.TXT", "no match here\n");
        write_file(root + "/sub/cats.txt", "cats are here\nкотики\n");
        write_file(root + "/sub/line\nbreak.txt", "Кот\n");
        shell("printf 'Привет, кот' | iconv -t CP1251 > " + sh_quoted(root + "/enc/cp1251.txt"));
        shell("printf 'Hello кот' | iconv -t UTF-16LE > " + sh_quoted(root + "/enc/utf16.txt"));
        fs::create_symlink(root + "/notes.txt", root + "/link-to-notes.txt");
        fs::create_symlink(root + "/sub", root + "/link-dir");
        fs::create_symlink(root + "/missing", root + "/broken.txt");
        fs::create_symlink("/proc", root + "/proc");
        ASSERT_EQ(::mkfifo((root + "/pipe.txt").c_str(), 0644), 0);
    }

    SearchRequest request() const {
        SearchRequest r;
        r.roots = {root};
        return r;
    }

    // `find` without hidden items, reporting links (not entering them) but
    // not broken ones.
    std::set<std::string> find_oracle(const std::string& name_test) const {
        return names_of(shell("find " + sh_quoted(root) + " -mindepth 1 -name '.*' -prune -o " + name_test +
                           " ! -xtype l -print0"));
    }

    // grep skips linked files that it meets in the walk; the search reads
    // them, so their targets' answers count for them too.
    std::set<std::string> grep_oracle(const std::string& options, const std::string& text) const {
        auto found = names_of(shell("LC_ALL=C.UTF-8 grep -rIZ --exclude-dir=enc --exclude-dir=.cache --exclude='.*' " +
                                 options + " -- " + sh_quoted(text) + " " + sh_quoted(root)));
        if (found.contains(root + "/notes.txt")) found.insert(root + "/link-to-notes.txt");
        return found;
    }

    test::TempFolder folder{"search"};
    std::string root;
};

}  // namespace

TEST_F(SearchTree, NameMasksFindWhatFindFinds) {
    struct Case {
        std::string mask;
        std::string find_test;
    };
    const std::vector<Case> cases = {
        {"*.txt", "-iname '*.txt'"},
        {"", "-true"},
        {"отчёт*", "-iname 'отчёт*'"},
        {"报告", "-name '*报告*'"},
        {"*😀*", "-name '*😀*'"},
        {"*.TXT", "-iname '*.txt'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        SearchRequest r = request();
        r.mask = c.mask;
        EXPECT_EQ(found_paths(r), find_oracle(c.find_test));
    }
    // Exclusions: files and folders separately, and links stay unentered.
    SearchRequest r = request();
    r.mask = "*.txt | link* | sub/";
    EXPECT_EQ(found_paths(r), find_oracle("-path " + sh_quoted(root + "/sub") + " -prune -o -iname '*.txt' ! -name 'link*'"));
}

TEST_F(SearchTree, ContentsFindWhatGrepFinds) {
    struct Case {
        std::string label;
        std::string text;
        bool text_case;
        bool whole_words;
        bool not_contain;
        std::string grep_options;
        bool text_regex = false;
    };
    const std::vector<Case> cases = {
        {"any case", "hello", false, false, false, "-il -F"},
        {"match case", "Hello", true, false, false, "-l -F"},
        {"cyrillic any case", "кот", false, false, false, "-il -F"},
        {"cyrillic whole word", "кот", false, true, false, "-ilw -F"},
        {"whole word ascii", "cat", false, true, false, "-ilw -F"},
        {"cjk", "报告", true, false, false, "-l -F"},
        {"emoji", "🙂", true, false, false, "-l -F"},
        {"does not contain", "кот", false, false, true, "-iL -F"},
        // Whole words of a pattern: the longer alternative at a start counts.
        {"regex whole words, longer alternative", "cat|cats", false, true, false, "-ilwE", true},
        {"regex whole words, cyrillic alternatives", "кот|котики", false, true, false, "-ilwE", true},
        {"regex whole words, word class", "\\w+ик", false, true, false, "-ilwE", true},
        {"regex whole words, not contained", "cat|cats", false, true, true, "-iLwE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SearchRequest r = request();
        r.mask = "| enc/";
        r.text = c.text;
        r.text_case = c.text_case;
        r.whole_words = c.whole_words;
        r.not_contain = c.not_contain;
        r.text_regex = c.text_regex;
        EXPECT_EQ(found_paths(r), grep_oracle(c.grep_options, c.text));
    }
}

// Words at the edges of the 1 MiB blocks a file is read in: a word that goes
// on past a block's end, or began before the kept overlap, is no whole word
// there; grep -w, reading the files whole, is the oracle.
TEST_F(SearchTree, WholeWordsAtBlockEdgesFindWhatGrepFinds) {
    const std::string edges = folder.path() + "/edges";
    fs::create_directories(edges);
    constexpr std::size_t kBlock = 1u << 20;
    auto spaces_with = [&](std::size_t at, std::string_view text) {
        std::string bytes(3 * kBlock, ' ');
        bytes.replace(at, text.size(), text);
        return bytes;
    };
    // "cat" ends where the first block does and goes on as "cats".
    write_file(edges + "/goes-on.txt", spaces_with(kBlock - 3, "cats"));
    // The second block keeps the first one's last 4 KiB; "scat" begins a byte before them.
    write_file(edges + "/began-before.txt", spaces_with(kBlock - 4096 - 1, "scat"));
    // The same places holding real words.
    write_file(edges + "/ends-there.txt", spaces_with(kBlock - 3, "cat."));
    write_file(edges + "/begins-there.txt", spaces_with(kBlock - 4096 - 1, " cat"));
    write_file(edges + "/straddles.txt", spaces_with(kBlock - 2, "cat"));
    for (const bool regex : {false, true}) {
        SCOPED_TRACE(regex ? "pattern" : "text");
        SearchRequest r;
        r.roots = {edges};
        r.text = regex ? "cat|cats" : "cat";
        r.text_regex = regex;
        r.whole_words = true;
        const auto expected =
            names_of(shell("LC_ALL=C.UTF-8 grep -rlZw " + std::string(regex ? "-E " : "-F ") + "-- " +
                           sh_quoted(*r.text) + " " + sh_quoted(edges)));
        EXPECT_EQ(found_paths(r), expected);
        EXPECT_EQ(expected.size(), regex ? 4u : 3u);
    }
}

TEST_F(SearchTree, OtherEncodingsFindWhatIconvWrote) {
    SearchRequest r = request();
    r.text = "кот";
    r.text_case = true;
    r.other_encodings = true;
    std::set<std::string> expected;
    for (const char* encoding : {"UTF-8", "UTF-16LE", "CP1251"}) {
        const std::string pattern = shell(std::string("printf 'кот' | iconv -t ") + encoding);
        const auto found = names_of(shell("LC_ALL=C grep -rlaFZ --exclude-dir=.cache --exclude='.*' -- " + sh_quoted(pattern) +
                                       " " + sh_quoted(root)));
        expected.insert(found.begin(), found.end());
    }
    expected.insert(root + "/link-to-notes.txt");
    ASSERT_TRUE(expected.contains(root + "/enc/cp1251.txt"));
    ASSERT_TRUE(expected.contains(root + "/enc/utf16.txt"));
    EXPECT_EQ(found_paths(r), expected);
}

// The sort names come from the search thread with each batch: every hit has
// one, and the rows sorted by name and by folder with them equal the rows
// sorted with names made afterwards, over Cyrillic, CJK, emoji, invalid-byte
// and line-feed names and archive members.
TEST_F(SearchTree, SortNamesFromTheSearchThreadSortAsNamesMadeAfterwards) {
    shell("cd " + sh_quoted(root) + " && zip -qr pack.zip sub notes.txt");
    SearchRequest r = request();
    r.include_hidden = true;
    r.search_zip = true;
    auto run = start(r);
    ASSERT_TRUE(run);
    finish(*run);
    ASSERT_GT(run->hits.size(), 15u);
    ASSERT_EQ(run->sort_names.size(), run->hits.size());
    for (std::size_t i = 0; i < run->hits.size(); ++i) {
        EXPECT_EQ(run->sort_names[i], search_hit_sort_name(run->hits[i])) << run->hits[i].path;
    }
    for (SearchSortKey key : {SearchSortKey::Name, SearchSortKey::Folder}) {
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "column " << int(key) << " ascending " << ascending);
            std::vector<std::uint64_t> order;
            SearchSortKeys keys(key, ascending, Language::English);
            search_sort_order_extend(order, keys, run->hits, run->sort_names);
            EXPECT_EQ(order, search_sort_order(run->hits, key, ascending, Language::English));
        }
    }
}

TEST_F(SearchTree, FiltersDepthScopeAndCounters) {
    SearchRequest r = request();
    r.max_depth = 0;
    r.scope = SearchScope::Folders;
    EXPECT_EQ(found_paths(r), (std::set<std::string>{root + "/enc", root + "/link-dir", root + "/proc", root + "/sub"}));

    r = request();
    r.include_hidden = true;
    r.mask = "*.txt";
    r.size_cmp = SizeComparison::Equal;
    r.size_value = 0;
    r.size_unit_bytes = 1;
    EXPECT_EQ(found_paths(r), (std::set<std::string>{root + "/empty.txt", root + "/pipe.txt"}));

    // A hit's record: raw path bytes, times, and the snippet of its match.
    r = request();
    r.mask = "bad*";
    r.text = "only";
    auto run = start(r);
    ASSERT_TRUE(run);
    finish(*run);
    ASSERT_EQ(run->hits.size(), 1u);
    EXPECT_EQ(run->hits[0].path, root + "/bad\xFF.txt");
    EXPECT_EQ(run->hits[0].snippet, "category only");
    EXPECT_EQ(run->hits[0].size, 14u);
    EXPECT_TRUE(run->hits[0].modified);
    EXPECT_EQ(run->unreadable, 0u);
    EXPECT_EQ(run->folders_scanned, 4u);  // tree, enc, sub, sub/deep
}

// However the folders are shared out among threads, hits arrive in the
// walk's order: a folder's items by lower-case name, then each subfolder's,
// depth first; every item, those of a mask and those of a contents search alike.
TEST(SearchOrder, HitsArriveInTheWalksOrder) {
    test::TempFolder folder{"search-order"};
    const std::string root = folder.path() + "/tree";
    std::function<void(const std::string&, int)> make = [&](const std::string& dir, int level) {
        fs::create_directories(dir);
        for (int f = 0; f < 12; ++f) {
            const int n = (f * 7) % 12;  // made out of order
            write_file(dir + "/f" + std::to_string(n) + (n % 3 == 0 ? ".txt" : ".log"), n % 2 ? "a needle\n" : "hay\n");
        }
        if (level < 3) {
            for (int d = 3; d >= 0; --d) make(dir + "/D" + std::to_string(d), level + 1);
        }
    };
    make(root, 0);
    // The walk written out plainly: `wanted` tells the items reported.
    using Wanted = std::function<bool(const std::string& path)>;
    std::function<void(const std::string&, const Wanted&, std::vector<std::string>&)> walk =
        [&](const std::string& dir, const Wanted& wanted, std::vector<std::string>& out) {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end(),
                      [](const std::string& a, const std::string& b) { return ascii_lower(a) < ascii_lower(b); });
            for (const auto& n : names) {
                if (wanted(dir + "/" + n)) out.push_back(dir + "/" + n);
            }
            for (const auto& n : names) {
                if (fs::is_directory(dir + "/" + n)) walk(dir + "/" + n, wanted, out);
            }
        };
    struct Case {
        const char* what;
        std::string mask;
        std::optional<std::string> text;
        Wanted wanted;
    };
    const Case cases[] = {
        {"every item", "", std::nullopt, [](const std::string&) { return true; }},
        // Files the mask leaves out are still counted as checked.
        {"by a mask", "*.TXT", std::nullopt, [](const std::string& p) { return p.ends_with(".txt"); }},
        {"by contents", "", "needle",
         [](const std::string& p) { return !fs::is_directory(p) && fs::file_size(p) == 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> expected;
        walk(root, c.wanted, expected);
        SearchRequest r;
        r.roots = {root};
        r.mask = c.mask;
        r.text = c.text;
        auto run = start(r);
        ASSERT_TRUE(run);
        finish(*run);
        std::vector<std::string> found;
        for (const auto& hit : run->hits) {
            found.push_back(hit.path);
            EXPECT_EQ(hit.size, hit.is_dir ? 0u : fs::file_size(hit.path)) << hit.path;
            EXPECT_TRUE(hit.modified) << hit.path;
        }
        EXPECT_EQ(found, expected);
        EXPECT_EQ(run->folders_scanned, 1u + 4u + 16u + 64u);
        EXPECT_EQ(run->files_checked, 85u * 12u);
    }
}

TEST_F(SearchTree, ContentsAreReadOnlyFromRegularFilesAndAcrossBlocks) {
    const CancelFlag cancel;
    ContentBuffer buffer;
    SearchRequest r;
    r.text = "needle";
    const auto matcher = *std::get<std::optional<ContentMatcher>>(search_compile_contents(r));
    using K = ContentOutcome::Kind;
    EXPECT_EQ(search_file_contents(root + "/pipe.txt", matcher, cancel, buffer).kind, K::NotRegular);
    EXPECT_EQ(search_file_contents("/dev/zero", matcher, cancel, buffer).kind, K::NotRegular);
    EXPECT_EQ(search_file_contents(root + "/gone.txt", matcher, cancel, buffer).kind, K::ReadError);

    // The match straddles the edge of the first or a later 1 MiB block, or
    // lies in the tail a block keeps of the one before; one buffer serves all.
    for (const std::size_t at : {(1u << 20) - 3, (2u << 20) - 3, (2u << 20) - 4000, (3u << 20) - 6}) {
        std::string big(3u << 20, 'x');
        big.replace(at, 6, "needle");
        write_file(root + "/big.bin", big);
        auto outcome = search_file_contents(root + "/big.bin", matcher, cancel, buffer);
        EXPECT_EQ(outcome.kind, K::Match) << at;
        EXPECT_EQ(outcome.snippet.substr(0, 3), "…") << at;
    }
    write_file(root + "/big.bin", std::string(3u << 20, 'x'));
    EXPECT_EQ(search_file_contents(root + "/big.bin", matcher, cancel, buffer).kind, K::NoMatch);
}

// A proc file system mounted inside the searched tree is not walked: its
// files never end (kcore) or change while read, and are not the user's. The
// walk still ends and finds what lies beside it.
TEST(SearchPseudoMounts, ProcMountedInsideTheTreeIsSkipped) {
    if (auto reason = test::private_mount_namespace()) GTEST_SKIP() << *reason;
    test::TempFolder folder{"search-procmount"};
    const std::string root = folder.path() + "/tree";
    fs::create_directories(root + "/proc-here");
    write_file(root + "/status-notes.txt", "Name: beside the mount\n");
    test::TestMount mount("proc", root + "/proc-here", "-t proc");
    if (!mount.ok()) GTEST_SKIP() << "no proc mount here";
    ASSERT_TRUE(fs::exists(root + "/proc-here/self/status"));

    SearchRequest r;
    r.roots = {root};
    r.mask = "status*";
    r.text = "Name:";
    r.include_hidden = true;
    EXPECT_EQ(found_paths(r), (std::set<std::string>{root + "/status-notes.txt"}));
    r.text.reset();
    r.mask = "*";
    r.scope = SearchScope::Files;
    EXPECT_EQ(found_paths(r), (std::set<std::string>{root + "/status-notes.txt"}));
}

// A root on a kernel file system is searched by name, but its files are
// never read: /proc/PID/pagemap calls itself an empty regular file and reads
// on for hundreds of gigabytes. Before, such a search ran until cancelled.
TEST(SearchPseudoRoot, ProcSearchedByNameButNeverRead) {
    auto finish_within = [](SearchRun& run, std::chrono::seconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (run.running && std::chrono::steady_clock::now() < end) {
            search_poll(run);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const bool ended = !run.running;
        run.cancel.cancel();
        finish(run);
        return ended;
    };
    for (const bool not_contain : {false, true}) {
        SCOPED_TRACE(not_contain ? "does not contain" : "contains");
        SearchRequest r;
        r.roots = {"/proc/self"};
        r.text = "Name:";
        r.not_contain = not_contain;
        r.include_hidden = true;
        auto run = start(r);
        ASSERT_TRUE(run);
        EXPECT_TRUE(finish_within(*run, std::chrono::seconds(20)));
        EXPECT_TRUE(run->hits.empty());
        EXPECT_EQ(run->unreadable, 0u);
        EXPECT_GT(run->files_checked, 10u);
    }
    SearchRequest r;
    r.roots = {"/proc/self"};
    r.mask = "status";
    r.max_depth = 0;
    EXPECT_TRUE(found_paths(r).contains("/proc/self/status"));
}

// ext2 without its file type feature lists every entry as of unknown type:
// the walk must then look each one up to tell folders, files and links apart.
TEST(SearchUntypedEntries, FoldersFilesAndLinksAreToldApartByLookingUp) {
    if (auto reason = test::private_mount_namespace()) GTEST_SKIP() << *reason;
    test::TempFolder folder{"search-untyped"};
    const std::string source = folder.path() + "/source";
    const std::string root = folder.path() + "/mnt";
    fs::create_directories(source + "/sub/deep");
    fs::create_directories(root);
    write_file(source + "/top7.txt", "no\n");
    write_file(source + "/sub/a7.txt", "the needle\n");
    write_file(source + "/sub/deep/b7.txt", "needle again\n");
    write_file(source + "/sub/deep/c.txt", "nothing\n");
    fs::create_symlink("sub", source + "/link-dir");
    fs::create_symlink("missing", source + "/broken7.txt");
    const std::string image = folder.path() + "/untyped.img";
    shell("mkfs.ext2 -q -O ^filetype -d " + sh_quoted(source) + " " + sh_quoted(image) + " 2M");
    test::TestMount mount(image, root, "-o loop,ro");
    if (!mount.ok()) GTEST_SKIP() << "no loop mount here";
    auto reader = platform::DirReader::open(root + "/sub");
    ASSERT_TRUE(reader);
    platform::DirReader::Item item;
    ASSERT_TRUE(*reader->next(item));
    if (item.type != platform::kDirTypeUnknown) GTEST_SKIP() << "this kernel gives the entries' types";

    struct Case {
        const char* what;
        SearchRequest request;
        std::string oracle;  // a command printing the expected paths, NUL-separated
    };
    auto request = [&](std::string mask, std::optional<std::string> text, SearchScope scope) {
        SearchRequest r;
        r.roots = {root};
        r.mask = std::move(mask);
        r.text = std::move(text);
        r.text_case = true;
        r.scope = scope;
        return r;
    };
    const std::string at = sh_quoted(root);
    const Case cases[] = {
        {"names", request("*7.txt", std::nullopt, SearchScope::All),
         "find " + at + " -name '*7.txt' ! -xtype l -print0"},
        {"contents", request("", "needle", SearchScope::All), "grep -rlZ needle " + at},
        // The link to a folder is a folder hit, but is not entered.
        {"folders", request("", std::nullopt, SearchScope::Folders),
         "find " + at + " -mindepth 1 -xtype d -print0"},
    };
    for (const Case& c : cases) {
        const auto expected = names_of(shell(c.oracle));
        EXPECT_FALSE(expected.empty()) << c.what;
        EXPECT_EQ(found_paths(c.request), expected) << c.what;
    }
    // Sizes and dates of hits come from the look-up, whichever way it went.
    auto run = start(request("a7.txt", "needle", SearchScope::All));
    ASSERT_TRUE(run);
    finish(*run);
    ASSERT_EQ(run->hits.size(), 1u);
    EXPECT_EQ(run->hits[0].size, 11u);
    EXPECT_TRUE(run->hits[0].modified);
}

TEST_F(SearchTree, ArchiveMembersByNameDepthAndExclusion) {
    const std::string zip_root = folder.path() + "/z";
    fs::create_directories(zip_root + "/docs/2024");
    fs::create_directories(zip_root + "/node_modules/pkg");
    write_file(zip_root + "/top.txt", "a");
    write_file(zip_root + "/docs/2024/отчёт.txt", "bb");
    write_file(zip_root + "/docs/readme.md", "c");
    write_file(zip_root + "/node_modules/pkg/index.txt", "d");
    shell("cd " + sh_quoted(zip_root) + " && zip -qr " + sh_quoted(root + "/sub/Pack.ZIP") + " .");
    ASSERT_TRUE(fs::exists(root + "/sub/Pack.ZIP"));
    const std::string zip = root + "/sub/Pack.ZIP";

    SearchRequest r = request();
    r.search_zip = true;
    r.mask = "*.txt | node_modules/";
    r.max_depth = 1;
    const auto found = found_paths(r);
    EXPECT_TRUE(found.contains(zip + "::top.txt"));
    EXPECT_FALSE(found.contains(zip + "::docs/2024/отчёт.txt"));  // two folders down
    EXPECT_FALSE(found.contains(zip + "::node_modules/pkg/index.txt"));

    r.max_depth.reset();
    r.mask = "отчёт*";
    EXPECT_EQ(found_paths(r), (std::set<std::string>{root + "/Отчёт.txt", zip + "::docs/2024/отчёт.txt"}));

    // A damaged archive counts as unreadable and ends nothing.
    write_file(root + "/broken.zip", "PK not really");
    r.mask = "*.nothing";
    auto run = start(r);
    ASSERT_TRUE(run);
    finish(*run);
    EXPECT_EQ(run->unreadable, 1u);
}

// Contents inside archives: the members of a ZIP met during the walk and the
// members under an archive given as the root, checked against grep over the
// same files unpacked by unzip and tar. A member whose data fails its check
// counts as unreadable, even when the searched text lies before the damage.
TEST_F(SearchTree, ArchiveRootMemberContentsFindWhatGrepFinds) {
    const std::string src = folder.path() + "/members";
    fs::create_directories(src + "/docs/глубже");
    write_file(src + "/top.txt", "кот наверху\n");
    write_file(src + "/docs/plain.txt", "nothing here\n");
    write_file(src + "/docs/глубже/報告.md", "КОТ в глубине\n");
    {
        // Beyond one block: the text sits after 3 MiB of compressible bytes.
        std::string big(3u << 20, 'x');
        big += "\nпоздний кот\n";
        write_file(src + "/docs/big.log", big);
    }
    const std::string zip = root + "/sub/Members.ZIP";
    const std::string tgz = folder.path() + "/members.tar.gz";
    shell("cd " + sh_quoted(src) + " && zip -qr " + sh_quoted(zip) + " . && tar -czf " + sh_quoted(tgz) + " .");
    const std::string unpacked = folder.path() + "/unpacked";
    fs::create_directories(unpacked);
    shell("cd " + sh_quoted(unpacked) + " && unzip -q " + sh_quoted(zip));
    auto grep_members = [&](const std::string& options) {
        std::set<std::string> out;
        for (const auto& path : names_of(shell("LC_ALL=C.UTF-8 grep -rIZ " + options + " -F -- кот " + sh_quoted(unpacked)))) {
            out.insert(path.substr(unpacked.size() + 1));
        }
        return out;
    };
    struct Case {
        std::string label;
        bool not_contain;
        std::string grep_options;
    };
    // ZIPs met during the walk are searched by member name only: with a
    // contents condition their members are not looked at.
    for (const Case& c : {Case{"contains", false, "-il"}, Case{"does not contain", true, "-iL"}}) {
        SCOPED_TRACE(c.label);
        SearchRequest r = request();
        r.mask = "| enc/";
        r.text = "кот";
        r.not_contain = c.not_contain;
        r.search_zip = true;
        for (const auto& hit : found_paths(r)) EXPECT_FALSE(hit.starts_with(zip + "::")) << hit;
    }

    // The same members with the archives as roots, read through the file
    // services; the hit's path runs through the archive.
    for (const std::string& archive : {zip, tgz}) {
        SCOPED_TRACE(archive);
        SearchRequest r;
        r.roots = {archive};
        r.text = "кот";
        auto run = start(r);
        ASSERT_TRUE(run);
        finish(*run);
        EXPECT_EQ(run->unreadable, 0u);
        std::set<std::string> names;
        for (const auto& hit : run->hits) {
            names.insert(search_hit_name(hit));
            if (search_hit_name(hit) == "big.log") {
                EXPECT_EQ(hit.snippet, "поздний кот");
            }
        }
        std::set<std::string> grep_names;
        for (const auto& member : grep_members("-il")) grep_names.insert(fs::path(member).filename().string());
        EXPECT_EQ(names, grep_names);
        EXPECT_EQ(names, (std::set<std::string>{"top.txt", "報告.md", "big.log"}));

        // The members are read in the archive's order, but reported in the
        // walk's: as a search by name lists them.
        std::vector<std::string> found_order;
        for (const auto& hit : run->hits) found_order.push_back(hit.path);
        r.text.reset();
        auto by_name = start(r);
        ASSERT_TRUE(by_name);
        finish(*by_name);
        std::vector<std::string> walk_order;
        for (const auto& hit : by_name->hits) {
            if (std::find(found_order.begin(), found_order.end(), hit.path) != found_order.end()) {
                walk_order.push_back(hit.path);
            }
        }
        EXPECT_EQ(found_order, walk_order);
    }

    // A stored member with one byte changed after the text: its CRC-32 fails.
    const std::string damaged_src = folder.path() + "/damaged";
    fs::create_directories(damaged_src);
    write_file(damaged_src + "/victim.txt", "кот first, then the damage: AAAAAAAA\n");
    const std::string damaged = root + "/damaged.zip";
    shell("cd " + sh_quoted(damaged_src) + " && zip -q0 " + sh_quoted(damaged) + " victim.txt");
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const auto at = bytes.find("AAAAAAAA");
        ASSERT_NE(at, std::string::npos);
        f.seekp(static_cast<std::streamoff>(at));
        f.put('B');
    }
    {
        SearchRequest r;
        r.roots = {damaged};
        r.mask = "victim*";
        r.text = "кот";
        r.search_zip = true;
        auto run = start(r);
        ASSERT_TRUE(run);
        finish(*run);
        EXPECT_TRUE(run->hits.empty());
        EXPECT_EQ(run->unreadable, 1u);
    }
}

// An archive root of many members, read side by side: every member holding
// the text is reported under its own path, in the walk's order (a folder's
// items by lower-case name, then its subfolders), and members that cannot be
// read (a local header that disagrees with the directory, an encrypted one,
// data that fails its CRC-32) are counted once each and never reported. A
// ZIP cut short ends its search with Done.
TEST(SearchArchiveRoot, ManyMembersKeepTheWalksOrderAndTheirFaults) {
    test::TempFolder folder{"search-zip-root"};
    const std::string src = folder.path() + "/src";
    std::set<std::string> with_text;
    for (const char* dir : {"B", "a", "a/Deep", "c"}) {
        fs::create_directories(src + "/" + dir);
        for (int f = 0; f < 60; ++f) {
            const int n = (f * 7) % 60;  // made out of order
            // Stored and deflated members alike, a few beyond one block.
            const std::string name = std::string(dir) + "/f" + std::to_string(n) + (n % 2 ? ".log" : ".TXT");
            std::string body = n % 3 == 0 ? "a needle here\n" : "hay\n";
            if (n % 20 == 0) body = std::string(1u << 20, 'x') + "\n" + body;
            write_file(src + "/" + name, body);
            if (n % 3 == 0) with_text.insert(name);
        }
    }
    // Damaged below (stored, so its bytes lie in the archive as they are):
    // the text comes first, the damage a block later.
    write_file(src + "/a/Deep/f9.log", "a needle here\n" + std::string(2u << 20, 'y') + "\nthe tail\n");
    write_file(src + "/c/secret.TXT", "a needle, locked away\n");
    const std::string zip = folder.path() + "/Many.zip";
    shell("cd " + sh_quoted(src) + " && zip -qr -n .log " + sh_quoted(zip) + " B a c -x c/secret.TXT && zip -q -P pw " +
          sh_quoted(zip) + " c/secret.TXT");
    {
        std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The local header of a/f6.TXT names another member (its first copy
        // of the name is the local header's; the directory's comes last).
        const auto lying = bytes.find("a/f6.TXT");
        ASSERT_NE(lying, std::string::npos);
        f.seekp(static_cast<std::streamoff>(lying + 2));
        f.put('g');
        // A stored member with a byte changed two megabytes after the text.
        const auto stored = bytes.find("a/Deep/f9.log");
        ASSERT_NE(stored, std::string::npos);
        const auto tail = bytes.find("the tail", stored);
        ASSERT_NE(tail, std::string::npos);
        f.seekp(static_cast<std::streamoff>(tail));
        f.put('T');
    }
    const std::set<std::string> faulty = {"a/f6.TXT", "a/Deep/f9.log"};
    // The walk written out plainly, over the unpacked files.
    std::vector<std::string> expected;
    std::function<void(const std::string&)> walk = [&](const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(src + (dir.empty() ? "" : "/" + dir))) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return ascii_lower(a) < ascii_lower(b); });
        for (const auto& n : names) {
            const std::string rel = dir.empty() ? n : dir + "/" + n;
            if (fs::is_directory(src + "/" + rel)) continue;
            if (with_text.contains(rel) && !faulty.contains(rel)) expected.push_back(zip + "/" + rel);
        }
        for (const auto& n : names) {
            const std::string rel = dir.empty() ? n : dir + "/" + n;
            if (fs::is_directory(src + "/" + rel)) walk(rel);
        }
    };
    walk("");
    ASSERT_GT(expected.size(), 50u);

    SearchRequest r;
    r.roots = {zip};
    r.text = "needle";
    auto run = start(r);
    ASSERT_TRUE(run);
    finish(*run);
    std::vector<std::string> found;
    for (const auto& hit : run->hits) {
        found.push_back(hit.member ? hit.path + "::" + *hit.member : hit.path);
        EXPECT_EQ(hit.snippet, "a needle here") << found.back();
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(run->unreadable, 3u);  // the lying header, the damaged data, the encrypted member

    // Cut in half: the directory at the end is gone, and the second half of
    // the members with it. The search is refused (no such folder) or ends
    // with nothing found; either way it does not hang.
    const std::string cut = folder.path() + "/cut.zip";
    fs::copy_file(zip, cut);
    fs::resize_file(cut, fs::file_size(zip) / 2);
    r.roots = {cut};
    auto cut_run = search_start(r, RepaintNotifier(), services());
    if (auto* started = std::get_if<std::unique_ptr<SearchRun>>(&cut_run)) {
        finish(**started);
        EXPECT_TRUE((*started)->hits.empty());
        EXPECT_GE((*started)->unreadable, 1u);
    }
}

TEST(SearchStart, RefusedRequests) {
    test::TempFolder folder{"search-start"};
    const std::string real = folder.path();
    auto refusal = [](SearchRequest r) {
        auto started = search_start(std::move(r), RepaintNotifier(), services());
        return std::holds_alternative<Message>(started) ? test::english(std::get<Message>(started)) : "<started>";
    };
    SearchRequest r;
    EXPECT_EQ(refusal(r), "Specify where to search");
    r.roots = {real, real + "/missing"};
    EXPECT_EQ(refusal(r), "Folder not found: " + real + "/missing");
    r.roots = {"ftp://me@127.0.0.1:1/x"};
    EXPECT_EQ(refusal(r), "Not connected to ftp://me@127.0.0.1:1. Connect again (Ctrl+K).");
    r.roots = {real};
    r.mask = "(";
    r.name_regex = true;
    EXPECT_EQ(refusal(r), "Error in regular expression for name: missing ): (");
    r.mask.clear();
    r.text = "";
    EXPECT_EQ(refusal(r), "Enter text to search for");
}

// Cancel in the middle of a long contents read: the run still ends with Done,
// the file being read is neither reported nor counted as unreadable (the
// small files beside it may have been read meanwhile), and dropping a
// running search joins its thread.
TEST(SearchCancel, StopsALongReadInTheMiddle) {
    test::TempFolder folder{"search-cancel"};
    const std::string root = folder.path();
    {
        // 32 GiB of holes: reading them through would take many seconds.
        const int fd = ::open((root + "/a-huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{32} << 30), 0);
        ::close(fd);
    }
    for (int f = 0; f < 50; ++f) write_file(root + "/z" + std::to_string(f) + ".txt", "text\n");
    SearchRequest r;
    r.roots = {root};
    r.text = "absent";
    r.not_contain = true;
    auto run = start(r);
    ASSERT_TRUE(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    search_poll(*run);
    ASSERT_TRUE(run->running);
    run->cancel.cancel();
    finish(*run);
    for (const auto& hit : run->hits) EXPECT_NE(hit.path, root + "/a-huge.bin");
    EXPECT_EQ(run->unreadable, 0u);
    EXPECT_LE(run->files_checked, 51u);

    auto dropped = start(r);
    ASSERT_TRUE(dropped);
    dropped.reset();  // cancels and joins; a detached thread would outlive the test's folder
}

TEST(SearchServer, FtpFolderByNameContentsAndArchive) {
    test::TempFolder folder{"search-ftp"};
    varnwick::testing::Vsftpd server(folder.path());
    const std::string served = server.root();
    fs::create_directories(served + "/pub/deeper");
    write_file(served + "/pub/Отчёт.txt", "итоги: кот\n");
    write_file(served + "/pub/deeper/plain.txt", "nothing\n");
    write_file(served + "/pub/deeper/日本.txt", "猫 and кот\n");
    // CP1251 "Папка/Отчёт.txt", as an old disk wrote it: found by its bytes.
    const std::string cp1251 = "/pub/\xCF\xE0\xEF\xEA\xE0/\xCE\xF2\xF7\xB8\xF2.txt";
    fs::create_directories(served + "/pub/\xCF\xE0\xEF\xEA\xE0");
    write_file(served + cp1251, "кот\n");
    fs::create_directories(folder.path() + "/zsrc/in");
    write_file(folder.path() + "/zsrc/in/member.txt", "m");
    shell("cd " + sh_quoted(folder.path() + "/zsrc") + " && zip -qr " + sh_quoted(served + "/pub/a.zip") + " .");
    auto connected = ftp_connect(server.server(), std::nullopt);
    ASSERT_TRUE(connected) << test::english(connect_error_text(connected.error()));
    std::string start = parse_remote_location(*connected)->path;
    if (!start.empty() && start.back() == '/') start.pop_back();
    const std::string base = remote_url_with_path(server.server(), start + "/pub");

    SearchRequest r;
    r.roots = {base};
    r.mask = "*.txt";
    r.text = "КОТ";
    EXPECT_EQ(found_paths(r),
              (std::set<std::string>{base + "/Отчёт.txt", base + "/deeper/日本.txt", base + cp1251.substr(4)}));

    r.text.reset();
    r.mask = "member*";
    r.search_zip = true;
    EXPECT_EQ(found_paths(r), (std::set<std::string>{base + "/a.zip::in/member.txt"}));

    // An archive beyond the download bound is counted as unreadable, not
    // copied; the search goes on.
    SearchServices bounded = services();
    bounded.remote_archive_limit = fs::file_size(served + "/pub/a.zip") - 1;
    auto started = search_start(r, RepaintNotifier(), bounded);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SearchRun>>(started));
    auto& run = *std::get<std::unique_ptr<SearchRun>>(started);
    finish(run);
    EXPECT_TRUE(run.hits.empty());
    EXPECT_EQ(run.unreadable, 1u);
    ftp_disconnect(server.server());
}
