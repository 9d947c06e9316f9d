#include "app/dnd/drop_rules.hpp"

#include <gtest/gtest.h>

#include "app/language.hpp"

namespace varnwick {
namespace {

// /z/a.zip is an editable archive, /z/b.rar a read-only one, /z/disk.d64 an
// image, as the file services split them.
ClassifiedPlace fixture_places(const std::string& path) {
    for (std::string c : {"/z/a.zip", "/z/b.rar", "/z/disk.d64"}) {
        if (path == c) return classify_place_in_container(path, c, "");
        if (path.rfind(c + "/", 0) == 0) return classify_place_in_container(path, c, path.substr(c.size() + 1));
    }
    return classify_place(path);
}

TEST(DropRules, SourcesTargetsAndKeys) {
    using Op = DropOperation;
    using Paths = std::vector<std::string>;
    struct Case {
        Paths paths;
        std::string target;
        bool shift, ctrl;
        Op expected;
    } cases[] = {
        {{"/a/f1", "/a/f2"}, "/b", false, false, Op::Copy},
        {{"/a/f1"}, "/b", true, false, Op::Move},
        {{"/a/f1"}, "/b", true, true, Op::Copy},  // Shift+Ctrl copies
        {{"/a/f1"}, "/b", false, true, Op::Copy},
        {{"/a/f1", "/a/f2"}, "/a", false, false, Op::Refused},  // already there
        {{"/a/f1", "/c/f2"}, "/a", false, false, Op::Copy},     // one of them is elsewhere
        {{"/photos/x"}, "/Photos", false, false, Op::Copy},     // names compare exactly
        {{"/a"}, "/a", false, false, Op::Refused},              // onto itself
        {{"/a"}, "/a/b/c", false, false, Op::Refused},          // into its own child
        {{"/ab"}, "/a", false, false, Op::Copy},                // a sibling with a longer name
        {{"/a/f1"}, "", false, false, Op::Refused},             // This PC
        {{}, "/b", false, false, Op::Refused},
        {{"/a/f1"}, "/z/a.zip", true, false, Op::AddToArchive},  // even with Shift
        {{"/a/f1"}, "/z/a.zip/inner", false, false, Op::AddToArchive},
        {{"/a/f1"}, "/z/b.rar/inner", false, false, Op::Refused},
        {{"/a/f1"}, "/z/disk.d64", false, false, Op::Refused},
        {{"/z/b.rar/m"}, "/z/a.zip", false, false, Op::Refused},     // a member into another archive
        {{"/z/b.rar"}, "/z/a.zip", false, false, Op::AddToArchive},  // the archive file itself
        {{"ftp://h/x"}, "/z/a.zip/in", false, false, Op::Refused},
        {{"/z/b.rar/m"}, "/b", true, false, Op::Copy},   // extracted: always a copy
        {{"/a/\xff\xfe"}, "/b", true, false, Op::Move},  // raw bytes travel unchanged
        {{"/z/a.zip"}, "/b", true, false, Op::Move},     // an opened archive is no member of itself
        {{"/z/disk.d64"}, "/z/a.zip/in", false, false, Op::AddToArchive},
        {{"d64+ftp://u@h/a.d64/GAME.PRG"}, "/z/a.zip", false, false, Op::Refused},
        {{"/a/f1"}, "\\\\nas4", false, false, Op::Refused},  // a server's share list
    };
    for (const auto& c : cases)
        EXPECT_EQ(drop_operation(c.paths, fixture_places(c.target), c.shift, c.ctrl, fixture_places), c.expected)
            << (c.paths.empty() ? std::string() : c.paths.front()) << " -> " << c.target;
}

TEST(DropRules, CountTexts) {
    set_language(Language::English);
    EXPECT_EQ(drag_count_text({"/a/report.txt"}), "«report.txt»");
    EXPECT_EQ(drag_count_text({"/a/1", "/a/2", "/a/3"}), "3 items");
    EXPECT_EQ(path_display_name("/"), "/");
    set_language(Language::Russian);
    EXPECT_EQ(drag_count_text(std::vector<std::string>(21, "/x")), "21 элемент");
    EXPECT_EQ(drag_count_text(std::vector<std::string>(12, "/x")), "12 элементов");
    EXPECT_EQ(drag_count_text(std::vector<std::string>(3, "/x")), "3 элемента");
    set_language(Language::English);
}

}  // namespace
}  // namespace varnwick
